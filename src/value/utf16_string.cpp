/*
 * Turns UTF-8 text into UTF-16 code units and back, so that text can be indexed, searched and cut
 * by unit. Reading goes through a UTF8Reader, set up once and then advanced by UTF8_DecodeNext
 * until it gives 0. C_UTF16String decodes its text once into an array it owns; Search compares
 * those units, and the substring methods join surrogate pairs and write them out through
 * UTF8_Encode.
 */
#include "value/utf16_string.h"

#include <cstring>

#include "base/memory_manager.h"

// The reader borrows the text, which must outlive it and stay unchanged, since the length is
// measured only here. Null reads as an empty text.
void UTF8Reader_Init(UTF8Reader* reader, const char* text) {
  reader->start = text ? text : "";
  reader->pos = reader->start;
  reader->length = std::strlen(reader->start);
}

uint32_t UTF8_DecodeNext(UTF8Reader* reader) {
  const auto* p = reinterpret_cast<const unsigned char*>(reader->pos);
  const auto* end = reinterpret_cast<const unsigned char*>(reader->start + reader->length);
  if (p >= end) return 0;
  uint32_t c = *p++;
  int more = 0;
  if (c >= 0xC0 && c <= 0xDF) {
    c &= 0x1F;
    more = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    c &= 0x0F;
    more = 2;
  } else if (c >= 0xF0 && c <= 0xF7) {
    c &= 0x07;
    more = 3;
  }
  // Continuation bytes are taken without a check of their top bits. E2 82 AC starts with 2,
  // becomes 0x82 and then 0x20AC. The test against end stops a sequence that the text cuts short.
  for (; more > 0 && p < end; --more) c = (c << 6) | (*p++ & 0x3F);
  reader->pos = reinterpret_cast<const char*>(p);
  return c;
}

// Walks from the start on each call, so the cost grows with n. In "a", U+1F600, "b" the units 0 to
// 3 are 0x61, 0xD83D, 0xDE00 and 0x62: 0x1F600 - 0x10000 is 0xF600, whose upper bits give 0x3D and
// whose low ten bits give 0x200.
uint32_t UTF8_CharCodeAtText(const char* text, int n) {
  if (n < 0) return 0;
  UTF8Reader reader;
  UTF8Reader_Init(&reader, text);
  int unit = 0;
  for (uint32_t cp = UTF8_DecodeNext(&reader); cp != 0; cp = UTF8_DecodeNext(&reader)) {
    if (cp > 0xFFFF) {
      if (unit == n) return 0xD800 + ((cp - 0x10000) >> 10);
      if (unit + 1 == n) return 0xDC00 + ((cp - 0x10000) & 0x3FF);
      unit += 2;
    } else {
      if (unit == n) return cp;
      unit += 1;
    }
  }
  return 0;
}

uint32_t UTF8_CharCodeAt(const RValue* value, int n) {
  return value->Kind() == KIND_STRING ? UTF8_CharCodeAtText(value->GetString(), n) : 0;
}

// Writes no terminating zero, and out needs room for 4 bytes. Surrogates are not refused: 0xD83D
// becomes ED A0 BD, which UTF8_DecodeNext reads back as the same unit.
int UTF8_Encode(uint32_t cp, char* out) {
  auto* o = reinterpret_cast<unsigned char*>(out);
  if (cp < 0x80) {
    o[0] = static_cast<unsigned char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    o[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
    o[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    o[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
    o[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 3;
  }
  if (cp < 0x200000) {
    o[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    o[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    o[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
  }
  return 0;
}

// Decodes twice, first to count the units and then to fill an array of exactly that size; the
// reader is set up again because the first pass used it up. An empty text still gets a block of
// one unit, with length 0.
C_UTF16String::C_UTF16String(const char* utf8) {
  UTF8Reader reader;
  UTF8Reader_Init(&reader, utf8);
  int count = 0;
  for (uint32_t cp = UTF8_DecodeNext(&reader); cp != 0; cp = UTF8_DecodeNext(&reader)) count += cp > 0xFFFF ? 2 : 1;
  m_units = static_cast<uint16_t*>(KX_ALLOC(sizeof(uint16_t) * static_cast<size_t>(count > 0 ? count : 1)));
  UTF8Reader_Init(&reader, utf8);
  int i = 0;
  for (uint32_t cp = UTF8_DecodeNext(&reader); cp != 0 && i < count; cp = UTF8_DecodeNext(&reader)) {
    if (cp > 0xFFFF) {
      m_units[i++] = static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10));
      if (i < count) m_units[i++] = static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      m_units[i++] = static_cast<uint16_t>(cp);
    }
  }
  m_length = count;
}

C_UTF16String::~C_UTF16String() {
  KX_FREE(m_units);
  m_units = nullptr;
  m_length = 0;
}

int C_UTF16String::Search(const C_UTF16String& needle, int start) const {
  if (start < 0) start = 0;
  if (needle.m_length == 0) return start < m_length ? start : m_length;
  if (start >= m_length) return -1;
  // This is negative when the needle is longer than the string, so the loop does not run and the
  // answer is -1.
  const int last = m_length - needle.m_length;
  for (int i = start; i <= last; ++i) {
    if (std::memcmp(m_units + i, needle.m_units, sizeof(uint16_t) * static_cast<size_t>(needle.m_length)) == 0)
      return i;
  }
  return -1;
}

int C_UTF16String::SubstringUTF8(char* out, size_t size, int start, int count) const {
  if (size == 0) return 0;
  if (start < 0) {
    // A start before the string uses up part of the count: start -2 with count 5 becomes start 0
    // with count 3.
    count += start;
    start = 0;
  }
  if (start > m_length) start = m_length;
  // Comparing with what is left avoids forming start + count, which could overflow for a large
  // count.
  if (count > m_length - start) count = m_length - start;
  size_t written = 0;
  const int end = start + (count > 0 ? count : 0);
  for (int i = start; i < end; ++i) {
    uint32_t cp = m_units[i];
    // The low half must lie inside the range too; a pair cut by end leaves its high half to be
    // written alone as three bytes.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < end) {
      const uint32_t low = m_units[i + 1];
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = ((cp - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
        ++i;
      } else {
        continue;  // a high half followed by another unit is dropped
      }
    }
    char bytes[4];
    const int n = UTF8_Encode(cp, bytes);
    // Stops before a code point that does not fit whole with the terminating zero, so the output
    // is not cut inside a sequence.
    if (written + static_cast<size_t>(n) + 1 > size) break;
    std::memcpy(out + written, bytes, static_cast<size_t>(n));
    written += static_cast<size_t>(n);
  }
  out[written] = '\0';
  return static_cast<int>(written);
}

void C_UTF16String::Substring(RValue* out, int start, int count) const {
  // Every unit takes at most 6 bytes of UTF-8 (a lone surrogate 3).
  const int units = count > 0 ? count : 0;
  const size_t size = static_cast<size_t>(units) * 6 + 1;
  auto* scratch = static_cast<char*>(KX_ALLOC(size));
  SubstringUTF8(scratch, size, start, count);
  // The old value goes only after the text is made, so out may still hold what the units are read
  // from until then.
  RValue_Free(out);
  out->InitString(scratch);
  KX_FREE(scratch);
}
