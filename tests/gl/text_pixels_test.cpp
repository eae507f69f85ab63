// Text drawn through OpenGL with no display and read back: the hand-laid
// font at each alignment, a wrapped paragraph and a multi-byte string, and a
// TrueType font at two sizes and through a cache smaller than its text.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/game_header.h"
#include "assets/font.h"
#include "assets/hand_font.h"
#include "draw/text.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_display.h"
#include "gfx/graphics_states.h"
#include "gfx/primitives.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"
#include "gfx/gfx_test_support.h"
#include "support/sandbox_fixture.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;
constexpr uint32_t kBlack = 0xFF000000u, kRed = 0xFF0000FFu;

class TextPixels : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    std::string why;
    if (!StartHeadlessGL(kWidth, kHeight, &why)) GTEST_SKIP() << "no OpenGL 3.3 context can be made here: " << why;
    GR_D3D_SetInterpolation(false);
    GR_Draw_SetAlpha(1);
    GR_Draw_SetColour(0x0000FF);
    GR_D3D_SetBlendMode(0);
    GR_D3D_Clear(kBlack);
    savedVersion = g_GameHeader.version;
    g_GameHeader.version = 17;
    scope = new HandImageScope(false);
    HandImage m(1024);
    LayHandFont(m, 17, HandFontTexture(), 12, 32);
    ASSERT_TRUE(Font_Load(m.At(16), 12, m.At(0)));
    GR_Text_SetFont(0);
  }
  void TearDown() override {
    if (Graphics_Device()) {
      Graphics_Flush();
      GR_Text_Free();
      Font_Init();
      Font_SetTexturePageSize(1024);
      GR_Texture_FreeAll();
      GR_D3D_Shutdown();
      Graphics_SetDeviceFactory(nullptr);
    }
    delete scope;
    g_GameHeader.version = savedVersion;
    SandboxTest::TearDown();
  }
  // The picture as rows of '#' (red) and '.' (black), for the rectangle given.
  std::vector<std::string> Picture(int left, int top, int width, int height) {
    Graphics_Flush();
    std::vector<std::string> rows;
    for (int y = top; y < top + height; ++y) {
      std::string row;
      for (int x = left; x < left + width; ++x) row += GR_D3D_GetPixel(x, y) == kRed ? '#' : '.';
      rows.push_back(row);
    }
    return rows;
  }
  // The box of the lit pixels: left, top, right, bottom (inclusive); right
  // below left when nothing is lit.
  std::array<int, 4> LitBox() {
    Graphics_Flush();
    std::array<int, 4> box{kWidth, kHeight, -1, -1};
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if ((GR_D3D_GetPixel(x, y) & 0xFFFFFF) != 0)
          box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
    return box;
  }
  void Clear() {
    Graphics_Flush();
    GR_D3D_Clear(kBlack);
    GR_Text_SetHAlign(0);
    GR_Text_SetVAlign(0);
  }
  HandImageScope* scope = nullptr;
  int savedVersion = 0;
};

TEST_F(TextPixels, ALineAtEachAlignment) {
  // "AB" is 11 wide and 7 high: A fills 5 columns, B 4 columns one in.
  const std::vector<std::string> ab = {"#####..####", "#####..####", "#####..####", "#####..####",
                                       "#####..####", "#####..####", "#####..####"};
  struct Case {
    int halign, valign, left, top;
  };
  for (const Case& c : {Case{0, 0, 20, 10}, Case{1, 0, 15, 10}, Case{2, 0, 9, 10}, Case{0, 1, 20, 7},
                        Case{0, 2, 20, 3}, Case{1, 1, 15, 7}}) {
    SCOPED_TRACE(std::to_string(c.halign) + " " + std::to_string(c.valign));
    Clear();
    GR_Text_SetHAlign(c.halign);
    GR_Text_SetVAlign(c.valign);
    GR_Text_Draw(20, 10, "AB", -1, -1);
    EXPECT_EQ(Picture(c.left, c.top, 11, 7), ab);
    const std::array<int, 4> box = LitBox();
    EXPECT_EQ(box, (std::array<int, 4>{c.left, c.top, c.left + 10, c.top + 6}));
  }
}

TEST_F(TextPixels, AWrappedParagraph) {
  // Width 15 breaks "AA BB A" after each word pair: three lines 7 high, 9 apart.
  GR_Text_Draw(2, 2, "AA BB A", 9, 15);
  EXPECT_EQ(Picture(2, 2, 12, 1), std::vector<std::string>{"#####.#####."});
  EXPECT_EQ(Picture(2, 11, 12, 1), std::vector<std::string>{".####.####.."});
  EXPECT_EQ(Picture(2, 20, 12, 1), std::vector<std::string>{"#####......."});
  EXPECT_EQ(LitBox(), (std::array<int, 4>{2, 2, 12, 26}));
}

TEST_F(TextPixels, AMultiByteString) {
  // e-acute (5 wide, advance 6) then the euro sign (6 wide).
  GR_Text_Draw(4, 4, "\xC3\xA9\xE2\x82\xAC", -1, -1);
  EXPECT_EQ(Picture(4, 4, 12, 1), std::vector<std::string>{"#####.######"});
  EXPECT_EQ(LitBox(), (std::array<int, 4>{4, 4, 15, 10}));
}

TEST_F(TextPixels, TrueTypeAtTwoSizes) {
  const char* file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is missing (fonts-dejavu-core)";
  std::filesystem::copy_file(file, Game("Sans.ttf"));
  GR_Draw_SetColour(0xFFFFFF);
  std::array<int, 4> boxes[2];
  for (int i = 0; i < 2; ++i) {
    Clear();
    const int index = Font_Add("Sans.ttf", i ? 20.0f : 10.0f, false, false, 32, 127);
    ASSERT_GE(index, 0);
    GR_Text_SetFont(index);
    GR_Text_Draw(1, 1, "H", -1, -1);
    boxes[i] = LitBox();
    ASSERT_GE(boxes[i][2], boxes[i][0]) << "nothing drawn";
    // The glyph sits below the line's top by the face's ascender less its own height.
    EXPECT_GT(boxes[i][1], 1);
  }
  const int h10 = boxes[0][3] - boxes[0][1] + 1, h20 = boxes[1][3] - boxes[1][1] + 1;
  const int w10 = boxes[0][2] - boxes[0][0] + 1, w20 = boxes[1][2] - boxes[1][0] + 1;
  EXPECT_NEAR(h20, 2 * h10, 2);
  EXPECT_NEAR(w20, 2 * w10, 2);
}

TEST_F(TextPixels, ACacheSmallerThanTheTextDrawsTheSamePicture) {
  const char* file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is missing (fonts-dejavu-core)";
  std::filesystem::copy_file(file, Game("Sans.ttf"));
  GR_Draw_SetColour(0xFFFFFF);
  std::vector<uint32_t> pictures[2];
  for (int i = 0; i < 2; ++i) {
    Clear();
    Font_SetTexturePageSize(i ? 32 : 1024);  // the small page holds one cell
    const int index = Font_Add("Sans.ttf", 9, false, false, 32, 127);
    ASSERT_GE(index, 0);
    GR_Text_SetFont(index);
    GR_Text_Draw(0, 0, "The quick brown\nfox jumps over\nthe lazy dog", -1, -1);
    Graphics_Flush();
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) pictures[i].push_back(GR_D3D_GetPixel(x, y));
  }
  EXPECT_EQ(pictures[0], pictures[1]);
  EXPECT_NE(std::count(pictures[0].begin(), pictures[0].end(), kBlack), kWidth * kHeight);
}

}  // namespace
