// The string built-ins: the display text of any value, number formatting,
// characters from and to code points, and the string_ functions. Texts are
// UTF-8; positions, lengths and counts are in characters (base/utf8_text)
// unless the name says "byte", positions 1-based with 0 for "not found".
// Registered by InitMathFunctions.
#pragma once

struct RValue;
class KXObjectBase;

#define STRING_FUNCTION_HANDLERS(X)                                                                      \
  X(F_String) X(F_StringFormat) X(F_Chr) X(F_AnsiChar) X(F_Ord) X(F_StringLength) X(F_StringByteLength) \
  X(F_StringByteAt) X(F_StringSetByteAt) X(F_StringCharAt) X(F_StringOrdAt) X(F_StringCopy)               \
  X(F_StringDelete) X(F_StringInsert) X(F_StringPos) X(F_StringPosExt) X(F_StringLastPos)                 \
  X(F_StringLastPosExt) X(F_StringCount) X(F_StringReplace) X(F_StringReplaceAll) X(F_StringLower)       \
  X(F_StringUpper) X(F_StringLetters) X(F_StringDigits) X(F_StringLettersDigits) X(F_StringRepeat)        \
  X(F_StringHashToNewline)

#define DECLARE_STRING_HANDLER(name) \
  void name(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
STRING_FUNCTION_HANDLERS(DECLARE_STRING_HANDLER)
#undef DECLARE_STRING_HANDLER

// The display text of a value (as `string` gives it) in a new allocator
// block that the caller frees.
char* Math_ValueToText(const RValue* value);
