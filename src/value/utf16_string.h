// UTF-16 views of script text. Script strings are UTF-8; the String objects
// of the script object model index and search by UTF-16 code units, so a
// String wrapper keeps a UTF-16 copy of its text beside the UTF-8 value.
//
// UTF-8 decoding here: a byte below 0x80 is a code point by itself; a lead
// byte 0xC0-0xDF starts two bytes, 0xE0-0xEF three, 0xF0-0xF7 four, and each
// continuation byte gives its low six bits. Sequences are not validated
// further, but decoding never reads past the text's terminating zero: a
// sequence cut short by the end stops there, and a stray byte (0x80-0xBF,
// 0xF8-0xFF) stands for itself.
#pragma once
#include <cstddef>
#include <cstdint>

#include "value/rvalue.h"

// A cursor over a zero-terminated UTF-8 text.
struct UTF8Reader {
  const char* start;
  const char* pos;
  size_t length;  // strlen of the text
};
void UTF8Reader_Init(UTF8Reader* reader, const char* text);
// The next code point, 0 at the end of the text; the reader advances.
uint32_t UTF8_DecodeNext(UTF8Reader* reader);

// The UTF-16 code unit at index n of a UTF-8 text (a code point above U+FFFF
// is two units, high then low surrogate); 0 at or past the end.
uint32_t UTF8_CharCodeAtText(const char* text, int n);
// The same for a string value (0 for other kinds).
uint32_t UTF8_CharCodeAt(const RValue* value, int n);

// Writes a code point as UTF-8 (1 to 4 bytes; nothing for code points from
// 0x200000 up); returns the byte count.
int UTF8_Encode(uint32_t codePoint, char* out);

// A String wrapper keeps one as an owned pointer property (FLAG_OWNED): the
// value deletes it through the virtual destructor when released.
class C_UTF16String : public CValueOwned {
 public:
  explicit C_UTF16String(const char* utf8);
  ~C_UTF16String() override;
  C_UTF16String(const C_UTF16String&) = delete;
  C_UTF16String& operator=(const C_UTF16String&) = delete;

  // First index at or after start where needle occurs, or -1. An empty
  // needle answers min(start, length); a start at or past the length -1.
  int Search(const C_UTF16String& needle, int start) const;
  // The units start .. start + count - 1 (clamped to the string) as UTF-8 in
  // out (size bytes, at least 6 x count + 1 for every unit to fit); returns
  // the byte length. A surrogate pair becomes one code point; a high half
  // that ends the range is written as itself, a high half followed by any
  // other unit is dropped, a low half on its own is written as itself.
  int SubstringUTF8(char* out, size_t size, int start, int count) const;
  // The same as a new string value in out (released first).
  void Substring(RValue* out, int start, int count) const;

  uint16_t* m_units = nullptr;  // no terminating zero
  int m_length = 0;
};
