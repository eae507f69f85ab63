// Number to text: the shortest decimal digits that read back to the same
// double, laid out by the script model's rule for exponent notation, and the
// radix-digit routines of Number.prototype.toString(radix), parseInt and the
// hexadecimal reading of ToNumber.
//
// Layout rule: with the digits d1..dm and the value 0.d1..dm x 10^k, the text
// uses exponent form when k <= -6 or k > m + 20, so 1e21 prints as "1e+21"
// but 1.5e21 as "15" and twenty zeros; small numbers switch below 1e-6.
#pragma once
#include <cstddef>
#include <cstdint>

// Writes the text of *value into out (size bytes, terminated). digits 0 or
// less asks for the shortest round-trip digits, n > 0 for n significant
// digits (correctly rounded, trailing zeros dropped). NaN gives "NaN", the
// infinities "Infinity" and "-Infinity", zeros "0" and "-0". Returns the
// position of the terminating zero, or null when size is below
// max(digits, 0) + 10 or the text does not fit.
char* JS_NumberToText(char* out, const double* value, int digits, size_t size);

// Lays out m = digitsEnd - digits decimal digits with the decimal point
// position k (see above) and the sign. Returns the position of the
// terminating zero, or null when size is below m + 6 or the text does not fit.
char* JS_LayoutDigits(char* out, const char* digits, const char* digitsEnd, int k, bool negative, size_t size);

// Radix digits (radix 2 to 36, digit alphabet 0-9a-z). The caller has dealt
// with NaN, infinities and the sign and split whole and fractional parts.
// Both write at most size - 1 digits and a terminating zero, and return the
// number of digits written.
// Whole part (a non-negative whole double); 0 writes "0".
int JS_RadixInteger(double value, char* out, size_t size, int radix);
// Fraction in [0, 1): digits until the fraction is exactly 0 or the buffer is
// full (an expansion that does not end in the radix is cut there).
int JS_RadixFraction(double fraction, char* out, size_t size, int radix);
// Whether c is one of the first radix digits, in either case; NUL is none.
bool JS_IsRadixDigit(int c, int radix);
// The digit value of c in the radix, or -1.
int JS_RadixDigitValue(int c, int radix);

// The exponent field of the double (high word & 0x7FF00000), plus 1 when the
// field is all ones: the low byte is 1 exactly for NaN and the infinities.
uint32_t Double_ExponentClass(double d);
// 0x80000000 when the sign bit is set, else 1.
uint32_t Double_SignClass(double d);
