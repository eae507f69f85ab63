// Neutral bodies for calls into parts of this area that are not built yet.
#include "input/virtual_buttons.h"
#include "input/gamepad.h"
#include "input/gesture.h"
#include "input/io_main.h"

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
void Run_PollJoysticks() {}

// stub: replaced when input is built
void Gamepad_Rescan() {}

// stub: replaced when input is built
void DInput_Rescan() {}

// stub: replaced when input is built
void IO_VirtualKeys_Reset() {}
