// Shared set-up of the tests that feed the input module through the window
// procedure: a host window, the window procedure's and the input module's
// state fresh, and everything put back afterwards.
#pragma once
#include <gtest/gtest.h>

#include "shell/main_window.h"
#include "host/keyboard.h"
#include "host/window.h"
#include "input/io_main.h"
#include "input/io_update.h"

// With `display` the SDL window (the offscreen driver in tests), else the
// null form. The input module is started as the runner starts it.
inline void InputFixture_Open(bool display) {
  ASSERT_EQ(HostWindow_Init(!display), display);
  HostWindowDesc desc;
  ASSERT_TRUE(HostWindow_Create(desc));
  Window_State() = MainWindowState{};
  Window_State().exists = true;
  HostWindow_ClearMessages();
  HostKeyboard_Clear();
  IO_State() = IOState{};
  IO_Init();
}

inline void InputFixture_Close() {
  IO_Shutdown();
  IO_State() = IOState{};
  HostKeyboard_Clear();
  Window_Destroy();
}
