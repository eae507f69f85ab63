// Unicode character properties of the script object model, from utf8proc:
// general categories in utf8proc's numbering (0 Cn, 1 Lu, 2 Ll, ... 7 Mc,
// ... 23 Zs, 24 Zl, 25 Zp, 26 Cc, 27 Cf, 28 Cs, 29 Co) and simple case
// mappings. Code points above U+10FFFF are Cn and map to themselves.
#pragma once
#include <cstdint>

int Unicode_Category(uint32_t codePoint);
// The simple upper / lower case mapping, or the code point itself.
uint32_t JS_ToUpperCase(uint32_t codePoint);
uint32_t JS_ToLowerCase(uint32_t codePoint);
// The same mappings as the Unicode 8.0 character database gives them: code
// points whose mapping involves a character added after 8.0 (Adlam, Osage,
// Georgian Mtavruli and the others) map to themselves.
uint32_t JS_ToUpperCase8(uint32_t codePoint);
uint32_t JS_ToLowerCase8(uint32_t codePoint);
// White space of number parsing: U+0020, U+0009, U+000A, U+000D, U+000B,
// U+00A0, U+000C, U+2028; above U+00A0 also the categories Mc and Zs to Co.
bool JS_IsWhiteSpace(uint32_t codePoint);
