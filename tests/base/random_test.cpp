#include "base/random.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint32_t> Draw(int n) {
  std::vector<uint32_t> out;
  for (int i = 0; i < n; ++i) out.push_back(Random_Next());
  return out;
}

struct RandomTest : testing::Test {
  void TearDown() override {
    Random_UseOldVersion(false);
    Random_SetSeed(0);
  }
};

TEST_F(RandomTest, FixedSeedsGiveFixedSequences) {
  struct Case {
    int32_t seed;
    std::vector<uint32_t> first;
  };
  const Case cases[] = {
      {0, {0xCDC05DCF, 0xF6780AEF, 0x41457DF1, 0xA5BC7F31, 0xE07406E7}},
      {1, {0x176C4976, 0x67312AE8, 0xE23C7AB9, 0x63FD35A0, 0x041D9375}},
      {12345, {0x6645F496, 0x2034EB28, 0x82082B01, 0x7A69ECF3, 0x6CE1A31E}},
      {-1, {0x9720E69D, 0x97B8085D, 0xEDA9CDE8, 0xCB5884DB, 0x08A972EF}},
      // The seed's first LCG steps have bit 31 set, so its first state words
      // carry ones in bits 16 to 30 (0x7FFF80FC, 0x7FFFE15F).
      {10100, {0xB5140501, 0x7069B282, 0x87DD25C3, 0x4364F1AD, 0x5949B9F5}},
  };
  for (const Case& c : cases) {
    Random_SetSeed(c.seed);
    EXPECT_EQ(Random_GetSeed(), c.seed);
    EXPECT_EQ(Draw(5), c.first) << "seed " << c.seed;
  }
  // Past the first turn of the 16-word state.
  Random_SetSeed(0);
  std::vector<uint32_t> twenty = Draw(20);
  EXPECT_EQ(std::vector<uint32_t>(twenty.begin() + 15, twenty.end()),
            (std::vector<uint32_t>{0x403F0236, 0xFD63D785, 0x5A430DFE, 0x61AC8B6F, 0x18D3C34F}));
}

TEST_F(RandomTest, ReseedingRepeatsTheSequence) {
  Random_SetSeed(987);
  std::vector<uint32_t> a = Draw(40);
  Random_SetSeed(987);
  EXPECT_EQ(Draw(40), a);
  // The old version's mask differs only in a bit that the shifted operand
  // never has, so the sequence is the same.
  Random_UseOldVersion(true);
  Random_SetSeed(987);
  EXPECT_EQ(Draw(40), a);
}

TEST_F(RandomTest, DerivedRangesStayInsideTheirBounds) {
  Random_SetSeed(5);
  for (int i = 0; i < 2000; ++i) {
    EXPECT_LT(Random_Next31(), 0x80000000u);
    int32_t r = Random_Int(6);
    EXPECT_TRUE(r >= 0 && r < 6) << r;
    EXPECT_EQ(Random_Int(0), 0) << "no remainder by zero";
    int32_t big = Random_Int(INT32_MIN);
    EXPECT_GE(big, 0);
    double one = Random_Real(1.0);
    EXPECT_TRUE(one >= 0.0 && one < 1.0);
    double near = Random_Real(1.0000001);
    EXPECT_TRUE(near >= 0.0 && near < 1.0000001);
  }
  // A negative count behaves like its positive.
  Random_SetSeed(77);
  std::vector<int32_t> pos, neg;
  for (int i = 0; i < 50; ++i) pos.push_back(Random_Int(6));
  Random_SetSeed(77);
  for (int i = 0; i < 50; ++i) neg.push_back(Random_Int(-6));
  EXPECT_EQ(pos, neg);
}

}  // namespace
