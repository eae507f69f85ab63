/*
 * Converts a double to decimal text, and to or from digits in another radix. The decimal path
 * takes digits and exponent from std::to_chars, strips the point and trailing zeros to leave a
 * bare digit string, and has JS_LayoutDigits place the point, the zeros or the exponent. Text goes
 * out through two bounded writers that pass a null position along, so a run of writes needs one
 * test at its end. No state is kept between calls.
 */
#include "value/number_to_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr char kDigitsLower[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr char kDigitsUpper[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Writes text at out when it fits before end (one byte stays for the zero).
char* Put(char* out, const char* end, const char* text, size_t n) {
  // A null out means an earlier piece did not fit; passing it on makes the later pieces do
  // nothing.
  if (!out || static_cast<size_t>(end - out) < n + 1) return nullptr;
  std::memcpy(out, text, n);
  return out + n;
}

char* PutRepeat(char* out, const char* end, char c, int n) {
  if (!out || n < 0 || end - out < n + 1) return nullptr;
  std::memset(out, c, static_cast<size_t>(n));
  return out + n;
}

}  // namespace

char* JS_LayoutDigits(char* out, const char* digits, const char* digitsEnd, int k, bool negative, size_t size) {
  const int m = static_cast<int>(digitsEnd - digits);
  // A quick lower bound only: a sign with a three-digit exponent can need more room, and Put then
  // returns null.
  if (m <= 0 || size < static_cast<size_t>(m) + 6) return nullptr;
  const char* end = out + size;
  char* p = out;
  if (negative) p = Put(p, end, "-", 1);
  // For 0.000001 the digits are "1" and k is -5, giving "0.", five zeros and "1"; for 1e-7 k is -6
  // and the text is "1e-7".
  if (k <= -6 || k > m + 20) {
    p = Put(p, end, digits, 1);
    if (m > 1) {
      p = Put(p, end, ".", 1);
      p = Put(p, end, digits + 1, static_cast<size_t>(m - 1));
    }
    char exponent[16];
    int e = k - 1;
    exponent[0] = 'e';
    exponent[1] = e < 0 ? '-' : '+';
    auto r = std::to_chars(exponent + 2, exponent + sizeof exponent, e < 0 ? -e : e);
    p = Put(p, end, exponent, static_cast<size_t>(r.ptr - exponent));
  } else if (k > 0) {
    // Digits 12345 with k = 3 split into 123.45; digits 15 with k = 4 take two zeros and give
    // 1500.
    if (k < m) {
      p = Put(p, end, digits, static_cast<size_t>(k));
      p = Put(p, end, ".", 1);
      p = Put(p, end, digits + k, static_cast<size_t>(m - k));
    } else {
      p = Put(p, end, digits, static_cast<size_t>(m));
      p = PutRepeat(p, end, '0', k - m);
    }
  } else {
    p = Put(p, end, "0.", 2);
    p = PutRepeat(p, end, '0', -k);
    p = Put(p, end, digits, static_cast<size_t>(m));
  }
  if (!p) return nullptr;
  *p = '\0';
  return p;
}

char* JS_NumberToText(char* out, const double* value, int digits, size_t size) {
  const size_t wanted = static_cast<size_t>(digits > 0 ? digits : 0) + 10;
  if (size < wanted) return nullptr;
  const double d = *value;
  const char* end = out + size;
  char* p = out;
  if (std::isnan(d)) {
    p = Put(p, end, "NaN", 3);
  } else if (std::isinf(d)) {
    p = d < 0 ? Put(p, end, "-Infinity", 9) : Put(p, end, "Infinity", 8);
  } else if (d == 0) {
    p = std::signbit(d) ? Put(p, end, "-0", 2) : Put(p, end, "0", 1);
  } else {
    // Scientific form "d.ddde+XX": the shortest round-trip digits, or the
    // correctly rounded n significant digits.
    char sci[800];
    std::to_chars_result r = digits > 0
        ? std::to_chars(sci, sci + sizeof sci, std::fabs(d), std::chars_format::scientific, digits - 1)
        : std::to_chars(sci, sci + sizeof sci, std::fabs(d), std::chars_format::scientific);
    // A digit count too large for the 800-byte buffer ends here.
    if (r.ec != std::errc()) return nullptr;
    char mantissa[800];
    int m = 0;
    const char* s = sci;
    for (; s < r.ptr && *s != 'e'; ++s) {
      if (*s != '.') mantissa[m++] = *s;
    }
    int exponent = 0;
    if (s < r.ptr) {
      const char* e = s + 1;
      // from_chars reads a minus sign but rejects a leading plus.
      if (*e == '+') ++e;
      std::from_chars(e, r.ptr, exponent);
    }
    while (m > 1 && mantissa[m - 1] == '0') --m;
    // The scientific form has one digit before the point and the layout form has none, so 1.5,
    // with exponent 0, is passed with k = 1.
    return JS_LayoutDigits(out, mantissa, mantissa + m, exponent + 1, d < 0, size);
  }
  if (!p) return nullptr;
  *p = '\0';
  return p;
}

int JS_RadixInteger(double value, char* out, size_t size, int radix) {
  if (size == 0) return 0;
  // Digits come out least significant first; at most 1024 for a double in radix 2.
  char reversed[1100];
  int n = 0;
  // For 26 in radix 16 this stores 'a', then '1', and the copy below turns them round to "1a".
  // Running at least once is what gives "0" for zero.
  do {
    int digit = static_cast<int>(std::fmod(value, radix));
    if (digit < 0 || digit >= radix) digit = 0;
    reversed[n++] = kDigitsLower[digit];
    value = std::floor(value / radix);
  } while (value > 0 && n < static_cast<int>(sizeof reversed));
  int written = 0;
  while (n > 0 && static_cast<size_t>(written) + 1 < size) out[written++] = reversed[--n];
  out[written] = '\0';
  return written;
}

int JS_RadixFraction(double fraction, char* out, size_t size, int radix) {
  if (size == 0) return 0;
  int written = 0;
  // 0.625 in radix 2 goes 1.25, 0.5, 1.0 and writes "101".
  while (fraction > 0 && static_cast<size_t>(written) + 1 < size) {
    fraction *= radix;
    const double whole = std::floor(fraction);
    int digit = static_cast<int>(whole);
    if (digit < 0 || digit >= radix) digit = radix - 1;
    out[written++] = kDigitsLower[digit];
    fraction -= whole;
  }
  out[written] = '\0';
  return written;
}

int JS_RadixDigitValue(int c, int radix) {
  if (c == 0 || radix <= 0) return -1;
  const int n = radix < 36 ? radix : 36;
  for (int i = 0; i < n; ++i) {
    if (kDigitsLower[i] == c || kDigitsUpper[i] == c) return i;
  }
  return -1;
}

bool JS_IsRadixDigit(int c, int radix) { return JS_RadixDigitValue(c, radix) >= 0; }

uint32_t Double_ExponentClass(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  uint32_t field = static_cast<uint32_t>(bits >> 32) & 0x7FF00000u;
  return field == 0x7FF00000u ? field + 1 : field;
}

// The sign bit is tested rather than d < 0 so that -0.0 counts as negative.
uint32_t Double_SignClass(double d) { return std::signbit(d) ? 0x80000000u : 1u; }
