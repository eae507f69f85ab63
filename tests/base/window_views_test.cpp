// Letterbox, views and the window-to-room conversions.
#include <gtest/gtest.h>

#include <limits>

#include "base/window_views.h"

namespace {

// Keeping the aspect scales by the smaller ratio and centres the result. For 640 x 480 in 1920 x
// 1080 that is 1080 / 480 = 2.25, so the picture is 1440 wide and (1920 - 1440) / 2 = 240 is left
// on each side. Without keepAspect, without a surface in use, or with a surface of size zero, the
// picture fills the window.
TEST(WindowLetterbox, KeepAspectCentresThePicture) {
  struct Case {
    bool keepAspect, inUse;
    int W, H, a, b;
    int left, top, right, bottom;
  } cases[] = {
      {true, true, 1920, 1080, 640, 480, 240, 0, 1680, 1080},  // 4:3 on 16:9: bars left and right
      {true, true, 800, 800, 640, 480, 0, 100, 800, 700},      // taller window: bars at top and bottom
      {false, true, 1920, 1080, 640, 480, 0, 0, 1920, 1080},
      {true, false, 1920, 1080, 640, 480, 0, 0, 1920, 1080},
      {true, true, 1920, 1080, 0, 0, 0, 0, 1920, 1080},  // no surface
  };
  for (const Case& c : cases) {
    int l, t, r, b;
    Window_ComputeLetterbox(c.keepAspect, c.inUse, c.W, c.H, c.a, c.b, l, t, r, b);
    EXPECT_EQ(l, c.left);
    EXPECT_EQ(t, c.top);
    EXPECT_EQ(r, c.right);
    EXPECT_EQ(b, c.bottom);
  }
}

// Window and surface share one size here, so window points equal port points and the expected
// numbers come from the views alone. The room has another scale, which shows when the room mapping
// is used instead.
class Views : public ::testing::Test {
 protected:
  WindowViewRecord views[kWindowViewCount];
  WindowCoordContext c;
  void SetUp() override {
    c.windowWidth = 640;
    c.windowHeight = 480;
    c.surfaceWidth = 640;
    c.surfaceHeight = 480;
    c.hasRoom = true;
    c.roomWidth = 2000;
    c.roomHeight = 1000;
    // The context points at the fixture's array, so a later Set is seen without assigning it
    // again.
    c.views = views;
  }
  void Set(int v, float px, float py, float pw, float ph, float vx, float vy, float vw, float vh, float angle = 0,
           bool screen = true) {
    WindowViewRecord& r = views[v];
    r.active = true;
    r.portX = px, r.portY = py, r.portWidth = pw, r.portHeight = ph;
    r.viewX = vx, r.viewY = vy, r.viewWidth = vw, r.viewHeight = vh;
    r.angle = angle;
    // The screen flag is kept in the context, apart from the record, and is written for views 0 to
    // 7 only.
    if (v < 8) c.screenView[v] = screen;
  }
};

TEST_F(Views, WindowToRoomThroughOneViewAndBack) {
  Set(0, 0, 0, 640, 480, 100, 50, 320, 240);  // the view shows a room area at half scale
  int rx = 0, ry = 0;
  // The point is halfway across the port, so halfway across the view: 100 + 320 / 2 = 260 and 50 +
  // 240 / 2 = 170.
  ASSERT_TRUE(Window_ToViewCoords(c, 0, 320, 240, rx, ry));
  EXPECT_EQ(rx, 260);
  EXPECT_EQ(ry, 170);
  int x = 0, y = 0;
  Window_RoomToWindow(views, 0, 260, 170, x, y);
  EXPECT_EQ(x, 320);
  EXPECT_EQ(y, 240);
  // Invalid views leave the outputs alone, or give the rounded input back.
  rx = ry = -7;
  EXPECT_FALSE(Window_ToViewCoords(c, 5, 1, 1, rx, ry));
  EXPECT_FALSE(Window_ToViewCoords(c, 32, 1, 1, rx, ry));
  EXPECT_EQ(rx, -7);
  Window_RoomToWindow(views, 40, 10.6f, 3.2f, x, y);
  EXPECT_EQ(x, 11);
  EXPECT_EQ(y, 3);
}

// The turn is about the view's centre (200, 200). A point 200 to the right of it ends 200 above or
// below, so either sign is accepted, but the way back must undo the same turn and return to (400,
// 200).
TEST_F(Views, ARotatedViewMapsThePortEdgeToTheViewEdgeBothWays) {
  Set(0, 0, 0, 400, 400, 0, 0, 400, 400, 90);
  int rx = 0, ry = 0;
  ASSERT_TRUE(Window_ToViewCoords(c, 0, 400, 200, rx, ry));  // right edge midpoint of the port
  EXPECT_EQ(rx, 200);
  EXPECT_TRUE(ry == 0 || ry == 400) << ry;
  int x = 0, y = 0;
  Window_RoomToWindow(views, 0, float(rx), float(ry), x, y);
  EXPECT_EQ(x, 400);
  EXPECT_EQ(y, 200);
}

TEST_F(Views, TheHighestNumberedScreenViewUnderThePointWins) {
  Set(0, 0, 0, 640, 480, 0, 0, 640, 480);
  Set(1, 0, 0, 320, 240, 1000, 500, 320, 240);
  // Both ports cover (100, 100), while (500, 400) lies outside the 320 x 240 port of view 1.
  EXPECT_EQ(Window_ViewAtPoint(c, 100, 100), 1);
  EXPECT_EQ(Window_ViewAtPoint(c, 500, 400), 0);
  int rx = 0, ry = 0;
  Window_ToRoomCoords(c, 100, 100, rx, ry);
  EXPECT_EQ(rx, 1100);
  EXPECT_EQ(ry, 600);

  c.screenView[1] = false;  // a view drawing to a surface is never used
  EXPECT_EQ(Window_ViewAtPoint(c, 100, 100), 0);
}

TEST_F(Views, OutsideEveryViewTheLowestEligibleViewsResultStays) {
  Set(2, 0, 0, 100, 100, 0, 0, 100, 100);
  Set(3, 0, 0, 100, 100, 500, 500, 100, 100);
  EXPECT_EQ(Window_ViewAtPoint(c, 300, 300), -1);
  int rx = 0, ry = 0;
  // View 2 maps the point unchanged to (300, 300); view 3 would have given (800, 800).
  Window_ToRoomCoords(c, 300, 300, rx, ry);
  EXPECT_EQ(rx, 300) << "view 2, tried last";
  EXPECT_EQ(ry, 300);
}

TEST_F(Views, WithoutViewsTheWindowScalesOntoTheRoom) {
  int rx = 0, ry = 0;
  // The halves of the window become the halves of the room: 320 / 640 * 2000 = 1000 and 240 / 480
  // * 1000 = 500. With no room the point passes through unchanged.
  Window_ToRoomCoords(c, 320, 240, rx, ry);
  EXPECT_EQ(rx, 1000);
  EXPECT_EQ(ry, 500);
  c.hasRoom = false;
  Window_ToRoomCoords(c, 320, 240, rx, ry);
  EXPECT_EQ(rx, 320);
  EXPECT_EQ(ry, 240);
}

TEST_F(Views, LetterboxBarsShiftTheWindowPoint) {
  c.windowWidth = 1920;
  c.windowHeight = 1080;
  c.letterboxLeft = 240;  // 4:3 surface of 640 x 480 shown 1440 x 1080
  Set(0, 0, 0, 640, 480, 0, 0, 640, 480);
  int rx = 0, ry = 0;
  // The left bar is taken off before scaling: 960 - 240 = 720 of 1440 is half, which gives 320 of
  // 640.
  ASSERT_TRUE(Window_ToViewCoords(c, 0, 240 + 720, 540, rx, ry));
  EXPECT_EQ(rx, 320);
  EXPECT_EQ(ry, 240);
}

// Ports, views and window sizes at the ends of the integers (set by a script
// or read from the game file) map points without an integer overflow; the
// results stop at int32's ends.
TEST_F(Views, PortsAndWindowsAtTheEndsOfTheIntegers) {
  constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
  Set(0, -2147483648.0f, -2147483648.0f, 640, 480, 0, 0, 640, 480);
  Set(1, 2147483648.0f, 0, 1, 1, 3e38f, -3e38f, 1e30f, 1e30f, 30);
  for (int x : {kMin, -1, 0, kMax}) {
    int rx = 0, ry = 0;
    ASSERT_TRUE(Window_ToViewCoords(c, 0, x, x, rx, ry));
    // The distance from the port's left edge is 2147483648, one more than an int32 holds, so the
    // result stops at kMax.
    if (x == 0) { EXPECT_EQ(rx, kMax); }
    Window_ToViewCoords(c, 1, x, x, rx, ry);
    Window_ViewAtPoint(c, x, x);
    Window_ToRoomCoords(c, x, x, rx, ry);
    Window_RoomToWindow(views, 1, 3e38f, -3e38f, rx, ry);
  }
  WindowCoordContext wide = c;
  wide.windowWidth = wide.windowHeight = kMax;
  // Here kMax minus kMin needs 33 bits, so the bar cannot be subtracted in int32.
  wide.letterboxLeft = wide.letterboxTop = kMin;
  wide.views = nullptr;
  int rx = 0, ry = 0;
  Window_ToRoomCoords(wide, kMax, kMin, rx, ry);
  int l, t, r, b;
  Window_ComputeLetterbox(true, true, kMax, kMax, 1, kMax, l, t, r, b);
  Window_ComputeLetterbox(true, true, kMax, 0, kMax, 1, l, t, r, b);
}

TEST(WindowSettingsTest, RecordsCountViewsAndKeepSettings) {
  // The settings are global, so the count has to be brought to zero before it is measured.
  Window_InitViews();
  EXPECT_EQ(Window_Settings().activeViews, 0);
  Window_SetViewInfo(3, 0, 0, 10, 10, 0, 0, 10, 10, 0, 0, -1);
  Window_SetView(3, 0, 0, 10, 10, 0, 0, 10, 10, 0, 0, -1);
  Window_SetViewInfo(40, 0, 0, 10, 10, 0, 0, 10, 10, 0, 0, -1);
  // View 3 counts once although two calls set it, and the out-of-range view 40 adds nothing.
  EXPECT_EQ(Window_Settings().activeViews, 1);
  Window_ClearViewInfo(3);
  Window_ClearView(3);
  EXPECT_EQ(Window_Settings().activeViews, 0);

  Window_SetColour(0x00123456);
  EXPECT_EQ(Window_GetColour(), 0x123456u);
  // The colour is stored with its top byte set to FF, and the getter gives it back without that
  // byte.
  EXPECT_EQ(Window_Settings().colour, 0xFF123456u);
  Window_SetCaption(nullptr);
  EXPECT_STREQ(Window_GetCaption(), "");
  Window_SetCaption("Game");
  EXPECT_STREQ(Window_GetCaption(), "Game");
}

}  // namespace
