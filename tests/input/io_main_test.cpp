// Keyboard and mouse state: window messages go through the window procedure
// into the live copy, and each IO_Update makes the step copy that the game
// reads for one step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/main_window.h"
#include "base/runner_state.h"
#include "host/keyboard.h"
#include "host/virtual_keys.h"
#include "host/window.h"
#include "input/input_fixture.h"
#include "input/io_main.h"

namespace {

// Sends key, character and mouse messages straight to the window procedure and checks what the
// game would read afterwards. Messages change only the live copy; IO_Update carries them into the
// step copy, so a test sends, updates and then reads. Setters and clearing calls can be seen at
// once, without an update. Pressed and released flags last until the next IO_Update. The state is
// global, so the fixture opens it fresh for each test, on the null window.
class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InputFixture_Open(false);
    IO_Update();  // the first poll, which takes over what scripts set before
  }
  void TearDown() override { InputFixture_Close(); }

  // Key messages as the host delivers them (lParam bit 30: already down).
  static void KeyDown(int vk, bool repeat = false, bool extended = false) {
    intptr_t lParam = 1;
    if (repeat) lParam |= KF_REPEAT_BIT;
    if (extended) lParam |= KF_EXTENDED_BIT;
    Window_Proc({WM_KEYDOWN, uintptr_t(vk), lParam});
  }
  // A real key-up message has both the "was down" and the "going up" bit set, so both are set
  // here.
  static void KeyUp(int vk, bool extended = false) {
    intptr_t lParam = 1 | KF_REPEAT_BIT | KF_UP_BIT;
    if (extended) lParam |= KF_EXTENDED_BIT;
    Window_Proc({WM_KEYUP, uintptr_t(vk), lParam});
  }
  // The whole code point goes in one message, so a character above 0xFFFF is not split into a
  // surrogate pair.
  static void Char(uint32_t code) { Window_Proc({WM_CHAR, code, 1}); }
  static void Type(const std::vector<uint32_t>& codes) {
    for (uint32_t c : codes) Char(c);
  }
  static void Mouse(uint32_t message, int x = 0, int y = 0) {
    Window_Proc({message, 0, HostMessage_PackPoint(x, y)});
  }
  // The delta belongs in the upper 16 bits of wParam. Narrowing it first keeps a negative one
  // inside them: -240 becomes 0xFF10.
  static void Wheel(int delta) { Window_Proc({WM_MOUSEWHEEL, uintptr_t(uint16_t(int16_t(delta))) << 16, 0}); }

  // The key's step flags as "d", "p", "r" letters ("" when none is set).
  static std::string Flags(int key) {
    std::string s;
    if (IO_KeyDown(key)) s += 'd';
    if (IO_KeyPressed(key)) s += 'p';
    if (IO_KeyReleased(key)) s += 'r';
    return s;
  }
  static std::string ButtonFlags(int button) {
    std::string s;
    if (IO_ButtonDown(button, 0)) s += 'd';
    if (IO_ButtonPressed(button, 0)) s += 'p';
    if (IO_ButtonReleased(button, 0)) s += 'r';
    return s;
  }
};

TEST_F(InputTest, APressIsSeenForOneStepAndAHeldKeyEveryStep) {
  KeyDown('A');
  EXPECT_EQ(Flags('A'), "") << "messages reach the game only at the next step";
  IO_Update();
  EXPECT_EQ(Flags('A'), "dp");
  EXPECT_EQ(IO_GetCurrentKey(), 'A');
  EXPECT_EQ(IO_GetLastKey(), 'A');
  KeyDown('A', true);  // auto-repeat
  KeyDown('A', true);
  IO_Update();
  EXPECT_EQ(Flags('A'), "d") << "auto-repeat is no new press";
  IO_Update();
  EXPECT_EQ(Flags('A'), "d");
  KeyUp('A');
  IO_Update();
  EXPECT_EQ(Flags('A'), "r");
  // The current key ends with the release, while the last key stays until something replaces it.
  EXPECT_EQ(IO_GetCurrentKey(), 0);
  EXPECT_EQ(IO_GetLastKey(), 'A');
  IO_Update();
  EXPECT_EQ(Flags('A'), "");

  // Down and up again between two steps: pressed and released, not held.
  KeyDown(VK_SPACE);
  KeyUp(VK_SPACE);
  IO_Update();
  EXPECT_EQ(Flags(VK_SPACE), "pr");
  // Up and down again while held: still held, pressed anew and released.
  KeyDown('B');
  IO_Update();
  KeyUp('B');
  KeyDown('B');
  IO_Update();
  EXPECT_EQ(Flags('B'), "dpr");
}

TEST_F(InputTest, AltAndControlAreSeenAsGenericAndSidedKeysShiftSidesArePolled) {
  // The extended bit marks the right-hand Alt. Control is sent without it below and so counts as
  // the left one.
  Window_Proc({WM_SYSKEYDOWN, uintptr_t(VK_MENU), 1 | KF_EXTENDED_BIT});
  KeyDown(VK_CONTROL);
  IO_Update();
  EXPECT_EQ(Flags(VK_MENU), "dp");
  EXPECT_EQ(Flags(VK_RMENU), "dp");
  EXPECT_EQ(Flags(VK_LMENU), "");
  EXPECT_EQ(Flags(VK_CONTROL), "dp");
  EXPECT_EQ(Flags(VK_LCONTROL), "dp");
  Window_Proc({WM_SYSKEYUP, uintptr_t(VK_MENU), 1 | KF_EXTENDED_BIT | KF_REPEAT_BIT | KF_UP_BIT});
  IO_Update();
  EXPECT_EQ(Flags(VK_MENU), "r");
  EXPECT_EQ(Flags(VK_RMENU), "r");

  // Shift messages name only the generic key; the sides come from the key
  // state of the host at each step.
  HostKeyboard_SetKey(HostKey{VK_SHIFT, VK_RSHIFT, false}, true);
  KeyDown(VK_SHIFT);
  IO_Update();
  EXPECT_EQ(Flags(VK_SHIFT), "dp");
  EXPECT_EQ(Flags(VK_RSHIFT), "dp");
  EXPECT_EQ(Flags(VK_LSHIFT), "");
  IO_Update();
  EXPECT_EQ(Flags(VK_RSHIFT), "d");
  // The host's key state has to change along with the message, or the poll would still find the
  // right Shift held.
  HostKeyboard_SetKey(HostKey{VK_SHIFT, VK_RSHIFT, false}, false);
  KeyUp(VK_SHIFT);
  IO_Update();
  EXPECT_EQ(Flags(VK_RSHIFT), "r");
  EXPECT_EQ(Flags(VK_SHIFT), "r");
  IO_Update();
  EXPECT_EQ(Flags(VK_RSHIFT), "");
}

TEST_F(InputTest, ReleasingTheCurrentKeyHandsBackToTheKeyHeldBefore) {
  struct Case {
    const char* name;
    std::vector<std::pair<char, int>> keys;  // '+' down, '-' up
    int current;
  };
  // In the first case B's release finds A still held and makes it current again. In the fourth A
  // is already up when B goes, so nothing is left and the current key is 0.
  const Case cases[] = {
      {"release the newer", {{'+', 'A'}, {'+', 'B'}, {'-', 'B'}}, 'A'},
      {"release the earlier", {{'+', 'A'}, {'+', 'B'}, {'-', 'A'}}, 'B'},
      {"release one between", {{'+', 'A'}, {'+', 'B'}, {'+', 'C'}, {'-', 'B'}}, 'C'},
      {"the earlier went up first", {{'+', 'A'}, {'+', 'B'}, {'-', 'A'}, {'-', 'B'}}, 0},
      {"repeat of the current", {{'+', 'A'}, {'+', 'A'}, {'-', 'A'}}, 0},
  };
  for (const Case& c : cases) {
    // Some cases end with keys still down, which would carry over into the next case.
    IO_Clear();
    for (auto [op, key] : c.keys) op == '+' ? KeyDown(key) : KeyUp(key);
    // One update follows all messages of a case, so the hand-back must already happen as the
    // messages arrive.
    IO_Update();
    EXPECT_EQ(IO_GetCurrentKey(), c.current) << c.name;
  }
}

TEST_F(InputTest, TypedCharactersMakeTheKeyboardString) {
  Type({'h', 'i', '!'});
  EXPECT_STREQ(IO_GetKeyboardString(), "") << "the string changes at the next step";
  IO_Update();
  EXPECT_STREQ(IO_GetKeyboardString(), "hi!");
  EXPECT_EQ(IO_GetLastChar(), '!');
  Type({8, 9, 13, 27});  // backspace removes one; other control characters are not kept
  IO_Update();
  EXPECT_STREQ(IO_GetKeyboardString(), "hi");
  // Escape is not kept in the string but still counts as the last character.
  EXPECT_EQ(IO_GetLastChar(), 27);
  Type({8, 8, 8, 8});
  IO_Update();
  EXPECT_STREQ(IO_GetKeyboardString(), "") << "backspace on an empty string leaves it empty";
  // The three characters take 2, 3 and 4 bytes in UTF-8, hence the 9 bytes expected below.
  Type({0xE9, 0x20AC, 0x1F600});
  IO_Update();
  EXPECT_STREQ(IO_GetKeyboardString(), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(IO_GetLastChar(), 0x1F600);

  // A string of 1023 characters starts again from its last one.
  std::string long_text(1022, 'x');
  // 1022 characters and the "y" make 1023, so the next one typed finds the string full and keeps
  // only "y" before it.
  IO_SetKeyboardString((long_text + "y").c_str());
  Char('z');
  IO_Update();
  EXPECT_STREQ(IO_GetKeyboardString(), "yz");
  Char('w');
  IO_Update();
  EXPECT_STREQ(IO_GetKeyboardString(), "yzw");
}

TEST_F(InputTest, SettingTheKeyboardStringDecodesAtMost1024Characters) {
  IO_SetKeyboardString(std::string(2000, 'a').c_str());
  EXPECT_EQ(std::string(IO_GetKeyboardString()), std::string(1024, 'a'));
  EXPECT_EQ(IO_State().keyboardStringLength, 1024);
  Char('b');  // a full string starts again from its last character
  IO_Update();
  EXPECT_STREQ(IO_GetKeyboardString(), "ab");

  IO_SetKeyboardString("\xC3\xA9t\xC3\xA9");
  // The length counts characters, not bytes: these 5 bytes hold 3 characters.
  EXPECT_EQ(IO_State().keyboardStringLength, 3);
  EXPECT_EQ(UTF32_StrLen(IO_State().keyboardString), 3);
  // Backspace takes off a whole character, here both bytes of the last one.
  Char(8);
  IO_Update();
  EXPECT_STREQ(IO_GetKeyboardString(), "\xC3\xA9t") << "what was set is what the live string edits";
  // A null pointer sets the empty string, and typing goes on from there.
  IO_SetKeyboardString(nullptr);
  EXPECT_STREQ(IO_GetKeyboardString(), "");
  Char('q');
  IO_Update();
  EXPECT_STREQ(IO_GetKeyboardString(), "q");
  IO_ClearKeyboardString();
  IO_Update();
  EXPECT_STREQ(IO_GetKeyboardString(), "");
}

TEST_F(InputTest, WhatAScriptSetsBeforeTheFirstStepSurvivesIt) {
  // SetUp has already used up the first poll, so the flag is set again to get another.
  IO_State().firstPoll = true;
  IO_SetKeyboardString("name");
  IO_SetLastChar('e');
  IO_SetLastButton(2, 0);
  IO_Update();
  EXPECT_STREQ(IO_GetKeyboardString(), "name");
  EXPECT_EQ(IO_GetLastChar(), 'e');
  EXPECT_EQ(IO_GetLastButton(0), 2);
}

TEST_F(InputTest, KeySettersLastForTheirStepAndRangesAreChecked) {
  KeyDown('A');
  IO_Update();
  IO_SetCurrentKey('Q');
  EXPECT_EQ(IO_GetCurrentKey(), 'Q');
  // Key codes run from 0 to 255; these two lie just outside and leave 'Q' in place.
  IO_SetCurrentKey(256);
  IO_SetCurrentKey(-1);
  EXPECT_EQ(IO_GetCurrentKey(), 'Q');
  IO_Update();
  // 'A' was never released, so the live copy still has it as the current key.
  EXPECT_EQ(IO_GetCurrentKey(), 'A') << "the next poll replaces the current key";
  IO_SetLastKey('Z');
  EXPECT_EQ(IO_GetLastKey(), 'Z');
  IO_Update();
  EXPECT_EQ(IO_GetLastKey(), 'Z');
  EXPECT_EQ(IO_GetCurrentKey(), 0) << "setting the last key also ends the current key";

  // 'A' is still held at this point. Clearing it leaves no released flag either, and it takes a
  // new press to bring it back.
  IO_ClearKey('A');
  IO_Update();
  EXPECT_EQ(Flags('A'), "") << "a cleared key reads up until pressed again";
  KeyDown('A');
  IO_Update();
  EXPECT_EQ(Flags('A'), "dp");

  for (int key : {-1, 256, 100000}) {
    EXPECT_FALSE(IO_KeyDown(key) || IO_KeyPressed(key) || IO_KeyReleased(key));
    KeyDown(key);  // ignored, never written outside the tables
    KeyUp(key);
    IO_ClearKey(key);
    // A code outside the key map is returned as it was given.
    EXPECT_EQ(IO_GetKeyMap(key), key);
  }
}

TEST_F(InputTest, TheKeyMapRecordsOneKeyAsAnother) {
  IO_SetKeyMap('A', 'B');
  IO_SetKeyMap('C', 300);  // not a key: the message is dropped
  EXPECT_EQ(IO_GetKeyMap('A'), 'B');
  KeyDown('A');
  KeyDown('C');
  IO_Update();
  EXPECT_EQ(Flags('B'), "dp");
  EXPECT_EQ(Flags('A'), "");
  EXPECT_EQ(Flags('C'), "");
  // 'C' was sent after 'A', yet the last key is 'B': the dropped message leaves no trace, and the
  // other was recorded under its mapped key.
  EXPECT_EQ(IO_GetLastKey(), 'B');
  IO_ResetKeyMap();
  EXPECT_EQ(IO_GetKeyMap('A'), 'A');
}

TEST_F(InputTest, MouseButtonsWheelAndPosition) {
  Mouse(WM_MOUSEMOVE, 30, -5);
  // The click carries y = 40, but the position read below is still -5: only the move message sets
  // it.
  Mouse(WM_LBUTTONDOWN, 30, 40);
  IO_Update();
  EXPECT_EQ(ButtonFlags(1), "dp");
  EXPECT_EQ(IO_GetMouseButton(0), 1);
  EXPECT_EQ(IO_GetLastButton(0), 1);
  EXPECT_EQ(DeviceMouse_GetRawX(0), 30);
  EXPECT_EQ(DeviceMouse_GetRawY(0), -5);
  // Word 1 of a touch record is x and word 2 is y.
  EXPECT_EQ(Runner_PointerTable()[1], 30) << "the poll refreshes touch record 0 from the mouse";
  EXPECT_EQ(Runner_PointerTable()[2], -5);
  Mouse(WM_RBUTTONDOWN);
  IO_Update();
  EXPECT_EQ(ButtonFlags(1), "d");
  EXPECT_EQ(ButtonFlags(2), "dp");
  EXPECT_EQ(IO_GetMouseButton(0), 2);
  // Releasing either button leaves no current button, the other still held.
  Mouse(WM_LBUTTONUP);
  IO_Update();
  EXPECT_EQ(ButtonFlags(1), "r");
  EXPECT_EQ(ButtonFlags(2), "d");
  // The right button is still held, but it does not become the current one again, unlike a key
  // held before.
  EXPECT_EQ(IO_GetMouseButton(0), 0);
  EXPECT_EQ(IO_GetLastButton(0), 2);
  // A release over the window's frame comes as a non-client message and has to end the button as
  // well.
  Mouse(WM_NCRBUTTONUP);
  IO_Update();
  EXPECT_EQ(ButtonFlags(2), "r");

  // A click between two steps reads as released only.
  Mouse(WM_MBUTTONDOWN);
  Mouse(WM_MBUTTONUP);
  IO_Update();
  EXPECT_EQ(ButtonFlags(3), "r");
  EXPECT_EQ(IO_GetLastButton(0), 3);

  Wheel(120);
  IO_Update();
  EXPECT_TRUE(IO_WheelUp(0));
  EXPECT_FALSE(IO_WheelDown(0));
  Wheel(-240);
  IO_Update();
  EXPECT_FALSE(IO_WheelUp(0));
  EXPECT_TRUE(IO_WheelDown(0));
  IO_Update();
  // Wheel flags last one step: with no new wheel message both read false.
  EXPECT_FALSE(IO_WheelUp(0) || IO_WheelDown(0));
}

TEST_F(InputTest, MouseSettersTakeOnlyButtonsAndDevicesInRange) {
  IO_SetMouseButton(2, 4);
  IO_SetLastButton(3, 4);
  EXPECT_EQ(IO_GetMouseButton(4), 2);
  EXPECT_EQ(IO_GetLastButton(4), 3);
  // Buttons run from 1 to 3; the values on either side change nothing.
  for (int button : {0, -1, 4}) {
    IO_SetMouseButton(button, 4);
    IO_SetLastButton(button, 4);
  }
  EXPECT_EQ(IO_GetMouseButton(4), 2) << "0 is not a button";
  EXPECT_EQ(IO_GetLastButton(4), 3);
  IO_ClearMouseDevice(4);
  EXPECT_EQ(IO_GetMouseButton(4), 0);
  EXPECT_EQ(IO_GetLastButton(4), 0);

  // Devices run from 0 to 9, so these are the nearest values outside. Setting and clearing them
  // does nothing, and reading gives 0 or false.
  for (int device : {-1, 10}) {
    IO_SetMouseButton(1, device);
    IO_ClearMouseDevice(device);
    IO_ClearMouseButton(1, device);
    EXPECT_EQ(IO_GetMouseButton(device), 0);
    EXPECT_FALSE(IO_ButtonDown(1, device) || IO_WheelUp(device));
    EXPECT_EQ(DeviceMouse_GetRawX(device), 0);
    EXPECT_EQ(DeviceMouse_GetRawY(device), 0);
  }
  EXPECT_FALSE(IO_ButtonDown(0, 0) || IO_ButtonDown(4, 0));

  Mouse(WM_LBUTTONDOWN);
  IO_Update();
  IO_ClearMouseButton(1, 0);
  EXPECT_EQ(ButtonFlags(1), "");
  IO_Update();
  EXPECT_EQ(ButtonFlags(1), "") << "the live copy of device 0 is cleared too";
}

TEST_F(InputTest, LosingTheWindowAndIOClearForgetWhatIsHeld) {
  KeyDown('A');
  Mouse(WM_LBUTTONDOWN);
  Char('x');
  IO_Update();
  // A wParam of 0 says that the application is losing activation.
  Window_Proc({WM_ACTIVATEAPP, 0, 0});
  IO_Update();
  // The key is forgotten rather than released, so not even the released flag shows.
  EXPECT_EQ(Flags('A'), "");
  EXPECT_EQ(IO_GetLastKey(), 0);
  EXPECT_EQ(IO_GetLastChar(), 0);
  EXPECT_EQ(ButtonFlags(1), "");
  EXPECT_EQ(IO_GetLastButton(0), 0);
  EXPECT_STREQ(IO_GetKeyboardString(), "x") << "the typed text stays";

  KeyDown('B');
  Mouse(WM_RBUTTONDOWN);
  IO_Update();
  IO_Clear();
  // Read before any update, so IO_Clear empties the step copy itself; the check after the next
  // update shows that the live copy is empty too.
  EXPECT_EQ(Flags('B'), "");
  EXPECT_EQ(ButtonFlags(2), "");
  // Here the typed text goes as well, which losing the window leaves alone.
  EXPECT_STREQ(IO_GetKeyboardString(), "");
  IO_Update();
  EXPECT_EQ(Flags('B'), "");
  EXPECT_EQ(IO_GetMouseButton(0), 0);
}

TEST_F(InputTest, TheTouchTableIsCopiedWhole) {
  int32_t words[kPointerTableWords];
  // Each word holds its own index, so a word copied to the wrong place would show.
  for (int i = 0; i < kPointerTableWords; ++i) words[i] = i;
  IO_SetTouchTable(words);
  const TouchRecord* t = IO_TouchRecords();
  EXPECT_EQ(t[0].x, 1);
  // The last field of record 127 is the last word, so 128 records fill the table exactly.
  EXPECT_EQ(t[127].extra[1], kPointerTableWords - 1);
  IO_Init();
  EXPECT_EQ(IO_TouchRecords()[127].extra[1], 0) << "start-up clears the copy";
}

}  // namespace
