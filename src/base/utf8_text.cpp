#include "base/utf8_text.h"

#include <cstring>

namespace {

using Byte = unsigned char;

inline const Byte* B(const char* p) { return reinterpret_cast<const Byte*>(p); }

// The length the lead byte announces.
inline int LeadLength(Byte b) {
  if (b < 0x80) return 1;
  if ((b & 0xF8) == 0xF0) return 4;
  return (b & 0x20) ? 3 : 2;
}

// The bytes of the character at p, cut at the terminator (0 on it).
inline int Span(const Byte* p) {
  if (p[0] < 0x80) return p[0] ? 1 : 0;
  const int n = LeadLength(p[0]);
  for (int k = 1; k < n; ++k)
    if (p[k] == 0) return k;
  return n;
}

// Decodes the character at p whose span is `span` bytes (missing groups of a
// cut character are zero bits).
inline uint32_t Decode(const Byte* p, int span) {
  const Byte b0 = p[0];
  if (b0 < 0x80) return b0;
  const int n = LeadLength(b0);
  uint32_t b1 = span > 1 ? p[1] & 0x3Fu : 0u;
  uint32_t b2 = span > 2 ? p[2] & 0x3Fu : 0u;
  uint32_t b3 = span > 3 ? p[3] & 0x3Fu : 0u;
  switch (n) {
    case 4: return (uint32_t(b0 & 0x07) << 18) | (b1 << 12) | (b2 << 6) | b3;
    case 3: return (uint32_t(b0 & 0x0F) << 12) | (b1 << 6) | b2;
    default: return (uint32_t(b0 & 0x1F) << 6) | b1;
  }
}

// One step of a walk: the code point at *p, *p moved past it.
inline uint32_t Step(const Byte** p) {
  const int span = Span(*p);
  const uint32_t c = Decode(*p, span);
  *p += span;
  return c;
}

inline uint32_t FoldAscii(uint32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// The comparison walk shared by the three comparisons: stops at the first
// pair that differs (after folding when asked) or at a terminator, with the
// budget (negative: none) spent on equal pairs; answers the difference of the
// code points at the stop.
int32_t CompareWalk(const char* a, const char* b, int64_t budget, bool fold) {
  const Byte* p = B(a);
  const Byte* q = B(b);
  while (*p && *q) {
    if (budget == 0) return 0;
    const Byte* ps = p;
    const Byte* qs = q;
    const uint32_t x = Step(&p);
    const uint32_t y = Step(&q);
    if (fold ? FoldAscii(x) != FoldAscii(y) : x != y) {
      p = ps;
      q = qs;
      break;
    }
    if (budget > 0) --budget;
  }
  if (budget == 0) return 0;
  return int32_t(Decode(p, Span(p)) - Decode(q, Span(q)));
}

}  // namespace

uint32_t UTF8_NextChar(const char** cursor) {
  const Byte* p = B(*cursor);
  const uint32_t c = Step(&p);
  *cursor = reinterpret_cast<const char*>(p);
  return c;
}

uint32_t UTF8_PeekChar(const char* p) { return Decode(B(p), Span(B(p))); }

void UTF8_AddChar(char** cursor, uint32_t cp) {
  auto* o = reinterpret_cast<Byte*>(*cursor);
  if (cp < 0x80) {
    *o++ = Byte(cp);
  } else if (cp < 0x800) {
    *o++ = Byte(0xC0 | ((cp >> 6) & 0x1F));
    *o++ = Byte(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *o++ = Byte(0xE0 | ((cp >> 12) & 0x0F));
    *o++ = Byte(0x80 | ((cp >> 6) & 0x3F));
    *o++ = Byte(0x80 | (cp & 0x3F));
  } else {
    *o++ = Byte(0xF0 | ((cp >> 18) & 0x07));
    *o++ = Byte(0x80 | ((cp >> 12) & 0x3F));
    *o++ = Byte(0x80 | ((cp >> 6) & 0x3F));
    *o++ = Byte(0x80 | (cp & 0x3F));
  }
  *cursor = reinterpret_cast<char*>(o);
}

int UTF8_CharLength(uint32_t cp) {
  if (cp < 0x80) return 1;
  if (cp < 0x800) return 2;
  if (cp < 0x10000) return 3;
  return 4;
}

int UTF8_CharBytes(const char* p) { return Span(B(p)); }

int64_t UTF8_Length(const char* text) {
  const Byte* p = B(text);
  int64_t n = 0;
  for (;;) {
    // Runs of plain ASCII bytes, the common case, one byte per character.
    while (*p && *p < 0x80) {
      ++p;
      ++n;
    }
    if (!*p) return n;
    p += Span(p);
    ++n;
  }
}

const char* UTF8_Skip(const char* text, int64_t n) {
  const Byte* p = B(text);
  while (n > 0 && *p) {
    // A long run of plain ASCII bytes, one byte per character, is stepped
    // over eight bytes at a time within what the library's length search
    // found of the text (a bounded window: a longer character costs little).
    if (n >= 16) {
      const size_t window = strnlen(reinterpret_cast<const char*>(p), size_t(n < 256 ? n : 256));
      size_t k = 0;
      while (window - k >= 8) {
        uint64_t w;
        std::memcpy(&w, p + k, 8);
        if (w & 0x8080808080808080u) break;
        k += 8;
      }
      p += k;
      n -= int64_t(k);
    }
    for (int steps = 0; steps < 16 && n > 0 && *p; ++steps, --n) p += *p < 0x80 ? 1 : Span(p);
  }
  return reinterpret_cast<const char*>(p);
}

const char* UTF8_Back(const char* text, const char* p) {
  if (p <= text) return text;
  --p;
  while (p > text && (*B(p) & 0xC0) == 0x80) --p;
  return p;
}

int32_t UTF8_Compare(const char* a, const char* b) { return CompareWalk(a, b, -1, false); }

int32_t UTF8_CompareNoCase(const char* a, const char* b) { return CompareWalk(a, b, -1, true); }

int32_t UTF8_CompareN(const char* a, const char* b, int64_t n) {
  if (n == 0) return 0;
  if (n < 0) return int32_t(UTF8_PeekChar(a) - UTF8_PeekChar(b));
  return CompareWalk(a, b, n, false);
}

const char* UTF8_Find(const char* text, const char* sub) {
  if (!*text) return nullptr;
  const int64_t k = UTF8_Length(sub);
  for (const char* p = text; *p; p = UTF8_Skip(p, 1))
    if (UTF8_CompareN(p, sub, k) == 0) return p;
  return nullptr;
}

const char* UTF8_FindLastOf(const char* text, char c1, char c2) {
  const char* p = text;
  while (*p) ++p;
  for (;;) {
    const uint32_t c = UTF8_PeekChar(p);
    if (c == uint32_t(Byte(c1)) || c == uint32_t(Byte(c2))) return p;
    if (p == text) return nullptr;
    p = UTF8_Back(text, p);
  }
}
