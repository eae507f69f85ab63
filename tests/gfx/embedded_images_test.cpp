// The images built into the program.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/embedded_images.h"

namespace {

uint32_t Word(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

uint32_t BigWord(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// The table a run uses draws each image when it is first read; what it
// gives is what the whole table holds, and its bounds are known before any
// image is drawn.
TEST(EmbeddedImages, ImagesDrawnWhenFirstReadMatchTheWholeTable) {
  EmbeddedImage_UseProgramTable();
  const uint8_t* splash = EmbeddedImage_GetData(17);
  ASSERT_NE(splash, nullptr);
  EXPECT_TRUE(EmbeddedImage_Contains(splash + EmbeddedImage_GetSize(17) - 1));
  EXPECT_FALSE(EmbeddedImage_Contains(splash + EmbeddedImage_GetSize(17)));
  std::vector<std::vector<uint8_t>> images;
  for (int i = kEmbeddedImageCount - 1; i >= 0; --i) {
    const uint8_t* image = EmbeddedImage_GetData(i);
    ASSERT_NE(image, nullptr) << i;
    images.emplace(images.begin(), image, image + EmbeddedImage_GetSize(i));
  }
  const uint8_t* whole = EmbeddedImage_ProgramTable();
  for (int i = 0; i < kEmbeddedImageCount; ++i) {
    int size = 0;
    const uint8_t* image = EmbeddedImage_ProgramImage(i, &size);
    ASSERT_EQ(size_t(size), images[size_t(i)].size()) << i;
    EXPECT_EQ(std::memcmp(image, images[size_t(i)].data(), size_t(size)), 0) << i;
    EXPECT_EQ(Word(whole + 4 + 8 * size_t(i)), uint32_t(size)) << i;
  }
}

TEST(EmbeddedImages, TableHoldsTheRawAndPngPictures) {
  const uint8_t* table = EmbeddedImage_ProgramTable();
  ASSERT_EQ(Word(table), uint32_t(kEmbeddedImageCount));
  EmbeddedImage_SetTable(table);
  for (int i = 0; i <= 15; ++i) {
    const uint8_t* image = EmbeddedImage_GetData(i);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(std::memcmp(image, "RAW ", 4), 0) << i;
    const uint32_t w = Word(image + 4), h = Word(image + 8);
    EXPECT_EQ(w, i == 15 ? 256u : 64u) << i;
    EXPECT_EQ(h, i == 15 ? 128u : 64u) << i;
    EXPECT_EQ(Word(image + 12), 0u);
    EXPECT_EQ(uint32_t(EmbeddedImage_GetSize(i)), 16 + w * h * 4) << i;
  }
  for (int i : {16, 17}) {
    const uint8_t* png = EmbeddedImage_GetData(i);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(std::memcmp(png, "\x89PNG\r\n\x1a\n", 8), 0);
    EXPECT_EQ(BigWord(png + 16), i == 16 ? 64u : 1920u);
    EXPECT_EQ(BigWord(png + 20), i == 16 ? 64u : 1080u);
  }
  EXPECT_EQ(EmbeddedImage_GetSize(18), 0);
  EXPECT_EQ(EmbeddedImage_GetData(18), nullptr);
  EXPECT_EQ(EmbeddedImage_GetSize(-1), 0);
  // Every image byte is recognised, the last one of the last image included.
  const uint8_t* last = EmbeddedImage_GetData(17) + EmbeddedImage_GetSize(17) - 1;
  EXPECT_TRUE(EmbeddedImage_Contains(EmbeddedImage_GetData(0)));
  EXPECT_TRUE(EmbeddedImage_Contains(last));
  EXPECT_FALSE(EmbeddedImage_Contains(last + 1));
  int local = 0;
  EXPECT_FALSE(EmbeddedImage_Contains(&local));
}

TEST(EmbeddedImages, FontGlyphsLieOnTheFontPicture) {
  EmbeddedImage_SetTable(EmbeddedImage_ProgramTable());
  const DebugFontGlyph* glyphs = EmbeddedImage_DebugFontGlyphs();
  const uint8_t* font = EmbeddedImage_GetData(15) + 16;
  EXPECT_EQ(glyphs[13].width, 0) << "control codes have no glyph";
  EXPECT_EQ(glyphs[200].width, 0);
  for (int c = 32; c <= 126; ++c) {
    const DebugFontGlyph& g = glyphs[c];
    ASSERT_EQ(g.height, 13);
    ASSERT_LE(g.x + g.width, 256);
    ASSERT_LE(g.y + g.height, 128);
    int lit = 0;
    for (int y = g.y; y < g.y + g.height; ++y)
      for (int x = g.x; x < g.x + g.width; ++x) lit += font[(y * 256 + x) * 4 + 3] != 0;
    EXPECT_EQ(lit == 0, c == ' ') << "glyph of " << char(c);
  }
}

}  // namespace
