// Pixels drawn through the OpenGL device with no display (EGL surfaceless).
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "base/memory_manager.h"
#include "gfx/device_texture.h"
#include "gfx/graphics_display.h"
#include "gfx/graphics_states.h"
#include "gfx/graphics_core.h"
#include "gfx/primitives.h"
#include "gfx/render_state_manager.h"
#include "gfx/texture_quads.h"
#include "gfx/texture_table.h"
#include "gfx/transform_stack.h"
#include "gfx/vertex_batcher.h"
#include "clip_control_fixture.h"
#include "gfx/gfx_test_support.h"

namespace {

class GLPixels : public ClipControlPixels {
 protected:
  GLPixels() : ClipControlPixels(kWidth, kHeight) {}
  static constexpr int kWidth = 64, kHeight = 48;
};

bool Near(uint32_t a, uint32_t b) {
  const int tolerance = 2;
  for (int s = 0; s < 32; s += 8)
    if (std::abs((int)((a >> s) & 0xFF) - (int)((b >> s) & 0xFF)) > tolerance) return false;
  return true;
}

#define EXPECT_PIXEL(x, y, colour) \
  EXPECT_PRED2(Near, Pixel(x, y), (uint32_t)(colour)) << "pixel (" << (x) << ", " << (y) << ")"

TEST_P(GLPixels, ClearedTargetReadsBackTheClearColour) {
  GR_D3D_Clear(0xFF336699);
  EXPECT_PIXEL(0, 0, 0xFF336699);
  EXPECT_PIXEL(kWidth - 1, kHeight - 1, 0xFF336699);

  // A clear with a smaller viewport changes only the pixels inside it.
  GR_D3D_SetViewport(8, 8, 16, 16);
  GR_D3D_Clear(0xFF00FF00);
  GR_D3D_SetViewport(0, 0, kWidth, kHeight);
  EXPECT_PIXEL(8, 8, 0xFF00FF00);
  EXPECT_PIXEL(23, 23, 0xFF00FF00);
  EXPECT_PIXEL(7, 8, 0xFF336699);
  EXPECT_PIXEL(24, 23, 0xFF336699);
}

TEST_P(GLPixels, TexturedQuadPutsTexelsWhereTheEntrySays) {
  // A 4 x 4 page whose texel (i, j) has red 40 i + 10 and green 40 j + 10.
  uint32_t page[16];
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) page[j * 4 + i] = 0xFF000000u | (uint32_t)(40 * j + 10) << 8 | (uint32_t)(40 * i + 10);
  int id = GR_Texture_Create(4, 4, page, sizeof page);
  ASSERT_GE(id, 0);

  // Scaled by 4 at (8, 4): texel (i, j) covers pixels (8 + 4i .. 11 + 4i, 4 + 4j .. 7 + 4j).
  ASSERT_TRUE(GR_Texture_DrawExt(id, 0, 0, 8, 4, 4, 4, 0, 0xFFFFFF, 1));
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) EXPECT_PIXEL(9 + 4 * i, 5 + 4 * j, page[j * 4 + i]);
  EXPECT_PIXEL(7, 5, 0xFF000000);
  EXPECT_PIXEL(24, 5, 0xFF000000);

  // An entry: the 2 x 2 source at (1, 2) of the page, trimmed to sit at
  // (3, 1) of its untrimmed image.
  TPageEntry e{1, 2, 2, 2, 3, 1, 2, 2, 8, 8, (int16_t)id};
  ASSERT_TRUE(GR_Texture_DrawSimpleTPE(&e, 40, 30));
  EXPECT_PIXEL(43, 31, page[2 * 4 + 1]);
  EXPECT_PIXEL(44, 31, page[2 * 4 + 2]);
  EXPECT_PIXEL(43, 32, page[3 * 4 + 1]);
  EXPECT_PIXEL(44, 32, page[3 * 4 + 2]);
  EXPECT_PIXEL(42, 31, 0xFF000000);
  EXPECT_PIXEL(45, 33, 0xFF000000);
}

TEST_P(GLPixels, ShapesInTheDrawColour) {
  GR_Draw_SetColour(0x0000FF);  // red
  GR_Draw_Circle(20, 20, 8, false);
  EXPECT_PIXEL(21, 21, 0xFF0000FF);
  EXPECT_PIXEL(21, 15, 0xFF0000FF);
  EXPECT_PIXEL(21, 10, 0xFF000000);
  EXPECT_PIXEL(30, 21, 0xFF000000);

  GR_Draw_SetColour(0x00FF00);
  GR_Draw_Rectangle(40, 2, 47, 9, false);  // both corners included
  EXPECT_PIXEL(40, 2, 0xFF00FF00);
  EXPECT_PIXEL(47, 9, 0xFF00FF00);
  EXPECT_PIXEL(39, 2, 0xFF000000);
  EXPECT_PIXEL(48, 10, 0xFF000000);

  // An outline's edges lie on pixel boundaries: one of the two rows shows it.
  GR_Draw_SetColour(0xFF0000);
  GR_Draw_Rectangle(40, 20, 50, 30, true);
  EXPECT_TRUE(Near(Pixel(45, 19), 0xFFFF0000) || Near(Pixel(45, 20), 0xFFFF0000));
  EXPECT_PIXEL(45, 25, 0xFF000000);

  GR_Draw_SetColour(0xFFFFFF);
  GR_Draw_Line(2, 40.5f, 30, 40.5f);
  EXPECT_PIXEL(10, 41, 0xFFFFFFFF);
  EXPECT_PIXEL(10, 39, 0xFF000000);
  EXPECT_PIXEL(10, 43, 0xFF000000);
}

TEST_P(GLPixels, BlendModesMixWithTheTarget) {
  struct Case {
    int mode;
    int expected;  // each colour channel over a 0x40 target with 0x80 at alpha 0.5
  };
  const Case cases[] = {{0, 0x60}, {1, 0x80}, {2, 0x60}, {3, 0x20}};
  for (const Case& c : cases) {
    GR_D3D_SetBlendMode(0);
    GR_D3D_Clear(0xFF404040);
    GR_D3D_SetBlendMode(c.mode);
    GR_Draw_SetColour(0x808080);
    GR_Draw_SetAlpha(0.5f);
    GR_Draw_Rectangle(4, 4, 20, 20, false);
    GR_Draw_SetAlpha(1);
    uint32_t p = Pixel(10, 10);
    EXPECT_NEAR((int)(p & 0xFF), c.expected, 2) << "blend mode " << c.mode;
    EXPECT_PIXEL(30, 30, 0xFF404040);
  }
  GR_D3D_SetBlendMode(0);
}

TEST_P(GLPixels, PresentCopiesTheFrameAndKeepsDrawing) {
  GR_D3D_Clear(0xFF102030);
  EXPECT_TRUE(End_Frame(true));
  EXPECT_TRUE(Start_Frame());
  EXPECT_PIXEL(3, 3, 0xFF102030);
  GR_Draw_SetColour(0x00FFFF);
  GR_Draw_Rectangle(0, 0, 5, 5, false);
  EXPECT_PIXEL(3, 3, 0xFF00FFFF);
}

// A frame's worth of quads in one batch, more than one GL draw takes at a
// time and some over the target's edges: each lands where it was put, in
// its own colour, and the later ones cover the earlier.
TEST_P(GLPixels, ManyQuadsInOneBatchEachLandWhereTheyWerePut) {
  uint32_t white[4];
  std::fill(std::begin(white), std::end(white), 0xFFFFFFFFu);
  int id = GR_Texture_Create(2, 2, white, sizeof white);
  ASSERT_GE(id, 0);
  auto colour = [](int i, int j) { return (uint32_t)(0x101010 * (i % 8) + 0x400000 * (j % 3) + 0x20); };
  // Room for the whole batch first: growing the vertex array draws what it holds.
  Graphics_AllocVerts(kPrimPointList, nullptr, kFormatPosNormalColourTex, 2048);
  Graphics_UnallocVerts(2048);
  Graphics_Flush();
  // 17 x 13 cells of 4 x 4 pixels from (-2, -2): the last row and column
  // and the first ones hang over the edges.
  for (int j = 0; j < 13; ++j)
    for (int i = 0; i < 17; ++i)
      ASSERT_TRUE(GR_Texture_DrawExt(id, 0, 0, -2.0f + 4 * i, -2.0f + 4 * j, 2, 2, 0, colour(i, j), 1));
  // Two quads over the cell at (10, 10) and (14, 14): the later one shows.
  ASSERT_TRUE(GR_Texture_DrawExt(id, 0, 0, 10, 10, 4, 4, 0, 0x0000FF, 1));
  ASSERT_TRUE(GR_Texture_DrawExt(id, 0, 0, 14, 14, 4, 4, 0, 0x00FF00, 1));
  EXPECT_EQ(Graphics_GetBatch().count, (17 * 13 + 2) * 6) << "one batch";
  for (int j = 1; j < 12; ++j)
    for (int i = 1; i < 16; ++i) {
      const int x = 4 * i - 1, y = 4 * j - 1;  // inside cell (i, j)
      if (x >= 10 && x < 22 && y >= 10 && y < 22) continue;
      EXPECT_PIXEL(x, y, 0xFF000000u | colour(i, j)) << "cell " << i << ", " << j;
    }
  EXPECT_PIXEL(0, 0, 0xFF000000u | colour(0, 0));  // cells over the corners
  EXPECT_PIXEL(kWidth - 1, kHeight - 1, 0xFF000000u | colour(16, 12));
  EXPECT_PIXEL(12, 12, 0xFF0000FF);
  EXPECT_PIXEL(17, 17, 0xFF00FF00);
}

// Clockwise triangles (in screen space, y down) are the front faces on
// every path: culling on (cull mode 2, the back faces) keeps a sprite's quad,
// culling the front faces (mode 1) hides it.
TEST_P(GLPixels, CullingKeepsClockwiseQuads) {
  uint32_t white[16];
  std::fill(std::begin(white), std::end(white), 0xFFFFFFFFu);
  int id = GR_Texture_Create(4, 4, white, sizeof white);
  ASSERT_GE(id, 0);
  const struct {
    int cullMode;
    uint32_t expected;
  } cases[] = {{0, 0xFFFFFFFF}, {2, 0xFFFFFFFF}, {1, 0xFF000000}};
  for (const auto& c : cases) {
    GR_D3D_Clear(0xFF000000);
    g_RenderStateManager.SetRenderState(kRS_CullMode, c.cullMode);
    ASSERT_TRUE(GR_Texture_DrawExt(id, 0, 0, 8, 8, 2, 2, 0, 0xFFFFFF, 1));
    EXPECT_PIXEL(11, 11, c.expected) << "cull mode " << c.cullMode;
    GR_D3D_SetCulling(false);
  }
  GR_D3D_SetCulling(true);
  GR_Draw_SetColour(0x00FF00);
  GR_Draw_Rectangle(20, 20, 30, 30, false);
  EXPECT_PIXEL(25, 25, 0xFF00FF00) << "shapes keep their faces too";
  GR_D3D_SetCulling(false);
}

// A texture flushed in the middle of a frame (texture_flush) draws its own
// texels again at once, not the nothing its released copy left bound.
TEST_P(GLPixels, AFlushedTextureDrawsAgainInTheSameFrame) {
  uint32_t green[16];
  std::fill(std::begin(green), std::end(green), 0xFF00FF00u);
  int id = GR_Texture_Create(4, 4, green, sizeof green);
  ASSERT_GE(id, 0);
  ASSERT_TRUE(GR_Texture_DrawExt(id, 0, 0, 4, 4, 2, 2, 0, 0xFFFFFF, 1));
  EXPECT_PIXEL(6, 6, 0xFF00FF00);
  GR_Texture_FlushAll(false);
  ASSERT_TRUE(GR_Texture_DrawExt(id, 0, 0, 20, 4, 2, 2, 0, 0xFFFFFF, 1));
  EXPECT_PIXEL(22, 6, 0xFF00FF00);
}

// A region copy draws through the caller's world matrix, which it neither
// replaces nor changes: with a translation of (10, 0) the 4 x 4 copy lands at
// x 10 to 13, and the translation is still there afterwards.
TEST_P(GLPixels, RegionCopyKeepsTheWorldMatrix) {
  uint32_t green[16];
  std::fill(std::begin(green), std::end(green), 0xFF00FF00u);
  DeviceTexture* source = Graphics_CreateTextureFromPixels(green, 4, 4, nullptr);
  ASSERT_NE(source, nullptr);
  GR_3D_TransformSetTranslation(10, 0, 0);
  float before[16], after[16];
  Graphics_GetMatrix(kMatrixWorld, before);
  Graphics_CopyTextureRegion(Graphics_GetBackBufferTarget(), 0, 0, source, 0, 0, 4, 4);
  Graphics_GetMatrix(kMatrixWorld, after);
  EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
  GR_3D_TransformSetIdentity();
  EXPECT_PIXEL(11, 1, 0xFF00FF00);
  EXPECT_PIXEL(13, 2, 0xFF00FF00);
  EXPECT_PIXEL(1, 1, 0xFF000000);
  EXPECT_PIXEL(15, 1, 0xFF000000);
  EXPECT_TRUE(Graphics_FreeTexture(source));
}

TEST_P(GLPixels, BrokenShadersAreRefusedWithTheCompilerOrLinkerText) {
  GpuDevice* device = Graphics_Device();
  ASSERT_NE(device, nullptr);
  const char* vertex = "#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n";
  const char* fragment = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  const struct {
    const char* vertex;
    const char* fragment;
  } cases[] = {
      {"#version 330 core\nvoid main() { gl_Position = undeclared; }\n", fragment},  // compile error
      {vertex, "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0) }\n"},   // compile error
      // Linked apart: the stages disagree on the type of what they pass.
      {"#version 330 core\nout vec3 v;\nvoid main() { v = vec3(1.0); gl_Position = vec4(0.0); }\n",
       "#version 330 core\nin vec4 v;\nout vec4 c;\nvoid main() { c = v; }\n"},
  };
  // Made programs are destroyed whatever the outcome, so a failure leaks nothing.
  auto made = [&](const char* vs, const char* fs, std::string* log) {
    GpuProgram* p = device->CreateProgram(vs, fs, GpuProgramBindings{}, log);
    device->DestroyProgram(p);
    return p != nullptr;
  };
  for (const auto& c : cases) {
    std::string log;
    EXPECT_FALSE(made(c.vertex, c.fragment, &log)) << c.vertex << c.fragment;
    EXPECT_FALSE(log.empty()) << c.vertex << c.fragment;
    EXPECT_FALSE(made(c.vertex, c.fragment, nullptr)) << "no log asked for";
  }
  EXPECT_TRUE(made(vertex, fragment, nullptr));
}

INSTANTIATE_TEST_SUITE_P(ClipControl, GLPixels, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Emulated") : std::string("Native");
                         });

}  // namespace
