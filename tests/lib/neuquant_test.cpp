// The colour quantiser of the GIF capture and the fixed 3-3-2 palette.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "lib/gif_functions.h"
#include "lib/neuquant.h"
#include "vm/vm_error.h"

namespace {

// Red goes in the lowest byte and alpha in the highest, so Rgba(200, 30, 30) is 0xFF1E1EC8. The
// casts come before the shifts because 255 << 24 does not fit a signed int.
uint32_t Rgba(int r, int g, int b, int a = 255) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24; }

// The palette colour a pixel maps to is near the pixel.
void ExpectMapsNear(const CNeuQuant& q, int r, int g, int b, int tolerance) {
  // The quantiser works in blue, green, red order, both in Map's arguments and in the entry
  // returned, so c[2] is the red. The tolerance bounds the sum of the three channel differences.
  const int* c = q.ColourMap(q.Map(b, g, r));
  EXPECT_LE(std::abs(c[2] - r) + std::abs(c[1] - g) + std::abs(c[0] - b), tolerance) << r << " " << g << " " << b;
}

TEST(NeuQuant, LearnsTheColoursOfAPicture) {
  // Four quarters: red, green, blue and a grey, 40 by 40.
  std::vector<uint32_t> pixels(1600);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      pixels[size_t(y * 40 + x)] = x < 20 ? (y < 20 ? Rgba(200, 30, 30) : Rgba(30, 200, 30))
                                          : (y < 20 ? Rgba(30, 30, 200) : Rgba(128, 128, 128));
  // 1 and 30 are the ends of the accepted range of sample factors, and each factor trains a fresh
  // network on the same picture.
  for (int factor : {1, 10, 30}) {
    CNeuQuant q(factor);
    ASSERT_TRUE(q.Init(pixels.data(), 40, 40));
    q.Process();
    ExpectMapsNear(q, 200, 30, 30, 12);
    ExpectMapsNear(q, 30, 200, 30, 12);
    ExpectMapsNear(q, 30, 30, 200, 12);
    ExpectMapsNear(q, 128, 128, 128, 12);
    // The reserved colours are always there.
    ExpectMapsNear(q, 0, 0, 0, 0);
    ExpectMapsNear(q, 255, 255, 255, 0);
  }
}

TEST(NeuQuant, OneColourAndFullyTransparentPicturesNeedNoDivisionByZero) {
  for (uint32_t colour : {Rgba(77, 66, 55), Rgba(0, 0, 0, 0)}) {
    std::vector<uint32_t> pixels(503, colour);  // the fewest pixels it takes
    // 503 pixels at a factor of 30 leave only about 16 samples.
    CNeuQuant q(30);                            // fewer than 100 samples
    ASSERT_TRUE(q.Init(pixels.data(), 503, 1));
    q.Process();
    ExpectMapsNear(q, int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF), 3);
  }
}

TEST(NeuQuant, SmallPicturesAndBadSampleFactorsAreReported) {
  // With quiet errors on, a reported error is observed through errorSeen. These tests have no
  // fixture, so both flags are reset by hand at the end.
  g_VMError.quietErrors = true;
  g_VMError.errorSeen = false;
  std::vector<uint32_t> pixels(502, 0);
  CNeuQuant q(10);
  EXPECT_FALSE(q.Init(pixels.data(), 502, 1));
  EXPECT_TRUE(g_VMError.errorSeen);
  // Cleared so that the next check can only be met by the constructor's own report. The factor 31
  // is refused there, before any Init.
  g_VMError.errorSeen = false;
  CNeuQuant bad(31);
  EXPECT_TRUE(g_VMError.errorSeen);
  g_VMError.quietErrors = false;
  g_VMError.errorSeen = false;
}

// The index holds three bits of red, three of green and two of blue, from the top down. For (32,
// 32, 64) that is 32 >> 5 = 1, 32 >> 5 = 1 and 64 >> 6 = 1, giving 32 + 4 + 1 = 37.
TEST(GifPalette, FixedIndexKeepsTheTopBitsOfEachChannel) {
  EXPECT_EQ(Gif_FixedIndex(0, 0, 0), 0);
  EXPECT_EQ(Gif_FixedIndex(255, 255, 255), 255);
  EXPECT_EQ(Gif_FixedIndex(250, 250, 250), 255);
  EXPECT_EQ(Gif_FixedIndex(255, 0, 0), 7 << 5);
  EXPECT_EQ(Gif_FixedIndex(0, 255, 0), 7 << 2);
  EXPECT_EQ(Gif_FixedIndex(0, 0, 255), 3);
  EXPECT_EQ(Gif_FixedIndex(32, 32, 64), (1 << 5) | (1 << 2) | 1);
}

}  // namespace
