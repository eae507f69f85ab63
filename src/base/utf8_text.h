// Character-level primitives over zero-terminated UTF-8 texts: walking,
// measuring, comparing, searching and building. They keep no state, allocate
// nothing and never validate.
//
// A character is one to four bytes whose length its first byte (the lead
// byte) alone decides:
//   0x00-0x7F                         1 byte, the byte itself
//   0xF0-0xF7                         4 bytes, (b0 & 7) << 18 | three 6-bit groups
//   other bytes from 0x80 with 0x20   3 bytes, (b0 & 0x0F) << 12 | two 6-bit groups
//   other bytes from 0x80             2 bytes, (b0 & 0x1F) << 6 | one 6-bit group
// The following bytes give their low six bits whatever their top bits are, so
// a stray continuation byte starts a two- or three-byte character, overlong
// forms decode to their value and surrogates pass through. Counting and
// decoding step by the same lengths.
//
// No routine reads past the terminating zero: a character whose lead byte
// announces more bytes than remain ends at the terminator and decodes with
// the missing groups as zero bits.
#pragma once
#include <cstddef>
#include <cstdint>

// The code point at *cursor; the cursor moves to the next character (it stays
// on the terminator, where the code point is 0).
uint32_t UTF8_NextChar(const char** cursor);
// The code point at p; nothing moves.
uint32_t UTF8_PeekChar(const char* p);
// Writes the code point's one to four bytes at *cursor and moves the cursor
// past them; no terminator. Bits from 2^21 up are lost.
void UTF8_AddChar(char** cursor, uint32_t codePoint);
// The bytes UTF8_AddChar writes for the code point: 1, 2, 3 or 4.
int UTF8_CharLength(uint32_t codePoint);
// The bytes of the character at p (at most up to the terminator; 0 on it).
int UTF8_CharBytes(const char* p);
// The number of characters before the terminator.
int64_t UTF8_Length(const char* text);
// The position n characters on from p, stopping at the terminator; p itself
// for n <= 0.
const char* UTF8_Skip(const char* p, int64_t n);
// The start of the character before p, never before text (one byte back,
// then back over bytes 10xxxxxx).
const char* UTF8_Back(const char* text, const char* p);

// Zero when equal, else the code-point difference at the first difference
// (a terminator reads as 0).
int32_t UTF8_Compare(const char* a, const char* b);
// Zero when equal with A-Z folded to a-z (no other folding), else non-zero.
int32_t UTF8_CompareNoCase(const char* a, const char* b);
// UTF8_Compare over at most n characters: 0 once n equal pairs are seen;
// n = 0 gives 0; a negative n gives the difference of the first code points.
int32_t UTF8_CompareN(const char* a, const char* b, int64_t n);
// The position of the first occurrence of sub in text, or null; an empty sub
// is found at the start of any non-empty text, nothing in an empty text.
const char* UTF8_Find(const char* text, const char* sub);
// The position of the last character equal to c1 or c2 (ASCII), or null.
const char* UTF8_FindLastOf(const char* text, char c1, char c2);
