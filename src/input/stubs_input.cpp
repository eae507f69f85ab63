// Neutral bodies for calls into parts of this area that are not built yet.
#include "input/gamepad.h"
#include "input/gesture.h"
#include "input/io_recording.h"
#include "input/virtual_buttons.h"

// stub: replaced when input is built
void IO_ReadVirtualButtons(CIniFile*) {}

// stub: replaced when input is built
void Gesture_Shutdown() {}

// stub: replaced when input is built
void InitGamepadFunctions() {}

// stub: replaced when input is built
void Gamepad_CreateDirectInputPool() {}

// stub: replaced when input is built
void Gamepad_InitDevices() {}

// stub: replaced when input is built
void Gamepad_Poll() {}

// stub: replaced when input is built
void Gamepad_Shutdown() {}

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
void IO_CreateVirtualButtons() {}
// stub: replaced when input is built
void IO_FreeVirtualButtons() {}
// stub: replaced when input is built
void IO_UpdateVirtualButtons() {}
// stub: replaced when input is built
void Gesture_ProcessTouches() {}

// stub: replaced when input is built
void Gamepad_Rescan() {}

// stub: replaced when input is built
void DInput_Rescan() {}

// stub: replaced when input is built (no recording or playback: the devices
// are always polled)
void IO_Recording_Open() {}
// stub: replaced when input is built
void IO_Recording_Close() {}
// stub: replaced when input is built
bool IO_PlaybackActive() { return false; }
// stub: replaced when input is built
void IO_RecordStep() {}
// stub: replaced when input is built
void IO_PlaybackStep() {}
