/*
 * Checks the world matrix, its stack, depth and 3D mode, and the projections, by calling the GR_3D
 * functions and reading the results back. Matrix results come from Graphics_GetMatrix or from a
 * transformed vertex, and flushes are seen as draws counted by the recorder. The world matrix and
 * the 3D mode are global state, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include "gfx/graphics_states.h"
#include "gfx/primitives.h"
#include "gfx/transform_stack.h"
#include "gfx_test_support.h"

namespace {

using Transforms = RecordedGraphics;

// Vectors are rows here, so elements 12 to 14 hold the translation and World(12) is its x.
float World(int i) {
  float m[16];
  Graphics_GetMatrix(kMatrixWorld, m);
  return m[i];
}

TEST_F(Transforms, StackHoldsFiftyOneMatrices) {
  for (int i = 0; i < 51; ++i) {
    GR_3D_TransformSetTranslation((float)i, 0, 0);
    ASSERT_TRUE(GR_3D_TransformStackPush()) << i;
  }
  // The stack now holds x = 0 to 50 and is full, so the push of 99 is refused. Top loads 50 and
  // leaves it stacked, discard drops it without touching the world matrix, and pop then loads 49.
  GR_3D_TransformSetTranslation(99, 0, 0);
  EXPECT_FALSE(GR_3D_TransformStackPush());
  EXPECT_TRUE(GR_3D_TransformStackTop());
  EXPECT_EQ(World(12), 50.0f);
  EXPECT_TRUE(GR_3D_TransformStackDiscard());
  EXPECT_TRUE(GR_3D_TransformStackPop());
  EXPECT_EQ(World(12), 49.0f);
  GR_3D_TransformStackClear();
  EXPECT_TRUE(GR_3D_TransformStackEmpty());
  EXPECT_FALSE(GR_3D_TransformStackPop());
  EXPECT_FALSE(GR_3D_TransformStackTop());
  EXPECT_FALSE(GR_3D_TransformStackDiscard());
  // Calls that fail on an empty stack leave the world matrix as it was.
  EXPECT_EQ(World(12), 49.0f);
}

TEST_F(Transforms, AddedTransformsActAfterTheWorldMatrix) {
  struct Case {
    bool scaleFirst;
    float x;
  };
  // The origin scaled and then moved gives 0 * 2 + 10 = 10; moved and then scaled it gives (0 +
  // 10) * 2 = 20.
  for (Case c : {Case{true, 10}, Case{false, 20}}) {
    GR_3D_TransformSetIdentity();
    if (c.scaleFirst) {
      GR_3D_TransformAddScaling(2, 2, 2);
      GR_3D_TransformAddTranslation(10, 0, 0);
    } else {
      GR_3D_TransformAddTranslation(10, 0, 0);
      GR_3D_TransformAddScaling(2, 2, 2);
    }
    float x = 0, y = 0, z = 0;
    GR_3D_TransformVertex(&x, &y, &z);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, 0.0f);
  }
  GR_3D_TransformSetRotationZ(90);
  float x = 1, y = 0, z = 0;
  GR_3D_TransformVertex(&x, &y, &z);
  EXPECT_NEAR(x, 0, 1e-6);
  EXPECT_NEAR(y, -1, 1e-6);
  // About an axis the angle is reversed, so it turns the same way.
  GR_3D_TransformSetRotationAxis(0, 0, 2, 90);
  x = 1, y = 0, z = 0;
  GR_3D_TransformVertex(&x, &y, &z);
  EXPECT_NEAR(y, -1, 1e-6);
  GR_3D_TransformSetIdentity();
}

TEST_F(Transforms, DepthIsClampedIn3DAndZeroOtherwise) {
  GR_3D_SetDepth(123);
  EXPECT_EQ(GR_3D_GetDepth(), 0.0f);
  GR_3D_SetMode(true);
  GR_3D_SetDepth(20000);
  EXPECT_EQ(GR_3D_GetDepth(), 16000.0f);
  GR_3D_SetDepth(-20000);
  EXPECT_EQ(GR_3D_GetDepth(), -16000.0f);
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kRS_ZEnable), 1);
  GR_3D_SetMode(false);
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kRS_ZEnable), 0);
  GR_3D_SetDepth(5);
  EXPECT_EQ(GR_3D_GetDepth(), 0.0f);
}

TEST_F(Transforms, SwitchingTo3DFlushesOnlyWhenItChanges) {
  GR_Draw_Point(1, 1);
  GR_3D_SetMode(true);
  EXPECT_EQ(recorder->Draws().size(), 1u);
  // This point stays in the batch while the mode is set to the value it already has; only the real
  // change below draws it.
  GR_Draw_Point(1, 1);
  GR_3D_SetMode(true);
  EXPECT_EQ(recorder->Draws().size(), 1u);
  GR_3D_SetMode(false);
  EXPECT_EQ(recorder->Draws().size(), 2u);
}

TEST_F(Transforms, OrthographicProjectionPutsTheViewOnTheUnitSquare) {
  GR_3D_SetProjectionOrtho(100, 50, 200, 100, 0);
  EXPECT_TRUE(GR_3D_Is2DProjection());
  float view[16], projection[16];
  Graphics_GetMatrix(kMatrixView, view);
  Graphics_GetMatrix(kMatrixProjection, projection);
  auto clip = [&](float x, float y, float* cx, float* cy) {
    // Row vector times view, then projection. No divide by w is needed, as an orthographic
    // projection keeps it at 1.
    float v[4] = {x * view[0] + y * view[4] + view[12], x * view[1] + y * view[5] + view[13],
                  x * view[2] + y * view[6] + view[14], 1};
    *cx = v[0] * projection[0] + v[1] * projection[4] + v[2] * projection[8] + projection[12];
    *cy = v[0] * projection[1] + v[1] * projection[5] + v[2] * projection[9] + projection[13];
  };
  float cx, cy;
  clip(100, 50, &cx, &cy);  // the top-left corner: y grows downward on screen
  EXPECT_NEAR(cx, -1, 1e-5);
  EXPECT_NEAR(cy, 1, 1e-5);
  // The opposite corner: 100 + 200 and 50 + 100.
  clip(300, 150, &cx, &cy);
  EXPECT_NEAR(cx, 1, 1e-5);
  EXPECT_NEAR(cy, -1, 1e-5);
  GR_3D_SetProjectionPerspective(0, 0, 64, 48, 0);
  EXPECT_FALSE(GR_3D_Is2DProjection());
  EXPECT_FALSE(GR_D3D_GetProjection().orthographic);
}

}  // namespace
