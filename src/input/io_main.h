// Keyboard and mouse state of the input module.
//
// Two copies of the state: the window procedure's handlers (`IO_On*`) write
// a live copy whenever a window message arrives; `IO_Update`, at the start of
// every step, turns it into the step copy that the event passes and the
// built-ins read until the next step. A press or release that happened since
// the previous step is seen for exactly one step, also when the key went down
// and up again in between. Everything runs on the main thread.
//
// Keys are virtual-key codes 0-255 (the numbers of the `vk_` constants).
// Pointer devices are 0-9 (device 0 is the mouse, the only one fed from
// window messages); each has buttons 1 left, 2 right, 3 middle and a wheel.
// Setters ignore arguments outside those ranges; queries answer 0 for them.
#pragma once
#include <cstdint>

constexpr int kIOKeyCount = 256;
constexpr int kIODeviceCount = 10;
constexpr int kIOButtonCount = 3;
// The keyboard string holds at most this many characters (plus a zero).
constexpr int kIOKeyboardStringMax = 1024;
constexpr int kIOTouchRecords = 128;

// One record of the pointer table that the window procedure fills and the
// frame loop copies in before every frame (five 32-bit words).
struct TouchRecord {
  int32_t flags;  // bit 31: down and not yet consumed
  int32_t x, y;   // window-client pixels
  int32_t extra[2];
};
static_assert(sizeof(TouchRecord) == 20);

struct IOState {
  // Keyboard, step copy.
  uint8_t keyDown[kIOKeyCount];
  uint8_t keyPressed[kIOKeyCount];
  uint8_t keyReleased[kIOKeyCount];
  int32_t currentKey;
  int32_t lastKey;
  int32_t lastChar;
  uint32_t keyboardString[kIOKeyboardStringMax + 1];  // code points, zero-terminated
  // Characters in the keyboard string; shared by both copies.
  int32_t keyboardStringLength;

  // Keyboard, live copy.
  uint8_t liveKeyDown[kIOKeyCount];
  uint8_t liveKeyPressed[kIOKeyCount];
  uint8_t liveKeyReleased[kIOKeyCount];
  int32_t liveCurrentKey;
  int32_t liveLastKey;
  int32_t livePreviousKey;  // current before the latest key-down
  int32_t liveLastChar;
  uint32_t liveKeyboardString[kIOKeyboardStringMax + 1];

  // Physical key k is recorded as keyMap[k].
  int32_t keyMap[kIOKeyCount];

  // Pointer devices, step copy; button flags at device * 3 + button - 1.
  uint8_t buttonDown[kIODeviceCount * kIOButtonCount];
  uint8_t buttonPressed[kIODeviceCount * kIOButtonCount];
  uint8_t buttonReleased[kIODeviceCount * kIOButtonCount];
  int32_t currentButton[kIODeviceCount];
  int32_t lastButton[kIODeviceCount];
  uint8_t wheelUp[kIODeviceCount];
  uint8_t wheelDown[kIODeviceCount];
  int32_t rawX[kIODeviceCount];
  int32_t rawY[kIODeviceCount];
  int32_t cursorScreenX, cursorScreenY;
  int32_t mouseX, mouseY;

  // The mouse, live copy.
  uint8_t liveButtonDown[kIOButtonCount];
  uint8_t liveButtonPressed[kIOButtonCount];
  uint8_t liveButtonReleased[kIOButtonCount];
  int32_t liveCurrentButton;
  int32_t liveLastButton;
  uint8_t liveWheelUp, liveWheelDown;
  int32_t liveMouseX, liveMouseY;

  // Touch points 1-9 (devices 1-9), live copy: touching counts as button 1.
  uint8_t liveTouchDown[kIODeviceCount];
  uint8_t liveTouchPressed[kIODeviceCount];
  uint8_t liveTouchReleased[kIODeviceCount];
  int32_t liveTouchX[kIODeviceCount], liveTouchY[kIODeviceCount];

  TouchRecord touches[kIOTouchRecords];

  // The first poll copies the step copy into the live copy, so that what a
  // script set before the first step survives it.
  bool firstPoll = true;
  // IO_GetKeyboardString's text: up to 4 bytes a character and a zero.
  char keyboardText[4 * kIOKeyboardStringMax + 1];
};

// The module's state (tests reset it by assigning IOState{}).
IOState& IO_State();

// ---- per-step driver -------------------------------------------------------------------

// (IO_Init, IO_Update and IO_Shutdown, which also drive the game pads,
// virtual buttons and recording, are in input/io_update.)
// The keyboard and mouse part of the step update: the first call takes over
// the step copy; the cursor, left and right Shift are read from the host;
// the live copy becomes the step copy, its one-step flags ORed in and then
// cleared.
void IO_PollKeyboardMouse();
// Fresh input: keyboard, keyboard string and device 0, both copies.
void IO_Clear();
// Installs IO_Clear in the interpreter's error display (start-up).
void IO_InstallHooks();
// Copies the window-side pointer table (640 words) before every frame.
void IO_SetTouchTable(const int32_t* words);
// The input module's copy of the pointer table.
const TouchRecord* IO_TouchRecords();

// ---- window messages (the window procedure) --------------------------------------------

// While a capture is set (the runner's in-window dialog), the window's typed
// characters (Backspace 8, Tab 9, Enter 13 and Escape 27 among them) and
// mouse-button presses (window-client pixels) go to it and not to the game;
// key presses and wheel turns are dropped. Releases still reach the game, so
// no key or button stays down when the capture ends. The caller keeps the
// capture alive until it sets null.
struct IOCapture {
  void* context = nullptr;
  void (*onChar)(void* context, uint32_t code) = nullptr;
  void (*onMouseDown)(void* context, int button, int x, int y) = nullptr;
};
void IO_SetCapture(const IOCapture* capture);
bool IO_Captured();

// A key-down message; repeat: the key was already down (an auto-repeat never
// counts as a press). The modifiers are not used.
void IO_OnKeyDown(int key, int modifiers, int repeat);
void IO_OnKeyUp(int key);
// A character message: appended to the keyboard string (backspace removes
// the last character; other control characters are not kept).
void IO_OnChar(uint32_t code);
// Button 1 left, 2 right, 3 middle, at a client position.
void IO_OnMouseButtonDown(int button, int x, int y);
void IO_OnMouseButtonUp(int button, int x, int y);
// The wheel turned away from (up) or towards (down) the player.
void IO_OnWheelUp();
void IO_OnWheelDown();
// The client position of the latest mouse-move message.
void IO_SetLiveMousePosition(int x, int y);
// Touch points 1-9 (the first touch is the mouse): down, moved and up at a
// client position. Each drives button 1 and the raw position of the device
// of its number.
void IO_OnTouchDown(int device, int x, int y);
void IO_OnTouchMove(int device, int x, int y);
void IO_OnTouchUp(int device, int x, int y);

// ---- keyboard --------------------------------------------------------------------------

// Step flags of key 0-255: held, pressed this step, released this step.
bool IO_KeyDown(int key);
bool IO_KeyPressed(int key);
bool IO_KeyReleased(int key);
// Clears one key's three flags in both copies.
void IO_ClearKey(int key);
// Clears current key, last key, last character and every key's flags, both
// copies.
void IO_ClearKeyboard();
int IO_GetCurrentKey();
// Lasts for the rest of the step: the next poll replaces it.
void IO_SetCurrentKey(int key);
int IO_GetLastKey();
// Also makes the current key 0 at the next poll.
void IO_SetLastKey(int key);
// The last character typed, a code point.
int32_t IO_GetLastChar();
void IO_SetLastChar(int32_t code);
// The keyboard string as UTF-8, valid until the next call.
const char* IO_GetKeyboardString();
// Decoded from UTF-8; at most 1024 characters are kept. Null empties it.
void IO_SetKeyboardString(const char* text);
void IO_ClearKeyboardString();
// The key map: identity after the reset; keys outside 0-255 map to themselves.
void IO_ResetKeyMap();
int IO_GetKeyMap(int key);
void IO_SetKeyMap(int key, int value);
// Code points before the first zero.
int UTF32_StrLen(const uint32_t* codes);

// ---- pointer devices -------------------------------------------------------------------

bool IO_ButtonDown(int button, int device);
bool IO_ButtonPressed(int button, int device);
bool IO_ButtonReleased(int button, int device);
// Clears one button's three flags (and the live ones for device 0).
void IO_ClearMouseButton(int button, int device);
// Clears current and last button, the buttons' flags and the wheel of one
// device (and the live copy for device 0).
void IO_ClearMouseDevice(int device);
int IO_GetMouseButton(int device);
// Only buttons 1 to 3 are taken.
void IO_SetMouseButton(int button, int device);
int IO_GetLastButton(int device);
void IO_SetLastButton(int button, int device);
// Whether the wheel of the device turned this step.
bool IO_WheelUp(int device);
bool IO_WheelDown(int device);
// A button test of a device as the mouse built-ins answer it: buttons 1-3
// their state; -1 (any) whether one of them has it; 0 (none) whether none
// has it; other buttons false.
bool Mouse_CheckButton(int device, int button);
bool Mouse_CheckButtonPressed(int device, int button);
bool Mouse_CheckButtonReleased(int device, int button);
// Raw client position of pointer device 0-9 (0 for others).
int DeviceMouse_GetRawX(int device);
int DeviceMouse_GetRawY(int device);
