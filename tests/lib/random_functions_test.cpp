// The random built-ins over the one process-wide generator.
#include <cmath>
#include <cstdint>
#include <set>

#include "base/random.h"
#include "lib/random_functions.h"
#include "lib_fixture.h"

namespace {

class RandomFunctionsTest : public LibTest {
 protected:
  // The generator outlives each test, so the algorithm version and the seed are both set here. No
  // test then depends on what ran before it.
  void SetUp() override {
    LibTest::SetUp();
    Random_UseOldVersion(false);
    Random_SetSeed(0);
  }
  void TearDown() override {
    Random_SetSeed(0);
    LibTest::TearDown();
  }
};

TEST_F(RandomFunctionsTest, ASeedGivesTheSameSequence) {
  EXPECT_EQ(Real("random_get_seed"), 0) << "the process starts seeded with 0";
  Call("random_set_seed", {42});
  const double a = Real("random", {1}), b = Real("random", {1});
  Call("random_set_seed", {42});
  EXPECT_EQ(Real("random", {1}), a);
  EXPECT_EQ(Real("random", {1}), b);
  EXPECT_NE(a, b);
  EXPECT_EQ(Real("random_get_seed"), 42);
  // The seed is kept in 32 bits, so -1 reads back as 2^32 - 1.
  Call("random_set_seed", {-1});
  EXPECT_EQ(Real("random_get_seed"), 4294967295.0) << "read back unsigned";
}

TEST_F(RandomFunctionsTest, RealsDrawFromTheRange) {
  Random_SetSeed(7);
  // One 32-bit draw divided by 2^32 lies in 0 up to but not including 1. Seeding with 7 again lets
  // the built-in use the same draw, so the products can be compared exactly.
  const double unit = double(Random_Next()) / 4294967296.0;
  Random_SetSeed(7);
  EXPECT_EQ(Real("random", {10}), unit * 10);
  EXPECT_EQ(Real("random", {0}), 0);
  for (int i = 0; i < 200; ++i) {
    const double r = Real("random", {-10});
    // A negative bound mirrors the range: 0 can occur and -10 cannot.
    EXPECT_TRUE(r <= 0 && r > -10) << r;
    // The ends may come in either order, and the lower one is included: 5 and 3 give 3 up to but
    // not including 5.
    const double q = Real("random_range", {5, 3});
    EXPECT_TRUE(q >= 3 && q < 5) << q;
  }
  EXPECT_EQ(Real("random_range", {4, 4}), 4) << "a zero range gives the low end";
}

TEST_F(RandomFunctionsTest, IntegersIncludeBothEnds) {
  std::set<double> seen, ranged, negative;
  // 400 draws from at most four values make a missing one practically impossible, so the sets can
  // be compared for equality.
  for (int i = 0; i < 400; ++i) {
    seen.insert(Real("irandom", {1}));
    ranged.insert(Real("irandom_range", {5, 3}));
    negative.insert(Real("irandom", {-3}));
    EXPECT_EQ(Real("irandom", {0}), 0);
  }
  EXPECT_EQ(seen, (std::set<double>{0, 1}));
  EXPECT_EQ(ranged, (std::set<double>{3, 4, 5}));
  EXPECT_EQ(negative, (std::set<double>{-3, -2, -1, 0}));
}

TEST_F(RandomFunctionsTest, RangesAtTheLimitsDoNotTrap) {
  // Both ends are inclusive, so the span is the bound plus one, which overflows at INT64_MAX.
  // INT64_MIN has no positive counterpart, and the full range below spans 2^64 values.
  const double r = Real("irandom", {RValue_Int64(INT64_MAX)});
  EXPECT_TRUE(r >= 0) << r;
  const double s = Real("irandom", {RValue_Int64(INT64_MIN)});
  EXPECT_TRUE(s <= 0) << s;
  const double t = Real("irandom_range", {RValue_Int64(INT64_MIN), RValue_Int64(INT64_MAX)});
  EXPECT_FALSE(std::isnan(t));
  // Reals beyond int64 stop at its ends: the sign of the bound holds.
  for (int i = 0; i < 20; ++i) {
    EXPECT_GE(Real("irandom", {1e300}), 0);
    EXPECT_GE(Real("irandom", {INFINITY}), 0);
    EXPECT_LE(Real("irandom", {-1e300}), 0);
    EXPECT_EQ(Real("irandom", {NAN}), 0);
    // Both bounds stop at the largest int64, about 9.223e18, so the range shrinks to that end.
    EXPECT_GE(Real("irandom_range", {1e300, 1e301}), 9.2e18);
    EXPECT_LE(Real("irandom_range", {-1e300, -1e301}), -9.2e18);
  }
  // A bound of 0 gives 0, where taking a remainder by it would trap.
  EXPECT_EQ(Random_Int64Below(0), 0);
  EXPECT_EQ(Random_Int(0), 0);
  for (int i = 0; i < 50; ++i) {
    // This helper excludes its bound, so -4 gives -3 to 0. The irandom built-in includes its own.
    const int64_t v = Random_Int64Below(-4);
    EXPECT_TRUE(v <= 0 && v > -4) << v;
  }
}

TEST_F(RandomFunctionsTest, ChooseGivesAnArgumentWithItsKind) {
  std::set<uint32_t> kinds;
  for (int i = 0; i < 100; ++i) {
    RValue v = Call("choose", {"a", 2, ArrayOf({1})});
    kinds.insert(v.Kind());
    // Which argument comes back differs from pass to pass, so the content is checked by kind. The
    // set at the end shows that all three turned up.
    if (v.Kind() == KIND_STRING) {
      EXPECT_STREQ(v.GetString(), "a");
    }
    if (v.Kind() == KIND_ARRAY) {
      EXPECT_EQ(v.pArray->m_length, 1);
    }
    // The result may hold a string or an array, so it is released on each pass.
    RValue_Free(&v);
  }
  EXPECT_EQ(kinds, (std::set<uint32_t>{KIND_STRING, KIND_REAL, KIND_ARRAY}));
  EXPECT_EQ(Real("choose"), 0);
}

TEST_F(RandomFunctionsTest, RandomizeReturnsTheNewSeed) {
  const double seed = Real("randomize");
  EXPECT_EQ(Real("random_get_seed"), seed);
  EXPECT_EQ(Real("randomise") == Real("random_get_seed"), true);
}

TEST_F(RandomFunctionsTest, SwitchingTheVersionDoesNotReseed) {
  Call("random_set_seed", {5});
  const double first = Real("random", {1});
  const double second = Real("random", {1});
  Call("random_set_seed", {5});
  EXPECT_EQ(Real("random", {1}), first);
  Call("random_use_old_version", {1});
  // Two draws were recorded under the new version from seed 5. After the seed is set again and one
  // draw is made, the switch must leave the next draw equal to the recorded second one.
  EXPECT_EQ(Real("random", {1}), second) << "the sequence goes on from the same state";
  Call("random_use_old_version", {0});
  EXPECT_EQ(Real("random_get_seed"), 5);
}

}  // namespace
