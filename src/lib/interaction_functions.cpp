// The interaction built-ins that read or change the keyboard, the mouse, the
// legacy joysticks and the input state. Most read the step copy of the input
// module, so a script sees one answer everywhere in a step; the direct
// keyboard test, Num Lock, key injection and the joysticks ask the host.
//
// Key injection (keyboard_key_press and kin) reaches this game's own window
// messages and key table only, never the desktop. The waits pump messages
// every 50 ms and also end when the game stops (its window closed, a quit
// signal); in a headless run they return at once.
#include "lib/interaction_functions.h"

#include "base/command_line.h"
#include "base/game_header.h"
#include "base/message_pump.h"
#include "base/thread.h"
#include "host/keyboard.h"
#include "host/virtual_keys.h"
#include "host/window.h"
#include "input/gesture.h"
#include "input/input_builtins.h"
#include "input/io_main.h"
#include "input/joystick.h"
#include "lib/dialog_functions.h"
#include "value/arg_readers.h"
#include "vm/code_function.h"
#include "world/run_state.h"

namespace {

constexpr int kMouseDevice = 0;
// A key or button that arrives just after a pump is noticed one sleep later, so this value also
// bounds how late the waits react.
constexpr uint32_t kWaitMillis = 50;

struct InteractionModule {
  bool doubleClickEnabled = true;  // device_mouse_dbclick_enable: kept, not read here
};
InteractionModule g_interaction;

// vk_nokey (0): 1 unless some key has the flag; vk_anykey (1): 1 when some
// key has it; 2-255: that key's flag; other codes 0.
bool KeyCheck(bool (*flag)(int), int key) {
  // Codes 0 and 1 ask about the keyboard as a whole, so both scan the flags and stop at the first
  // one set. With no flag set, code 0 gives true and code 1 false; a single set flag swaps the two
  // answers.
  if (key == 0 || key == 1) {
    bool any = false;
    for (int k = 0; k < kIOKeyCount && !any; ++k) any = flag(k);
    return key == 1 ? any : !any;
  }
  // The range is tested before the flag is asked, so a negative code or one of kIOKeyCount and
  // above gives false without reaching the flag function.
  return key >= 2 && key < kIOKeyCount && flag(key);
}

// The flag function is a template argument rather than a run-time one, so each instance is a plain
// function that the table below can register. The down, pressed and released checks differ in
// nothing else.
template <bool (*Flag)(int)>
INPUT_BUILTIN(F_KeyboardCheck) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, KeyCheck(Flag, KXGetInt32Sat(a, 0)) ? 1 : 0);
}

// Same scheme as F_KeyboardCheck, but the check takes the device first and the button second; the
// device is fixed to kMouseDevice.
template <bool (*Check)(int, int)>
INPUT_BUILTIN(F_MouseCheck) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, Check(kMouseDevice, KXGetInt32Sat(a, 0)) ? 1 : 0);
}

INPUT_BUILTIN(F_KeyboardClear) {
  BuiltinArgs<1> a(args, argc);
  const int32_t key = KXGetInt32Sat(a, 0);
  // Messages still queued are taken in before the clear. In the other order a key press already
  // waiting would arrive after the clear and set the key again. F_MouseClear and F_IoClear keep
  // the same order.
  RunnerProcessMessages();
  IO_ClearKey(key);
}

INPUT_BUILTIN(F_KeyboardSetMap) {
  BuiltinArgs<2> a(args, argc);
  const int32_t key = KXGetInt32Sat(a, 0), as = KXGetInt32Sat(a, 1);
  IO_SetKeyMap(key, as);
}
INPUT_BUILTIN(F_KeyboardGetMap) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, IO_GetKeyMap(KXGetInt32Sat(a, 0)));
}
INPUT_BUILTIN(F_KeyboardUnsetMap) { IO_ResetKeyMap(); }

INPUT_BUILTIN(F_MouseClear) {
  BuiltinArgs<1> a(args, argc);
  const int32_t button = KXGetInt32Sat(a, 0);
  RunnerProcessMessages();
  // Button -1 stands for all buttons. They count from 1, so the loop includes kIOButtonCount
  // itself; any other number, 0 among them, goes on unchanged.
  if (button == -1) {
    for (int b = 1; b <= kIOButtonCount; ++b) IO_ClearMouseButton(b, kMouseDevice);
  } else {
    IO_ClearMouseButton(button, kMouseDevice);
  }
}

INPUT_BUILTIN(F_MouseWheelUp) { Builtin_SetReal(result, IO_WheelUp(kMouseDevice) ? 1 : 0); }
INPUT_BUILTIN(F_MouseWheelDown) { Builtin_SetReal(result, IO_WheelDown(kMouseDevice) ? 1 : 0); }

INPUT_BUILTIN(F_IoClear) {
  RunnerProcessMessages();
  IO_Clear();
}
INPUT_BUILTIN(F_IoHandle) { RunnerProcessMessages(); }

INPUT_BUILTIN(F_DeviceMouseDbclickEnable) {
  BuiltinArgs<1> a(args, argc);
  g_interaction.doubleClickEnabled = KXGetBool(a, 0);
}

// Shared by the table's browser_input_capture and keyboard_virtual_ entries: the names exist for
// scripts, while the result stays as it was on entry.
INPUT_BUILTIN(F_Nothing) {}

INPUT_BUILTIN(F_KeyboardCheckDirect) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, HostKeyboard_IsDown(KXGetInt32Sat(a, 0)) ? 1 : 0);
}

INPUT_BUILTIN(F_KeyboardGetNumlock) { Builtin_SetReal(result, HostKeyboard_NumLockOn() ? 1 : 0); }

// A key going down or up, delivered to this game's own window messages as a
// typed key would be (keys outside 1-255 are ignored).
void InjectKey(int key, bool down) {
  if (key <= 0 || key > 255) return;
  HostKey k;
  k.vk = key;
  // The key table changes at once, while the message posted below takes effect only when messages
  // are next pumped.
  HostKeyboard_SetKey(k, down);
  // The value follows the Win32 key messages: a repeat count of 1, and for a release also the bits
  // that say the key was down before and is now going up.
  const intptr_t lParam = down ? 1 : (1 | KF_REPEAT_BIT | KF_UP_BIT);
  HostWindow_PostMessage(down ? WM_KEYDOWN : WM_KEYUP, uintptr_t(key), lParam);
}

INPUT_BUILTIN(F_KeyboardSetNumlock) {
  BuiltinArgs<1> a(args, argc);
  const bool on = KXGetBool(a, 0);
  // Asking for the state Num Lock already has ends here, so no key messages are sent for it.
  if (on == HostKeyboard_NumLockOn()) return;
  HostKeyboard_SetNumLock(on);
  // The press is paired with a release, since a press alone would leave the Num Lock key held
  // down.
  InjectKey(VK_NUMLOCK, true);
  InjectKey(VK_NUMLOCK, false);
}

INPUT_BUILTIN(F_KeyboardKeyPress) {
  BuiltinArgs<1> a(args, argc);
  // Only the down half is sent; a script has to call keyboard_key_release to bring the key up
  // again.
  InjectKey(KXGetInt32Sat(a, 0), true);
}
INPUT_BUILTIN(F_KeyboardKeyRelease) {
  BuiltinArgs<1> a(args, argc);
  InjectKey(KXGetInt32Sat(a, 0), false);
}

// Pumps messages every 50 ms until `arrived` says so or the game stops. A
// headless run has no window, so nothing could arrive: it returns at once.
template <class Arrived>
void Wait(Arrived arrived) {
  if (Runner_IsHeadless()) return;
  while (true) {
    // Pumping comes before the test, so the test sees what has just arrived, and the test comes
    // before the sleep, so an arrival ends the wait without a further delay. The caller is not
    // told whether input or the end of the game ended it.
    RunnerProcessMessages();
    if (arrived() || !Run_GameRunning()) return;
    Thread_Sleep(kWaitMillis);
  }
}

INPUT_BUILTIN(F_KeyboardWait) {
  // The last key is reset first, so that a key typed before the call does not end the wait at
  // once.
  IO_SetLastKey(0);
  // The live value is tested because the step copy stays the same while this call holds up the
  // step.
  Wait([] { return IO_State().liveLastKey != 0; });
}

INPUT_BUILTIN(F_MouseWait) {
  IOState& s = IO_State();
  // Both values are reset: the live one because the wait ends when it becomes nonzero, the step
  // copy so that it no longer names a button from before the wait.
  s.lastButton[kMouseDevice] = s.liveLastButton = 0;
  Wait([] { return IO_State().liveLastButton != 0; });
}

// Joystick 2 is the second joystick; any other number the first.
int Joystick(RValue* args, int argc) {
  BuiltinArgs<1> a(args, argc);
  return KXGetInt32Sat(a, 0) == 2 ? 1 : 0;
}

INPUT_BUILTIN(F_JoystickExists) { Builtin_SetReal(result, Joystick_Probe(Joystick(args, argc)) ? 1 : 0); }

INPUT_BUILTIN(F_JoystickName) {
  JoystickCaps caps;
  // No success value is tested here or in the three queries below, so the answer for an absent
  // joystick is whatever caps holds after this call.
  Joystick_GetCaps(Joystick(args, argc), &caps);
  result->SetString(caps.name.c_str());
}

INPUT_BUILTIN(F_JoystickAxes) {
  JoystickCaps caps;
  Joystick_GetCaps(Joystick(args, argc), &caps);
  Builtin_SetReal(result, caps.axes);
}

INPUT_BUILTIN(F_JoystickButtons) {
  JoystickCaps caps;
  Joystick_GetCaps(Joystick(args, argc), &caps);
  Builtin_SetReal(result, caps.buttons);
}

INPUT_BUILTIN(F_JoystickHasPov) {
  JoystickCaps caps;
  Joystick_GetCaps(Joystick(args, argc), &caps);
  Builtin_SetReal(result, caps.hasPov ? 1 : 0);
}

INPUT_BUILTIN(F_JoystickCheckButton) {
  BuiltinArgs<2> a(args, argc);
  // This repeats the rule of Joystick(), which reads a single argument; a change to the numbering
  // has to be made in both places.
  const int joystick = KXGetInt32Sat(a, 0) == 2 ? 1 : 0;
  const int32_t button = KXGetInt32Sat(a, 1);
  JoystickState s;
  // The button range keeps the shift below within 0 to 31. A number outside it, or a failed read,
  // leaves the result as it was on entry.
  if (button < 1 || button > 32 || !Joystick_Read(joystick, &s)) return;
  // Buttons count from 1 and bits from 0: button 3 shifts by 2, so a state of 4 gives 1 and a
  // state of 3 gives 0.
  Builtin_SetReal(result, (s.buttons >> (button - 1)) & 1 ? 1 : 0);
}

template <int Axis>
INPUT_BUILTIN(F_JoystickPos) {
  JoystickState s;
  // Maps a raw axis around its middle: 0 gives -1, 32767 gives 0 and 65534 gives 1. A failed read
  // leaves the result untouched.
  if (Joystick_Read(Joystick(args, argc), &s)) Builtin_SetReal(result, double(s.axis[Axis]) / 32767.0 - 1.0);
}

INPUT_BUILTIN(F_JoystickPov) {
  JoystickState s;
  const bool ok = Joystick_Read(Joystick(args, argc), &s);
  // The raw angle is in hundredths of a degree, so 9000 gives 90. A raw value such as 65535
  // divides to 655, which is over 360 and gives -1, the same answer as a failed read.
  Builtin_SetReal(result, !ok || s.pov / 100 > 360 ? -1.0 : double(s.pov) / 100.0);
}

INPUT_BUILTIN(F_JoystickDirection) {
  JoystickState s;
  if (!Joystick_Read(Joystick(args, argc), &s)) {
    // The same answer as a centred stick (3 + 98 below), so a script cannot tell a failed read
    // from a stick at rest.
    Builtin_SetReal(result, 101);
    return;
  }
  const uint32_t x = s.axis[0], y = s.axis[1];
  // The sum is a numeric keypad key code, 97 to 105 for keys 1 to 9, laid out as on the keypad.
  // Low x and low y give 97 + 6 = 103, key 7 at the top left; high x with y in the middle gives 99
  // + 3 = 102, key 6.
  const int row = y <= 19999 ? 6 : y <= 44000 ? 3 : 0;
  const int column = x <= 19999 ? 97 : x <= 44000 ? 98 : 99;
  Builtin_SetReal(result, row + column);
}

}  // namespace

// Each row gives the script name, the handler and the argument count. The rows are macro
// arguments, so a handler with two template arguments would be split at its comma unless it were
// put in parentheses.
#define INTERACTION_FUNCTIONS(X)                                                              \
  X("keyboard_check", F_KeyboardCheck<IO_KeyDown>, 1)                                         \
  X("keyboard_check_pressed", F_KeyboardCheck<IO_KeyPressed>, 1)                              \
  X("keyboard_check_released", F_KeyboardCheck<IO_KeyReleased>, 1)                            \
  X("keyboard_clear", F_KeyboardClear, 1)                                                     \
  X("keyboard_set_map", F_KeyboardSetMap, 2)                                                  \
  X("keyboard_get_map", F_KeyboardGetMap, 1)                                                  \
  X("keyboard_unset_map", F_KeyboardUnsetMap, 0)                                              \
  X("mouse_clear", F_MouseClear, 1)                                                           \
  X("mouse_wheel_up", F_MouseWheelUp, 0)                                                      \
  X("mouse_wheel_down", F_MouseWheelDown, 0)                                                  \
  X("io_clear", F_IoClear, 0)                                                                 \
  X("io_handle", F_IoHandle, 0)                                                               \
  X("device_mouse_dbclick_enable", F_DeviceMouseDbclickEnable, 1)                             \
  X("browser_input_capture", F_Nothing, 1)                                                    \
  X("keyboard_check_direct", F_KeyboardCheckDirect, 1)                                        \
  X("mouse_check_button", F_MouseCheck<Mouse_CheckButton>, 1)                                 \
  X("mouse_check_button_pressed", F_MouseCheck<Mouse_CheckButtonPressed>, 1)                  \
  X("mouse_check_button_released", F_MouseCheck<Mouse_CheckButtonReleased>, 1)               \
  X("keyboard_get_numlock", F_KeyboardGetNumlock, 0)                                          \
  X("keyboard_set_numlock", F_KeyboardSetNumlock, 1)                                          \
  X("keyboard_key_press", F_KeyboardKeyPress, 1)                                              \
  X("keyboard_key_release", F_KeyboardKeyRelease, 1)                                          \
  X("keyboard_virtual_show", F_Nothing, 4)                                                    \
  X("keyboard_virtual_hide", F_Nothing, 0)                                                    \
  X("keyboard_virtual_status", F_Nothing, 0)                                                  \
  X("keyboard_virtual_height", F_Nothing, 0)                                                  \
  X("keyboard_wait", F_KeyboardWait, 0)                                                       \
  X("mouse_wait", F_MouseWait, 0)                                                             \
  X("joystick_exists", F_JoystickExists, 1)                                                   \
  X("joystick_name", F_JoystickName, 1)                                                       \
  X("joystick_axes", F_JoystickAxes, 1)                                                       \
  X("joystick_buttons", F_JoystickButtons, 1)                                                 \
  X("joystick_has_pov", F_JoystickHasPov, 1)                                                  \
  X("joystick_check_button", F_JoystickCheckButton, 2)                                        \
  X("joystick_xpos", F_JoystickPos<0>, 1)                                                     \
  X("joystick_ypos", F_JoystickPos<1>, 1)                                                     \
  X("joystick_zpos", F_JoystickPos<2>, 1)                                                     \
  X("joystick_rpos", F_JoystickPos<3>, 1)                                                     \
  X("joystick_upos", F_JoystickPos<4>, 1)                                                     \
  X("joystick_vpos", F_JoystickPos<5>, 1)                                                     \
  X("joystick_pov", F_JoystickPov, 1)                                                         \
  X("joystick_direction", F_JoystickDirection, 1)

void InitInteractionFunctions() {
// The semicolon belongs to the macro because the rows have no separator between them.
#define REGISTER(name, handler, count) Code_Function_Add(name, handler, count);
  INTERACTION_FUNCTIONS(REGISTER)
#undef REGISTER
  InitDialogFunctions();
  // The gesture built-ins depend on a flag of the game header, so the header has to be loaded
  // before this function runs.
  if (g_GameHeader.newerRuntime) InitGestureFunctions();
}
