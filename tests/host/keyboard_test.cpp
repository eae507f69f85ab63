// The scancode table and the translation of SDL events into window messages.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <deque>
#include <string>

#include "host/keyboard.h"
#include "host/virtual_keys.h"
#include "host/window_sdl.h"

namespace {

// Each row gives a physical key, the layout's key and the modifier state, and expects one HostKey.
// Letters follow the layout's keycode while it is Latin; otherwise the position decides: keycode
// 0x0439 on the Q position gives VK_A + 16, which is Q.
TEST(HostKeyboard, ScancodesTranslateToVirtualKeys) {
  struct Case {
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    // Num Lock decides what a keypad digit means: KP_7 is VK_NUMPAD0 + 7 with KMOD_NUM and VK_HOME
    // without it.
    unsigned mod;
    int vk;
    // Only Shift, Ctrl and Alt have a sided code, next to the generic one in vk; for the other
    // rows it is 0.
    int sidedVk;
    // Tells apart keys that share a vk: Return and keypad Enter both give VK_RETURN, but only
    // Enter is extended. Right Ctrl and right Alt are extended too, while right Shift is not and
    // differs from the left one by sidedVk alone.
    bool extended;
  } cases[] = {
      {SDL_SCANCODE_A, SDLK_a, 0, VK_A, 0, false},
      {SDL_SCANCODE_Q, SDLK_a, 0, VK_A, 0, false},  // an AZERTY "a" on the Q position
      {SDL_SCANCODE_Q, 0x0439, 0, VK_A + 16, 0, false},  // a non-Latin layout keeps the position
      {SDL_SCANCODE_0, SDLK_0, 0, VK_0, 0, false},
      {SDL_SCANCODE_9, SDLK_9, 0, VK_0 + 9, 0, false},
      {SDL_SCANCODE_F1, SDLK_F1, 0, VK_F1, 0, false},
      {SDL_SCANCODE_F24, SDLK_F24, 0, VK_F1 + 23, 0, false},
      {SDL_SCANCODE_RETURN, SDLK_RETURN, 0, VK_RETURN, 0, false},
      {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0, VK_RETURN, 0, true},
      {SDL_SCANCODE_LEFT, SDLK_LEFT, 0, VK_LEFT, 0, true},
      {SDL_SCANCODE_DELETE, SDLK_DELETE, 0, VK_DELETE, 0, true},
      {SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_NUM, VK_NUMPAD0 + 7, 0, false},
      {SDL_SCANCODE_KP_7, SDLK_KP_7, 0, VK_HOME, 0, false},
      {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KMOD_NUM, VK_DECIMAL, 0, false},
      {SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, 0, VK_DIVIDE, 0, true},
      {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, 0, VK_OEM_1, 0, false},
      {SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, 0, VK_OEM_3, 0, false},
      {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0, VK_SHIFT, VK_LSHIFT, false},
      {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, 0, VK_SHIFT, VK_RSHIFT, false},
      {SDL_SCANCODE_LCTRL, SDLK_LCTRL, 0, VK_CONTROL, VK_LCONTROL, false},
      {SDL_SCANCODE_RCTRL, SDLK_RCTRL, 0, VK_CONTROL, VK_RCONTROL, true},
      {SDL_SCANCODE_LALT, SDLK_LALT, 0, VK_MENU, VK_LMENU, false},
      {SDL_SCANCODE_RALT, SDLK_RALT, 0, VK_MENU, VK_RMENU, true},
      {SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    HostKey k = HostKeyboard_Translate(c.scancode, c.keycode, c.mod);
    EXPECT_EQ(k.vk, c.vk) << SDL_GetScancodeName(c.scancode);
    EXPECT_EQ(k.sidedVk, c.sidedVk) << SDL_GetScancodeName(c.scancode);
    EXPECT_EQ(k.extended, c.extended) << SDL_GetScancodeName(c.scancode);
  }
}

// Presses both Shifts, then lets go of the left one: VK_SHIFT has to stay down because the right
// one still holds it, and goes up only with the second release. The key table outlives a test,
// hence the clear at the start.
TEST(HostKeyboard, GenericModifierIsDownWhileEitherSideIs) {
  HostKeyboard_Clear();
  const HostKey left = HostKeyboard_Translate(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0);
  const HostKey right = HostKeyboard_Translate(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, 0);
  HostKeyboard_SetKey(left, true);
  HostKeyboard_SetKey(right, true);
  HostKeyboard_SetKey(left, false);
  EXPECT_TRUE(HostKeyboard_IsDown(VK_SHIFT));
  EXPECT_TRUE(HostKeyboard_IsDown(VK_RSHIFT));
  EXPECT_FALSE(HostKeyboard_IsDown(VK_LSHIFT));
  HostKeyboard_SetKey(right, false);
  EXPECT_FALSE(HostKeyboard_IsDown(VK_SHIFT));
  // Virtual-key codes fit in a byte, so 300 is out of range and has to read as not down.
  EXPECT_FALSE(HostKeyboard_IsDown(300));
}

// Builds a key event as SDL would deliver it. The rest stays zero, keysym.mod included, so an
// event never says by itself that another key is held.
SDL_Event Key(bool down, SDL_Scancode sc, SDL_Keycode sym, int repeat = 0) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = uint8_t(repeat);
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = sym;
  return e;
}

// Feeds the events in order into one queue. An event may add no message, one or several, so the
// tests check the count before they index. Translation also updates the shared key table, so a key
// pressed in one call is still down in the next until its release is translated.
std::deque<HostMessage> Translate(std::initializer_list<SDL_Event> events) {
  std::deque<HostMessage> out;
  for (const SDL_Event& e : events) HostWindow_TranslateSdlEvent(e, nullptr, out);
  return out;
}

TEST(HostEvents, KeysBecomeKeyMessagesWithTheirFlagBits) {
  HostKeyboard_Clear();
  auto m = Translate({Key(true, SDL_SCANCODE_A, SDLK_a), Key(true, SDL_SCANCODE_A, SDLK_a, 1),
                      Key(false, SDL_SCANCODE_A, SDLK_a)});
  // One message for each event: the letter press brings no WM_CHAR, as typed text comes from
  // SDL_TEXTINPUT.
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].message, uint32_t(WM_KEYDOWN));
  EXPECT_EQ(m[0].wParam, uintptr_t(VK_A));
  EXPECT_FALSE(m[0].lParam & KF_REPEAT_BIT);
  EXPECT_TRUE(m[1].lParam & KF_REPEAT_BIT) << "auto-repeat";
  EXPECT_EQ(m[2].message, uint32_t(WM_KEYUP));
  EXPECT_TRUE(m[2].lParam & KF_UP_BIT);

  // Right Alt: a system key with the extended bit; Alt+Enter also types the
  // character that opens the keyboard menu; the release of Alt is a system key too.
  m = Translate({Key(true, SDL_SCANCODE_RALT, SDLK_RALT), Key(true, SDL_SCANCODE_RETURN, SDLK_RETURN),
                 Key(false, SDL_SCANCODE_RETURN, SDLK_RETURN), Key(false, SDL_SCANCODE_RALT, SDLK_RALT)});
  // Four events give five messages, because the Return press adds a WM_SYSCHAR right after its
  // WM_SYSKEYDOWN.
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0].message, uint32_t(WM_SYSKEYDOWN));
  EXPECT_EQ(m[0].wParam, uintptr_t(VK_MENU));
  EXPECT_TRUE(m[0].lParam & KF_EXTENDED_BIT);
  EXPECT_EQ(m[1].message, uint32_t(WM_SYSKEYDOWN));
  // The Return event carries no modifier, so this bit has to come from the Alt press translated
  // before it.
  EXPECT_TRUE(m[1].lParam & KF_ALTDOWN_BIT);
  EXPECT_EQ(m[2].message, uint32_t(WM_SYSCHAR));
  EXPECT_EQ(m[2].wParam, uintptr_t('\r'));
  EXPECT_EQ(m[3].message, uint32_t(WM_SYSKEYUP));
  EXPECT_EQ(m[4].message, uint32_t(WM_SYSKEYUP));
  EXPECT_FALSE(HostKeyboard_IsDown(VK_MENU));

  // Keys that type control characters without a text event.
  m = Translate({Key(true, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE)});
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[1].message, uint32_t(WM_CHAR));
  EXPECT_EQ(m[1].wParam, 8u);
  // Lets the key go again so that Backspace does not stay down in the shared table; the messages
  // are of no interest here.
  Translate({Key(false, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE)});
}

TEST(HostEvents, TextMouseWindowAndDeviceEvents) {
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  // Seven bytes of UTF-8 for three characters of one, two and four bytes: U+0061, U+00E9 and
  // U+1F642. Each becomes one message with the whole code point in wParam, so the last is not
  // split into a surrogate pair.
  std::strcpy(text.text.text, "a\xc3\xa9\xf0\x9f\x99\x82");
  auto m = Translate({text});
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].wParam, uintptr_t('a'));
  EXPECT_EQ(m[1].wParam, 0xE9u);
  EXPECT_EQ(m[2].wParam, 0x1F642u);

  SDL_Event button{};
  button.type = SDL_MOUSEBUTTONDOWN;
  button.button.button = SDL_BUTTON_RIGHT;
  button.button.x = 300;
  // A point above the client area: the negative value has to survive the packing into lParam with
  // its sign.
  button.button.y = -5;
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = -2;
  // A wheel event without movement has to give no message, which is why the six events below leave
  // five.
  SDL_Event zero{};
  zero.type = SDL_MOUSEWHEEL;
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_Event size{};
  size.type = SDL_WINDOWEVENT;
  size.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
  size.window.data1 = 800;
  size.window.data2 = 600;
  SDL_Event pad{};
  pad.type = SDL_CONTROLLERDEVICEADDED;
  m = Translate({button, wheel, zero, close, size, pad});
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0].message, uint32_t(WM_RBUTTONDOWN));
  EXPECT_EQ(HostMessage_PointX(m[0].lParam), 300);
  EXPECT_EQ(HostMessage_PointY(m[0].lParam), -5);
  EXPECT_EQ(m[1].message, uint32_t(WM_MOUSEWHEEL));
  // A wheel notch counts 120, so y = -2 becomes -240, held as a signed 16-bit value in the high
  // word of wParam.
  EXPECT_EQ(int16_t(m[1].wParam >> 16), -240);
  EXPECT_EQ(m[2].message, uint32_t(WM_CLOSE));
  EXPECT_EQ(m[3].message, uint32_t(WM_SIZE));
  EXPECT_EQ(m[3].wParam, SIZE_RESTORED);
  EXPECT_EQ(HostMessage_PointX(m[3].lParam), 800);
  EXPECT_EQ(m[4].message, uint32_t(WM_DEVICECHANGE));

  SDL_Event focus{};
  focus.type = SDL_WINDOWEVENT;
  focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  m = Translate({focus});
  // Losing the focus gives four messages; the test fixes their number and the middle two, with
  // WM_ACTIVATE ahead of WM_ACTIVATEAPP.
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[1].message, uint32_t(WM_ACTIVATE));
  EXPECT_EQ(m[1].wParam, WA_INACTIVE);
  EXPECT_EQ(m[2].message, uint32_t(WM_ACTIVATEAPP));
}

}  // namespace
