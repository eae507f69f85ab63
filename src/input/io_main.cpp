/*
 * Turns window messages into keyboard, mouse and touch state that holds still for a whole step.
 * The IO_On handlers write the live fields of one shared IOState, PollKeyboardMouse moves them
 * into the step fields, and the key and button queries read only those. A setter that writes just
 * the step field, such as IO_SetCurrentKey, is overridden by the next poll; others write both
 * copies to last longer. IO_ResetKeyMap must run before key messages arrive, because a zeroed map
 * records every key as key 0.
 */
#include "input/io_main.h"

#include <algorithm>
#include <cstring>

#include "base/runner_state.h"
#include "host/keyboard.h"
#include "host/virtual_keys.h"
#include "host/window.h"
#include "vm/vm_error.h"
#include "value/utf16_string.h"

namespace {

IOState g_io;
// The in-window dialog's hold on the window's input (null: the game's).
const IOCapture* g_capture = nullptr;

// Taking the array by reference keeps its full type, so sizeof covers all of it. Given a pointer,
// this would clear only the pointer itself.
template <class T>
void Zero(T& block) {
  std::memset(&block, 0, sizeof block);
}

bool ValidKey(int key) { return key >= 0 && key < kIOKeyCount; }
bool ValidDevice(int device) { return device >= 0 && device < kIODeviceCount; }
// Buttons count from 1 but their flags are stored from 0, three to a device. Button 1 of device 2
// is at 2 * 3 + 1 - 1 = 6, and button 3 of device 9 at 29, the last of the 30 flags.
bool ValidButton(int button) { return button >= 1 && button <= kIOButtonCount; }
// Flat index of a button of a device; both must be valid.
int ButtonIndex(int button, int device) { return device * kIOButtonCount + button - 1; }

// The key a message's key is recorded as; -1 when it is not a key code.
int MappedKey(int key) {
  // The incoming key is checked because it is used as an index, and the mapped value again because
  // IO_SetKeyMap stores any number. Mapping a key to -1 therefore silences it.
  if (!ValidKey(key)) return -1;
  const int k = g_io.keyMap[key];
  return ValidKey(k) ? k : -1;
}

// Copies the whole buffer, terminator included. The length needs no copy, since both strings share
// keyboardStringLength.
void CopyStepToLiveString(IOState& s) {
  std::memcpy(s.liveKeyboardString, s.keyboardString, sizeof s.keyboardString);
}

void ClearDeviceButtons(IOState& s, int device) {
  for (int b = 1; b <= kIOButtonCount; ++b) {
    const int i = ButtonIndex(b, device);
    s.buttonDown[i] = s.buttonPressed[i] = s.buttonReleased[i] = 0;
  }
  s.currentButton[device] = s.lastButton[device] = 0;
  s.wheelUp[device] = s.wheelDown[device] = 0;
  // Only the mouse has these live fields. The live touch state of devices 1-9 stays, so a finger
  // still down raises its button again at the next poll.
  if (device == 0) {
    Zero(s.liveButtonDown);
    Zero(s.liveButtonPressed);
    Zero(s.liveButtonReleased);
    s.liveCurrentButton = s.liveLastButton = 0;
    s.liveWheelUp = s.liveWheelDown = 0;
  }
}

// Left and right Shift come from the key-state table, not from messages (a
// Shift message names only the generic key).
void PollShift(IOState& s, int key) {
  const bool down = HostKeyboard_IsDown(key);
  // The step copy still holds the previous poll's state here, so comparing it with the host's
  // answer finds the change: up then down is a press, down then up a release, and no change clears
  // both live flags.
  const bool was = s.keyDown[key] != 0;
  s.liveKeyDown[key] = down;
  s.liveKeyPressed[key] = down && !was;
  s.liveKeyReleased[key] = !down && was;
}

void PollKeyboardMouse(IOState& s) {
  // Runs before the live-to-step copy below; otherwise the still empty live fields would wipe what
  // was set in the step copy before the first poll.
  if (s.firstPoll) {
    s.firstPoll = false;
    s.liveLastChar = s.lastChar;
    CopyStepToLiveString(s);
    s.liveLastKey = s.lastKey;
    s.liveCurrentKey = s.currentKey;
    std::memcpy(s.liveKeyDown, s.keyDown, sizeof s.liveKeyDown);
    std::memcpy(s.liveKeyPressed, s.keyPressed, sizeof s.liveKeyPressed);
    std::memcpy(s.liveKeyReleased, s.keyReleased, sizeof s.liveKeyReleased);
    s.liveLastButton = s.lastButton[0];
    s.liveCurrentButton = s.currentButton[0];
    // The size is taken from the live array, which has 3 entries. The step array has 30, of which
    // the first 3 belong to device 0.
    std::memcpy(s.liveButtonDown, s.buttonDown, sizeof s.liveButtonDown);
    std::memcpy(s.liveButtonPressed, s.buttonPressed, sizeof s.liveButtonPressed);
    std::memcpy(s.liveButtonReleased, s.buttonReleased, sizeof s.liveButtonReleased);
    s.liveWheelUp = s.wheelUp[0];
    s.liveWheelDown = s.wheelDown[0];
  }

  HostWindow_GetCursorScreenPosition(s.cursorScreenX, s.cursorScreenY);
  s.rawX[0] = s.mouseX = s.liveMouseX;
  s.rawY[0] = s.mouseY = s.liveMouseY;
  int32_t* pointer = Runner_PointerTable();
  // Keeps the position in the shared pointer table in step with the mouse. Word 0 is not touched.
  pointer[1] = s.liveMouseX;
  pointer[2] = s.liveMouseY;
  pointer[4] = 0;

  // Must come before keyDown is overwritten below, because PollShift needs the old value to detect
  // a change.
  PollShift(s, VK_LSHIFT);
  PollShift(s, VK_RSHIFT);

  s.lastChar = s.liveLastChar;
  std::memcpy(s.keyboardString, s.liveKeyboardString, sizeof s.keyboardString);
  s.lastKey = s.liveLastKey;
  s.currentKey = s.liveCurrentKey;
  std::memcpy(s.keyDown, s.liveKeyDown, sizeof s.keyDown);
  // Held state is replaced, but presses and releases are ORed in, so a flag already raised in the
  // step copy is not lost.
  for (int k = 0; k < kIOKeyCount; ++k) {
    s.keyPressed[k] |= s.liveKeyPressed[k];
    s.keyReleased[k] |= s.liveKeyReleased[k];
  }

  s.lastButton[0] = s.liveLastButton;
  s.currentButton[0] = s.liveCurrentButton;
  for (int b = 0; b < kIOButtonCount; ++b) {
    s.buttonDown[b] = s.liveButtonDown[b];
    s.buttonPressed[b] |= s.liveButtonPressed[b];
    s.buttonReleased[b] |= s.liveButtonReleased[b];
  }
  // The wheel is a flag and not a count: several notches between two polls show up as one turn.
  s.wheelUp[0] = s.liveWheelUp;
  s.wheelDown[0] = s.liveWheelDown;

  // Touch points 1-9: button 1 of their devices and their positions.
  for (int d = 1; d < kIODeviceCount; ++d) {
    const int i = ButtonIndex(1, d);
    s.buttonDown[i] = s.liveTouchDown[d];
    s.buttonPressed[i] |= s.liveTouchPressed[d];
    s.buttonReleased[i] |= s.liveTouchReleased[d];
    s.currentButton[d] = s.liveTouchDown[d] ? 1 : 0;
    // The last button stays 1 after the finger lifts, while the current button falls back to 0.
    if (s.liveTouchPressed[d]) s.lastButton[d] = 1;
    s.rawX[d] = s.liveTouchX[d];
    s.rawY[d] = s.liveTouchY[d];
  }
  // One-step flags are cleared only after they have been copied, so each is delivered to one poll.
  // The live down flags stay, as they describe what is still held.
  Zero(s.liveTouchPressed);
  Zero(s.liveTouchReleased);

  Zero(s.liveKeyPressed);
  Zero(s.liveKeyReleased);
  Zero(s.liveButtonPressed);
  Zero(s.liveButtonReleased);
  s.liveWheelUp = s.liveWheelDown = 0;
}

}  // namespace

IOState& IO_State() { return g_io; }

void IO_PollKeyboardMouse() { PollKeyboardMouse(g_io); }

// ---- per-step driver -------------------------------------------------------------------

void IO_Clear() {
  IO_ClearKeyboard();
  IO_ClearKeyboardString();
  ClearDeviceButtons(g_io, 0);
}

void IO_SetTouchTable(const int32_t* words) {
  static_assert(sizeof g_io.touches == kPointerTableWords * sizeof(int32_t));
  // Null keeps the table from the previous call.
  if (words) std::memcpy(g_io.touches, words, sizeof g_io.touches);
}

const TouchRecord* IO_TouchRecords() { return g_io.touches; }

// ---- window messages -------------------------------------------------------------------

void IO_SetCapture(const IOCapture* capture) { g_capture = capture; }

bool IO_Captured() { return g_capture != nullptr; }

void IO_OnKeyDown(int key, int /*modifiers*/, int repeat) {
  // A dialog takes its keys as characters: the game sees none of them.
  if (g_capture) return;
  IOState& s = g_io;
  const int k = MappedKey(key);
  if (k < 0) return;
  // Remembers one key back, for IO_OnKeyUp. With 65 held and 66 pressed, this becomes 65 and the
  // current key 66.
  s.livePreviousKey = s.liveCurrentKey;
  s.liveLastKey = k;
  s.liveCurrentKey = k;
  // Tested before the down flag is set; the other way round no press would ever be recorded.
  if (!s.liveKeyDown[k] && !repeat) s.liveKeyPressed[k] = 1;
  s.liveKeyDown[k] = 1;
}

void IO_OnKeyUp(int key) {
  IOState& s = g_io;
  const int k = MappedKey(key);
  if (k < 0) return;
  if (s.liveCurrentKey == k) {
    // Releasing the current key hands back to the key held before it.
    const int previous = s.livePreviousKey;
    // With 65 held and 66 released, the current key returns to 65. It becomes 0 if 65 was let go
    // meanwhile, or if an auto-repeat has made the previous key equal to this one.
    s.liveCurrentKey = previous != k && ValidKey(previous) && s.liveKeyDown[previous] ? previous : 0;
  }
  s.liveKeyDown[k] = 0;
  s.liveKeyReleased[k] = 1;
}

void IO_OnChar(uint32_t code) {
  if (g_capture) {
    if (g_capture->onChar) g_capture->onChar(g_capture->context, code);
    return;
  }
  IOState& s = g_io;
  uint32_t* text = s.liveKeyboardString;
  s.liveLastChar = int32_t(code);
  // Clamped because the length is used as an index below.
  int len = std::clamp(s.keyboardStringLength, 0, kIOKeyboardStringMax);
  // At 1023 characters, the one at index 1022 moves to the front and the length becomes 1, so a
  // typed character lands at index 1. This leaves room for the new character and the terminator.
  if (len >= kIOKeyboardStringMax - 1) {
    // A full string starts again from its last character.
    text[0] = text[len - 1];
    len = 1;
  }
  // Backspace on an empty string does nothing, and control codes below 32 only change the last
  // character.
  if (code == 8) {
    if (UTF32_StrLen(text) != 0 && len > 0) --len;
  } else if (code >= 32) {
    text[len++] = code;
  }
  text[len] = 0;
  s.keyboardStringLength = len;
}

void IO_OnMouseButtonDown(int button, int x, int y) {
  if (g_capture) {
    if (g_capture->onMouseDown) g_capture->onMouseDown(g_capture->context, button, x, y);
    return;
  }
  // The window procedure keeps touch record 0 of its own table itself.
  IOState& s = g_io;
  if (!ValidButton(button)) return;
  s.liveLastButton = s.liveCurrentButton = button;
  const int i = button - 1;
  // A second down message without an up between them does not count as a new press.
  if (!s.liveButtonDown[i]) s.liveButtonPressed[i] = 1;
  s.liveButtonDown[i] = 1;
}

void IO_OnMouseButtonUp(int button, int /*x*/, int /*y*/) {
  IOState& s = g_io;
  if (!ValidButton(button)) return;
  // Whichever button goes up, none is current any more.
  s.liveCurrentButton = 0;
  const int i = button - 1;
  s.liveButtonDown[i] = 0;
  s.liveButtonPressed[i] = 0;
  s.liveButtonReleased[i] = 1;
}

void IO_OnTouchDown(int device, int x, int y) {
  // Device 0 is refused because its state comes from the mouse fields.
  if (device < 1 || device >= kIODeviceCount) return;
  IOState& s = g_io;
  if (!s.liveTouchDown[device]) s.liveTouchPressed[device] = 1;
  s.liveTouchDown[device] = 1;
  s.liveTouchX[device] = x;
  s.liveTouchY[device] = y;
}

void IO_OnTouchMove(int device, int x, int y) {
  if (device < 1 || device >= kIODeviceCount) return;
  g_io.liveTouchX[device] = x;
  g_io.liveTouchY[device] = y;
}

void IO_OnTouchUp(int device, int x, int y) {
  if (device < 1 || device >= kIODeviceCount) return;
  IOState& s = g_io;
  s.liveTouchDown[device] = 0;
  s.liveTouchReleased[device] = 1;
  s.liveTouchX[device] = x;
  s.liveTouchY[device] = y;
}

void IO_OnWheelUp() {
  if (!g_capture) g_io.liveWheelUp = 1;
}
void IO_OnWheelDown() {
  if (!g_capture) g_io.liveWheelDown = 1;
}

void IO_SetLiveMousePosition(int x, int y) {
  g_io.liveMouseX = x;
  g_io.liveMouseY = y;
}

// ---- keyboard --------------------------------------------------------------------------

bool IO_KeyDown(int key) { return ValidKey(key) && g_io.keyDown[key]; }
bool IO_KeyPressed(int key) { return ValidKey(key) && g_io.keyPressed[key]; }
bool IO_KeyReleased(int key) { return ValidKey(key) && g_io.keyReleased[key]; }

void IO_ClearKey(int key) {
  IOState& s = g_io;
  if (!ValidKey(key)) return;
  // Both copies are cleared; with only the step copy cleared, the next poll would bring a held key
  // back.
  s.keyDown[key] = s.keyPressed[key] = s.keyReleased[key] = 0;
  s.liveKeyDown[key] = s.liveKeyPressed[key] = s.liveKeyReleased[key] = 0;
}

void IO_ClearKeyboard() {
  IOState& s = g_io;
  s.currentKey = s.lastKey = s.lastChar = 0;
  s.liveCurrentKey = s.liveLastKey = s.liveLastChar = 0;
  Zero(s.keyDown);
  Zero(s.keyPressed);
  Zero(s.keyReleased);
  Zero(s.liveKeyDown);
  Zero(s.liveKeyPressed);
  Zero(s.liveKeyReleased);
}

int IO_GetCurrentKey() { return g_io.currentKey; }
void IO_SetCurrentKey(int key) {
  // Does not touch the live key, so the next poll puts that one back.
  if (ValidKey(key)) g_io.currentKey = key;
}

int IO_GetLastKey() { return g_io.lastKey; }
void IO_SetLastKey(int key) {
  if (!ValidKey(key)) return;
  g_io.lastKey = g_io.liveLastKey = key;
  g_io.liveCurrentKey = 0;
}

int32_t IO_GetLastChar() { return g_io.lastChar; }
void IO_SetLastChar(int32_t code) { g_io.lastChar = g_io.liveLastChar = code; }

const char* IO_GetKeyboardString() {
  IOState& s = g_io;
  char* out = s.keyboardText;
  for (const uint32_t* c = s.keyboardString; *c && c < s.keyboardString + kIOKeyboardStringMax; ++c)
    out += UTF8_Encode(*c, out);
  *out = 0;
  return s.keyboardText;
}

void IO_SetKeyboardString(const char* text) {
  IOState& s = g_io;
  int len = 0;
  if (text) {
    UTF8Reader reader;
    UTF8Reader_Init(&reader, text);
    // The limit is tested before decoding, so at most indexes 0 to 1023 are filled and the
    // terminator still fits at 1024.
    for (uint32_t c; len < kIOKeyboardStringMax && (c = UTF8_DecodeNext(&reader)) != 0;) s.keyboardString[len++] = c;
  }
  s.keyboardString[len] = 0;
  s.keyboardStringLength = len;
  CopyStepToLiveString(s);
}

void IO_ClearKeyboardString() {
  IOState& s = g_io;
  s.keyboardString[0] = 0;
  s.keyboardStringLength = 0;
  CopyStepToLiveString(s);
}

void IO_ResetKeyMap() {
  for (int k = 0; k < kIOKeyCount; ++k) g_io.keyMap[k] = k;
}
int IO_GetKeyMap(int key) { return ValidKey(key) ? g_io.keyMap[key] : key; }
void IO_SetKeyMap(int key, int value) {
  // The value is stored unchecked; MappedKey drops results outside 0-255 when a key message
  // arrives.
  if (ValidKey(key)) g_io.keyMap[key] = value;
}

int UTF32_StrLen(const uint32_t* codes) {
  int n = 0;
  while (codes[n]) ++n;
  return n;
}

// ---- pointer devices -------------------------------------------------------------------

namespace {
bool ButtonFlag(const uint8_t* flags, int button, int device) {
  // The range checks come first, so the index is only computed for a valid pair.
  return ValidButton(button) && ValidDevice(device) && flags[ButtonIndex(button, device)];
}
}  // namespace

bool IO_ButtonDown(int button, int device) { return ButtonFlag(g_io.buttonDown, button, device); }
bool IO_ButtonPressed(int button, int device) { return ButtonFlag(g_io.buttonPressed, button, device); }
bool IO_ButtonReleased(int button, int device) { return ButtonFlag(g_io.buttonReleased, button, device); }

void IO_ClearMouseButton(int button, int device) {
  IOState& s = g_io;
  if (!ValidButton(button) || !ValidDevice(device)) return;
  const int i = ButtonIndex(button, device);
  s.buttonDown[i] = s.buttonPressed[i] = s.buttonReleased[i] = 0;
  // For device 0 the flat index equals button - 1, so it also fits the 3-entry live arrays.
  if (device == 0) s.liveButtonDown[i] = s.liveButtonPressed[i] = s.liveButtonReleased[i] = 0;
}

void IO_ClearMouseDevice(int device) {
  if (ValidDevice(device)) ClearDeviceButtons(g_io, device);
}

int IO_GetMouseButton(int device) { return ValidDevice(device) ? g_io.currentButton[device] : 0; }
void IO_SetMouseButton(int button, int device) {
  if (ValidButton(button) && ValidDevice(device)) g_io.currentButton[device] = button;
}

int IO_GetLastButton(int device) { return ValidDevice(device) ? g_io.lastButton[device] : 0; }
void IO_SetLastButton(int button, int device) {
  if (ValidButton(button) && ValidDevice(device)) g_io.lastButton[device] = button;
}

bool IO_WheelUp(int device) { return ValidDevice(device) && g_io.wheelUp[device]; }
bool IO_WheelDown(int device) { return ValidDevice(device) && g_io.wheelDown[device]; }

namespace {
// Shared by the three checks below, which differ only in the query passed as state. With only
// button 2 down on a device, button 2 and -1 give true, while 1, 3 and 0 give false.
bool CheckButton(bool (*state)(int, int), int device, int button) {
  if (button >= 1 && button <= kIOButtonCount) return state(button, device);
  if (button != -1 && button != 0) return false;
  bool any = false;
  for (int b = 1; b <= kIOButtonCount; ++b) any = any || state(b, device);
  return button == -1 ? any : !any;
}
}  // namespace

bool Mouse_CheckButton(int device, int button) { return CheckButton(IO_ButtonDown, device, button); }
bool Mouse_CheckButtonPressed(int device, int button) { return CheckButton(IO_ButtonPressed, device, button); }
bool Mouse_CheckButtonReleased(int device, int button) { return CheckButton(IO_ButtonReleased, device, button); }

int DeviceMouse_GetRawX(int device) { return ValidDevice(device) ? g_io.rawX[device] : 0; }
int DeviceMouse_GetRawY(int device) { return ValidDevice(device) ? g_io.rawY[device] : 0; }

// Registers IO_Clear as a callback; nothing is cleared at this point.
void IO_InstallHooks() { VM_ErrorHooks().clearInput = IO_Clear; }
