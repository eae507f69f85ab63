// Surfaces and the surface stack over the recording device: ids, the stack's
// two limits and their messages, targets 1 to 3, freeing a bound surface,
// resizing, the application surface's cached size, and grabs outside a
// surface.
#include <gtest/gtest.h>

#include <cstring>

#include "gfx/bitmap.h"
#include "gfx/device_texture.h"
#include "gfx/gfx_test_support.h"
#include "gfx/surface.h"
#include "gfx/texture_table.h"

namespace {

// Gives each test an empty surface table and collects the script errors it raises. Surfaces and
// the stack outlive a test, so both are cleared around it.
class Surfaces : public RecordedGraphics {
 protected:
  void SetUp() override {
    RecordedGraphics::SetUp();
    GR_Surface_FreeAll();
  }
  // Tests may end with surfaces still set as targets, so the stack is unwound before the surfaces
  // are freed, and both happen before the base class tears down the graphics.
  void TearDown() override {
    while (GR_Surface_StackDepth() > 0) GR_Surface_ResetTarget();
    GR_Surface_FreeAll();
    RecordedGraphics::TearDown();
  }
  ScriptErrorCapture errors;
};

TEST_F(Surfaces, IdsCountUpAndAreNeverTakenAgain) {
  // Passing -1 asks for a new id; any other value must name an existing surface.
  const int32_t a = GR_Surface_Create(8, 8, -1), b = GR_Surface_Create(8, 8, -1);
  EXPECT_EQ(b, a + 1);
  GR_Surface_Free(a, false);
  EXPECT_FALSE(GR_Surface_Exists(a));
  // The freed id a is not handed out again; counting goes on from b.
  EXPECT_EQ(GR_Surface_Create(8, 8, -1), b + 1);
  EXPECT_EQ(GR_Surface_GetWidth(b), 8);
  EXPECT_EQ(GR_Surface_GetWidth(12345), -1);
  EXPECT_EQ(GR_Surface_Create(8, 8, 12345), -1) << "a given id must exist";
}

TEST_F(Surfaces, TheStackHoldsSeventeenEntriesAndTheBackEndEightTargets) {
  const int32_t s = GR_Surface_Create(8, 8, -1);
  // The same surface at every level: only the 17-entry stack limits it.
  for (int i = 0; i < 17; ++i) ASSERT_TRUE(GR_Surface_SetTarget(0, s)) << i;
  // The eighteenth push is refused without adding an entry, which is why exactly 17 resets succeed
  // below.
  EXPECT_FALSE(GR_Surface_SetTarget(0, s));
  ASSERT_FALSE(errors.errors().empty());
  EXPECT_EQ(errors.errors().back(),
            "Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
  for (int i = 0; i < 17; ++i) ASSERT_TRUE(GR_Surface_ResetTarget());
  EXPECT_FALSE(GR_Surface_ResetTarget());
  EXPECT_EQ(errors.errors().back(), "Unbalanced surface stack. you are trying to pop a surface that has not been set.");

  // A different surface at each level: the back end's targets run out first.
  std::vector<int32_t> ids;
  for (int i = 0; i < 9; ++i) ids.push_back(GR_Surface_Create(4, 4, -1));
  int set = 0;
  while (set < 9 && GR_Surface_SetTarget(0, ids[size_t(set)])) ++set;
  // Eight different surfaces fit and the ninth fails. The message differs from the stack's own
  // only in its small first letter, which tells the two limits apart.
  EXPECT_EQ(set, 8);
  EXPECT_EQ(errors.errors().back(),
            "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
  // The entry is pushed before the back end is asked for a target, so a failure there still leaves
  // the depth one higher, at 9 rather than 8.
  EXPECT_EQ(GR_Surface_StackDepth(), 9) << "the failing level's entry stays pushed";
}

TEST_F(Surfaces, SettingTheSameTargetPushesAndTargetsOneToThreeDoNot) {
  const int32_t s = GR_Surface_Create(8, 8, -1), t = GR_Surface_Create(8, 8, -1);
  ASSERT_TRUE(GR_Surface_SetTarget(0, s));
  ASSERT_TRUE(GR_Surface_SetTarget(0, s));
  EXPECT_EQ(GR_Surface_StackDepth(), 2);
  ASSERT_TRUE(GR_Surface_SetTarget(2, t));
  // Only target 0 uses the stack. Binding t to target 2 leaves the depth at 2, yet t still counts
  // as on the stack below.
  EXPECT_EQ(GR_Surface_StackDepth(), 2);
  EXPECT_EQ(GR_Surface_GetTargetExt(2), t);
  // Targets run from 0 to 3, so 4 gives -1.
  EXPECT_EQ(GR_Surface_GetTargetExt(4), -1);
  EXPECT_TRUE(GR_Surface_IsOnStack(t));
  EXPECT_FALSE(GR_Surface_Resize(s, 16, 16));
  EXPECT_EQ(errors.errors().back(),
            "Surface in use via surface_set_target(). It can not be resized until it has been removed from the surface "
            "stack.");
  // An unknown id is refused before anything is pushed: the depth is still 2 here, and freeing s
  // brings it to 1.
  EXPECT_FALSE(GR_Surface_SetTarget(0, 999));
  EXPECT_EQ(errors.errors().back(), "Trying to set a surface target that does not exist.");
  // Freeing the current target 0 pops the stack once before its texture goes.
  GR_Surface_Free(s, false);
  EXPECT_EQ(GR_Surface_StackDepth(), 1);
  // A surface in use cannot be resized, so the last entry has to go before t can change size.
  GR_Surface_ResetTarget();
  EXPECT_TRUE(GR_Surface_Resize(t, 16, 12));
  EXPECT_EQ(GR_Surface_GetHeight(t), 12);
}

TEST_F(Surfaces, TheApplicationSurfaceKeepsItsCachedSize) {
  const int32_t app = GR_Surface_Create(32, 24, -1);
  Graphics_SetApplicationSurfaceId(app);
  int w = 0, h = 0;
  Graphics_GetApplicationSurfaceSize(w, h);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 24);
  // Without the force flag the call leaves the application surface alone. GR_Surface_FreeAll does
  // free it and also clears the stored id.
  GR_Surface_Free(app, false);
  EXPECT_TRUE(GR_Surface_Exists(app)) << "freed only when forced";
  GR_Surface_FreeAll();
  EXPECT_EQ(Graphics_ApplicationSurfaceId(), kNoApplicationSurface);
}

TEST_F(Surfaces, DrawingNonExistingSurfacesAndZeroSizes) {
  const int32_t s = GR_Surface_Create(8, 8, -1);
  // A width of zero makes the draw return false even though the surface exists; the same call with
  // width 16 succeeds.
  EXPECT_FALSE(GR_Surface_DrawStretched(s, 0, 0, 0, 8, 0xFFFFFF, 1));
  EXPECT_TRUE(GR_Surface_DrawStretched(s, 0, 0, 16, 8, 0xFFFFFF, 1));
  EXPECT_FALSE(GR_Surface_Draw(77, 0, 0));
  EXPECT_FALSE(GR_Surface_DrawPart(77, 0, 0, 1, 1, 0, 0, 1, 1, 0xFFFFFF, 1));
  EXPECT_EQ(errors.errors().back(), "Trying to use non-existing surface.");
}

TEST_F(Surfaces, AGrabOutsideTheSurfaceIsZeroWhereItLeavesIt) {
  ConsoleCapture console;
  const int32_t s = GR_Surface_Create(2, 4, -1);
  DeviceTexture* t = GR_Texture_GetDeviceTexture(GR_Surface_GetTexture(s));
  ASSERT_NE(t, nullptr);
  // Eight texels cover the whole 2 by 4 surface in red, so a zero in the grabbed bitmap can only
  // stand for a place outside it.
  const uint32_t red[8] = {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF,
                           0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF};
  Graphics_WritePixelsToTexture(red, t, 0, 0, 2, 4);
  // The grab starts two columns left of the surface, so bitmap columns 0 and 1 have no source and
  // columns 2 and 3 come from surface columns 0 and 1. The overrun is reported on the console, and
  // a bitmap is still returned.
  TBitmap* b = GR_Surface_GrabRect(s, -2, 0, 4, 4);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(console.errors.text.find("Trying to grab data from outside surface bounds: x = -2, y = 0, w = 4, h = 4"),
            std::string::npos);
  uint8_t* row = nullptr;
  int pitch = 0;
  uint8_t* p = b->Lock(0, &row, &pitch);
  ASSERT_NE(p, nullptr);
  uint32_t px[4];
  std::memcpy(px, p, 16);
  EXPECT_EQ(px[0], 0u);
  EXPECT_EQ(px[1], 0u);
  EXPECT_EQ(px[2], 0xFF0000FFu);
  // The pixels were copied out first, since the pointer is given back here. The caller owns the
  // grabbed bitmap and deletes it.
  b->Unlock(p);
  delete b;
}

}  // namespace
