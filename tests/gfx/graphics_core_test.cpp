/*
 * Checks the drawing core against a recording device: view and culling bounds, render and sampler
 * states, clears, presenting, and recovery from a lost device. Tests set state through the GR_D3D_
 * and Graphics_ calls, draw and flush where the device must see the result, then read the state
 * cache or the list of recorded GPU calls. The world matrix, the layer mode and the frame pacing
 * are shared between tests, so several tests put them back at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gfx/device_texture.h"
#include "gfx/graphics_display.h"
#include "gfx/graphics_states.h"
#include "base/matrix.h"
#include "gfx/primitives.h"
#include "gfx/texture_quads.h"
#include "gfx_test_support.h"

namespace {

using GraphicsCore = RecordedGraphics;

// A rotated view is bounded by the upright box around it. At 45 degrees the half extent is (320 +
// 240) * 0.7071 = 395.98 about the centre 320, 240. That gives -75.98, -155.98, 715.98 and 635.98,
// which lose their fractions toward zero.
TEST_F(GraphicsCore, ViewBoundsCoverTheViewWidenedForRotation) {
  int b[4];
  GR_D3D_SetViewBounds(0, 0, 640, 480, 0);
  GR_D3D_GetViewBounds(b);
  EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{0, 0, 640, 480}));
  GR_D3D_SetViewBounds(0, 0, 640, 480, 45);
  GR_D3D_GetViewBounds(b);
  EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{-75, -155, 715, 635}));
}

TEST_F(GraphicsCore, CullingBoundsFollowTheInverseWorldMatrix) {
  int view[4], cull[4];
  GR_D3D_SetViewProjection(10, 20, 100, 50, 0);
  GR_D3D_UpdateViewBounds();
  GR_D3D_GetViewBounds(view);
  GR_D3D_GetCullBounds(cull);
  EXPECT_EQ(std::vector<int>(cull, cull + 4), std::vector<int>(view, view + 4));

  float world[16];
  Matrix_Identity(world);
  world[0] = world[5] = 2;  // scaled by 2: the view sees half as much of the room
  Graphics_SetMatrix(kMatrixWorld, world);
  // Invalidating comes before the update so that the bounds are worked out again for the new world
  // matrix.
  GR_D3D_InvalidateViewBounds();
  GR_D3D_UpdateViewBounds();
  GR_D3D_GetCullBounds(cull);
  // Halving the view of 10 to 110 by 20 to 70 gives 5 to 55 by 10 to 35. The expected left and top
  // lie one unit further out.
  EXPECT_EQ(std::vector<int>(cull, cull + 4), (std::vector<int>{4, 9, 55, 35}));
}

TEST_F(GraphicsCore, ViewAndCullingBoundsPastTheIntegersStopAtTheirEnds) {
  // A view at 1e20 (camera_set_view_pos takes any real) bounds culling at
  // the integer ends; NaN is 0.
  int b[4];
  // The right edge is 1e20 + 1e30, still past the integers, and the NaN height makes the bottom
  // edge NaN, which becomes 0.
  GR_D3D_SetViewBounds(1e20f, -1e20f, 1e30f, NAN, 0);
  GR_D3D_GetViewBounds(b);
  EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{INT32_MAX, INT32_MIN, INT32_MAX, 0}));
  // Rotated, the half extent of about 7.07e29 outweighs the centre at about 5e29, so the left edge
  // turns negative and stops at the lower end.
  GR_D3D_SetViewBounds(1e20f, -1e20f, 1e30f, 1e30f, 45);
  GR_D3D_GetViewBounds(b);
  EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}));
  // A world matrix of scales 1e-15 and -1e-15 sees the view 1e15 times
  // larger, past the integers.
  GR_D3D_SetViewProjection(10, 20, 100, 50, 0);
  float world[16];
  Matrix_Identity(world);
  world[0] = 1e-15f;
  world[5] = -1e-15f;
  Graphics_SetMatrix(kMatrixWorld, world);
  GR_D3D_InvalidateViewBounds();
  GR_D3D_UpdateViewBounds();
  GR_D3D_GetCullBounds(b);
  // Both edges of an axis stop at the same end: x from 10 to 110 becomes 1e16 to 1.1e17, and y
  // from 20 to 70 becomes -2e16 to -7e16.
  EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN}));
  Matrix_Identity(world);
  Graphics_SetMatrix(kMatrixWorld, world);
}

TEST_F(GraphicsCore, AWorldMatrixWithNoInverseCullsNothing) {
  // Scaled by a half and flattened in z: the view sees the room from 20,40
  // to 220,140, which culling by the matrix itself would cut to a quarter.
  GR_D3D_SetViewProjection(10, 20, 100, 50, 0);
  float world[16];
  Matrix_Identity(world);
  world[0] = world[5] = 0.5f;
  // A zero scale in z makes the determinant zero, so the matrix cannot be inverted although x and
  // y alone could be.
  world[10] = 0;
  Graphics_SetMatrix(kMatrixWorld, world);
  GR_D3D_InvalidateViewBounds();
  GR_D3D_UpdateViewBounds();
  int b[4];
  GR_D3D_GetCullBounds(b);
  // The room seen runs from 10 / 0.5 = 20 to 110 / 0.5 = 220 across, and from 20 / 0.5 = 40 to 70
  // / 0.5 = 140 down. Larger bounds pass too, since they only cull less.
  EXPECT_LE(b[0], 20);
  EXPECT_LE(b[1], 40);
  EXPECT_GE(b[2], 220);
  EXPECT_GE(b[3], 140);
  Matrix_Identity(world);
  Graphics_SetMatrix(kMatrixWorld, world);
}

TEST_F(GraphicsCore, MatrixInverseLeavesSingularMatricesAlone) {
  float m[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1}, inv[16], product[16], identity[16];
  // The inverse is made in place, so `m` is kept for the multiplication that checks it.
  std::memcpy(inv, m, sizeof m);
  ASSERT_TRUE(Matrix_Inverse(inv));
  Matrix_Multiply(product, m, inv);
  Matrix_Identity(identity);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[i], identity[i], 1e-5) << i;

  // The second row is twice the first, so there is no inverse. The call must return false and
  // leave all sixteen values as they were.
  float singular[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1}, copy[16];
  std::memcpy(copy, singular, sizeof singular);
  EXPECT_FALSE(Matrix_Inverse(copy));
  EXPECT_EQ(std::memcmp(copy, singular, sizeof copy), 0);
}

TEST_F(GraphicsCore, SettingTheCurrentWindowSizeTouchesNothing) {
  int w, h;
  GR_D3D_GetWindowSize(&w, &h);
  GR_D3D_SetWindowSize(w, h);
  EXPECT_EQ(recorder->CountCalls(kGpuCallViewport), 0);
  // A size that differs from the current one sets the viewport once, to the whole window.
  GR_D3D_SetWindowSize(32, 24);
  EXPECT_EQ(recorder->CountCalls(kGpuCallViewport), 1);
  int vp[4];
  GR_D3D_GetViewport(vp);
  EXPECT_EQ(std::vector<int>(vp, vp + 4), (std::vector<int>{0, 0, 32, 24}));
}

TEST_F(GraphicsCore, OlderSettingOperationsWriteTheirStates) {
  // A simple blend mode writes the same pair to colour and alpha and turns separate alpha off.
  GR_D3D_SetBlendMode(3);
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kRS_SrcBlend), 1);
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kRS_DestBlend), 4);
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kRS_SrcBlendAlpha), 1);
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kRS_DestBlendAlpha), 4);
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kRS_SeparateAlphaBlendEnable), 0);

  GR_D3D_SetFog(true, 0x123456, 70000, 100);
  float start;
  int bits = g_RenderStateManager.GetRenderState(kRS_FogStart);
  std::memcpy(&start, &bits, 4);
  // The start distance wraps at 16 bits: 70000 - 65536 = 4464. The cache keeps it as the bits of a
  // float inside an int, hence the copy.
  EXPECT_EQ(start, 4464.0f);
  EXPECT_EQ((uint32_t)g_RenderStateManager.GetRenderState(kRS_FogColour), 0xFF123456u);
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kRS_FogTableMode), 3);

  GR_D3D_SetColourWriteEnable(true, false, true, false);
  EXPECT_EQ(g_RenderStateManager.GetRenderState(kRS_ColourWriteEnable), 5);
  GR_D3D_SetRepeatExt(2, true);
  EXPECT_EQ(g_RenderStateManager.GetSamplerState(2, kSS_AddressU), 0);
  // One repeating stage is not enough for the getter without a stage to answer true.
  EXPECT_FALSE(GR_D3D_GetRepeat());
  GR_D3D_SetInterpolation(false);
  EXPECT_EQ(g_RenderStateManager.GetSamplerState(7, kSS_MinFilter), 0);
}

// Factors are translated on their way to the device. Factor 3 in the alpha slot arrives as source
// alpha, and a number that names no factor arrives as zero.
TEST_F(GraphicsCore, BlendFactorsReachTheDeviceWithAlphaCounterparts) {
  g_RenderStateManager.SetRenderState(kRS_SrcBlend, 9);
  g_RenderStateManager.SetRenderState(kRS_SrcBlendAlpha, 3);
  g_RenderStateManager.SetRenderState(kRS_DestBlendAlpha, 12);  // no such factor: zero
  GR_Draw_Point(1, 1);
  Graphics_Flush();
  GR_Draw_Point(1, 1);
  Graphics_Flush();
  const GpuCall* blend = nullptr;
  // Keeps the last blend call, the one in force after both draws.
  for (const GpuCall& c : recorder->calls)
    if (c.kind == kGpuCallBlend) blend = &c;
  ASSERT_NE(blend, nullptr);
  EXPECT_EQ(blend->blend.src, kGpuBlendDstColour);
  EXPECT_EQ(blend->blend.srcAlpha, kGpuBlendSrcAlpha);
  EXPECT_EQ(blend->blend.dstAlpha, kGpuBlendZero);
  GR_D3D_SetBlendMode(0);
}

TEST_F(GraphicsCore, MeaninglessRenderStatesChangeNothing) {
  // This has to be a copy; a reference to the live block would only be compared with itself.
  DeviceStateValues before = Graphics_GetStateBlock().values;
  Graphics_SetRenderState(3, 1);
  Graphics_SetRenderState(40, 1);
  EXPECT_EQ(std::memcmp(&before, &Graphics_GetStateBlock().values, sizeof before), 0);
}

// State 1 is the depth test and state 4 depth writes. Outside the layer mode, turning the test on
// also turns writes on; in the layer mode writes keep their own setting. Writes are switched off
// before each half so that the effect shows.
TEST_F(GraphicsCore, DepthTestDrivesDepthWritesOnlyOutsideTheLayerMode) {
  Graphics_SetRenderState(4, 0);
  Graphics_SetRenderState(1, 1);
  EXPECT_TRUE(Graphics_GetStateBlock().values.depthWrite);
  Graphics_SetRenderState(4, 0);
  GR_SetLayerMode(true);
  Graphics_SetRenderState(1, 1);
  EXPECT_FALSE(Graphics_GetStateBlock().values.depthWrite);
  GR_SetLayerMode(false);
  Graphics_SetRenderState(1, 0);
}

TEST_F(GraphicsCore, SamplerOfAnEmptyStageWaitsForATexture) {
  GR_Draw_Point(1, 1);
  Graphics_Flush();
  // The first draw sends whatever state was pending. Clearing the record after it leaves only the
  // calls caused by the change to stage 3.
  recorder->calls.clear();
  Graphics_SetSamplerState(3, 0, 0);
  GR_Draw_Point(1, 1);
  Graphics_Flush();
  auto samplerCalls = [&](int stage) {
    int n = 0;
    for (const GpuCall& c : recorder->calls) n += c.kind == kGpuCallSampler && c.stage == stage;
    return n;
  };
  EXPECT_EQ(samplerCalls(3), 0);
  DeviceTexture* t = Graphics_CreateTexture(4, 4, 0, 0, kTexFormatRGBA8);
  Graphics_SetTexture(3, t);
  GR_Draw_Point(1, 1);
  Graphics_Flush();
  // The setting made while the stage was empty was kept, and is sent once now that a texture is
  // bound.
  ASSERT_EQ(samplerCalls(3), 1);
  EXPECT_TRUE(Graphics_FreeTexture(t));
}

TEST_F(GraphicsCore, ClearsWholeTargetsDirectlyAndPartsWithAQuad) {
  GR_D3D_Clear(0xFF0000FF);
  EXPECT_EQ(recorder->CountCalls(kGpuCallClear), 1);
  EXPECT_TRUE(recorder->Draws().empty());
  const std::vector<uint8_t>* px = recorder->Pixels(Graphics_GetBackBufferTarget()->copy->texture);
  // The lowest byte of the colour is red and comes first in memory, so 0xFF0000FF gives 255 at
  // byte 0 and 0 at byte 2.
  EXPECT_EQ((*px)[0], 255);
  EXPECT_EQ((*px)[2], 0);

  GR_D3D_SetViewport(4, 4, 8, 8);
  GR_D3D_Clear(0xFF00FF00);
  // The count is still 1 from the first clear: with a viewport covering only part of the target,
  // the area is filled by a drawn quad instead, at depth 1.
  EXPECT_EQ(recorder->CountCalls(kGpuCallClear), 1);
  auto draws = recorder->Draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0]->topology, kGpuTriangleStrip);
  auto v = DrawnVertices<VertexPosColour>(draws[0]);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].colour, 0xFF00FF00u);
  EXPECT_EQ(v[0].z, 1.0f);
}

TEST_F(GraphicsCore, FrameEndPresentsOnlyWhenAsked) {
  EXPECT_TRUE(End_Frame(false));
  EXPECT_EQ(recorder->CountCalls(kGpuCallPresent), 0);
  EXPECT_TRUE(Start_Frame());
  EXPECT_TRUE(End_Frame(true));
  EXPECT_EQ(recorder->CountCalls(kGpuCallPresent), 1);
  // The back buffer reached the swap chain through one strip of four.
  auto draws = recorder->Draws();
  ASSERT_FALSE(draws.empty());
  EXPECT_EQ(draws.back()->topology, kGpuTriangleStrip);
  EXPECT_EQ(draws.back()->textures[0], Graphics_GetBackBufferTarget()->copy->texture);
  // Opens a frame again, since the test began inside one that End_Frame closed.
  EXPECT_TRUE(Start_Frame());
}

// A window that moves to another display has its vertical blank tried
// again there: the sleep-based fallback goes. On one display it stays.
TEST_F(GraphicsCore, MovingToAnotherDisplayDropsTheSleepBasedFallback) {
  // This is a reference to the shared pacing state, so the fallback flag is switched off again at
  // the end.
  FramePacing& pacing = Graphics_GetFramePacing();
  pacing.vsyncFallback = true;
  EXPECT_TRUE(End_Frame(true));
  EXPECT_TRUE(pacing.vsyncFallback) << "the same display";
  recorder->displayIndex = 1;
  ASSERT_TRUE(Start_Frame());
  EXPECT_TRUE(End_Frame(false));
  EXPECT_TRUE(pacing.vsyncFallback) << "a frame that is not presented does not look";
  ASSERT_TRUE(Start_Frame());
  EXPECT_TRUE(End_Frame(true));
  EXPECT_FALSE(pacing.vsyncFallback) << "moved to display 1";
  // The new display was remembered at the last present, so the flag set here must survive the next
  // one.
  pacing.vsyncFallback = true;
  ASSERT_TRUE(Start_Frame());
  EXPECT_TRUE(End_Frame(true));
  EXPECT_TRUE(pacing.vsyncFallback) << "still on display 1";
  pacing.vsyncFallback = false;
  ASSERT_TRUE(Start_Frame());
}

TEST_F(GraphicsCore, LostDeviceIsRebuiltFromWhatTheCpuKeeps) {
  uint32_t pixel = 0xFF00FF00;
  int id = GR_Texture_Create(1, 1, &pixel, 4);
  GR_Texture_DrawSimple(id, 0, 0);
  End_Frame(false);
  uint32_t generation = Graphics_GetDeviceGeneration();
  // The loss is reported by the next present, so the draw after it has to work on a rebuilt
  // device.
  recorder->nextPresentStatus = kGpuDeviceLost;
  Start_Frame();
  End_Frame(true);
  EXPECT_EQ(Graphics_GetDeviceGeneration(), generation + 1);
  // The rebuild puts a new device in place of the old one, so the recorder pointer is fetched
  // again before it is used.
  recorder = static_cast<GpuRecorder*>(Graphics_Device());
  ASSERT_TRUE(Start_Frame());
  GR_Texture_DrawSimple(id, 0, 0);
  Graphics_Flush();
  auto draws = recorder->Draws();
  ASSERT_EQ(draws.size(), 1u);
  // The texture id outlives the loss, and its new device copy is checked for the original pixel.
  DeviceTexture* t = GR_Texture_GetDeviceTexture(id);
  ASSERT_TRUE(t->copy);
  EXPECT_EQ(draws[0]->textures[0], t->copy->texture);
  EXPECT_EQ(*(const uint32_t*)recorder->Pixels(t->copy->texture)->data(), pixel);
}

}  // namespace
