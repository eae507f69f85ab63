// Keyboard and mouse state of the input module, as the window procedure and the frame loop feed it.
#pragma once
#include <cstdint>

// Start-up once the window exists.
void IO_Init();
// Game pads, recording and virtual buttons down.
void IO_Shutdown();
// Clears the keyboard and mouse state.
void IO_Clear();
// Clears the keyboard state.
void IO_ClearKeyboard();
// Clears one pointer device.
void IO_ClearMouseDevice(int device);
// A key-down message (modifiers: shift 1, alt 2, control 4; repeat: the key was already down).
void IO_OnKeyDown(int key, int modifiers, int repeat);
// A key-up message.
void IO_OnKeyUp(int key);
// A character message.
void IO_OnChar(uint32_t code);
// Button 1 left, 2 right, 3 middle, at a client position.
void IO_OnMouseButtonDown(int button, int x, int y);
void IO_OnMouseButtonUp(int button, int x, int y);
// The wheel turned away from the player.
void IO_OnWheelUp();
void IO_OnWheelDown();
// The client position of the latest mouse-move message.
void IO_SetLiveMousePosition(int x, int y);
// Copies the window-side pointer table (640 words) before every frame.
void IO_SetTouchTable(const int32_t* words);
// Raw client position of pointer device 0-9 (0 for others).
int DeviceMouse_GetRawX(int device);
int DeviceMouse_GetRawY(int device);

// Once per step: the pressed and released states of the last step end and
// the devices are polled.
void IO_Update();
// Key code 0-255: held, pressed this step, released this step.
bool IO_KeyDown(int key);
bool IO_KeyPressed(int key);
bool IO_KeyReleased(int key);
// Button 1 left, 2 right, 3 middle of device 0-9; false outside those.
bool IO_ButtonDown(int button, int device);
bool IO_ButtonPressed(int button, int device);
bool IO_ButtonReleased(int button, int device);
// Whether the wheel of the device turned this step.
bool IO_WheelUp(int device);
bool IO_WheelDown(int device);
// Keyboard and mouse state as scripts read and set it (device 0-9 for the
// mouse).
int IO_GetMouseButton(int device);
// Only buttons 1 to 3 are taken.
void IO_SetMouseButton(int device, int button);
int IO_GetLastButton(int device);
void IO_SetLastButton(int device, int button);
int IO_GetCurrentKey();
// Keys of 256 and more are ignored.
void IO_SetCurrentKey(int key);
int IO_GetLastKey();
void IO_SetLastKey(int key);
// The last character typed, encoded as UTF-8 in the input module's buffer.
const char* IO_GetLastChar();
// One byte becomes the last character.
void IO_SetLastChar(int byte);
// The typed text as UTF-8 in the input module's buffer.
const char* IO_GetKeyboardString();
// Decoded from UTF-8; at most 1024 characters are kept.
void IO_SetKeyboardString(const char* text);
