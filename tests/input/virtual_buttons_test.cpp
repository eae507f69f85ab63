// Virtual buttons: touches (the left mouse button is touch 0) inside a
// button act as its key or mouse button in the step copy; the ini reader;
// the built-ins' handles; the game-save record, laid out by hand.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <limits>
#include <vector>

#include "base/ini_file.h"
#include "base/runner_state.h"
#include "base/window_state.h"
#include "data/buffer.h"
#include "input/input_fixture.h"
#include "input/io_update.h"
#include "input/virtual_buttons.h"
#include "input/window_coords.h"
#include "value/rvalue.h"
#include "vm/code_function.h"

namespace {

class VirtualButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InputFixture_Open(false);
    Window_State().clientWidth = 640;
    Window_State().clientHeight = 480;
    IO_Update();
  }
  void TearDown() override {
    InputFixture_Close();
    Window_State() = MainWindowState{};
  }

  static int Add(int x, int y, int w, int h, int key) {
    const int i = IO_FindFreeVirtualButton();
    if (i < 0) return -1;
    VirtualButton& b = IO_VirtualButtons()[i];
    b = VirtualButton{kVirtualButtonInUse, int16_t(i), x, y, x + w, y + h, w, h, 0, 0, key, 0};
    return i;
  }
  // Touch record n of the window's table, held at (x, y); copied in as the
  // frame loop does before each step. Record 0 is the left mouse button,
  // which follows the mouse.
  static void Touch(int record, int x, int y, bool down = true) {
    if (record == 0) IO_SetLiveMousePosition(x, y);
    int32_t* r = Runner_PointerTable() + 5 * record;
    r[0] = down ? int32_t(0x80000003u) : 0;
    r[1] = x;
    r[2] = y;
  }
  static void Step() {
    IO_SetTouchTable(Runner_PointerTable());
    IO_Update();
  }
  // virtual_key_add, registered afresh (the test clears the table after).
  static BuiltinFunctionHandler VirtualKeyAdd() {
    Code_Function_Clear();
    IO_RegisterVirtualKeyFunctions();
    int id = -1;
    BuiltinFunctionHandler add = nullptr;
    if (Code_Function_Find("virtual_key_add", &id)) Code_Function_Get(id, nullptr, &add, nullptr);
    return add;
  }
  static std::string Flags(int key) {
    std::string s;
    if (IO_KeyDown(key)) s += 'd';
    if (IO_KeyPressed(key)) s += 'p';
    if (IO_KeyReleased(key)) s += 'r';
    return s;
  }
};

TEST_F(VirtualButtonTest, ATouchPressesThenHoldsThenReleases) {
  Add(100, 100, 50, 20, 'K');
  Touch(0, 100, 110);  // on the left edge: inside
  Step();
  EXPECT_EQ(Flags('K'), "p") << "pressed on the step the touch begins, not yet down";
  Step();
  EXPECT_EQ(Flags('K'), "d");
  Touch(0, 150, 110);  // x + width: outside
  Step();
  EXPECT_EQ(Flags('K'), "r");
  Touch(0, 0, 0, false);
  Step();
  EXPECT_EQ(Flags('K'), "");
}

TEST_F(VirtualButtonTest, TwoTouchesCountOnceAndEveryEntryReacts) {
  for (int i = 0; i < 40; ++i) Add(i * 10, 0, 10, 10, 0);
  const int last = Add(500, 400, 20, 20, 'M');
  ASSERT_EQ(last, 40) << "the 41st button";
  Touch(0, 505, 405);
  Touch(3, 510, 410);
  Step();
  EXPECT_EQ(Flags('M'), "p") << "buttons past the 32nd react too";
  EXPECT_EQ(IO_TouchRecords()[3].flags, 0) << "a touch is consumed for the step";
  Touch(3, 0, 0, false);
  Step();
  EXPECT_EQ(Flags('M'), "d") << "one touch left, still held";
}

TEST_F(VirtualButtonTest, AButtonWithoutAKeyDrivesAMouseButton) {
  const int i = Add(0, 0, 10, 10, 0);
  IO_VirtualButtons()[i].button = 2;
  Touch(0, 5, 5);
  Step();
  EXPECT_TRUE(IO_ButtonPressed(2, 0));
}

TEST_F(VirtualButtonTest, EdgesAndTouchesOutOfRangeStopAtTheLargestPosition) {
  // A button reaching past the largest position ends there, from a script
  // and from the ini file alike.
  const BuiltinFunctionHandler add = VirtualKeyAdd();
  RValue args[5] = {RValue_Real(2e9), RValue_Real(-2e9), RValue_Real(2e9), RValue_Real(-2e9), RValue_Real('Z')};
  RValue result = RValue_Real(0);
  add(&result, nullptr, nullptr, 5, args);
  ASSERT_EQ(result.val, 1);
  EXPECT_EQ(IO_VirtualButtons()[0].right, INT32_MAX);
  EXPECT_EQ(IO_VirtualButtons()[0].bottom, INT32_MIN);
  Code_Function_Clear();
  CIniFile ini;
  ASSERT_TRUE(ini.OpenFromString("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=1\n[IO_BUTTON_0]\nX=2000000000\nW=2000000000\n"));
  IO_ReadVirtualButtonsIni(&ini, nullptr);
  EXPECT_EQ(IO_VirtualButtons()[1].right, INT32_MAX);

  // A GUI scale so small that a touch lands past every position.
  const int under = Add(0, 0, 10, 10, 'K');
  GuiLayerSettings saved = Display_GuiSettings();
  Display_GuiSettings().maximise = true;
  Display_GuiSettings().scaleX = Display_GuiSettings().scaleY = 1e-30f;
  Touch(0, 5, 5);
  Step();
  Display_GuiSettings() = saved;
  EXPECT_EQ(Flags('K'), "") << under;
}

TEST_F(VirtualButtonTest, TheIniSectionNamesKeysAndButtons) {
  CIniFile ini;
  ASSERT_TRUE(ini.OpenFromString(
      "[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=4\nTEXTURE=pad.png\n"
      "[IO_BUTTON_0]\nX=1\nY=2\nW=3\nH=4\nKEY=VK_LEFT\n"
      "[IO_BUTTON_1]\nKEY=a\n"
      "[IO_BUTTON_2]\nKEY=MB_LEFT\nBUTTON=MB_RIGHT\n"
      "[IO_BUTTON_3]\nKEY=VK_NOSUCH\n"));
  auto lookup = [](const char* name) -> RValue* {
    static RValue left = RValue_Real(37), right = RValue_Real(2);
    if (strcasecmp(name, "vk_left") == 0) return &left;
    if (strcasecmp(name, "mb_right") == 0) return &right;
    return nullptr;
  };
  IO_ReadVirtualButtonsIni(&ini, lookup);
  const VirtualButton* t = IO_VirtualButtons();
  EXPECT_EQ(t[0].key, 37);
  EXPECT_EQ(t[0].right, 4);
  EXPECT_EQ(t[0].bottom, 6);
  EXPECT_EQ(t[1].key, 97) << "the text's first byte, not the upper-case key";
  EXPECT_EQ(t[2].key, 0);
  EXPECT_EQ(t[2].button, 2);
  EXPECT_EQ(t[3].key, 0);
  EXPECT_EQ(t[3].flags, kVirtualButtonInUse);
  IO_ClearVirtualButtons();
  EXPECT_EQ(IO_FindFreeVirtualButton(), 0) << "a room end frees every button";
}

// The game loads, and reads its ini, before the input module starts: the
// ini's buttons make the table and starting keeps them.
TEST_F(VirtualButtonTest, TheIniIsReadBeforeTheTableIsMadeAndItsButtonsStay) {
  IO_Shutdown();
  ASSERT_EQ(IO_VirtualButtons(), nullptr);
  CIniFile ini;
  ASSERT_TRUE(ini.OpenFromString("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=3\n[IO_BUTTON_0]\nKEY=a\n[IO_BUTTON_1]\nKEY=b\n"
                                 "[IO_BUTTON_2]\nX=5\nW=10\nH=10\nKEY=c\n"));
  IO_ReadVirtualButtonsIni(&ini, nullptr);
  IO_Init();
  ASSERT_NE(IO_VirtualButtons(), nullptr);
  EXPECT_EQ(IO_FindFreeVirtualButton(), 3);
  EXPECT_EQ(IO_VirtualButtons()[1].key, 'b');
  EXPECT_EQ(IO_VirtualButtons()[2].id, 2);
  Touch(0, 7, 5);
  Step();
  EXPECT_EQ(Flags('c'), "p");
}

TEST_F(VirtualButtonTest, TheBuiltInsHandOutHandlesOneTo128) {
  const BuiltinFunctionHandler add = VirtualKeyAdd();
  ASSERT_NE(add, nullptr);
  RValue args[5] = {RValue_Real(1), RValue_Real(2), RValue_Real(3), RValue_Real(4), RValue_Real('Z')};
  RValue result;
  for (int i = 1; i <= 129; ++i) {
    result = RValue_Real(0);
    add(&result, nullptr, nullptr, 5, args);
    if (i == 128) { EXPECT_EQ(result.val, 128); }
  }
  EXPECT_EQ(result.val, -1) << "the 129th finds no free entry";
  Code_Function_Clear();
}

TEST_F(VirtualButtonTest, TheSaveRecordIsLaidOutAsItsFieldList) {
  Add(7, 8, 9, 10, 'P');
  IO_VirtualButtons()[0].flags |= kVirtualButtonShown;
  IBuffer saved(16, buffer_grow, 1);
  ASSERT_TRUE(IO_SaveState(&saved));
  // Tag, count, then per entry two s16 and ten s32.
  std::vector<uint8_t> expected;
  auto s32 = [&](int32_t v) {
    for (int i = 0; i < 4; ++i) expected.push_back(uint8_t(uint32_t(v) >> (8 * i)));
  };
  auto s16 = [&](int16_t v) {
    expected.push_back(uint8_t(v));
    expected.push_back(uint8_t(uint16_t(v) >> 8));
  };
  s32(852);
  s32(128);
  for (int i = 0; i < 128; ++i) {
    s16(i == 0 ? 3 : 0);
    s16(int16_t(i));
    const int32_t first[10] = {7, 8, 16, 18, 9, 10, 0, 0, 'P', 0};
    for (int k = 0; k < 10; ++k) s32(i == 0 ? first[k] : 0);
  }
  ASSERT_EQ(saved.m_UsedSize, int32_t(expected.size()));
  EXPECT_EQ(std::memcmp(saved.m_pData, expected.data(), expected.size()), 0);

  IO_ClearVirtualButtons();
  IBuffer load(expected.data(), int32_t(expected.size()), buffer_fixed, 1, false);
  load.RaiseUsedTo(load.m_Size);  // its bytes are the record
  EXPECT_TRUE(IO_LoadState(&load));
  EXPECT_EQ(IO_VirtualButtons()[0].key, 'P');
  EXPECT_EQ(IO_VirtualButtons()[0].flags, 3);

  std::vector<uint8_t> bad = expected;
  bad[0] = 0x55;
  IBuffer wrongTag(bad.data(), int32_t(bad.size()), buffer_fixed, 1, false);
  wrongTag.RaiseUsedTo(wrongTag.m_Size);
  EXPECT_FALSE(IO_LoadState(&wrongTag));
  IBuffer cut(expected.data(), 100, buffer_fixed, 1, false);
  cut.RaiseUsedTo(cut.m_Size);
  IO_ClearVirtualButtons();
  EXPECT_FALSE(IO_LoadState(&cut)) << "a record cut short is refused";
  EXPECT_EQ(IO_VirtualButtons()[0].flags, 0) << "and nothing of it applied";
}

// A record count is bounded by the bytes: too many, or fewer than none, is
// refused whole, also from a wrap buffer, whose reads never run out.
TEST_F(VirtualButtonTest, ASaveRecordCountTheBytesCannotHoldIsRefused) {
  Add(7, 8, 9, 10, 'P');
  for (int32_t count : {1000000, 129, -1}) {
    SCOPED_TRACE(count);
    std::vector<uint8_t> record = {0x54, 0x03, 0, 0};  // 852
    for (int i = 0; i < 4; ++i) record.push_back(uint8_t(uint32_t(count) >> (8 * i)));
    record.resize(record.size() + 128 * 44, 0);
    for (int type : {int(buffer_fixed), int(buffer_wrap)}) {
      Buffer_Standard b(int32_t(record.size()), type, 1);
      EXPECT_TRUE(b.WriteBlock(record.data(), 1, int32_t(record.size())));
      b.Seek(buffer_seek_start, 0);
      EXPECT_FALSE(IO_LoadState(&b)) << "buffer type " << type;
      EXPECT_EQ(IO_VirtualButtons()[0].key, 'P');
    }
  }
}

// Hostile values of "options.ini" and of the built-ins: a button count far
// past the table stops once the table is full; a rectangle at the ends of
// the integers keeps its far edges there; a key constant that is no number
// drives no key.
TEST_F(VirtualButtonTest, HostileValuesFillTheTableAndStayInRange) {
  CIniFile many;
  ASSERT_TRUE(many.OpenFromString("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=2147483647\n"));
  IO_ReadVirtualButtonsIni(&many, nullptr);
  EXPECT_EQ(IO_FindFreeVirtualButton(), -1) << "every entry taken";
  IO_ClearVirtualButtons();

  CIniFile edges;
  ASSERT_TRUE(edges.OpenFromString(
      "[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=1\n"
      "[IO_BUTTON_0]\nX=2147483647\nY=-2147483648\nW=10\nH=-10\nKEY=VK_NAN\n"));
  IO_ReadVirtualButtonsIni(&edges, [](const char*) -> RValue* {
    static RValue nan = RValue_Real(std::numeric_limits<double>::quiet_NaN());
    return &nan;
  });
  const VirtualButton& b = IO_VirtualButtons()[0];
  EXPECT_EQ(b.right, 2147483647);
  EXPECT_EQ(b.bottom, -2147483647 - 1);
  EXPECT_EQ(b.key, 0);
  IO_ClearVirtualButtons();

  const BuiltinFunctionHandler add = VirtualKeyAdd();
  ASSERT_NE(add, nullptr);
  RValue args[5] = {RValue_Real(-2147483648.0), RValue_Real(2147483647), RValue_Real(-5), RValue_Real(5),
                    RValue_Real('Z')};
  RValue result = RValue_Real(0);
  add(&result, nullptr, nullptr, 5, args);
  ASSERT_EQ(result.val, 1);
  EXPECT_EQ(IO_VirtualButtons()[0].right, -2147483647 - 1);
  EXPECT_EQ(IO_VirtualButtons()[0].bottom, 2147483647);
  Code_Function_Clear();

  // A GUI scale that is no number puts touches nowhere a cast can fault.
  IO_ClearVirtualButtons();
  Add(0, 0, 10, 10, 'G');
  Display_GuiSettings().maximise = true;
  Display_GuiSettings().scaleX = std::numeric_limits<float>::quiet_NaN();
  Display_GuiSettings().scaleY = 1e-30f;
  Touch(0, 5, 5);
  Step();
  Display_GuiSettings() = GuiLayerSettings{};
}

}  // namespace
