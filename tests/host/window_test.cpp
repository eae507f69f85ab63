// The SDL window under the offscreen driver, and the message box without a
// display.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdint>
#include <limits>

#include "host/keyboard.h"
#include "host/message_box.h"
#include "host/virtual_keys.h"
#include "host/window.h"

namespace {

TEST(HostWindow, OpensAnOpenGLWindowAndDeliversPushedEventsAsMessages) {
  ASSERT_TRUE(HostWindow_Init(false)) << SDL_GetError();
  HostWindowDesc desc;
  desc.clientWidth = 320;
  desc.clientHeight = 200;
  desc.title = "test";
  ASSERT_TRUE(HostWindow_Create(desc));
  SDL_Window* window = Host_GetSDLWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL);
  int w = 0, h = 0;
  ASSERT_TRUE(HostWindow_GetClientSize(w, h));
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);

  HostMessage m;
  while (HostWindow_PeekMessage(m)) {
  }
  HostKeyboard_Clear();
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = SDL_GetWindowID(window);
  e.key.state = SDL_PRESSED;
  e.key.keysym.scancode = SDL_SCANCODE_SPACE;
  e.key.keysym.sym = SDLK_SPACE;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  HostWindow_PostMessage(WM_QUIT);
  bool sawKey = false, sawQuit = false;
  while (HostWindow_PeekMessage(m)) {
    if (m.message == WM_KEYDOWN && m.wParam == uintptr_t(VK_SPACE)) sawKey = true;
    if (m.message == WM_QUIT) {
      EXPECT_TRUE(sawKey) << "waiting events come before a posted message";
      sawQuit = true;
    }
  }
  EXPECT_TRUE(sawKey && sawQuit);
  EXPECT_TRUE(HostKeyboard_IsDown(VK_SPACE)) << "our own key-state table saw the pushed key";
  HostKeyboard_Clear();

  HostWindow_Destroy();
  EXPECT_FALSE(HostWindow_Exists());
  EXPECT_EQ(Host_GetSDLWindow(), nullptr);
}

// Each game of the process chooses the form anew: one started headless
// after one with a window gets the null form, and the next one a window
// again; while a window is open its form stays whatever is asked.
TEST(HostWindow, EachGameOfTheProcessGetsTheFormItAsksFor) {
  HostWindowDesc desc;
  ASSERT_TRUE(HostWindow_Init(false)) << SDL_GetError();
  ASSERT_TRUE(HostWindow_Create(desc));
  EXPECT_TRUE(HostWindow_Init(true)) << "an open window keeps its form";
  EXPECT_NE(Host_GetSDLWindow(), nullptr);
  HostWindow_Destroy();

  EXPECT_FALSE(HostWindow_Init(true));
  EXPECT_FALSE(HostWindow_HasDisplay());
  ASSERT_TRUE(HostWindow_Create(desc));
  EXPECT_EQ(Host_GetSDLWindow(), nullptr);
  HostWindow_Destroy();

  EXPECT_TRUE(HostWindow_Init(false));
  EXPECT_TRUE(HostWindow_HasDisplay());
  ASSERT_TRUE(HostWindow_Create(desc));
  EXPECT_NE(Host_GetSDLWindow(), nullptr);
  HostWindow_Destroy();
}

// The null form centres a window of any size the game file gives, the
// ends of the integers too.
TEST(HostWindow, TheNullFormCentresAnySize) {
  EXPECT_FALSE(HostWindow_Init(true));
  for (int size : {std::numeric_limits<int>::min(), -1, std::numeric_limits<int>::max()}) {
    HostWindowDesc desc;
    desc.clientWidth = desc.clientHeight = size;
    ASSERT_TRUE(HostWindow_Create(desc));
    int x = 0, y = 0;
    HostWindow_GetClientPosition(x, y);
    EXPECT_EQ(x, int((1024 - int64_t(size)) / 2));
    EXPECT_EQ(y, int((768 - int64_t(size)) / 2));
    HostWindow_Destroy();
  }
}

// Closing the last window leaves the OpenGL driver loaded, so that the end
// of a game does not wait for the driver's teardown and the next window of
// the process does not load it again.
TEST(HostWindow, TheOpenGLDriverOutlivesTheLastWindow) {
  ASSERT_TRUE(HostWindow_Init(false)) << SDL_GetError();
  HostWindowDesc desc;
  for (int turn = 0; turn < 2; ++turn) {
    ASSERT_TRUE(HostWindow_Create(desc));
    ASSERT_TRUE(SDL_GetWindowFlags(Host_GetSDLWindow()) & SDL_WINDOW_OPENGL);
    HostWindow_Destroy();
    EXPECT_NE(SDL_GL_GetProcAddress("glGetString"), nullptr) << "turn " << turn << ": " << SDL_GetError();
  }
}

TEST(HostMessageBox, WithoutAScreenTheTextGoesToStandardError) {
  EXPECT_FALSE(HostMessageBox_CanShow()) << "the tests run under the offscreen driver";
  const char* buttons[] = {"Yes", "No"};
  HostMessageBoxDesc box;
  box.title = "Title";
  box.text = "Body";
  box.buttons = buttons;
  box.buttonCount = 2;
  box.escapeButton = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(HostMessageBox_Show(box), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Title: Body\n");
}

}  // namespace
