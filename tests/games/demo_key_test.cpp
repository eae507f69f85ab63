// The demo game ends at a key press: the demo is loaded and played in this
// process under an SDL window (the offscreen driver), and a key is pushed as
// an SDL event, the way a player's key arrives: host events, window
// messages, the window procedure, the input module, the key-press event.
#include <SDL2/SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/main_window.h"
#include "base/message_pump.h"
#include "base/timing.h"
#include "base/frame_timer.h"
#include "game/run.h"
#include "game/run_frame.h"
#include "game/run_game.h"
#include "gfx/render_state_manager.h"
#include "host/host_clock_manual.h"
#include "host/keyboard.h"
#include "host/window.h"
#include "input/input_fixture.h"
#include "input/gamepad.h"
#include "lib/interaction_functions.h"
#include "lib/misc_functions.h"
#include "support/test_paths.h"
#include "world/object.h"
#include "support/run_program.h"
#include "lib/game_functions.h"
#include "world/world_fixture.h"

namespace {

class DemoKeyTest : public WorldTest {
 protected:
  // The collector's thread may read the clock at any moment: it outlives
  // every test.
  static CManualClock& SharedClock() {
    static CManualClock* shared = new CManualClock();
    return *shared;
  }

  void SetUp() override {
    WorldTest::SetUp();
    SharedClock() = CManualClock{5000000, 1};
    Timing_SetClock(&SharedClock());
    Timing_Init();
    Timing_SetSleepMargin(0);
    g_FrameTimer = CFrameTimer{};
    InitGameFunctions();
    InitMiscFunctions();
    InitInteractionFunctions();
    InitGamepadFunctions();
    InputFixture_Open(true);
  }
  void TearDown() override {
    if (Run_GameRunning() || Room_Current()) {
      Run_SetGameRunning(false);
      Run_EndGame();
    }
    InputFixture_Close();
    g_FrameTimer = CFrameTimer{};
    Timing_SetClock(nullptr);
    Timing_Init();
    Timing_SetSleepMargin(10);
    WorldTest::TearDown();
  }

  // Runs to the play room; the walker, or null.
  CInstance* PlayRoomWalker() {
    const std::string path = TestPaths_Source() + "/demo/demo.game";
    gamebuild::SourceError e;
    EXPECT_TRUE(gamebuild::ParseGameSource(ReadFileText(path), TestPaths_Source() + "/demo", game, &e)) << e.message;
    if (!Load()) return nullptr;
    g_RenderStateManager.Push();
    Run_Start();
    for (int frames = 0; frames < 100 && Run_GameRunning(); ++frames) {
      Run_Frame();
      RunnerProcessMessages();
    }
    CObject* walker = Object_FindByIndex(2);
    return walker && walker->m_instances.First() ? walker->m_instances.First()->item : nullptr;
  }
  void Frames(int n) {
    for (int i = 0; i < n && Run_GameRunning(); ++i) {
      Run_Frame();
      RunnerProcessMessages();
    }
  }

  static void PushKey(uint32_t type, SDL_Scancode scancode, SDL_Keycode sym) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = SDL_GetWindowID(Host_GetSDLWindow());
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }

  static void PushKey(uint32_t type) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = SDL_GetWindowID(Host_GetSDLWindow());
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = SDL_SCANCODE_SPACE;
    e.key.keysym.sym = SDLK_SPACE;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }
};

TEST_F(DemoKeyTest, TheDemoEndsAtAKeyPress) {
  const std::string path = TestPaths_Source() + "/demo/demo.game";
  gamebuild::SourceError e;
  ASSERT_TRUE(gamebuild::ParseGameSource(ReadFileText(path), TestPaths_Source() + "/demo", game, &e))
      << path << ":" << e.line << ": " << e.message;
  ASSERT_TRUE(Load());
  g_RenderStateManager.Push();  // the game preparation's saved state

  // Well into the play room, long before its ten seconds are up; the frame
  // loop pumps window messages after every frame.
  constexpr int kPressAt = 150;
  Run_Start();
  int frames = 0;
  for (; frames < 1000 && Run_GameRunning(); ++frames) {
    if (frames == kPressAt) PushKey(SDL_KEYDOWN);
    if (frames == kPressAt + 1) PushKey(SDL_KEYUP);
    Run_Frame();
    RunnerProcessMessages();
  }
  EXPECT_FALSE(Run_GameRunning());
  EXPECT_LE(frames, kPressAt + 2) << "the game ends at the first step after the key went down";
  const std::vector<std::string> printed = Printed();
  for (const char* line : {"[demo] One second in the play room", "[demo] A key was pressed: the game ends"})
    EXPECT_NE(std::find(printed.begin(), printed.end(), line), printed.end()) << line << "\n" << debug.text;
  EXPECT_EQ(std::find(printed.begin(), printed.end(), "[demo] Ten seconds are up: the game ends"), printed.end());
}

}  // namespace

namespace {

TEST_F(DemoKeyTest, TheArrowKeysAndAPadSteerTheWalker) {
  CInstance* walker = PlayRoomWalker();
  ASSERT_NE(walker, nullptr);
  const float start = walker->i_x;
  Frames(5);
  EXPECT_GT(walker->i_x, start) << "on its own the walker walks right";

  PushKey(SDL_KEYDOWN, SDL_SCANCODE_LEFT, SDLK_LEFT);
  Frames(10);
  const float x = walker->i_x;
  Frames(10);
  EXPECT_FLOAT_EQ(walker->i_x, x - 40) << "held left: 4 pixels a step to the left";
  PushKey(SDL_KEYUP, SDL_SCANCODE_LEFT, SDLK_LEFT);
  PushKey(SDL_KEYDOWN, SDL_SCANCODE_DOWN, SDLK_DOWN);
  Frames(2);
  const float y = walker->i_y;
  Frames(5);
  EXPECT_FLOAT_EQ(walker->i_y, y + 20) << "held down";
  PushKey(SDL_KEYUP, SDL_SCANCODE_DOWN, SDLK_DOWN);
  Frames(2);
  const float still = walker->i_x;
  Frames(5);
  EXPECT_FLOAT_EQ(walker->i_x, still) << "once steered, it stops with the keys";
  EXPECT_TRUE(Run_GameRunning()) << "the arrows do not end the demo";

  // A pad plugged in: its left stick pushed right.
  SDL_VirtualJoystickDesc d;
  SDL_zero(d);
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  d.naxes = SDL_CONTROLLER_AXIS_MAX;
  d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  const int index = SDL_JoystickAttachVirtualEx(&d);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_Joystick* pad = SDL_JoystickOpen(index);
  Window_State().appActive = true;  // the window has the focus
  Gamepad_CreateDirectInputPool();  // as the window's creation starts the pads
  Gamepad_InitDevices();
  ASSERT_NE(Gamepad_Get(0), nullptr);
  EXPECT_TRUE(Gamepad_Get(0)->IsConnected());
  SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 32767);
  Frames(2);
  const float before = walker->i_x;
  Frames(5);
  EXPECT_NEAR(walker->i_x, before + 20, 0.1) << "the stick steers too";
  SDL_JoystickClose(pad);
  SDL_JoystickDetachVirtual(index);
}

}  // namespace
