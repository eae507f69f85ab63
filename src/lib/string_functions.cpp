#include "lib/string_functions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/memory_manager.h"
#include "base/utf8_text.h"
#include "lib/builtin_support.h"
#include "value/arg_readers.h"
#include "value/rvalue.h"
#include "value/script_error.h"
#include "value/unicode_properties.h"

namespace {

// Widest field and most decimals string_format prints; larger requests are
// cut to them (a number has at most 309 digits before its point).
constexpr int32_t kFormatLimit = 65535;

// The text of argument i; a string argument's own text needs no copy.
inline const char* Text(RValue* args, int i) {
  if (args[i].Kind() == KIND_STRING) {
    const char* t = args[i].GetString();
    return t ? t : "";
  }
  return KXGetString(args, i);
}

inline int64_t Int(RValue* args, int i) { return KXGetInt32Sat(args, i); }

// The result becomes the same text as argument i: the argument's own string
// when it is one, else a copy of the text read from it.
void SetSameText(RValue* result, RValue* args, int i, const char* text) {
  if (args[i].Kind() == KIND_STRING && args[i].pRefString) {
    RValue_Free(result);
    RValue_Copy(result, &args[i]);
    result->flags = 0;
    return;
  }
  Builtin_SetText(result, text, std::strlen(text));
}

// The result becomes the concatenation of up to three byte ranges.
void SetJoined(RValue* result, const char* a, size_t na, const char* b, size_t nb, const char* c = nullptr,
               size_t nc = 0) {
  const int64_t total = int64_t(na) + int64_t(nb) + int64_t(nc);
  if (!Builtin_TextSizeAllowed(total)) return;
  char* out = Builtin_SetTextForFill(result, total);
  std::memcpy(out, a, na);
  std::memcpy(out + na, b, nb);
  if (nc) std::memcpy(out + na + nb, c, nc);
}

// The first byte in [p, end) of a character longer than one byte, or end.
inline const char* FirstNonAscii(const char* p, const char* end) {
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (w & 0x8080808080808080u) break;
    p += 8;
  }
  while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
  return p;
}

// The end of the run of ASCII characters at p that holds no `stop` byte:
// the first byte at or after p that is `stop`, the terminator or the first
// of a longer character. A long run is measured by the library's byte
// search: *next keeps the next `stop` (or the terminator) it found, which
// stays right while a walk moves on from p (start a walk with it null).
inline const char* RunEnd(const char* p, char stop, const char** next) {
  for (int k = 0; k < 16; ++k, ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == static_cast<unsigned char>(stop) || static_cast<unsigned char>(c - 1) >= 0x7F) return p;
  }
  if (*next < p) {
    const char* found = std::strchr(p, stop);
    *next = found ? found : p + std::strlen(p);
  }
  return FirstNonAscii(p, *next);
}

// The character index (from 0) of the first occurrence of sub at or after
// the character at p, whose index is `index`; -1 when none. Occurrences are
// compared by code points over sub's length (UTF8_CompareN). sub is not empty.
int64_t FindFrom(const char* p, int64_t index, const char* sub, int64_t subLength, const char** where) {
  const uint32_t first = UTF8_PeekChar(sub);
  // ASCII characters other than the first one of sub are skipped a run at
  // a time (a first character beyond ASCII is none of them).
  const char stop = first < 0x80 ? static_cast<char>(first) : '\0';
  const char* next = nullptr;
  while (*p) {
    const char* run = RunEnd(p, stop, &next);
    index += run - p;
    p = run;
    if (!*p) break;
    const char* at = p;
    const uint32_t c = static_cast<unsigned char>(*p) < 0x80 ? static_cast<unsigned char>(*p++) : UTF8_NextChar(&p);
    if (c == first && UTF8_CompareN(at, sub, subLength) == 0) {
      if (where) *where = at;
      return index;
    }
    ++index;
  }
  return -1;
}

// The 1-based position of the last occurrence of sub that starts at the
// character at `from` (index `index`) or before it, scanning back one
// character at a time; 0 when none.
int64_t FindBackFrom(const char* text, const char* from, int64_t index, const char* sub, int64_t subLength) {
  for (const char* p = from; index >= 0; --index) {
    if (UTF8_CompareN(p, sub, subLength) == 0) return index + 1;
    if (p == text) break;
    p = UTF8_Back(text, p);
  }
  return 0;
}

// Case mapping kept to the basic plane: characters above U+FFFF, and
// mappings that would leave the plane, stay as they are.
template <uint32_t (*Map)(uint32_t)>
inline uint32_t MapCase(uint32_t c) {
  if (c > 0xFFFF) return c;
  const uint32_t m = Map(c);
  return m > 0xFFFF ? c : m;
}

// string_lower and string_upper: a pass that sizes the result, then a pass
// that writes it.
template <uint32_t (*Map)(uint32_t)>
void MapText(RValue* result, const char* text) {
  int64_t bytes = 0;
  for (const char* p = text; *p;) bytes += UTF8_CharLength(MapCase<Map>(UTF8_NextChar(&p)));
  if (!Builtin_TextSizeAllowed(bytes)) return;
  char* out = Builtin_SetTextForFill(result, bytes);
  for (const char* p = text; *p;) UTF8_AddChar(&out, MapCase<Map>(UTF8_NextChar(&p)));
}

uint32_t LowerCase(uint32_t c) { return c < 0x80 ? (c >= 'A' && c <= 'Z' ? c + 32 : c) : JS_ToLowerCase(c); }
uint32_t UpperCase(uint32_t c) { return c < 0x80 ? (c >= 'a' && c <= 'z' ? c - 32 : c) : JS_ToUpperCase(c); }

// The filters keep the ASCII letters and digits they are asked for.
template <bool kLetters, bool kDigits>
void Filter(RValue* result, const char* text) {
  auto keep = [](uint32_t c) {
    return (kLetters && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) || (kDigits && c >= '0' && c <= '9');
  };
  int64_t bytes = 0;
  for (const char* p = text; *p;) bytes += keep(UTF8_NextChar(&p));
  char* out = Builtin_SetTextForFill(result, bytes);
  for (const char* p = text; *p;) {
    const uint32_t c = UTF8_NextChar(&p);
    if (keep(c)) *out++ = char(c);
  }
}

// string_replace and string_replace_all: the walk runs twice over the same
// decisions, once to size the result and once to write it. At each character
// start the bytes are compared with sub; a match puts the replacement in,
// any other character is written re-encoded. Replacements are never scanned.
void Replace(RValue* result, int argc, RValue* args, bool all) {
  BuiltinArgs<3> a(args, argc);
  const char* text = Text(a, 0);
  const char* sub = Text(a, 1);
  const char* with = Text(a, 2);
  const size_t subBytes = std::strlen(sub);
  if (subBytes == 0) {
    SetSameText(result, a, 0, text);
    return;
  }
  const size_t withBytes = std::strlen(with);
  // (sub's bytes are none of them the terminator: a match stops at the text's)
  auto matches = [&](const char* p) {
    for (size_t k = 0; k < subBytes; ++k)
      if (p[k] != sub[k]) return false;
    return true;
  };
  auto walk = [&](auto&& put, auto&& putChar) {
    const char* p = text;
    const char* next = nullptr;
    while (*p) {
      // A run of ASCII characters none of which begins sub stays as it is.
      if (const char* run = RunEnd(p, *sub, &next); run != p) {
        put(p, size_t(run - p));
        p = run;
        continue;
      }
      if (*p == *sub && matches(p)) {
        put(with, withBytes);
        p += subBytes;
        if (!all) {
          put(p, std::strlen(p));
          return;
        }
        continue;
      }
      if (static_cast<unsigned char>(*p) < 0x80) {
        putChar(static_cast<unsigned char>(*p++));
      } else {
        putChar(UTF8_NextChar(&p));
      }
    }
  };
  int64_t bytes = 0;
  walk([&](const char*, size_t n) { bytes += int64_t(n); }, [&](uint32_t c) { bytes += UTF8_CharLength(c); });
  if (!Builtin_TextSizeAllowed(bytes)) return;
  char* out = Builtin_SetTextForFill(result, bytes);
  walk(
      [&](const char* s, size_t n) {
        if (n <= 8) {
          for (size_t k = 0; k < n; ++k) out[k] = s[k];
        } else {
          std::memcpy(out, s, n);
        }
        out += n;
      },
      [&](uint32_t c) { UTF8_AddChar(&out, c); });
}

}  // namespace

char* Math_ValueToText(const RValue* value) { return RValue_ToText(value); }

void F_String(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  if (a[0].Kind() == KIND_STRING) {
    const char* t = a[0].GetString();
    SetSameText(result, a, 0, t ? t : "");
    return;
  }
  char* text = RValue_ToText(&a[0]);
  Builtin_SetText(result, text, std::strlen(text));
  KX_FREE(text);
}

void F_StringFormat(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<3> a(args, argc);
  if (a[0].kind == KIND_STRING) {
    const char* t = a[0].GetString();
    SetSameText(result, a, 0, t ? t : "");
    return;
  }
  const double x = KXGetReal(a, 0);
  const int32_t total = std::clamp<int32_t>(KXGetInt32Sat(a, 1), 0, kFormatLimit);
  const int32_t decimals = std::clamp<int32_t>(KXGetInt32Sat(a, 2), 0, kFormatLimit);
  const int width = decimals > 0 ? total + decimals + 1 : total;
  const int length = std::snprintf(nullptr, 0, "%*.*f", width, decimals, x);
  if (length < 0) return;
  char* out = Builtin_SetTextForFill(result, length);
  std::snprintf(out, size_t(length) + 1, "%*.*f", width, decimals, x);
}

void F_Chr(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  const int32_t n = KXGetInt32Sat(a, 0);
  char bytes[4];
  char* end = bytes;
  if (n <= 127) {
    if ((n & 0x7F) != 0) *end++ = char(n & 0x7F);
  } else {
    UTF8_AddChar(&end, uint32_t(n));
  }
  Builtin_SetText(result, bytes, size_t(end - bytes));
}

void F_AnsiChar(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  const char byte = char(KXGetInt32Sat(a, 0) & 0xFF);
  Builtin_SetText(result, &byte, byte ? 1 : 0);
}

void F_Ord(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, UTF8_PeekChar(Text(a, 0)));
}

void F_StringLength(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, double(UTF8_Length(Text(a, 0))));
}

void F_StringByteLength(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, double(std::strlen(Text(a, 0))));
}

void F_StringByteAt(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<2> a(args, argc);
  const char* text = Text(a, 0);
  const int64_t length = int64_t(std::strlen(text));
  const int64_t i = std::clamp<int64_t>(Int(a, 1) - 1, 0, length > 0 ? length - 1 : 0);
  // An empty text has no byte to read: 0.
  Builtin_SetReal(result, length > 0 ? static_cast<unsigned char>(text[i]) : 0);
}

void F_StringSetByteAt(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<3> a(args, argc);
  const char* text = Text(a, 0);
  const int64_t i = Int(a, 1) - 1;
  const int32_t byte = KXGetInt32Sat(a, 2);
  const int64_t length = int64_t(std::strlen(text));
  if (i < 0 || i >= length) {
    SetSameText(result, a, 0, text);
    VM_Error("string_set_byte_at : index beyond end of string");
    return;
  }
  // A zero byte ends the result there.
  const char b = char(byte & 0xFF);
  if (b == 0) {
    Builtin_SetText(result, text, size_t(i));
    return;
  }
  char* out = Builtin_SetTextForFill(result, length);
  std::memcpy(out, text, size_t(length));
  out[i] = b;
}

void F_StringCharAt(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<2> a(args, argc);
  const char* p = UTF8_Skip(Text(a, 0), std::max<int64_t>(Int(a, 1) - 1, 0));
  Builtin_SetText(result, p, size_t(UTF8_CharBytes(p)));
}

void F_StringOrdAt(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<2> a(args, argc);
  const char* p = UTF8_Skip(Text(a, 0), std::max<int64_t>(Int(a, 1) - 1, 0));
  Builtin_SetReal(result, *p ? double(UTF8_PeekChar(p)) : -1.0);
}

void F_StringCopy(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<3> a(args, argc);
  const char* text = Text(a, 0);
  const int64_t start = std::max<int64_t>(Int(a, 1), 1) - 1;
  const int64_t count = std::max<int64_t>(Int(a, 2), 0);
  const char* from = UTF8_Skip(text, start);
  const char* to = UTF8_Skip(from, count);
  Builtin_SetText(result, from, size_t(to - from));
}

void F_StringDelete(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<3> a(args, argc);
  const char* text = Text(a, 0);
  const int64_t s = Int(a, 1) - 1;
  const int64_t count = Int(a, 2);
  const char* from = s >= 0 ? UTF8_Skip(text, s) : text;
  if (count <= 0 || s < 0 || !*from) {
    SetSameText(result, a, 0, text);
    return;
  }
  const char* to = UTF8_Skip(from, count);
  SetJoined(result, text, size_t(from - text), to, std::strlen(to));
}

void F_StringInsert(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<3> a(args, argc);
  const char* sub = Text(a, 0);
  const char* text = Text(a, 1);
  const char* at = UTF8_Skip(text, std::max<int64_t>(Int(a, 2) - 1, 0));
  SetJoined(result, text, size_t(at - text), sub, std::strlen(sub), at, std::strlen(at));
}

void F_StringPos(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<2> a(args, argc);
  const char* sub = Text(a, 0);
  const char* text = Text(a, 1);
  if (!*sub || !*text) {
    Builtin_SetReal(result, 0);
    return;
  }
  Builtin_SetReal(result, double(FindFrom(text, 0, sub, UTF8_Length(sub), nullptr) + 1));
}

void F_StringPosExt(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<3> a(args, argc);
  const char* sub = Text(a, 0);
  const char* text = Text(a, 1);
  const int64_t start = Int(a, 2);
  const char* from = start >= 0 ? UTF8_Skip(text, start) : "";
  if (!*from) {
    Builtin_SetReal(result, 0);
    return;
  }
  if (!*sub) {
    Builtin_SetReal(result, double(start + 1));
    return;
  }
  Builtin_SetReal(result, double(FindFrom(from, start, sub, UTF8_Length(sub), nullptr) + 1));
}

void F_StringLastPos(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<2> a(args, argc);
  const char* sub = Text(a, 0);
  const char* text = Text(a, 1);
  if (!*text) {
    Builtin_SetReal(result, 0);
    return;
  }
  const int64_t length = UTF8_Length(text);
  if (!*sub) {
    Builtin_SetReal(result, double(length));
    return;
  }
  const char* last = UTF8_Back(text, text + std::strlen(text));
  Builtin_SetReal(result, double(FindBackFrom(text, last, length - 1, sub, UTF8_Length(sub))));
}

void F_StringLastPosExt(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<3> a(args, argc);
  const char* sub = Text(a, 0);
  const char* text = Text(a, 1);
  const int64_t length = UTF8_Length(text);
  const int64_t subLength = UTF8_Length(sub);
  // The scan begins at character n, never before the first (nothing is
  // found then); an empty searched text starts it at the text's end.
  const int64_t n = std::min(Int(a, 2), length - subLength);
  if (n < 0) {
    Builtin_SetReal(result, 0);
    return;
  }
  Builtin_SetReal(result, double(FindBackFrom(text, UTF8_Skip(text, n), n, sub, subLength)));
}

void F_StringCount(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<2> a(args, argc);
  const char* sub = Text(a, 0);
  const char* text = Text(a, 1);
  if (!*sub) {
    Builtin_SetReal(result, double(UTF8_Length(text)));
    return;
  }
  const int64_t subLength = UTF8_Length(sub);
  int64_t count = 0;
  const char* p = text;
  int64_t index = 0;
  const char* at = nullptr;
  while (*p && (index = FindFrom(p, index, sub, subLength, &at)) >= 0) {
    ++count;
    p = UTF8_Skip(at, 1);
    ++index;
  }
  Builtin_SetReal(result, double(count));
}

void F_StringReplace(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  Replace(result, argc, args, false);
}

void F_StringReplaceAll(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  Replace(result, argc, args, true);
}

void F_StringLower(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  MapText<LowerCase>(result, Text(a, 0));
}

void F_StringUpper(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  MapText<UpperCase>(result, Text(a, 0));
}

void F_StringLetters(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  Filter<true, false>(result, Text(a, 0));
}

void F_StringDigits(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  Filter<false, true>(result, Text(a, 0));
}

void F_StringLettersDigits(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  Filter<true, true>(result, Text(a, 0));
}

void F_StringRepeat(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<2> a(args, argc);
  const char* text = Text(a, 0);
  const int64_t count = Int(a, 1);
  const int64_t bytes = int64_t(std::strlen(text));
  if (count <= 0 || bytes == 0) {
    Builtin_SetText(result, "", 0);
    return;
  }
  if (!Builtin_TextSizeAllowed(bytes * count)) return;
  char* out = Builtin_SetTextForFill(result, bytes * count);
  // The text, then what is written so far copied after itself.
  const int64_t total = bytes * count;
  std::memcpy(out, text, size_t(bytes));
  for (int64_t done = bytes; done < total;) {
    const int64_t n = std::min(done, total - done);
    std::memcpy(out + done, out, size_t(n));
    done += n;
  }
}

void F_StringHashToNewline(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  char* display = a[0].Kind() == KIND_STRING ? nullptr : RValue_ToText(&a[0]);
  struct Release {
    char* block;
    ~Release() { KX_FREE(block); }
  } release{display};
  const char* text = display ? display : Text(a, 0);
  // Each "#" not directly after a backslash becomes CR LF.
  int64_t bytes = 0;
  for (const char* p = text; *p; ++p) bytes += (*p == '#' && (p == text || p[-1] != '\\')) ? 2 : 1;
  if (!Builtin_TextSizeAllowed(bytes)) return;
  char* out = Builtin_SetTextForFill(result, bytes);
  for (const char* p = text; *p; ++p) {
    if (*p == '#' && (p == text || p[-1] != '\\')) {
      *out++ = '\r';
      *out++ = '\n';
    } else {
      *out++ = *p;
    }
  }
}
