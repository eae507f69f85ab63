/*
 * Turns SDL key events into virtual-key codes and keeps a table of which codes are down.
 * Translation tries the modifiers, then the keypad, then letters by layout, and last a table
 * indexed by scancode that is built on first use. The resulting HostKey can be handed to
 * HostKeyboard_SetKey, which writes the state that HostKeyboard_IsDown reads. Translation itself
 * never touches that state, and Num Lock is kept by SDL rather than in the table.
 */
#include "host/keyboard.h"

#include <SDL2/SDL.h>

#include <array>
#include <cstdint>

#include "host/virtual_keys.h"

namespace {

// One row of the fixed mapping. Two keys may share a code and differ only in the extended flag, as
// the main Enter (false) and the keypad's Enter (true) do with VK_RETURN.
struct ScancodeKey {
  SDL_Scancode scancode;
  int vk;
  bool extended;
};

// Physical keys whose code does not depend on the layout or on Num Lock.
constexpr ScancodeKey kScancodeKeys[] = {
    {SDL_SCANCODE_RETURN, VK_RETURN, false},
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE, false},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, false},
    {SDL_SCANCODE_TAB, VK_TAB, false},
    {SDL_SCANCODE_SPACE, VK_SPACE, false},
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS, false},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, false},
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, false},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, false},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5, false},
    {SDL_SCANCODE_NONUSHASH, VK_OEM_5, false},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1, false},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, false},
    {SDL_SCANCODE_GRAVE, VK_OEM_3, false},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA, false},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, false},
    {SDL_SCANCODE_SLASH, VK_OEM_2, false},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102, false},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, false},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, true},
    {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, false},
    {SDL_SCANCODE_PAUSE, VK_PAUSE, false},
    {SDL_SCANCODE_INSERT, VK_INSERT, true},
    {SDL_SCANCODE_HOME, VK_HOME, true},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR, true},
    {SDL_SCANCODE_DELETE, VK_DELETE, true},
    {SDL_SCANCODE_END, VK_END, true},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT, true},
    {SDL_SCANCODE_RIGHT, VK_RIGHT, true},
    {SDL_SCANCODE_LEFT, VK_LEFT, true},
    {SDL_SCANCODE_DOWN, VK_DOWN, true},
    {SDL_SCANCODE_UP, VK_UP, true},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, true},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, true},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, false},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, false},
    {SDL_SCANCODE_KP_PLUS, VK_ADD, false},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN, true},
    {SDL_SCANCODE_KP_COMMA, VK_SEPARATOR, false},
    {SDL_SCANCODE_APPLICATION, VK_APPS, true},
    {SDL_SCANCODE_MENU, VK_APPS, true},
    {SDL_SCANCODE_EXECUTE, VK_EXECUTE, false},
    {SDL_SCANCODE_HELP, VK_HELP, false},
    {SDL_SCANCODE_SELECT, VK_SELECT, false},
    {SDL_SCANCODE_SLEEP, VK_SLEEP, false},
    {SDL_SCANCODE_LGUI, VK_LWIN, true},
    {SDL_SCANCODE_RGUI, VK_RWIN, true},
    {SDL_SCANCODE_MUTE, VK_VOLUME_MUTE, true},
    {SDL_SCANCODE_VOLUMEUP, VK_VOLUME_UP, true},
    {SDL_SCANCODE_VOLUMEDOWN, VK_VOLUME_DOWN, true},
    {SDL_SCANCODE_AUDIOMUTE, VK_VOLUME_MUTE, true},
    {SDL_SCANCODE_AUDIONEXT, VK_MEDIA_NEXT_TRACK, true},
    {SDL_SCANCODE_AUDIOPREV, VK_MEDIA_PREV_TRACK, true},
    {SDL_SCANCODE_AUDIOSTOP, VK_MEDIA_STOP, true},
    {SDL_SCANCODE_AUDIOPLAY, VK_MEDIA_PLAY_PAUSE, true},
    {SDL_SCANCODE_MAIL, VK_LAUNCH_MAIL, true},
    {SDL_SCANCODE_AC_SEARCH, VK_BROWSER_SEARCH, true},
    {SDL_SCANCODE_AC_HOME, VK_BROWSER_HOME, true},
    {SDL_SCANCODE_AC_BACK, VK_BROWSER_BACK, true},
    {SDL_SCANCODE_AC_FORWARD, VK_BROWSER_FORWARD, true},
    {SDL_SCANCODE_AC_STOP, VK_BROWSER_STOP, true},
    {SDL_SCANCODE_AC_REFRESH, VK_BROWSER_REFRESH, true},
};

// Keypad keys 1-9, 0 and the decimal point: (Num Lock on, Num Lock off).
struct KeypadKey {
  SDL_Scancode scancode;
  int numberVk;
  // Same code as the separate navigation key, but translated without the extended flag: keypad 7
  // with Num Lock off gives VK_HOME with extended false, the Home key VK_HOME with extended true.
  int navigationVk;
};
constexpr KeypadKey kKeypadKeys[] = {
    {SDL_SCANCODE_KP_1, VK_NUMPAD0 + 1, VK_END},   {SDL_SCANCODE_KP_2, VK_NUMPAD0 + 2, VK_DOWN},
    {SDL_SCANCODE_KP_3, VK_NUMPAD0 + 3, VK_NEXT},  {SDL_SCANCODE_KP_4, VK_NUMPAD0 + 4, VK_LEFT},
    {SDL_SCANCODE_KP_5, VK_NUMPAD0 + 5, VK_CLEAR}, {SDL_SCANCODE_KP_6, VK_NUMPAD0 + 6, VK_RIGHT},
    {SDL_SCANCODE_KP_7, VK_NUMPAD0 + 7, VK_HOME},  {SDL_SCANCODE_KP_8, VK_NUMPAD0 + 8, VK_UP},
    {SDL_SCANCODE_KP_9, VK_NUMPAD0 + 9, VK_PRIOR}, {SDL_SCANCODE_KP_0, VK_NUMPAD0, VK_INSERT},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, VK_DELETE},
};

// The rows above spread into arrays, so that a lookup is a single index. Scancodes that no row or
// loop fills keep 0, the code for an unknown key.
struct Tables {
  std::array<uint8_t, SDL_NUM_SCANCODES> vk{};
  std::array<bool, SDL_NUM_SCANCODES> extended{};
  Tables() {
    for (const ScancodeKey& k : kScancodeKeys) {
      vk[k.scancode] = uint8_t(k.vk);
      extended[k.scancode] = k.extended;
    }
    // Relies on SDL numbering the letter scancodes A to Z without gaps, as the virtual codes are.
    for (int i = 0; i < 26; ++i) vk[SDL_SCANCODE_A + i] = uint8_t(VK_A + i);
    // SDL orders the digit row 1 to 9 and then 0, while the virtual codes start at 0, so 0 is set
    // apart from the loop.
    vk[SDL_SCANCODE_0] = uint8_t(VK_0);
    for (int i = 0; i < 9; ++i) vk[SDL_SCANCODE_1 + i] = uint8_t(VK_0 + 1 + i);
    for (int i = 0; i < 12; ++i) vk[SDL_SCANCODE_F1 + i] = uint8_t(VK_F1 + i);
    // SDL's F13 to F24 do not follow on from F12, so they need a second loop; the virtual codes do
    // run on, F13 being VK_F1 + 12.
    for (int i = 0; i < 12; ++i) vk[SDL_SCANCODE_F13 + i] = uint8_t(VK_F1 + 12 + i);
  }
};

const Tables& ScancodeTables() {
  static const Tables tables;
  return tables;
}

// The key-state table: bit 0 of each entry is "down".
std::array<uint8_t, 256> g_keyDown{};

}  // namespace

// The order of the steps matters: modifiers and keypad keys have no entry in the scancode table,
// so they must be answered before it is consulted.
HostKey HostKeyboard_Translate(int sdlScancode, int sdlKeycode, unsigned sdlMod) {
  HostKey key;
  switch (sdlScancode) {
    // Modifiers fill both codes, the generic one and the sided one. Right Control and right Alt
    // carry the extended flag; right Shift does not and is told apart by its sided code alone.
    case SDL_SCANCODE_LSHIFT: return {VK_SHIFT, VK_LSHIFT, false};
    case SDL_SCANCODE_RSHIFT: return {VK_SHIFT, VK_RSHIFT, false};
    case SDL_SCANCODE_LCTRL: return {VK_CONTROL, VK_LCONTROL, false};
    case SDL_SCANCODE_RCTRL: return {VK_CONTROL, VK_RCONTROL, true};
    case SDL_SCANCODE_LALT: return {VK_MENU, VK_LMENU, false};
    case SDL_SCANCODE_RALT: return {VK_MENU, VK_RMENU, true};
    default: break;
  }
  for (const KeypadKey& k : kKeypadKeys) {
    if (k.scancode == sdlScancode) {
      // Num Lock is taken from the event's own modifier state, not from the current one.
      key.vk = (sdlMod & KMOD_NUM) ? k.numberVk : k.navigationVk;
      return key;
    }
  }
  // Guards the array lookups below; an out-of-range scancode yields the default key with vk 0.
  if (sdlScancode < 0 || sdlScancode >= SDL_NUM_SCANCODES) return key;
  // Letter keys take the letter the layout puts there, as the desktop's key
  // codes do; a non-Latin layout keeps the key's position.
  if (sdlScancode >= SDL_SCANCODE_A && sdlScancode <= SDL_SCANCODE_Z && sdlKeycode >= SDLK_a &&
      sdlKeycode <= SDLK_z) {
    // On a French AZERTY layout the key at SDL's Q position reports SDLK_a, so it gives VK_A + 0.
    // With a Cyrillic keycode the test above fails and the table gives VK_Q for the same key.
    key.vk = VK_A + (sdlKeycode - SDLK_a);
    return key;
  }
  const Tables& t = ScancodeTables();
  key.vk = t.vk[sdlScancode];
  key.extended = t.extended[sdlScancode];
  return key;
}

bool HostKeyboard_IsDown(int vk) {
  // Codes outside the table read as up.
  if (vk < 0 || vk > 255) return false;
  return g_keyDown[vk] != 0;
}

void HostKeyboard_SetKey(const HostKey& key, bool down) {
  // Drops the vk 0 of unknown keys, so entry 0 is never set.
  if (key.vk <= 0 || key.vk > 255) return;
  if (!key.sidedVk) {
    g_keyDown[key.vk] = down;
    return;
  }
  // The side is stored first, because the generic code is worked out from both sides below.
  g_keyDown[key.sidedVk] = down;
  int left = 0, right = 0;
  switch (key.vk) {
    case VK_SHIFT: left = VK_LSHIFT, right = VK_RSHIFT; break;
    case VK_CONTROL: left = VK_LCONTROL, right = VK_RCONTROL; break;
    // Translation gives a sided code only to Shift, Control and Alt, so what remains here is Alt.
    default: left = VK_LMENU, right = VK_RMENU; break;
  }
  // With both Shifts held, releasing the left one clears VK_LSHIFT, but VK_RSHIFT is still 1, so
  // VK_SHIFT stays down until the right one is released too.
  g_keyDown[key.vk] = g_keyDown[left] || g_keyDown[right];
}

// Every key then reads as up until its next key-down is recorded, even if it is still held.
void HostKeyboard_Clear() { g_keyDown.fill(0); }

bool HostKeyboard_NumLockOn() { return (SDL_GetModState() & KMOD_NUM) != 0; }

void HostKeyboard_SetNumLock(bool on) {
  // The whole modifier mask is read and written back with only the Num Lock bit changed, so Caps
  // Lock and held modifiers keep their state.
  const SDL_Keymod mod = SDL_GetModState();
  SDL_SetModState(SDL_Keymod(on ? (mod | KMOD_NUM) : (mod & ~KMOD_NUM)));
}
