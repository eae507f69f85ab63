// The gamepad mapping database: the line format, lookups by GUID and
// platform, newest-first precedence and the text form written back.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "input/gamepad.h"
#include "input/gamepad_mapping.h"
#include "support/builtin_call.h"
#include "vm/code_function.h"
#include "support/captured_console.h"

namespace {

// Feeds mapping lines and whole texts to the parser, then checks the records made, the order of
// the list, what a lookup finds and the text written back. The database is one linked list shared
// by the whole program, so it is emptied before and after each test. Records from
// GamepadDB_ParseLine stand alone and the test frees them; those added by GamepadDB_AddLine or
// GamepadDB_ParseText stay in the list and are left to GamepadDB_Clear.
class MappingTest : public ::testing::Test {
 protected:
  void SetUp() override { GamepadDB_Clear(); }
  void TearDown() override { GamepadDB_Clear(); }

  static int Count() {
    int n = 0;
    for (const GamepadMapping* m = GamepadDB_Head(); m; m = m->next) ++n;
    return n;
  }
  // Turns 32 hex digits into 16 bytes, two digits at a time: "5e" becomes 94. The bytes lie in one
  // static buffer that the next call overwrites, and the text must have at least 32 digits.
  static const uint8_t* Guid(const char* hex) {
    static uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = uint8_t(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
    return bytes;
  }
};

TEST_F(MappingTest, ValuesParseIntoTheirTargets) {
  // Good and bad items are mixed on purpose: back:b12 stands last, so it also shows that neither
  // an unknown target nor a bad value ends the line.
  GamepadMapping* m = GamepadDB_ParseLine("0300000000000000,Pad,a:b0,leftx:a1~,lefty:-a2,righty:a10~,dpup:h0.1,"
                                          "dpleft:+h1.8,rightx:,nosuch:b3,start:x9,back:b12,");
  ASSERT_NE(m, nullptr);
  // The record is not in the list, so GamepadDB_Clear would not reach it and the test has to free
  // it.
  EXPECT_EQ(m->inDatabase, 0);
  EXPECT_EQ(m->name, "Pad");
  struct {
    int target, kind, index, mask, marks;
  } const cases[] = {
      {kTargetA, kSourceButton, 0, -1, 0},
      {kTargetLeftX, kSourceAxis, 1, -1, kMarkInvert},
      {kTargetLeftY, kSourceAxis, 2, -1, kMarkMinus},
      {kTargetRightY, kSourceAxis, 10, -1, 0},  // a tilde after two digits marks nothing
      {kTargetDpUp, kSourceHat, 0, 1, 0},
      {kTargetDpLeft, kSourceHat, 1, 8, kMarkPlus},
      {kTargetRightX, kSourceNone, -1, -1, 0},  // an empty value is ignored
      {kTargetStart, kSourceNone, -1, -1, 0},   // "x9" does not parse
      {kTargetBack, kSourceButton, 12, -1, 0},
  };
  // A target that got no value keeps kSourceNone, index -1, mask -1 and no marks, while "+h1.8"
  // gives index 1, mask 8 and the plus mark.
  for (const auto& c : cases) {
    const GamepadMappingEntry& e = m->targets[c.target];
    EXPECT_EQ(e.kind, c.kind) << kGamepadTargetNames[c.target];
    EXPECT_EQ(e.index, c.index) << kGamepadTargetNames[c.target];
    EXPECT_EQ(e.hatMask, c.mask) << kGamepadTargetNames[c.target];
    EXPECT_EQ(e.marks, c.marks) << kGamepadTargetNames[c.target];
  }
  // Items are written in the order of the targets, not of the line read: dpup comes before leftx
  // here. The line names no platform, so the running one is written.
  EXPECT_EQ(GamepadDB_MappingToText(m),
            "0300000000000000,Pad,platform:linux,a:b0,dpup:h0.1,dpleft:h1.8,leftx:a1,lefty:a2,righty:a10,back:b12,")
      << "marks are not written";
  GamepadMapping_Free(m);
}

TEST_F(MappingTest, LinesNeedTwoCommasAndAnItemWithoutAColonEndsThem) {
  EXPECT_EQ(GamepadDB_ParseLine("guid,name"), nullptr);
  GamepadMapping* bare = GamepadDB_ParseLine("guid,name,");
  ASSERT_NE(bare, nullptr) << "a GUID and a name make a record";
  for (const GamepadMappingEntry& e : bare->targets) EXPECT_EQ(e.kind, kSourceNone);
  GamepadMapping_Free(bare);
  GamepadMapping* cut = GamepadDB_ParseLine("guid,name,a:b1,stop,b:b2,");
  // "stop" has no colon, so b:b2 after it is not read. An unknown name with a colon is only passed
  // over.
  EXPECT_EQ(cut->targets[kTargetB].kind, kSourceNone);
  GamepadMapping_Free(cut);
}

TEST_F(MappingTest, NumbersTooLargeStopAtTheLargestIndex) {
  // The numbers sit around the 32-bit limit: 4294967296 would wrap to 0 and 2147483648 to a
  // negative number if they were not held at INT32_MAX, while 2147483647 is that limit itself and
  // fits.
  GamepadMapping* m = GamepadDB_ParseLine(
      "guid,name,a:b99999999999999999999,leftx:a4294967296,dpup:h0.2147483648,b:b2147483647,");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->targets[kTargetA].index, INT32_MAX);
  EXPECT_EQ(m->targets[kTargetLeftX].index, INT32_MAX);
  EXPECT_EQ(m->targets[kTargetDpUp].hatMask, INT32_MAX);
  EXPECT_EQ(m->targets[kTargetB].index, INT32_MAX);
  GamepadMapping_Free(m);
}

TEST_F(MappingTest, PlatformsAndLookups) {
  const char* guid = "030000005e0400008e02000010010000";
  // Platform names match in any case ("LINUX" gives 6), and iOS reads as 0, the same as Windows.
  // Without a platform item the record gets the running platform.
  struct {
    const char* item;
    int32_t platform;
  } const cases[] = {{"platform:Windows", 0}, {"platform:Mac OS X", 1}, {"platform:LINUX", 6},
                     {"platform:Android", 4}, {"platform:iOS", 0},      {"", kGamepadRunningPlatform}};
  for (const auto& c : cases) {
    GamepadMapping* m = GamepadDB_ParseLine((std::string(guid) + ",n," + c.item + ",").c_str());
    EXPECT_EQ(m->platform, c.platform) << c.item;
    GamepadMapping_Free(m);
  }
  ASSERT_NE(GamepadDB_AddLine((std::string(guid) + ",Windows Pad,platform:Windows,a:b0,").c_str()), nullptr);
  EXPECT_EQ(GamepadDB_Find(Guid(guid)), nullptr) << "a record of another platform is not found";
  ASSERT_NE(GamepadDB_AddLine((std::string("030000005E0400008E02000010010000") + ",Old,a:b0,").c_str()), nullptr);
  ASSERT_NE(GamepadDB_AddLine((std::string(guid) + ",New,a:b1,").c_str()), nullptr);
  // Three records now share this GUID. The Windows one is passed over for its platform, and of the
  // other two the one added last is met first.
  const GamepadMapping* found = GamepadDB_Find(Guid(guid));
  ASSERT_NE(found, nullptr) << "GUIDs compare without regard to case";
  EXPECT_EQ(found->name, "New") << "the newest record wins";
}

TEST_F(MappingTest, TextsSkipCommentsReportBadLinesAndAddingTwiceDoublesTheRecords) {
  // Both kinds of line end, a comment, an empty line and a bad line surround two good lines, so
  // the count returned is 2.
  const std::string text = "# comment\r\n\r\nabc,One,a:b0,\nbroken\r\nabc,Two,a:b1,\n";
  CapturedConsole errors;
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &errors;
  EXPECT_EQ(GamepadDB_ParseText(text.c_str(), int(text.size())), 2);
  // The console is put back right after the call, since the global pointer must not outlive the
  // local object it points to.
  ErrorConsole = saved;
  // The bad line ended in "\r\n", yet the message has no carriage return before its line end.
  EXPECT_NE(errors.text.find("Unable to parse mapping string - broken\n"), std::string::npos);
  EXPECT_EQ(GamepadDB_ParseText(text.c_str(), int(text.size())), 2);
  // Loading does not look for records already there: 2 and 2 make 4.
  EXPECT_EQ(Count(), 4);
  EXPECT_EQ(GamepadDB_Head()->name, "Two") << "the second copy is met first";
  // A null text gives 0 records whatever length is passed with it.
  EXPECT_EQ(GamepadDB_ParseText(nullptr, 10), 0);
}

TEST_F(MappingTest, TheBuiltInTextLoads) {
  const std::string text = kGamepadBuiltinDatabase;
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(text.rfind("# Windows - DINPUT\n", 0), 0u);
  // The number of records in the built-in text, which has to change along with that text.
  EXPECT_EQ(GamepadDB_ParseText(text.c_str(), int(text.size())), 44);
  // The later of two lines with one GUID comes first.
  int sven = 0;
  // The counter is 0 at the first match and 1 at the second, so the names are expected in list
  // order, newest first.
  for (const GamepadMapping* m = GamepadDB_Head(); m; m = m->next)
    if (m->guid == "ff113133000000000000504944564944") { EXPECT_EQ(m->name, sven++ ? "SVEN X-PAD" : "EXEQ RF USB Gamepad 8206"); }
  EXPECT_EQ(sven, 2);
  EXPECT_EQ(GamepadDB_Head()->platform, kGamepadPlatformWindows);
  // Walks to the end of the list, which holds the record added first. The list must not be empty
  // here.
  const std::string acme = GamepadDB_MappingToText([] {
    const GamepadMapping* m = GamepadDB_Head();
    while (m->next) m = m->next;
    return m;
  }());
  EXPECT_EQ(acme.rfind("8f0e1200000000000000504944564944,Acme,platform:Windows,a:b0,b:b1,x:b2,y:b3,", 0), 0u) << acme;
}

// The mapping built-ins by name: after registration the database holds the
// built-in text; a line added from a string is listed first, each record as
// its line and a line end; a line that does not parse is reported on the
// debug console and adds nothing.
TEST_F(MappingTest, TheMappingBuiltInsListTheNewestFirst) {
  // The function table is global too, but the fixture does not clear it, so the test does so at
  // both ends.
  Code_Function_Clear();
  InitGamepadFunctions();
  const int builtIn = Count();
  EXPECT_EQ(builtIn, 44);
  // Calls a built-in by name and expects no error. The text is copied before RValue_Free, and a
  // result that is no string, or a null one, gives "".
  auto text = [](const char* name, std::vector<Arg> args) {
    std::string error;
    RValue r = CallBuiltin(name, args, nullptr, &error);
    EXPECT_EQ(error, "") << name;
    std::string out = r.Kind() == KIND_STRING && r.GetString() ? r.GetString() : "";
    RValue_Free(&r);
    return out;
  };
  const std::string all = text("gamepad_get_hardware_mappings", {});
  EXPECT_EQ(all.rfind(GamepadDB_MappingToText(GamepadDB_Head()) + "\n", 0), 0u) << "the last line added comes first";
  // One line end for each record, so counting them counts the records.
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), builtIn);

  text("gamepad_add_hardware_mapping_from_string", {"03000000aaaa00000000000000000000,First,a:b0,"});
  text("gamepad_add_hardware_mapping_from_string", {"03000000bbbb00000000000000000000,Second,a:b1,"});
  CapturedConsole debug;
  tagIConsole* saved = DebugConsole;
  // The built-in reports on the debug console, where GamepadDB_ParseText uses the error console,
  // so this is the pointer to swap.
  DebugConsole = &debug;
  text("gamepad_add_hardware_mapping_from_string", {"nonsense"});
  DebugConsole = saved;
  EXPECT_EQ(debug.text, "Unable to parse mapping string - nonsense\n");
  EXPECT_EQ(Count(), builtIn + 2);
  const std::string now = text("gamepad_get_hardware_mappings", {});
  const std::string second = "03000000bbbb00000000000000000000,Second,platform:linux,a:b1,\n";
  const std::string first = "03000000aaaa00000000000000000000,First,platform:linux,a:b0,\n";
  EXPECT_EQ(now.rfind(second + first, 0), 0u) << now.substr(0, 200);
  // Behind the two new lines the listing is unchanged, so adding neither alters nor reorders older
  // records.
  EXPECT_EQ(now.substr(second.size() + first.size()), all);
  Code_Function_Clear();
}

}  // namespace
