/*
 * Gives game scripts the pointer position and buttons of each input device, plus the window's
 * focus. Each handler that takes arguments reads them as saturated integers, asks the input layer
 * or the window state, and stores the answer as a real. The handlers keep no state of their own.
 * IO_RegisterDeviceFunctions binds the script names, and most handlers are reachable under two of
 * them.
 */
#include "input/device_functions.h"

#include <cmath>

#include "base/window_state.h"
#include "input/window_coords.h"
#include "input/input_builtins.h"
#include "input/io_main.h"
#include "value/arg_readers.h"
#include "vm/code_function.h"

namespace {

bool ValidDevice(int device) { return device >= 0 && device < kIODeviceCount; }

// The query is a template argument, so down, pressed and released share one body while each
// instance is still a plain function that can be registered.
template <bool (*Check)(int, int)>
INPUT_BUILTIN(F_DeviceMouseCheck) {
  BuiltinArgs<2> a(args, argc);
  const int device = KXGetInt32Sat(a, 0), button = KXGetInt32Sat(a, 1);
  Builtin_SetReal(result, Check(device, button) ? 1 : 0);
}

INPUT_BUILTIN(F_DeviceMouseX) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, Window_GetMouseX(KXGetInt32Sat(a, 0)));
}
INPUT_BUILTIN(F_DeviceMouseY) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, Window_GetMouseY(KXGetInt32Sat(a, 0)));
}
INPUT_BUILTIN(F_DeviceMouseRawX) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, DeviceMouse_GetRawX(KXGetInt32Sat(a, 0)));
}
INPUT_BUILTIN(F_DeviceMouseRawY) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, DeviceMouse_GetRawY(KXGetInt32Sat(a, 0)));
}

// The device's position on the GUI layer, rounded down; 0 for other devices.
void DeviceToGui(RValue* result, int argc, RValue* args, bool vertical) {
  BuiltinArgs<1> a(args, argc);
  const int device = KXGetInt32Sat(a, 0);
  // Nothing is written to result here, so the 0 for other devices must already be in it when the
  // built-in is called.
  if (!ValidDevice(device)) return;
  float gx = 0, gy = 0;
  Display_WindowToGui(float(DeviceMouse_GetRawX(device)), float(DeviceMouse_GetRawY(device)), gx, gy);
  // Floor rounds towards minus infinity: -0.5 left of the GUI origin gives -1, where a cast to int
  // would give 0.
  Builtin_SetReal(result, std::floor(vertical ? gy : gx));
}
INPUT_BUILTIN(F_DeviceMouseXToGui) { DeviceToGui(result, argc, args, false); }
INPUT_BUILTIN(F_DeviceMouseYToGui) { DeviceToGui(result, argc, args, true); }

INPUT_BUILTIN(F_WindowHasFocus) { Builtin_SetReal(result, Window_State().hasFocus ? 1 : 0); }

}  // namespace

void IO_RegisterDeviceFunctions() {
  // One constant per instance, so that both names of a query get the same function.
  const auto check = F_DeviceMouseCheck<Mouse_CheckButton>;
  const auto pressed = F_DeviceMouseCheck<Mouse_CheckButtonPressed>;
  const auto released = F_DeviceMouseCheck<Mouse_CheckButtonReleased>;
  Code_Function_Add("window_has_focus", F_WindowHasFocus, 0);
  Code_Function_Add("Orbo_MouseXRaw", F_DeviceMouseRawX, 1);
  Code_Function_Add("device_mouse_raw_x", F_DeviceMouseRawX, 1);
  Code_Function_Add("Orbo_MouseYRaw", F_DeviceMouseRawY, 1);
  Code_Function_Add("device_mouse_raw_y", F_DeviceMouseRawY, 1);
  Code_Function_Add("device_mouse_x_to_gui", F_DeviceMouseXToGui, 1);
  Code_Function_Add("device_mouse_y_to_gui", F_DeviceMouseYToGui, 1);
  Code_Function_Add("Orbo_MouseCheckButton", check, 2);
  Code_Function_Add("device_mouse_check_button", check, 2);
  Code_Function_Add("Orbo_MouseCheckButtonPressed", pressed, 2);
  Code_Function_Add("device_mouse_check_button_pressed", pressed, 2);
  Code_Function_Add("Orbo_MouseCheckButtonReleased", released, 2);
  Code_Function_Add("device_mouse_check_button_released", released, 2);
  Code_Function_Add("Orbo_MouseX", F_DeviceMouseX, 1);
  Code_Function_Add("device_mouse_x", F_DeviceMouseX, 1);
  Code_Function_Add("Orbo_MouseY", F_DeviceMouseY, 1);
  Code_Function_Add("device_mouse_y", F_DeviceMouseY, 1);
}
