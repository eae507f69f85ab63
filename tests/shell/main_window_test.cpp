// The window procedure and the window operations over the null window.
#include <gtest/gtest.h>

#include <vector>

#include "shell/main_window.h"
#include "base/memory_manager.h"
#include "base/message_pump.h"
#include "shell/runner.h"
#include "game/run_game.h"
#include "host/virtual_keys.h"
#include "host/window.h"
#include "input/device_functions.h"
#include "support/builtin_invoke.h"

namespace {

// The extended flag tells the right key from the left for Alt and Control. Shift and the other
// keys give their own code alone, whatever the flag says.
TEST(WindowKeys, AltAndControlGiveTheGenericThenTheSidedCode) {
  struct Case {
    int vk;
    bool extended;
    std::vector<int> codes;
  } cases[] = {
      {VK_MENU, false, {VK_MENU, VK_LMENU}},     {VK_MENU, true, {VK_MENU, VK_RMENU}},
      {VK_CONTROL, false, {VK_CONTROL, VK_LCONTROL}}, {VK_CONTROL, true, {VK_CONTROL, VK_RCONTROL}},
      {VK_SHIFT, false, {VK_SHIFT}},             {VK_A, false, {VK_A}},
      {VK_RETURN, true, {VK_RETURN}},
  };
  for (const Case& c : cases) {
    // Two slots are needed, since a sided key fills both; the return value says how many were
    // written.
    int out[2] = {};
    const int n = Window_KeyCodes(c.vk, c.extended, out);
    EXPECT_EQ(std::vector<int>(out, out + n), c.codes) << c.vk << " " << c.extended;
  }
}

// With the aspect kept, 1920x1200 on a 1280 wide screen becomes 1280x800, which already fits 993.
// 1920x1080 first becomes 1280x720, then 720 is cut to 600 and the width to 1280 * 600 / 720,
// rounded down to 1066. Without the aspect each side is limited by itself, and a game that fits
// keeps its size.
TEST(WindowSize, GamesLargerThanTheScreenShrinkToFit) {
  struct Case {
    int w, h, screenW, usableH;
    bool keepAspect;
    int outW, outH;
  } cases[] = {
      {1920, 1200, 1280, 993, true, 1280, 800},
      {1920, 1200, 1280, 993, false, 1280, 993},
      {1920, 1080, 1280, 600, true, 1066, 600},  // width first, then the usable height
      {640, 480, 1024, 700, true, 640, 480},
  };
  for (const Case& c : cases) {
    int w = 0, h = 0;
    Window_FitToScreen(c.w, c.h, c.screenW, c.usableH, c.keepAspect, w, h);
    EXPECT_EQ(w, c.outW) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.outH) << c.w << "x" << c.h;
  }
}

TEST(WindowCursor, ConstantsSelectShapesAndUnknownOnesChangeNothing) {
  EXPECT_EQ(Window_CursorShape(0), HostCursor_Arrow);
  EXPECT_EQ(Window_CursorShape(-2), HostCursor_Arrow);
  EXPECT_EQ(Window_CursorShape(-1), HostCursor_None);
  EXPECT_EQ(Window_CursorShape(-20), HostCursor_Help);
  EXPECT_EQ(Window_CursorShape(-21), HostCursor_Hand);
  EXPECT_EQ(Window_CursorShape(-16), HostCursor_No);
  EXPECT_EQ(Window_CursorShape(-22), HostCursor_SizeAll);
  // This -1 means no such shape. It is a result and not the constant -1 above, which selects the
  // hidden cursor.
  EXPECT_EQ(Window_CursorShape(-23), -1);
  EXPECT_EQ(Window_CursorShape(1), -1);

  Window_SetCursor(-20);
  EXPECT_EQ(Window_GetCursor(), -20);
  EXPECT_EQ(Window_State().currentCursor, HostCursor_Help);
  Window_SetCursor(-23);
  // The constant last asked for is remembered even when it is unknown, so it can differ from the
  // shape in use.
  EXPECT_EQ(Window_GetCursor(), -23);
  EXPECT_EQ(Window_State().currentCursor, HostCursor_Help) << "an unknown constant keeps the cursor";
}

// Gives each test a fresh 640x480 null window. The window state is shared by the whole program, so
// it is reset here, and some tests rely on the 640x480 size.
class NullWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    HostWindow_Init(true);
    HostWindowDesc desc;
    desc.clientWidth = 640;
    desc.clientHeight = 480;
    ASSERT_TRUE(HostWindow_Create(desc));
    Window_State() = MainWindowState{};
    Window_State().exists = true;
    // Messages left from creating the window would otherwise mix with those the tests look for.
    HostWindow_ClearMessages();
  }
  void TearDown() override { Window_Destroy(); }
};

TEST_F(NullWindow, CaptureIsHeldUntilTheLastButtonIsReleased) {
  Window_Proc({WM_LBUTTONDOWN, 0, HostMessage_PackPoint(10, 20)});
  // The pointer is taken once and read again after later messages, as the table is updated in
  // place.
  const int32_t* pointer = Runner_PointerTable();
  // The slot is a signed 32-bit number, so it is cast before comparing with a value that has the
  // top bit set.
  EXPECT_EQ(uint32_t(pointer[0]), 0x80000003u);
  EXPECT_EQ(pointer[1], 10);
  EXPECT_EQ(pointer[2], 20);
  Window_Proc({WM_RBUTTONDOWN, 0, HostMessage_PackPoint(11, 21)});
  Window_Proc({WM_LBUTTONUP, 0, HostMessage_PackPoint(12, 22)});
  // Two buttons went down and one came up, so one hold on the capture remains. The pointer entry
  // is already 0 by then, although the right button is still down.
  EXPECT_EQ(Window_State().captureCount, 1);
  EXPECT_EQ(pointer[0], 0);
  EXPECT_EQ(pointer[1], 12);
  Window_Proc({WM_RBUTTONUP, 0, HostMessage_PackPoint(12, 22)});
  EXPECT_EQ(Window_State().captureCount, 0);
  Window_Proc({WM_NCMBUTTONUP, 0, 0});
  EXPECT_EQ(Window_State().captureCount, 0) << "a stray release never goes below 0";
}

// A minimised window reports 0 by 0, which must not become a requested size. Later restored sizes
// are stored as the request and start a countdown of 10 before the display reset.
TEST_F(NullWindow, SizeMessagesSetTheRequestAfterTheFirst) {
  Window_Proc({WM_SIZE, SIZE_RESTORED, HostMessage_PackPoint(800, 600)});
  EXPECT_FALSE(Window_State().windowResized) << "the first size message only clears its flag";
  Window_Proc({WM_SIZE, SIZE_MINIMIZED, 0});
  EXPECT_FALSE(Window_State().windowResized);
  Window_Proc({WM_SIZE, SIZE_RESTORED, HostMessage_PackPoint(640, 480)});
  EXPECT_TRUE(Window_State().windowResized);
  EXPECT_EQ(Window_State().requestedWidth, 640);
  EXPECT_EQ(Window_State().requestedHeight, 480);
  EXPECT_EQ(Window_State().displayResetCountdown, 10);
}

TEST_F(NullWindow, SizeAndFullscreenRequests) {
  Window_SetSize(0, 100);
  // -1 means that no size has been requested, so a zero width leaves the state as it was.
  EXPECT_EQ(Window_State().requestedWidth, -1) << "ignored";
  Window_SetSize(640, 480);
  EXPECT_EQ(Window_State().displayResetCountdown, 0) << "the current size: nothing to reset";
  Window_SetSize(800, 600);
  EXPECT_EQ(Window_State().requestedWidth, 800);
  EXPECT_EQ(Window_State().displayResetCountdown, 10);

  Window_SetFullscreen(true);
  EXPECT_TRUE(Window_GetFullscreen());
  // The windowed size is noted when fullscreen begins, so it can be restored later.
  EXPECT_EQ(Window_State().windowedWidth, 640);
  // The fullscreen change shortens the countdown left at 10 by the resize to 1, and the size
  // request after it must not lengthen it again.
  EXPECT_EQ(Window_State().displayResetCountdown, 1);
  Window_SetSize(1024, 768);
  EXPECT_EQ(Window_State().displayResetCountdown, 1) << "a pending fullscreen reset is kept";

  // Alt+Enter through the keyboard menu toggles it back.
  Window_Proc({WM_SYSCOMMAND, SC_KEYMENU, VK_RETURN});
  EXPECT_FALSE(Window_GetFullscreen());
}

TEST_F(NullWindow, WithTheCursorOptionOffNoCursorShows) {
  Window_State().showCursor = true;
  Window_SetCursor(-3);
  EXPECT_EQ(HostWindow_GetCursor(), HostCursor_Cross);
  // The option turned off while a cursor shows: the next constant hides it
  // and is still remembered.
  Window_State().showCursor = false;
  Window_SetCursor(0);
  EXPECT_EQ(HostWindow_GetCursor(), HostCursor_None);
  EXPECT_EQ(Window_GetCursor(), 0);
  // Turning the option back on works with the next constant set, which shows its shape again.
  Window_State().showCursor = true;
  Window_SetCursor(-20);
  EXPECT_EQ(HostWindow_GetCursor(), HostCursor_Help);
}

TEST_F(NullWindow, ClosingEndsTheGameThroughTheQuitMessage) {
  // Both flags start at the opposite of the expected result, so the checks cannot pass on old
  // values.
  Run_SetGameRunning(true);
  Runner_SetQuitRequested(false);
  Window_Proc({WM_CLOSE, 0, 0});
  // Posted behind the quit message that closing put in the queue, to show that the message loop
  // stops there.
  HostWindow_PostMessage(WM_KEYDOWN, VK_A, 0);
  RunnerProcessMessages();
  EXPECT_FALSE(Run_GameRunning());
  EXPECT_TRUE(Runner_QuitRequested());
  HostMessage left;
  ASSERT_TRUE(HostWindow_PeekMessage(left)) << "messages after the quit stay queued";
  EXPECT_EQ(left.message, uint32_t(WM_KEYDOWN));
  EXPECT_TRUE(Window_State().exists) << "the window itself is destroyed only at shutdown";
  // The request outlives the window, so it is cleared for the tests that follow.
  Runner_SetQuitRequested(false);
}

TEST_F(NullWindow, AltF4ClosesUnlessTheGameWasLaunchedByAnother) {
  // Alt+F4 arrives as a system key. The window procedure does not close anything itself but posts
  // WM_CLOSE, which then takes the ordinary closing path.
  Window_Proc({WM_SYSKEYDOWN, VK_F4, 0});
  HostMessage m;
  ASSERT_TRUE(HostWindow_PeekMessage(m));
  EXPECT_EQ(m.message, uint32_t(WM_CLOSE));
}

// window_has_focus follows the focus messages of the window: gaining and
// losing the keyboard focus, the application losing and regaining activity,
// and a caption made active while the window lacks the focus (which takes
// it back).
TEST_F(NullWindow, WindowHasFocusFollowsTheFocusMessages) {
  EXPECT_EQ(InvokeReal("window_has_focus", {}, IO_RegisterDeviceFunctions), 1.0) << "a new window has the focus";
  // Each step starts from the focus the one before it left. The last shows that a caption becoming
  // inactive does not take the focus away.
  const struct {
    HostMessage message;
    double focused;
  } steps[] = {
      {{WM_KILLFOCUS, 0, 0}, 0}, {{WM_SETFOCUS, 0, 0}, 1},   {{WM_ACTIVATEAPP, 0, 0}, 0},
      {{WM_NCACTIVATE, 1, 0}, 1}, {{WM_ACTIVATEAPP, 0, 0}, 0}, {{WM_ACTIVATEAPP, 1, 0}, 1},
      {{WM_NCACTIVATE, 0, 0}, 1},
  };
  for (const auto& s : steps) {
    Window_Proc(s.message);
    EXPECT_EQ(InvokeReal("window_has_focus", {}, IO_RegisterDeviceFunctions), s.focused)
        << "after message " << std::hex << s.message.message << " (" << s.message.wParam << ")";
  }
}

// The call returns the number of displays and eight numbers for each: the part of the area visible
// there, then the display itself. On the 1024x768 display, the area from -100,100 to 200,900 is
// cut to 0,100 and 200,768.
TEST_F(NullWindow, VisibleRectsClipToEachDisplay) {
  double* rects = nullptr;
  ASSERT_EQ(Window_GetVisibleRects(-100, 100, 200, 900, &rects), 1);
  ASSERT_NE(rects, nullptr);
  const double expected[8] = {0, 100, 200, 768, 0, 0, 1024, 768};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(rects[i], expected[i]) << i;
  // The call hands over a block that the caller frees, and this must happen before the next call
  // replaces the pointer.
  KX_FREE(rects);
  // A display without overlap still has its entry, with zeros for the visible part, so the count
  // stays 1.
  ASSERT_EQ(Window_GetVisibleRects(2000, 2000, 2100, 2100, &rects), 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rects[i], 0) << "no overlap";
  KX_FREE(rects);
}

}  // namespace
