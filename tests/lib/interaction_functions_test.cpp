// The interaction built-ins over the input module: the "none" and "any"
// codes, clearing within a step, keys injected into the game's own window,
// and waits that end at a key or when the window closes.
#include "lib/interaction_functions.h"

#include <gtest/gtest.h>

#include <string>

#include <SDL2/SDL.h>

#include "host/gamepads.h"
#include "host/keyboard.h"
#include "host/virtual_keys.h"
#include "host/window.h"
#include "input/input_fixture.h"
#include "input/io_update.h"
#include "value/rvalue.h"
#include "vm/code_function.h"
#include "world/run_state.h"

namespace {

// Drives the built-ins as a script would: messages go to Window_Proc, IO_Update turns them into
// the state of one step, and Call reads that state through the function table. What a test sends
// therefore shows in the per-step answers only after the next IO_Update.
class InteractionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InputFixture_Open(false);
    Code_Function_Clear();
    InitInteractionFunctions();
    // Finishes one step without messages, so that each test starts from settled input.
    IO_Update();
  }
  void TearDown() override {
    Code_Function_Clear();
    InputFixture_Close();
    // The wait test sets this flag to true; it is put back here, even when a test stops early.
    Run_SetGameRunning(false);
  }
  // Looks the name up on each call and runs its handler directly. Only numbers can be passed, and
  // only the number in the result comes back.
  static double Call(const char* name, std::initializer_list<double> args = {}) {
    int id = -1;
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns double.
    EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
    BuiltinFunctionHandler h = nullptr;
    Code_Function_Get(id, nullptr, &h, nullptr);
    // Room for four arguments, the number keyboard_virtual_show takes below; a test that needs
    // more must enlarge this first.
    RValue values[4];
    int n = 0;
    for (double a : args) values[n++] = RValue_Real(a);
    // Preset to 0, so a handler that writes no result reads as 0.
    RValue result = RValue_Real(0);
    h(&result, nullptr, nullptr, n, values);
    return result.val;
  }
  // Messages the window procedure gets from the queue, then one step.
  static void Step() {
    // The queue is emptied before the update, so all that was posted so far counts in this one
    // step.
    HostMessage m;
    while (HostWindow_PeekMessage(m)) Window_Proc(m);
    IO_Update();
  }
};

TEST_F(InteractionTest, NoneAndAnyCodes) {
  // For the keyboard, code 0 means "no key" and 1 means "any key"; with nothing held, the first is
  // true and the second false.
  EXPECT_EQ(Call("keyboard_check", {0}), 1);
  EXPECT_EQ(Call("keyboard_check", {1}), 0);
  EXPECT_EQ(Call("mouse_check_button", {0}), 1);
  // The key goes down and up before the same IO_Update, while the mouse button goes down and stays
  // down. That separates "held" from "pressed in this step".
  Window_Proc({WM_KEYDOWN, 'A', 1});
  Window_Proc({WM_KEYUP, 'A', 1 | KF_REPEAT_BIT | KF_UP_BIT});
  Window_Proc({WM_LBUTTONDOWN, 0, 0});
  IO_Update();
  EXPECT_EQ(Call("keyboard_check", {0}), 1) << "pressed and released between steps: no key held";
  EXPECT_EQ(Call("keyboard_check_pressed", {1}), 1);
  EXPECT_EQ(Call("keyboard_check_pressed", {0}), 0);
  // 300 lies beyond the key codes and answers 0.
  EXPECT_EQ(Call("keyboard_check_pressed", {300}), 0);
  EXPECT_EQ(Call("mouse_check_button", {0}), 0);
  // The mouse uses -1 for "any button", where the keyboard uses 1.
  EXPECT_EQ(Call("mouse_check_button_pressed", {-1}), 1);
  EXPECT_EQ(Call("mouse_check_button", {4}), 0);
  Call("mouse_clear", {-1});
  EXPECT_EQ(Call("mouse_check_button_pressed", {-1}), 0) << "cleared for the rest of the step";
}

// The wheel of the step, the clearing built-ins and the switches without
// effect here.
TEST_F(InteractionTest, WheelClearsAndSwitches) {
  // The wheel's turn is a signed 16-bit number in the upper half of the low 32 bits. The cast to
  // uint16_t keeps the sign bits of -120 from spreading into the higher bits.
  Window_Proc({WM_MOUSEWHEEL, uintptr_t(uint16_t(120)) << 16, 0});
  IO_Update();
  EXPECT_EQ(Call("mouse_wheel_up"), 1);
  EXPECT_EQ(Call("mouse_wheel_down"), 0);
  Window_Proc({WM_MOUSEWHEEL, uintptr_t(uint16_t(-120)) << 16, 0});
  IO_Update();
  // The upward turn belonged to the step before, so it no longer counts.
  EXPECT_EQ(Call("mouse_wheel_up"), 0);
  EXPECT_EQ(Call("mouse_wheel_down"), 1);

  Window_Proc({WM_KEYDOWN, 'A', 1});
  Window_Proc({WM_KEYDOWN, 'B', 1});
  IO_Update();
  // No key-up message was sent for A, so only the clearing can make it read as released.
  Call("keyboard_clear", {'A'});
  EXPECT_EQ(Call("keyboard_check", {'A'}), 0);
  EXPECT_EQ(Call("keyboard_check_pressed", {'A'}), 0);
  EXPECT_EQ(Call("keyboard_check", {'B'}), 1) << "only the key named";
  Call("io_clear");
  EXPECT_EQ(Call("keyboard_check", {'B'}), 0);
  EXPECT_EQ(Call("keyboard_check", {0}), 1);
  EXPECT_EQ(Call("io_handle"), 0);
  for (const char* name : {"keyboard_virtual_hide", "keyboard_virtual_status", "keyboard_virtual_height"})
    EXPECT_EQ(Call(name), 0) << name;
  EXPECT_EQ(Call("keyboard_virtual_show", {0, 0, 0, 0}), 0);
  EXPECT_EQ(Call("device_mouse_dbclick_enable", {0}), 0);
  EXPECT_EQ(Call("browser_input_capture", {1}), 0);
}

TEST_F(InteractionTest, KeyPressesReachOnlyThisGame) {
  Call("keyboard_key_press", {VK_RIGHT});
  // Read before Step: the direct check sees the press at once, while the pressed check below needs
  // the message to pass through the queue.
  EXPECT_EQ(Call("keyboard_check_direct", {VK_RIGHT}), 1) << "the game's own key table";
  Step();
  EXPECT_EQ(Call("keyboard_check_pressed", {VK_RIGHT}), 1);
  Call("keyboard_key_release", {VK_RIGHT});
  Step();
  EXPECT_EQ(Call("keyboard_check_released", {VK_RIGHT}), 1);
  EXPECT_EQ(Call("keyboard_check_direct", {VK_RIGHT}), 0);
  Call("keyboard_key_press", {4000});  // outside the key codes: nothing
  Step();
  // The right key is already up, so "any key" would be true only if code 4000 had got through.
  EXPECT_EQ(Call("keyboard_check", {1}), 0);
}

TEST_F(InteractionTest, WaitsEndAtAKeyOrWhenTheWindowCloses) {
  Run_SetGameRunning(true);
  // Posted before the wait begins, because the wait blocks this thread and nothing else would send
  // the key.
  HostWindow_PostMessage(WM_KEYDOWN, 'W', 1);
  Call("keyboard_wait");
  EXPECT_EQ(IO_State().liveLastKey, 'W');
  HostWindow_PostMessage(WM_CLOSE);
  Call("keyboard_wait");  // returns: the close stops the game
  EXPECT_FALSE(Run_GameRunning());
  // The close cleared the flag; with it set again, the mouse wait has a running game to wait in.
  Run_SetGameRunning(true);
  HostWindow_PostMessage(WM_RBUTTONDOWN, 0, 0);
  Call("mouse_wait");
  EXPECT_EQ(IO_State().liveLastButton, 2);
}

TEST_F(InteractionTest, WithoutAJoystickTheAnswersAreTheFailureOnes) {
  EXPECT_EQ(Call("joystick_exists", {1}), 0);
  // 101 is the key code of keypad 5, the centre.
  EXPECT_EQ(Call("joystick_direction", {1}), 101);
  EXPECT_EQ(Call("joystick_pov", {2}), -1);
  EXPECT_EQ(Call("joystick_check_button", {1, 1}), 0);
}

// A joystick of six axes, twelve buttons and a hat: its axes on the scale
// -1 to about 1, its direction as a keypad key code, buttons 1 to 32, the
// point of view in degrees (-1 centred) and its capabilities.
TEST_F(InteractionTest, AJoysticksAxesButtonsAndHatAsTheBuiltInsReadThem) {
  ASSERT_TRUE(HostPads_Init()) << SDL_GetError();
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 6, 12, 1);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_Joystick* js = SDL_JoystickOpen(index);
  ASSERT_NE(js, nullptr) << SDL_GetError();
  SDL_JoystickSetVirtualAxis(js, 0, -32768);
  SDL_JoystickSetVirtualAxis(js, 1, 32767);
  SDL_JoystickSetVirtualAxis(js, 2, 0);
  SDL_JoystickSetVirtualButton(js, 2, 1);
  SDL_JoystickSetVirtualHat(js, 0, SDL_HAT_RIGHT);
  // SDL hands the values set on a virtual joystick over at an update; before it the built-ins
  // would still read the old ones.
  SDL_JoystickUpdate();
  EXPECT_EQ(Call("joystick_exists", {1}), 1);
  EXPECT_EQ(Call("joystick_exists", {2}), 0) << "no second joystick";
  EXPECT_EQ(Call("joystick_axes", {1}), 6);
  EXPECT_EQ(Call("joystick_buttons", {1}), 12);
  EXPECT_EQ(Call("joystick_has_pov", {1}), 1);
  EXPECT_EQ(Call("joystick_xpos", {1}), -1);
  // The scale is (value + 32768) / 32767 - 1, so -32768 gives exactly -1, 32767 slightly more than
  // 1, and 0 slightly more than 0.
  EXPECT_DOUBLE_EQ(Call("joystick_ypos", {1}), 65535.0 / 32767.0 - 1.0);
  EXPECT_DOUBLE_EQ(Call("joystick_zpos", {1}), 32768.0 / 32767.0 - 1.0);
  EXPECT_EQ(Call("joystick_direction", {1}), 97) << "left and down: keypad 1";
  // SDL counts buttons from 0 and the built-in from 1, so SDL's button 2 is number 3 here.
  EXPECT_EQ(Call("joystick_check_button", {1, 3}), 1);
  EXPECT_EQ(Call("joystick_check_button", {1, 4}), 0);
  EXPECT_EQ(Call("joystick_check_button", {1, 33}), 0);
  EXPECT_EQ(Call("joystick_pov", {1}), 90);
  SDL_JoystickSetVirtualAxis(js, 0, 0);
  SDL_JoystickSetVirtualAxis(js, 1, -32768);
  SDL_JoystickSetVirtualHat(js, 0, SDL_HAT_CENTERED);
  SDL_JoystickUpdate();
  // The x axis at rest reads slightly above 0, yet it must count as centred.
  EXPECT_EQ(Call("joystick_direction", {1}), 104) << "centred across, up: keypad 8";
  EXPECT_EQ(Call("joystick_pov", {1}), -1) << "centred";
  SDL_JoystickClose(js);
  SDL_JoystickDetachVirtual(index);
}

}  // namespace
