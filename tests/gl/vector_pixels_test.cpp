// Vector sprites drawn through OpenGL and read back: a clipping instance
// (or a shape placed as a mask by a script) limits the shapes up to its clip
// depth to its own shape through the stencil buffer, and later ones draw
// whole again.
#include <gtest/gtest.h>

#include "assets/sprite.h"
#include "assets/vector_blob.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_display.h"
#include "gfx/graphics_states.h"
#include "gfx/primitives.h"
#include "gfx/surface.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"
#include "gfx/gfx_test_support.h"

namespace {

using namespace vector_blob;

constexpr int kWidth = 64, kHeight = 48;
constexpr uint32_t kBlack = 0xFF000000u, kRed = 0xFF0000FFu;

class VectorPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!StartHeadlessGL(kWidth, kHeight, &why)) GTEST_SKIP() << "no OpenGL 3.3 context can be made here: " << why;
    GR_D3D_SetBlendMode(0);
    GR_D3D_Clear(kBlack);
  }
  void TearDown() override {
    if (!Graphics_Device()) return;
    GR_Texture_FreeAll();
    GR_D3D_Shutdown();
    Graphics_SetDeviceFactory(nullptr);
  }
  // The pixel, its colour bytes cut to whether they are set.
  uint32_t Pixel(int x, int y) {
    Graphics_Flush();
    const uint32_t p = GR_D3D_GetPixel(x, y);
    return (p & 0xFF) > 0x80 ? kRed : (p & 0xFFFFFF) == 0 ? kBlack : p;
  }
  // Draws on a surface, which has the depth and stencil buffer, then shows
  // it.
  template <typename Draw>
  void OnSurface(Draw&& draw) {
    const int surface = GR_Surface_Create(kWidth, kHeight, -1);
    ASSERT_GE(surface, 0);
    ASSERT_TRUE(GR_Surface_SetTarget(0, surface));
    GR_D3D_Clear(kBlack);
    draw();
    Graphics_Flush();
    ASSERT_TRUE(GR_Surface_ResetTarget());
    ASSERT_TRUE(GR_Surface_Draw(surface, 0, 0));
  }
  // The triangle 10 pixels on its sides at (2, 2) as the mask; four times
  // as large there, seen only inside the mask; four times as large 20
  // pixels down, whole.
  void ExpectClippedPicture() {
    EXPECT_EQ(Pixel(3, 3), kRed);      // inside the mask
    EXPECT_EQ(Pixel(20, 4), kBlack);   // inside the big triangle, outside the mask
    EXPECT_EQ(Pixel(4, 20), kBlack);
    EXPECT_EQ(Pixel(3, 24), kRed);     // the lower one, unclipped
    EXPECT_EQ(Pixel(25, 24), kRed);
    EXPECT_EQ(Pixel(50, 40), kBlack);
    // The stencil states are as they were.
    EXPECT_EQ(g_RenderStateManager.GetRenderState(25), 0);
  }
};

TEST_F(VectorPixels, ClipDepthsLimitTheInstancesBelowThem) {
  // The triangle is 10 pixels on its sides. The mask (clip depth 5) is the
  // triangle as it is; the instance of depth 3 is the triangle four times as
  // large, seen only inside the mask; the instance of depth 6, moved 20
  // pixels down, is whole.
  const std::vector<uint8_t> blob = MakeBlob(4, 1, [](Blob& b) {
    b.U(3).F(0).F(800).F(0).F(1200);
    Instance(b, 0, 1, 5);
    Instance(b, 0, 3, 0, {4, 0, 0, 0, 4, 0});
    Instance(b, 0, 6, 0, {4, 0, 0, 0, 4, 400});
  });
  CSprite s;
  ASSERT_TRUE(s.LoadVectorData(blob.data(), blob.size(), 0, 0));
  ASSERT_NO_FATAL_FAILURE(OnSurface([&] { s.DrawVector(0, 0, 0, 2, 2, 1, 1, 0, 0xFFFFFF, 1); }));
  ExpectClippedPicture();
}

TEST_F(VectorPixels, ShapeMasksLimitTheShapesBelowThem) {
  // The same picture placed shape by shape: the triangle as a mask of clip
  // depth 5, four times as large at depth 3, four times as large 20 pixels
  // down at depth 6.
  const std::vector<uint8_t> blob = OneTriangle();
  CSprite s;
  ASSERT_TRUE(s.LoadVectorData(blob.data(), blob.size(), 0, 0));
  ASSERT_NO_FATAL_FAILURE(OnSurface([&] {
    s.DrawShape(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    s.DrawShape(77, 1, 5, 2, 2, 1, 1, 0, 0xFFFFFF, 0, 1);
    s.DrawShape(77, 3, 0, 2, 2, 4, 4, 0, 0xFFFFFF, 0, 1);
    s.DrawShape(77, 6, 0, 2, 22, 4, 4, 0, 0xFFFFFF, 0, 1);
    s.DrawShape(-2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  }));
  ExpectClippedPicture();
}

}  // namespace
