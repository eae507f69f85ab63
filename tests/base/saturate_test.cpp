// The saturating conversion of reals to integers: in range it truncates
// toward zero, out of range it stops at the ends, NaN gives the caller's value.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/saturate.h"

TEST(Saturate, TruncatesInRangeAndStopsAtTheEnds) {
  const double inf = std::numeric_limits<double>::infinity();
  // Each input carries the result for both widths, since they part beyond 32 bits: 2147483648.0
  // stops at 2147483647 in 32 bits but is still exact in 64.
  struct Case {
    double in;
    int32_t out32;
    int64_t out64;
  } cases[] = {
      {0.0, 0, 0},
      {2.9, 2, 2},
      {-2.9, -2, -2},
      {2147483647.0, INT32_MAX, 2147483647},
      {2147483647.9, INT32_MAX, 2147483647},
      {2147483648.0, INT32_MAX, 2147483648LL},
      {-2147483648.0, INT32_MIN, -2147483648LL},
      {-2147483649.5, INT32_MIN, -2147483649LL},
      {1e20, INT32_MAX, INT64_MAX},
      {-1e20, INT32_MIN, INT64_MIN},
      {9223372036854775808.0, INT32_MAX, INT64_MAX},
      {inf, INT32_MAX, INT64_MAX},
      {-inf, INT32_MIN, INT64_MIN},
      {1e300, INT32_MAX, INT64_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Saturate_ToInt32(c.in), c.out32) << c.in;
    EXPECT_EQ(Saturate_ToInt64(c.in), c.out64) << c.in;
  }
  // Other widths stop at their own ends: 40000 is above 32767, and -3 lies below the 0 where an
  // unsigned type begins.
  EXPECT_EQ(Saturate_ToInt<int16_t>(40000.0), INT16_MAX);
  EXPECT_EQ(Saturate_ToInt<uint8_t>(-3.0), 0);
}

TEST(Saturate, NaNGivesTheCallersValue) {
  // With no second argument NaN gives 0; the next check passes INT64_MIN as that value and gets it
  // back.
  EXPECT_EQ(Saturate_ToInt32(std::nan("")), 0);
  EXPECT_EQ(Saturate_ToInt<int64_t>(std::nan(""), INT64_MIN), INT64_MIN);
}

TEST(Saturate, IntegerSumsStopAtTheEnds) {
  EXPECT_EQ(Saturate_AddInt32(2, -5), -3);
  EXPECT_EQ(Saturate_AddInt32(INT32_MAX, 1), INT32_MAX);
  EXPECT_EQ(Saturate_AddInt32(INT32_MIN, -1), INT32_MIN);
  // Opposite ends do not overflow: 2147483647 - 2147483648 is -1, so nothing is cut.
  EXPECT_EQ(Saturate_AddInt32(INT32_MAX, INT32_MIN), -1);
}
