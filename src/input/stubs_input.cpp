// Neutral bodies for calls into parts of this area that are not built yet.
#include <cstdio>

#include "input/virtual_buttons.h"
#include "input/io_main.h"
#include "input/gamepad.h"
#include "input/gesture.h"

// stub: replaced when input is built
void IO_ReadVirtualButtons(CIniFile*) {}

// stub: replaced when input is built
void IO_Init() {}

// stub: replaced when input is built
void IO_Shutdown() {}

// stub: replaced when input is built
void IO_Clear() {}

// stub: replaced when input is built
void IO_ClearKeyboard() {}

// stub: replaced when input is built
void IO_ClearMouseDevice(int device) {}

// stub: replaced when input is built
void IO_OnKeyDown(int key, int modifiers, int repeat) {}

// stub: replaced when input is built
void IO_OnKeyUp(int key) {}

// stub: replaced when input is built
void IO_OnChar(uint32_t code) {}

// stub: replaced when input is built
void IO_OnMouseButtonDown(int button, int x, int y) {}

// stub: replaced when input is built
void IO_OnMouseButtonUp(int button, int x, int y) {}

// stub: replaced when input is built
void IO_OnWheelUp() {}

// stub: replaced when input is built
void IO_OnWheelDown() {}

// stub: replaced when input is built
void IO_SetLiveMousePosition(int x, int y) {}

// stub: replaced when input is built
void IO_SetTouchTable(const int32_t* words) {}

// stub: replaced when input is built
int DeviceMouse_GetRawX(int device) { return 0; }

// stub: replaced when input is built
int DeviceMouse_GetRawY(int device) { return 0; }

// stub: replaced when input is built
void Gesture_Shutdown() {}

// stub: replaced when input is built
void InitGamepadFunctions() {}

// stub: replaced when input is built
void Gamepad_CreateDirectInputPool() {}

// stub: replaced when input is built
void Gamepad_InitDevices() {}

// stub: replaced when input is built
void Gamepad_PostDiscoveredEvents() {}
// stub: replaced when input is built
bool Joystick_Probe(int) { return false; }
// stub: replaced when input is built
bool Joystick_GetPosition(int, JoystickPosition*) { return false; }
// stub: replaced when input is built
void IO_VirtualKeys_Draw() {}
// stub: replaced when input is built
void IO_VirtualKeys_Reset() {}
// stub: replaced when input is built
void IO_Update() {}
// stub: replaced when input is built
bool IO_KeyDown(int) { return false; }
// stub: replaced when input is built
bool IO_KeyPressed(int) { return false; }
// stub: replaced when input is built
bool IO_KeyReleased(int) { return false; }
// stub: replaced when input is built
bool IO_ButtonDown(int, int) { return false; }
// stub: replaced when input is built
bool IO_ButtonPressed(int, int) { return false; }
// stub: replaced when input is built
bool IO_ButtonReleased(int, int) { return false; }
// stub: replaced when input is built
bool IO_WheelUp(int) { return false; }
// stub: replaced when input is built
bool IO_WheelDown(int) { return false; }
// stub: replaced when input is built
void Gesture_ProcessTouches() {}

// stub: replaced when input is built
void Gamepad_Rescan() {}

// stub: replaced when input is built
void DInput_Rescan() {}
#include "input/io_main.h"

// stub: replaced when input is built -- the script-visible state alone.
namespace {
struct StubInputState {
  int mouseButton = 0, lastButton = 0, currentKey = 0, lastKey = 0;
  char lastChar[2] = {};
  char keyboardString[1025] = {};
};
StubInputState g_StubInput;
}  // namespace
int IO_GetMouseButton(int) { return g_StubInput.mouseButton; }
void IO_SetMouseButton(int, int button) {
  if (button >= 1 && button <= 3) g_StubInput.mouseButton = button;
}
int IO_GetLastButton(int) { return g_StubInput.lastButton; }
void IO_SetLastButton(int, int button) { g_StubInput.lastButton = button; }
int IO_GetCurrentKey() { return g_StubInput.currentKey; }
void IO_SetCurrentKey(int key) {
  if (key < 256) g_StubInput.currentKey = key;
}
int IO_GetLastKey() { return g_StubInput.lastKey; }
void IO_SetLastKey(int key) { g_StubInput.lastKey = key; }
const char* IO_GetLastChar() { return g_StubInput.lastChar; }
void IO_SetLastChar(int byte) { g_StubInput.lastChar[0] = static_cast<char>(byte); }
const char* IO_GetKeyboardString() { return g_StubInput.keyboardString; }
void IO_SetKeyboardString(const char* text) {
  std::snprintf(g_StubInput.keyboardString, sizeof g_StubInput.keyboardString, "%s", text ? text : "");
}

