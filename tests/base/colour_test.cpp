/*
 * Checks colour packing, conversion to and from HSV, merging, and the tests that tell infinity
 * from NaN. A packed colour has red in its low byte, then green, then blue. Hue, saturation and
 * value each run from 0 to 255, so a hue of 85 stands for 120 degrees. Most cases pass through a
 * Make function into a From function, and the last colour test also feeds raw HSV values past the
 * clamping in Colour_MakeHSV.
 */
#include "base/colour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/number_classification.h"

namespace {

TEST(Colour, RGBPacksRedIntoTheLowByte) {
  EXPECT_EQ(Colour_FromRGB(Colour_MakeRGB(255, 0, 0)), 255u);
  EXPECT_EQ(Colour_FromRGB(Colour_MakeRGB(0, 0, 255)), 16711680u);
  EXPECT_EQ(Colour_FromRGB(Colour_MakeRGB(0x12, 0x34, 0x56)), 0x563412u);
  // The struct's byte order is the reverse of the packed number's: blue comes first in memory,
  // while red is the low byte of the packed colour.
  ColourRGB rgb = Colour_MakeRGB(1, 2, 3);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&rgb)[0], 3) << "blue first in memory";
}

TEST(Colour, HSVToRGB) {
  struct Case {
    float h, s, v;
    uint32_t colour;
  };
  const Case cases[] = {
      {0, 0, 255, 16777215},   // white
      {0, 0, 0, 0},            // black
      {0, 255, 255, 0x0000FF}, // red
      {85, 255, 255, 0x00FF00},  // 120 degrees: green
      {170, 255, 255, 0xFF0000}, // 240 degrees: blue
      {255, 255, 255, 0x0000FF}, // 360 degrees is 0 again
      {42.5f, 255, 255, 0x00FFFF}, // 60 degrees: yellow
      {0, 0, 128, 0x808080},
      {300, -5, 999, 0xFFFFFF},  // clamped to hue 255, saturation 0, value 255
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Colour_FromHSV(Colour_MakeHSV(c.h, c.s, c.v)), c.colour) << c.h << " " << c.s << " " << c.v;
  }
}

TEST(Colour, RGBToHSV) {
  struct Case {
    uint32_t colour;
    float h, s, v;
  };
  // Hues are degrees times 255/360: magenta's 300 gives 212.5, and orange's 60 x 128/255 comes to
  // 128/6, about 21.33.
  const Case cases[] = {
      {0x00FF00, 85, 255, 255},
      {0x0000FF, 0, 255, 255},
      {0xFF00FF, 212.5f, 255, 255},  // magenta, 300 degrees
      {0x0080FF, 128.0f / 6, 255, 255},  // orange: 60 x 128/255 degrees
      {0x000000, 0, 0, 0},
      {0x7F7F7F, 0, 0, 127},
  };
  for (const Case& c : cases) {
    ColourHSV hsv = Colour_ToHSV(c.colour);
    EXPECT_NEAR(hsv.hue, c.h, 1e-3) << std::hex << c.colour;
    EXPECT_NEAR(hsv.saturation, c.s, 1e-3);
    EXPECT_NEAR(hsv.value, c.v, 1e-3);
  }
  // Round trips through HSV.
  for (uint32_t c : {0x123456u, 0xFEDCBAu, 0x00FF80u, 0x808000u}) {
    // The floats between must keep enough precision to give back exactly the same bytes.
    EXPECT_EQ(Colour_FromHSV(Colour_ToHSV(c)), c) << std::hex << c;
  }
}

// Channels are mixed one by one and then rounded: 0 and 255 at 0.25 give 63.75, which becomes 64,
// or 0x40.
TEST(Colour, MergeRoundsHalvesToEven) {
  EXPECT_EQ(Colour_Merge(0x000000, 0xFFFFFF, 0.5), 0x808080u);  // 127.5 rounds to 128
  EXPECT_EQ(Colour_Merge(0x000003, 0x000002, 0.5), 0x000002u);  // 2.5 rounds to 2
  EXPECT_EQ(Colour_Merge(0x0000FF, 0xFF0000, 0.0), 0x0000FFu);
  EXPECT_EQ(Colour_Merge(0x0000FF, 0xFF0000, 1.0), 0xFF0000u);
  EXPECT_EQ(Colour_Merge(0xFF000000u, 0xFF000000u, 0.5), 0u) << "the top byte is not carried";
  EXPECT_EQ(Colour_Merge(0x000000, 0xFFFFFF, 0.25), 0x404040u);
}

// NaN and out-of-range hue, saturation, value and mix amounts are clamped
// before their casts: NaN counts as 0.
TEST(Colour, NaNAndHugeValuesAreClampedBeforeTheirCasts) {
  const float nan = NAN;
  ColourHSV hsv = Colour_MakeHSV(nan, nan, nan);
  EXPECT_EQ(hsv.hue, 0.0f);
  EXPECT_EQ(hsv.saturation, 0.0f);
  EXPECT_EQ(hsv.value, 0.0f);
  EXPECT_EQ(Colour_FromHSV(Colour_MakeHSV(1e30f, 1e30f, 1e30f)), Colour_FromHSV(Colour_MakeHSV(255, 255, 255)));
  // Building the struct directly skips Colour_MakeHSV, so Colour_FromHSV has to deal with NaN
  // itself.
  EXPECT_EQ(Colour_FromHSV(ColourHSV{nan, 255, 255}), 0x0000FFu) << "a hue with no value is red";
  EXPECT_EQ(Colour_FromHSV(ColourHSV{0, 255, nan}), 0u);
  // The result is black, not the first colour: NaN spreads to each mixed channel, and there it
  // counts as 0.
  EXPECT_EQ(Colour_Merge(0x0000FF, 0xFF0000, std::nan("")), 0u);
  EXPECT_EQ(Colour_Merge(0x000000, 0xFFFFFF, 1e300), 0xFFFFFFu);
  EXPECT_EQ(Colour_Merge(0x000000, 0xFFFFFF, -1e300), 0u);
}

TEST(NumberClassification, InfinityAndNaNAreApart) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  EXPECT_TRUE(Math_IsInfinity(inf));
  EXPECT_TRUE(Math_IsInfinity(-inf));
  EXPECT_FALSE(Math_IsInfinity(nan));
  // 1e308 is still finite, since the largest double is about 1.8e308.
  EXPECT_FALSE(Math_IsInfinity(1e308));
  EXPECT_TRUE(Math_IsNaN(nan));
  EXPECT_FALSE(Math_IsNaN(inf));
  EXPECT_FALSE(Math_IsNaN(0.0));
}

}  // namespace
