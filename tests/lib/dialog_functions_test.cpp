// The dialog, message and high-score built-ins, answered by the scripted
// provider (tests/games/dialogs.game runs the asynchronous ones).
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "assets/font.h"
#include "assets/hand_font.h"
#include "base/game_header.h"
#include "base/load_save.h"
#include "draw/text.h"
#include "gfx/gfx_test_support.h"
#include "gfx/primitives.h"
#include "game/high_score.h"
#include "host/dialogs.h"
#include "lib/dialog_functions.h"
#include "lib/lib_fixture.h"
#include "support/captured_console.h"

namespace {

class DialogTest : public LibTest {
 protected:
  void SetUp() override {
    LibTest::SetUp();
    InitDialogFunctions();
  }
  // The provider is detached before the fixture is destroyed, since the host keeps a plain pointer
  // to the object that provider_ owns.
  void TearDown() override {
    HostDialogs_SetProvider(nullptr);
    LibTest::TearDown();
  }
  // Takes one answer per line, used up in order by the dialogs that follow. The process id in the
  // file name keeps test processes running side by side apart, and the file can be removed as soon
  // as the provider has been made from it.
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
  // A bare ok accepts the default, ok with text replaces it, and cancel gives the built-in's own
  // empty value, 0 or "", not the default that was offered. The seventh call finds the script used
  // up.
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
  // The number ends at the first character that cannot continue it: 0x10 reads as 0 and 7e as 7.
  // Hexadecimal, nan and inf, which strtod would take, are not accepted, a sign must touch its
  // digits, leading zeros do not mean octal, and 1e400 overflows to infinity.
  const struct {
    const char* typed;
    double value;
  } cases[] = {{"0x10", 0},   {"nan", 0},     {"inf", 0},        {"-infinity", 0}, {"  -12.5e1x", -125},
               {"+.5", 0.5},  {"7e", 7},      {"3.e+2", 300},    {"abc", 0},
               {"1e400", HUGE_VAL}, {"- 4", 0}, {"0012", 12}};
  std::string answers;
  // The script is built from the same table that drives the calls, so answer and expected value
  // stay paired as long as each row makes exactly one call.
  for (const auto& c : cases) answers += std::string("ok ") + c.typed + "\n";
  Answer(answers.c_str());
  for (const auto& c : cases) EXPECT_EQ(Real("get_integer", {"How many?", 5}), c.value) << c.typed;
}

TEST_F(DialogTest, APickedFileBecomesReadableAndASavedOneWritable) {
  Answer("ok /tmp/picked/level.txt\nok /tmp/picked/out\ncancel\n");
  EXPECT_EQ(Text("get_open_filename", {"Levels|*.txt", ""}), "/tmp/picked/level.txt");
  // Picking a file adds its path to a list: an opened file to the bundle's list, a saved one to
  // the save area's. The paths need not exist for this.
  EXPECT_TRUE(LoadSave_IsAllowedPath(g_LoadSave.bundleAllowList, "/tmp/picked/level.txt"));
  // The answer has no extension, so .sav is taken from the filter, and the path allowed for saving
  // is the completed one.
  EXPECT_EQ(Text("get_save_filename_ext", {"Saves|*.sav", "out", "/tmp/picked", "Save"}), "/tmp/picked/out.sav");
  EXPECT_TRUE(LoadSave_IsAllowedPath(g_LoadSave.saveAllowList, "/tmp/picked/out.sav"));
  EXPECT_EQ(Text("get_save_filename", {"Saves|*.sav", "out"}), "");
}

TEST_F(DialogTest, UnsupportedBuiltinsAnswerTheirFixedValues) {
  EXPECT_EQ(Real("show_message_ext", {"text", "a", "b", "c"}), 1);
  EXPECT_EQ(Real("show_menu", {"a|b", 1}), 0);
  EXPECT_EQ(Text("get_directory", {""}), "");
  EXPECT_EQ(Text("get_open_filename", {"Text|*.txt", ""}), "");  // no provider answer: cancelled
  // The text given to show_error is itself reported as the error, which is why it is read with
  // Error and not as a result.
  EXPECT_EQ(Error("show_error", {"Broken", 0}), "Broken");
}

// The legacy message, menu and information built-ins print their own line
// on the error console and answer their fixed value; the show and splash
// built-ins report nothing here (the display services succeed).
TEST_F(DialogTest, LegacyBuiltinsPrintTheirLineAndAnswerTheirValue) {
  struct Row {
    const char* name;
    std::vector<Arg> args;
    const char* line;
    const char* answer;  // as Text shows it
  };
  // The printed lines are compared character by character, so their spelling and spacing are part
  // of what is expected. An answer of <0> is the number 0, while "" is an empty string.
  const Row rows[] = {
      {"get_color", {0}, "get_color(def) is not implemented\n", "<0>"},
      {"get_directory_alt", {"c", "r"}, "get_directory_alt(capt,root) not implemented.\n", ""},
      {"show_menu_pos", {0, 0, "a|b", 1}, "show_menu_pos(X,Y,str,default) not implemented.\n", "<0>"},
      {"show_info", {}, "show_info(str) not supported\n", "<0>"},
      {"load_info", {"f"}, "load_info(str) not supported\n", "<0>"},
      {"message_background", {0}, "message_background(back) not impleneted\n", "<0>"},
      {"message_button", {0}, "message_button(spr) not impleneted\n", "<0>"},
      {"message_alpha", {0.5}, "message_alpha(alpha) not impleneted\n", "<0>"},
      {"message_text_font", {"f", 1, 0, 0}, "message_text_font(name,size,color,style) not impleneted\n", "<0>"},
      {"message_button_font", {"f", 1, 0, 0}, "message_button_font(name,size,color,style) not impleneted\n", "<0>"},
      {"message_input_font", {"f", 1, 0, 0}, "message_input_font(name,size,color,style) not impleneted\n", "<0>"},
      {"message_mouse_color", {0}, "message_mouse_color(col) not impleneted\n", "<0>"},
      {"message_input_color", {0}, "message_input_color(col) not impleneted\n", "<0>"},
      {"message_position", {1, 2}, "message_position(x,y) not impleneted\n", "<0>"},
      {"message_size", {1, 2}, "message_size(w,h)not impleneted\n", "<0>"},
      {"message_caption", {1, "c"}, "message_caption(show,str) not impleneted\n", "<0>"},
  };
  CapturedConsole errors;
  // The global console is swapped for a local object, so the old pointer must be put back before
  // this function ends.
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &errors;
  for (const Row& r : rows) {
    // Emptied before each call, so that the comparison sees only the line printed by this row.
    errors.text.clear();
    EXPECT_EQ(Text(r.name, r.args), r.answer) << r.name;
    EXPECT_EQ(errors.text, r.line) << r.name;
  }
  // Cleared once and not inside the loop below, so the final check covers the output of all those
  // calls together.
  errors.text.clear();
  for (const auto& [name, args] : std::vector<std::pair<const char*, std::vector<Arg>>>{
           {"show_image", {"a.png", 1, 0}},      {"show_text", {"a.txt", 0, 0xFF, 0}},
           {"show_video", {"a.mp4", 0, 0}},      {"splash_show_image", {"a.png", 0}},
           {"splash_show_text", {"a.txt", 0}},   {"splash_show_video", {"a.mp4", 0}},
           {"splash_set_caption", {"c"}},        {"splash_set_fullscreen", {1}},
           {"splash_set_size", {10, 20}},        {"highscore_set_font", {"Arial", 12, 0}},
           {"highscore_set_colors", {0, 0, 0}},  {"highscore_set_border", {1}}}) {
    EXPECT_EQ(Error(name, args), "") << name;
  }
  ErrorConsole = saved;
  EXPECT_EQ(errors.text, "");
}

TEST_F(DialogTest, TheDefaultNameFillsAClearedTable) {
  // The second string is the default name. It has to be set before the clear, which writes it with
  // a score of 0 into all ten places.
  Call("highscore_set_strings", {"Title", "Nobody yet", "x"});
  Call("highscore_clear");
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(Text("highscore_name", {i}), "Nobody yet");
    EXPECT_EQ(Real("highscore_value", {i}), 0);
  }
  Call("highscore_add", {"Ada", 300});
  Call("highscore_add", {"Bob", 500});
  // Places count from 1 and are ordered by score, so Bob's 500 comes before Ada's 300 although it
  // was added later.
  EXPECT_EQ(Text("highscore_name", {1}), "Bob");
  EXPECT_EQ(Text("highscore_name", {2}), "Ada");
  EXPECT_EQ(Real("highscore_value", {2}), 300);
  // The default name and the table outlive the test, so both are returned to the plain state for
  // the tests that follow.
  HighScore_SetDefaultName("<nobody>");
  Call("highscore_clear");
}

}  // namespace

namespace {

// draw_highscore over the recording device with the hand-laid font, whose
// "A" is a 5-pixel glyph and whose stand-in for digits is 3 wide with an
// advance of 4.
class DrawHighscoreTest : public RecordedGraphics {
 protected:
  // The header value is set to 17 first, matching the 17 the hand-made font is laid out for. The
  // font must be loaded before number 0 can be selected for drawing.
  void SetUp() override {
    RecordedGraphics::SetUp();
    savedVersion_ = g_GameHeader.version;
    g_GameHeader.version = 17;
    scope_ = new HandImageScope(false);
    HandImage m(1024);
    LayHandFont(m, 17, HandFontTexture(), 12, 32);
    ASSERT_TRUE(Font_Load(m.At(16), 12, m.At(0)));
    GR_Text_SetFont(0);
    Code_Function_Clear();
    InitDialogFunctions();
  }
  // The score table is reset first, then pending drawing is flushed before the text and font state
  // is dropped. The image scope goes before the header value is restored, the reverse of SetUp.
  void TearDown() override {
    HighScore_SetDefaultName("<nobody>");
    HighScore_Clear();
    Code_Function_Clear();
    Graphics_Flush();
    GR_Text_Free();
    Font_Init();
    delete scope_;
    g_GameHeader.version = savedVersion_;
    RecordedGraphics::TearDown();
  }
  // The top-left and right edge of every glyph drawn, in order.
  struct Quad {
    float x, y, right;
  };
  // Flushes first, so that vertices still waiting reach the recorder. A glyph is six vertices, two
  // triangles; the first is its top-left corner and the third lies on its right edge. The loop
  // condition leaves out an incomplete group at the end.
  std::vector<Quad> Quads() {
    Graphics_Flush();
    std::vector<Quad> out;
    const std::vector<VertexPosColourTex> v = RecordedVertices<VertexPosColourTex>(recorder);
    for (size_t i = 0; i + 5 < v.size(); i += 6) out.push_back({v[i].x, v[i].y, v[i + 2].x});
    return out;
  }
  HandImageScope* scope_ = nullptr;
  int savedVersion_ = 0;
};

// Ten rows a tenth of the height apart (integer division: 95 / 10 = 9), the
// names from the left edge and the scores ending at the right edge.
TEST_F(DrawHighscoreTest, RowsAreATenthOfTheHeightApartAndScoresEndAtTheRightEdge) {
  // A one-letter name and the score 0 draw one glyph each, so every row gives exactly two quads.
  // The clear must follow the new name, since it is what writes the name into the table.
  HighScore_SetDefaultName("A");
  HighScore_Clear();
  std::string error;
  RValue r = CallBuiltin("draw_highscore", {10, 4, 200, 99}, nullptr, &error);
  RValue_Free(&r);
  EXPECT_EQ(error, "");
  const std::vector<Quad> quads = Quads();
  ASSERT_EQ(quads.size(), 20u) << "a name and a score per row";
  for (int row = 0; row < 10; ++row) {
    // Quads come in drawing order, name then score, so row 3 uses entries 6 and 7.
    const Quad& name = quads[size_t(2 * row)];
    const Quad& score = quads[size_t(2 * row + 1)];
    // Quads are laid out around the pen position alike; only distances count.
    EXPECT_EQ(name.x, quads[0].x) << row;
    // The step is the whole number 9, not 9.5: the last row lies 81 pixels below the first, where
    // fractional spacing would give 85.5.
    EXPECT_EQ(name.y - quads[0].y, 9 * row) << row;
    EXPECT_EQ(score.y, name.y) << row;
    // The score starts at 200 - 4 = 196 and the name at 10, a distance of 186. The digit's advance
    // of 4 counts here, not its drawn width of 3.
    EXPECT_EQ(score.x - name.x, (200 - 4) - 10) << "the score's advance ends at x2, row " << row;
  }
}

}  // namespace
