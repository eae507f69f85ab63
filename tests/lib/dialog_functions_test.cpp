// The dialog, message and high-score built-ins, answered by the scripted
// provider (tests/games/dialogs.game runs the asynchronous ones).
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "base/load_save.h"
#include "game/high_score.h"
#include "host/dialogs.h"
#include "lib/dialog_functions.h"
#include "lib/lib_fixture.h"

namespace {

class DialogTest : public LibTest {
 protected:
  void SetUp() override {
    LibTest::SetUp();
    InitDialogFunctions();
  }
  void TearDown() override {
    HostDialogs_SetProvider(nullptr);
    LibTest::TearDown();
  }
  void Answer(const char* lines) {
    const std::string path = testing::TempDir() + "dialog_answers_" + std::to_string(::getpid());
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(lines, f);
    std::fclose(f);
    provider_.reset(HostDialogs_NewScripted(path.c_str()));
    std::remove(path.c_str());
    HostDialogs_SetProvider(provider_.get());
  }
  std::unique_ptr<HostDialogProvider> provider_;
};

TEST_F(DialogTest, InputDialogsGiveTheAnswerOrTheirCancelledValue) {
  Answer("ok\ncancel\nok 42.5kg\ncancel\nok typed\nyes\n");
  EXPECT_EQ(Real("get_integer", {"How many?", 5}), 5);  // confirmed unchanged
  EXPECT_EQ(Real("get_integer", {"How many?", 5}), 0);  // cancelled
  EXPECT_EQ(Real("get_integer", {"How many?", 5}), 42.5);
  EXPECT_EQ(Text("get_string", {"Name?", "anon"}), "");
  EXPECT_EQ(Text("get_string", {"Name?", "anon"}), "typed");
  EXPECT_EQ(Real("show_question", {"Sure?"}), 1);
  EXPECT_EQ(Real("show_question", {"Sure?"}), 0);  // no answers left: No
}

TEST_F(DialogTest, GetIntegerReadsTheLeadingDecimalNumber) {
  const struct {
    const char* typed;
    double value;
  } cases[] = {{"0x10", 0},   {"nan", 0},     {"inf", 0},        {"-infinity", 0}, {"  -12.5e1x", -125},
               {"+.5", 0.5},  {"7e", 7},      {"3.e+2", 300},    {"abc", 0},
               {"1e400", HUGE_VAL}, {"- 4", 0}, {"0012", 12}};
  std::string answers;
  for (const auto& c : cases) answers += std::string("ok ") + c.typed + "\n";
  Answer(answers.c_str());
  for (const auto& c : cases) EXPECT_EQ(Real("get_integer", {"How many?", 5}), c.value) << c.typed;
}

TEST_F(DialogTest, APickedFileBecomesReadableAndASavedOneWritable) {
  Answer("ok /tmp/picked/level.txt\nok /tmp/picked/out\ncancel\n");
  EXPECT_EQ(Text("get_open_filename", {"Levels|*.txt", ""}), "/tmp/picked/level.txt");
  EXPECT_TRUE(LoadSave_IsAllowedPath(g_LoadSave.bundleAllowList, "/tmp/picked/level.txt"));
  EXPECT_EQ(Text("get_save_filename_ext", {"Saves|*.sav", "out", "/tmp/picked", "Save"}), "/tmp/picked/out.sav");
  EXPECT_TRUE(LoadSave_IsAllowedPath(g_LoadSave.saveAllowList, "/tmp/picked/out.sav"));
  EXPECT_EQ(Text("get_save_filename", {"Saves|*.sav", "out"}), "");
}

TEST_F(DialogTest, UnsupportedBuiltinsAnswerTheirFixedValues) {
  EXPECT_EQ(Real("show_message_ext", {"text", "a", "b", "c"}), 1);
  EXPECT_EQ(Real("show_menu", {"a|b", 1}), 0);
  EXPECT_EQ(Text("get_directory", {""}), "");
  EXPECT_EQ(Text("get_open_filename", {"Text|*.txt", ""}), "");  // no provider answer: cancelled
  EXPECT_EQ(Error("show_error", {"Broken", 0}), "Broken");
}

TEST_F(DialogTest, TheDefaultNameFillsAClearedTable) {
  Call("highscore_set_strings", {"Title", "Nobody yet", "x"});
  Call("highscore_clear");
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(Text("highscore_name", {i}), "Nobody yet");
    EXPECT_EQ(Real("highscore_value", {i}), 0);
  }
  Call("highscore_add", {"Ada", 300});
  Call("highscore_add", {"Bob", 500});
  EXPECT_EQ(Text("highscore_name", {1}), "Bob");
  EXPECT_EQ(Text("highscore_name", {2}), "Ada");
  EXPECT_EQ(Real("highscore_value", {2}), 300);
  HighScore_SetDefaultName("<nobody>");
  Call("highscore_clear");
}

}  // namespace
