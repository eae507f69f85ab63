/*
 * Checks how doubles become text, in decimal and digit by digit in other radices. Text() sends a
 * value through JS_NumberToText with a roomy buffer, and the tables compare its result with exact
 * strings. The size and round-trip tests call the converter directly, because they choose the size
 * given or read the buffer back with strtod. The radix tests take the integer and fraction parts
 * separately, and the last test reads the words that classify a double by exponent and sign.
 */
#include "value/number_to_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

// Zero digits asks for the shortest text; another count asks for that many significant digits. The
// converter returns the position of the terminator, so the string is built up to it, and null
// means the buffer was refused.
std::string Text(double d, int digits = 0) {
  char buffer[256];
  char* end = JS_NumberToText(buffer, &d, digits, sizeof buffer);
  if (!end) return "<null>";
  EXPECT_EQ(*end, '\0');
  return std::string(buffer, end);
}

TEST(NumberToText, ShortestDigitsInTheScriptLayout) {
  // The layout depends on the digits as well as the size: 1e21 has one digit and takes an
  // exponent, while 1.5e21 is written out in 22 characters.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {123.456, "123.456"},
      {1e21, "1e+21"},
      {1.5e21, "1500000000000000000000"},
      {1.5e22, "1.5e+22"},
      {1e-6, "0.000001"},
      {1.5e-6, "0.0000015"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
      {DBL_MAX, "1.7976931348623157e+308"},
      {-2.5, "-2.5"},
      {100, "100"},
      {123456789012345680000.0, "123456789012345680000"},
      {0.5, "0.5"},
      {-0.0, "-0"},
      {0.0, "0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {INFINITY, "Infinity"},
      {-INFINITY, "-Infinity"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.value), c.text) << c.value;
}

TEST(NumberToText, SignificantDigitsRoundCorrectlyAndDropTrailingZeros) {
  // Two digits of 123.456 are 12, and a zero fills the units place to give 120.
  EXPECT_EQ(Text(123.456, 2), "120");
  EXPECT_EQ(Text(123.456, 4), "123.5");
  EXPECT_EQ(Text(1.0, 5), "1");
  EXPECT_EQ(Text(2.0 / 3.0, 3), "0.667");
  EXPECT_EQ(Text(0.5, 1), "0.5");
}

TEST(NumberToText, RefusesBuffersThatAreTooSmall) {
  char buffer[64];
  double d = 1.0 / 3.0;
  // The size passed is the limit, not the 64 bytes really there.
  EXPECT_EQ(JS_NumberToText(buffer, &d, 0, 9), nullptr) << "below the 10-byte minimum";
  EXPECT_EQ(JS_NumberToText(buffer, &d, 0, 12), nullptr) << "18 characters do not fit in 12 bytes";
  EXPECT_EQ(JS_NumberToText(buffer, &d, 0, 21), nullptr) << "sixteen digits ask for 22 bytes";
  EXPECT_NE(JS_NumberToText(buffer, &d, 0, 22), nullptr);
  EXPECT_EQ(JS_NumberToText(buffer, &d, 20, 29), nullptr) << "twenty digits ask for 30 bytes";
  double big = 1.5e21;
  EXPECT_EQ(JS_NumberToText(buffer, &big, 0, 22), nullptr) << "22 characters and the zero need 23";
  EXPECT_NE(JS_NumberToText(buffer, &big, 0, 23), nullptr);
  const char digits[] = "123";
  // The point position 1 puts the point after the first digit. The comma expression below compares
  // the buffer, not the returned pointer.
  EXPECT_EQ(JS_LayoutDigits(buffer, digits, digits + 3, 1, false, 8), nullptr) << "m + 6 = 9";
  EXPECT_STREQ((JS_LayoutDigits(buffer, digits, digits + 3, 1, false, 9), buffer), "1.23");
}

TEST(NumberToText, RandomDoublesReadBackToTheSameDouble) {
  // The fixed seed gives the same doubles on every run.
  std::mt19937_64 random(20240611);
  char buffer[256];
  for (int i = 0; i < 100000; ++i) {
    uint64_t bits = random();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    // Infinities and NaNs are skipped, since a NaN's payload bits cannot come back from text.
    if (!std::isfinite(d)) continue;
    ASSERT_NE(JS_NumberToText(buffer, &d, 0, sizeof buffer), nullptr);
    double back = std::strtod(buffer, nullptr);
    uint64_t backBits;
    std::memcpy(&backBits, &back, sizeof back);
    ASSERT_EQ(backBits, bits) << buffer;
  }
}

TEST(RadixDigits, IntegerAndFraction) {
  char out[1200];
  EXPECT_EQ(JS_RadixInteger(255, out, sizeof out, 16), 2);
  EXPECT_STREQ(out, "ff");
  JS_RadixInteger(0, out, sizeof out, 7);
  EXPECT_STREQ(out, "0");
  JS_RadixInteger(35, out, sizeof out, 36);
  EXPECT_STREQ(out, "z");
  JS_RadixInteger(5, out, sizeof out, 2);
  EXPECT_STREQ(out, "101");
  // DBL_MAX lies just below 2 to the power 1024, so it has 1024 binary digits.
  EXPECT_EQ(JS_RadixInteger(DBL_MAX, out, sizeof out, 2), 1024);

  // Fraction digits come without a leading "0."; 0.75 is three quarters, the single digit 3 in
  // radix 4.
  JS_RadixFraction(0.5, out, sizeof out, 2);
  EXPECT_STREQ(out, "1");
  JS_RadixFraction(0.75, out, sizeof out, 4);
  EXPECT_STREQ(out, "3");
  JS_RadixFraction(0.0, out, sizeof out, 10);
  EXPECT_STREQ(out, "");
}

TEST(RadixDigits, FractionsThatNeverEndStopAtTheBuffer) {
  char out[40];
  // The filler shows whether a byte beyond the 16 allowed was touched: 15 digits and the zero fill
  // them.
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(JS_RadixFraction(0.1, out, 16, 3), 15);
  EXPECT_EQ(out[15], '\0');
  EXPECT_EQ(out[16], 'x') << "nothing written past the buffer";
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(JS_IsRadixDigit(out[i], 3)) << out;
  EXPECT_EQ(JS_RadixInteger(255, out, 2, 16), 1) << "one digit and the zero";
}

TEST(RadixDigits, DigitLookupTakesBothCases) {
  EXPECT_EQ(JS_RadixDigitValue('Z', 36), 35);
  EXPECT_EQ(JS_RadixDigitValue('z', 36), 35);
  // Z stands for 35, one more than the highest digit of radix 35, so the look-up gives -1.
  EXPECT_EQ(JS_RadixDigitValue('Z', 35), -1);
  EXPECT_EQ(JS_RadixDigitValue('9', 10), 9);
  EXPECT_EQ(JS_RadixDigitValue('a', 10), -1);
  EXPECT_EQ(JS_RadixDigitValue('F', 16), 15);
  EXPECT_FALSE(JS_IsRadixDigit('\0', 36));
  EXPECT_TRUE(JS_IsRadixDigit('1', 2));
  EXPECT_FALSE(JS_IsRadixDigit('2', 2));
}

TEST(DoubleClass, ExponentAndSign) {
  EXPECT_EQ(Double_ExponentClass(1.0), 0x3FF00000u);
  EXPECT_EQ(Double_ExponentClass(0.0), 0u);
  // The low byte is 1 for infinities and NaNs and 0 for finite values, even the largest.
  EXPECT_EQ(Double_ExponentClass(INFINITY) & 0xFF, 1u);
  EXPECT_EQ(Double_ExponentClass(std::numeric_limits<double>::quiet_NaN()) & 0xFF, 1u);
  EXPECT_EQ(Double_ExponentClass(DBL_MAX) & 0xFF, 0u);
  EXPECT_EQ(Double_SignClass(-0.0), 0x80000000u);
  EXPECT_EQ(Double_SignClass(2.0), 1u);
}

}  // namespace
