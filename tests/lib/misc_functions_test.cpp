// show_debug_message and debug_event.
#include "lib/misc_functions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/console.h"
#include "value/gc.h"
#include "value/rvalue.h"
#include "vm/vm_exec.h"

namespace {

// Keeps every write to the console apart.
struct WriteLog final : tagIConsole {
  // One entry for each call of OutputV, so tests can check how a text was split as well as what it
  // says.
  std::vector<std::string> writes;
  void OutputV(const char* fmt, va_list args) override {
    // Longer output would be cut off here. The longest single write these tests expect is 1025
    // bytes.
    char text[4096];
    std::vsnprintf(text, sizeof text, fmt, args);
    writes.emplace_back(text);
  }
};

// Calls the handlers directly, without the built-in table, and points both process-wide consoles
// at logs owned by the fixture.
class MiscFunctionsTest : public testing::Test {
 protected:
  WriteLog debug, error;
  tagIConsole* savedDebug = nullptr;
  tagIConsole* savedError = nullptr;
  void SetUp() override {
    savedDebug = DebugConsole;
    savedError = ErrorConsole;
    DebugConsole = &debug;
    ErrorConsole = &error;
  }
  // The logs die with the fixture, so the global pointers must go back before that or later output
  // would go to destroyed objects.
  void TearDown() override {
    DebugConsole = savedDebug;
    ErrorConsole = savedError;
  }
  // Frees the value it is given, so callers pass a string and do not release it themselves.
  void Show(RValue value) {
    RValue result = RValue_Real(0);
    F_ShowDebugMessage(&result, nullptr, nullptr, 1, &value);
    RValue_Free(&value);
  }
  void Event(const char* text) {
    RValue arg;
    arg.SetString(text);
    RValue result = RValue_Real(0);
    F_DebugEvent(&result, nullptr, nullptr, 1, &arg);
    RValue_Free(&arg);
  }
};

// A whole number prints without decimals, another real with two, and each message ends in a line
// feed.
TEST_F(MiscFunctionsTest, ShowDebugMessageWritesTheValuesText) {
  Show(RValue_Real(3));
  Show(RValue_Real(2.5));
  RValue text;
  text.SetString("hello");
  Show(text);
  RValue result = RValue_Real(0);
  F_ShowDebugMessage(&result, nullptr, nullptr, 0, nullptr);  // no argument: undefined
  EXPECT_EQ(debug.writes, (std::vector<std::string>{"3\n", "2.50\n", "hello\n", "undefined\n"}));
}

TEST_F(MiscFunctionsTest, LongTextsGoOutInPiecesOf1023Bytes) {
  // A text of up to 1024 bytes goes out whole with its line end, giving 1025. A longer one is cut
  // every 1023 bytes, and the line end joins the last piece: 1025 leaves 2 + 1 = 3. The limit of
  // 1024 applies to the whole text, not to what remains: 2047 becomes 1023, 1023 and 1 + 1 = 2.
  struct {
    size_t length;
    std::vector<size_t> pieces;  // lengths of the writes, the line end counted
  } cases[] = {{1024, {1025}}, {1025, {1023, 3}}, {2046, {1023, 1024}}, {2047, {1023, 1023, 2}}};
  for (const auto& c : cases) {
    debug.writes.clear();
    RValue text;
    text.SetString(std::string(c.length, 'x').c_str());
    Show(text);
    std::vector<size_t> lengths;
    std::string whole;
    for (const std::string& w : debug.writes) {
      lengths.push_back(w.size());
      whole += w;
    }
    EXPECT_EQ(lengths, c.pieces) << c.length;
    EXPECT_EQ(whole, std::string(c.length, 'x') + "\n");
  }
}

TEST_F(MiscFunctionsTest, DebugEventSwitchesByTheirLeadingCharacters) {
  // Both switches are process-wide, so their values are kept and put back at the end of the test.
  const bool badRefs = g_VM.ignoreBadRefs;
  const bool multithread = g_GC.multithreadWanted;
  Event("VMBadRefsIgnore");
  EXPECT_TRUE(g_VM.ignoreBadRefs);
  Event("VMBadRefsCrashNow");
  EXPECT_FALSE(g_VM.ignoreBadRefs) << "a longer text starting with the word matches";
  Event("MultithreadGCOff");
  EXPECT_FALSE(g_GC.multithreadWanted);
  Event("MultithreadGCOn");
  EXPECT_TRUE(g_GC.multithreadWanted);
  Event("DumpMe");
  // Exactly one entry also shows that the four switch events before it wrote nothing to the debug
  // console.
  ASSERT_EQ(debug.writes.size(), 1u);
  // rfind with position 0 can match only at the start, so this is a prefix test. The figure after
  // it varies and is not checked.
  EXPECT_EQ(debug.writes[0].rfind("Total memory used = ", 0), 0u);
  Event("ResourceCounts");
  // The counts go to the error console, unlike the memory line. The log must not be empty before
  // its first entry is read.
  ASSERT_FALSE(error.writes.empty());
  EXPECT_EQ(error.writes[0], "Resource Counts\n");
  EXPECT_EQ(error.writes[1], "DS Lists: 0\n");
  EXPECT_EQ(error.writes.back(), "Particle Emitters: 0\n");
  error.writes.clear();
  Event("Nothing at all");
  EXPECT_TRUE(error.writes.empty());
  g_VM.ignoreBadRefs = badRefs;
  g_GC.multithreadWanted = multithread;
}

}  // namespace
