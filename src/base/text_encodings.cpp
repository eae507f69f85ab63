/*
 * Converts bytes to and from Base64 and percent-encodes URL text. The Base64 encoder and decoder
 * both pack four 6-bit values into 24 bits, with the first byte on top, and treat a short last
 * group separately. The size functions let a caller allocate before converting; the URL encoder
 * allocates its own result.
 */
#include "base/text_encodings.h"

#include <cstdint>
#include <cstring>

#include "base/memory_manager.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 6-bit value of a Base64 character, -1 for anything outside the alphabet
// ("=" included, which ends the data).
inline int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Rounds up to whole groups of three: 4 bytes need two groups, so 8 characters plus the terminator
// make 9.
size_t Base64_EncodedSize(size_t length) { return (length + 2) / 3 * 4 + 1; }

size_t Base64_Encode(const void* bytes, size_t length, char* out) {
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  char* o = out;
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  // One leftover byte gives two characters and "==", two give three characters and "="; the
  // missing low bits are zero.
  if (size_t rest = length - i) {
    uint32_t v = uint32_t(in[i]) << 16 | (rest == 2 ? uint32_t(in[i + 1]) << 8 : 0);
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    *o++ = '=';
  }
  *o = '\0';
  return size_t(o - out);
}

int Base64_DecodedLength(const char* text) {
  if (!text) return 0;
  size_t n = std::strlen(text);
  if (n == 0) return 0;
  size_t rounded = (n + 3) / 4 * 4;
  // Full groups before the last count 3 bytes each without being examined. In the last group each
  // valid character after the first adds one: "QUI=" starts at 0 and gets 1 for "U" and 1 for "I",
  // so 2.
  int result = int(3 * (rounded / 4 - 1));
  // Valid characters among the last group's second, third and fourth places,
  // counted until the data ends.
  size_t last = rounded - 4;
  for (size_t k = last; k < last + 4 && k < n; ++k) {
    if (Base64Value(static_cast<unsigned char>(text[k])) < 0) break;
    if (k > last) ++result;
  }
  return result;
}

int Base64_Decode(const char* text, int size, void* out, bool terminate) {
  if (!text || !out || size <= 0) return 0;
  uint8_t* o = static_cast<uint8_t*>(out);
  // Writes are allowed up to the last byte, or one before it when a
  // terminator must fit.
  const int limit = terminate ? size - 1 : size;
  int written = 0;
  // Dropping bytes here lets decoding run on while `written` never passes the limit.
  auto put = [&](uint8_t b) {
    if (written < limit) o[written++] = b;
  };
  int group[4];
  int k = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    int v = Base64Value(*p);
    if (v < 0) break;
    group[k++] = v;
    if (k == 4) {
      uint32_t bits = uint32_t(group[0]) << 18 | uint32_t(group[1]) << 12 | uint32_t(group[2]) << 6 | group[3];
      put(uint8_t(bits >> 16));
      put(uint8_t(bits >> 8));
      put(uint8_t(bits));
      k = 0;
    }
  }
  if (k > 0) {
    for (int j = k; j < 4; ++j) group[j] = 0;
    uint32_t bits = uint32_t(group[0]) << 18 | uint32_t(group[1]) << 12 | uint32_t(group[2]) << 6 | group[3];
    // Three characters carry 18 bits and give two bytes, two carry 12 and give one; a single
    // character holds only 6 bits, so it gives none.
    for (int j = 0; j < k - 1; ++j) put(uint8_t(bits >> (16 - 8 * j)));
  }
  // With `terminate` the limit is size - 1, so the zero fits; a size of 1 yields just the zero.
  if (terminate && written < size) o[written] = 0;
  return written;
}

char* URL_Encode(const char* text) {
  if (!text) return nullptr;
  static const char kHex[] = "0123456789ABCDEF";
  size_t n = std::strlen(text);
  // In the worst case every byte becomes three characters.
  char* out = static_cast<char*>(KX_ALLOC(n * 3 + 1));
  char* o = out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    unsigned char c = *p;
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_' || c == '~';
    if (keep) {
      *o++ = char(c);
    } else {
      *o++ = '%';
      *o++ = kHex[c >> 4];
      *o++ = kHex[c & 15];
    }
  }
  *o = '\0';
  return out;
}
