// Keyboard of the host window: translation of the platform's physical keys to
// virtual-key codes, and the key-state table that answers "is this key down"
// for the core (kept by us from the key events we deliver, so keys pushed by
// tests or synthesised by the platform are seen the same way as typed ones).
#pragma once

struct HostKey {
  int vk = 0;          // the code of the key message (generic Shift/Control/Alt)
  int sidedVk = 0;     // VK_LSHIFT.. VK_RMENU for modifier keys, else 0
  bool extended = false;  // the extended-key flag of the key message
};

// Translates one key event of the platform layer (scancode, layout key code and
// modifier state of SDL) to its virtual key. Letters follow the keyboard layout;
// every other key its physical position. The keypad gives digit keys while Num
// Lock is on and navigation keys while it is off. Unknown keys give vk 0.
HostKey HostKeyboard_Translate(int sdlScancode, int sdlKeycode, unsigned sdlMod);

// The key-state table, indexed by virtual key 0-255.
bool HostKeyboard_IsDown(int vk);
// Records a key going down or up. A sided modifier also updates its generic
// code: VK_SHIFT is down while either Shift is.
void HostKeyboard_SetKey(const HostKey& key, bool down);
void HostKeyboard_Clear();
// Num Lock's toggle as the platform keeps it for this program (setting it
// changes this program's view only, never the desktop's).
bool HostKeyboard_NumLockOn();
void HostKeyboard_SetNumLock(bool on);
