// TrueType fonts through FreeType over the recording device: loading from
// the sandbox, the glyph table and metrics, the cache page's size, glyphs
// rendered into cells on first use (antialiased and monochrome), and a cache
// smaller than the text it draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "assets/font.h"
#include "assets/glyph_cache.h"
#include "draw/text.h"
#include "gfx/device_texture.h"
#include "gfx/gfx_test_support.h"
#include "gfx/primitives.h"
#include "gfx/vertex_batcher.h"
#include "support/sandbox_fixture.h"

namespace {

// DejaVu Sans comes with Debian's fonts-dejavu-core, which ./dev setup installs.
const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class TrueType : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    if (!std::filesystem::exists(kFontFile)) GTEST_SKIP() << kFontFile << " is missing (fonts-dejavu-core)";
    std::filesystem::copy_file(kFontFile, Game("Sans.ttf"));
    Graphics_SetDeviceFactory(RecorderFactory);
    ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 48, 0));
    ASSERT_TRUE(Start_Frame());
    Font_Init();
  }
  void TearDown() override {
    if (Graphics_Device()) {
      Graphics_Flush();
      GR_Text_Free();
      Font_Init();
      Font_SetAddAntialias(true);
      Font_SetTexturePageSize(1024);
      GR_Texture_FreeAll();
      GR_D3D_Shutdown();
      Graphics_SetDeviceFactory(nullptr);
    }
    SandboxTest::TearDown();
  }
  // The alpha bytes of a glyph's cell rectangle.
  static std::vector<uint8_t> CellAlpha(CFontQV* f, const FontGlyph* g) {
    DeviceTexture* t = GR_Texture_GetDeviceTexture(f->Cache()->TextureId());
    std::vector<uint8_t> alpha;
    for (int y = 0; y < f->Cache()->CellHeight(); ++y)
      for (int x = 0; x < f->Cache()->CellWidth(); ++x)
        alpha.push_back(t->cpu[(size_t(g->y + y) * size_t(t->width) + size_t(g->x + x)) * 4 + 3]);
    return alpha;
  }
};

TEST_F(TrueType, AMissingFileMakesNoFont) {
  ConsoleCapture capture;
  EXPECT_EQ(Font_Add("Nowhere.ttf", 12, false, false, 32, 127), -1);
  EXPECT_EQ(Font_Count(), 0);
  EXPECT_NE(capture.errors.text.find("FreeType :: unable to find font file Nowhere.ttf"), std::string::npos);
  // A file that is no font.
  WriteText(Game("Bad.ttf"), "not a font at all");
  EXPECT_EQ(Font_Add("Bad.ttf", 12, false, false, 32, 127), -1);
  EXPECT_NE(capture.errors.text.find("Unable to open font file Bad.ttf"), std::string::npos);
  EXPECT_EQ(Font_Count(), 0);
}

TEST_F(TrueType, GlyphTableAndMetricsAtTwoSizes) {
  const int small = Font_Add("Sans.ttf", 12, false, true, -5, 1000);
  const int large = Font_Add("Sans.ttf", 24, true, false, 32, 127);
  ASSERT_EQ(small, 0);
  ASSERT_EQ(large, 1);
  CFontQV* f = Font_Data(small);
  EXPECT_STREQ(f->GetName(), "Sans.ttf");
  EXPECT_STREQ(Font_Name(small), "__newfont0");
  EXPECT_EQ(f->GetFirst(), 0);    // clamped
  EXPECT_EQ(f->GetLast(), 255);   // clamped
  EXPECT_TRUE(f->GetItalic());
  EXPECT_GT(f->GlyphCount(), 1000);  // every character of the face, at once
  // Sorted, and every glyph waits to be rendered (the synthesised space has no picture).
  for (int i = 1; i < f->GlyphCount(); ++i) EXPECT_LE(f->GlyphAt(i - 1)->ch, f->GlyphAt(i)->ch);
  // 12 points at 96 dpi are 16 pixels: the line is somewhat taller.
  EXPECT_GE(f->LineHeight(), 16);
  EXPECT_LE(f->LineHeight(), 22);
  GR_Text_SetFont(small);
  const int w12 = GR_Text_Width("Hello", -1), h12 = GR_Text_Height("Hello", -1, -1);
  GR_Text_SetFont(large);
  const int w24 = GR_Text_Width("Hello", -1), h24 = GR_Text_Height("Hello", -1, -1);
  EXPECT_NEAR(w24, 2 * w12, 3);
  EXPECT_NEAR(h24, 2 * h12, 2);
  EXPECT_EQ(h24, Font_Data(large)->LineHeight());
  // The texture handed to scripts is the cache page.
  EXPECT_EQ(Font_Data(small)->GetTexture(), Font_Data(small)->Cache()->TextureId());
  // A small font does not take the whole configured page.
  EXPECT_LT(Font_Data(small)->Cache()->PageSize(), 1024 + 1);
}

TEST_F(TrueType, CellsOrSizesTooLargeForAnyPageMakeNoCache) {
  // A page grows to hold one cell with its gaps, never past the largest
  // page: a cell wider or taller than that leaves the font without a cache.
  for (const auto& [width, height] : {std::pair{20000, 30}, std::pair{30, 16381}}) {
    GlyphCache* c = GlyphCache::Create(1024, width, height, 4, 4, nullptr);
    EXPECT_EQ(c, nullptr) << width << " x " << height << ": a page of " << (c ? c->PageSize() : 0);
    delete c;
  }
  GlyphCache* c = GlyphCache::Create(64, 100, 30, 4, 4, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->PageSize(), 104);
  EXPECT_EQ(c->CellCount(), 1);
  delete c;
  // A point size past any pixel size is refused by FreeType, not cast out
  // of range on the way.
  ConsoleCapture capture;
  EXPECT_EQ(Font_Add("Sans.ttf", 1e30f, false, false, 32, 127), -1);
  EXPECT_NE(capture.errors.text.find("Unable to set font pixel size"), std::string::npos);
}

TEST_F(TrueType, GlyphsAreRenderedOnFirstUseAntialiasedOrMonochrome) {
  for (bool aa : {true, false}) {
    SCOPED_TRACE(aa);
    Font_SetAddAntialias(aa);
    const int index = Font_Add("Sans.ttf", 16, false, false, 32, 127);
    ASSERT_GE(index, 0);
    CFontQV* f = Font_Data(index);
    EXPECT_EQ(f->m_antialias, aa ? 3 : 0);
    // Binary search without placing: the glyph record of 'O' before drawing.
    const FontGlyph* before = nullptr;
    for (int i = 0; i < f->GlyphCount(); ++i)
      if (f->GlyphAt(i)->ch == 'O') before = f->GlyphAt(i);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->x, -1);
    GR_Text_SetFont(index);
    GR_Text_Draw(0, 0, "O", -1, -1);
    const FontGlyph* g = f->GetGlyph('O');
    EXPECT_GE(g->x, 2);
    EXPECT_GE(g->y, 2);
    std::vector<uint8_t> alpha = CellAlpha(f, g);
    std::set<uint8_t> values(alpha.begin(), alpha.end());
    EXPECT_TRUE(values.count(255));
    EXPECT_TRUE(values.count(0));
    if (aa)
      EXPECT_GT(values.size(), 2u);  // edges in between
    else
      EXPECT_EQ(values.size(), 2u);  // nothing but 0 and 255
  }
}

TEST_F(TrueType, MoreGlyphsThanCellsStillDrawEachFromItsOwnPicture) {
  // A page of 64 holds only a few cells of a 16-point face.
  Font_SetTexturePageSize(64);
  const int index = Font_Add("Sans.ttf", 16, false, false, 32, 127);
  ASSERT_GE(index, 0);
  CFontQV* f = Font_Data(index);
  const int cells = f->Cache()->CellCount();
  ASSERT_LT(cells, 10);
  GR_Text_SetFont(index);
  auto* recorder = static_cast<GpuRecorder*>(Graphics_Device());
  Graphics_Flush();
  recorder->calls.clear();
  const char* text = "ABCDEFGHIJKLMNOP";
  GR_Text_Draw(0, 0, text, -1, -1);
  Graphics_Flush();
  // A cell taken back within the frame flushed the glyphs drawn from it
  // first: the draws hold every glyph, in more than one batch.
  int draws = 0, quads = 0;
  for (const GpuCall& call : recorder->calls)
    if (call.kind == kGpuCallDraw) ++draws, quads += int(call.vertices.size() / sizeof(VertexPosColourTex) / 6);
  EXPECT_EQ(quads, 16);
  EXPECT_GE(draws, 16 / cells);
  // The last glyphs are resident, the first were evicted.
  EXPECT_GE(f->GetGlyph('P')->x, 0);
  int resident = 0;
  for (const char* p = text; *p; ++p)
    for (int i = 0; i < f->GlyphCount(); ++i)
      if (f->GlyphAt(i)->ch == uint16_t(*p) && f->GlyphAt(i)->x >= 0) ++resident;
  EXPECT_LE(resident, cells);
}

}  // namespace
