// The runner's own dialog form: its answers to characters and clicks for
// each kind, and the form in the offscreen SDL window, driven by SDL events
// pushed the way a player's keys and clicks arrive (host events, window
// messages, the window procedure, the input module's capture). The login's
// password is never drawn nor printed.
#include "game/dialog_form.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/message_pump.h"
#include "base/runner_state.h"
#include "gfx/gfx_test_support.h"
#include "host/dialogs.h"
#include "host/window.h"
#include "host/window_messages.h"
#include "input/input_fixture.h"
#include "shell/process_messages.h"

namespace {

// Each byte goes in as its own character code. The unsigned type keeps bytes above 0x7F from
// turning negative, but UTF-8 is not decoded, so texts given here are plain ASCII.
void Type(DialogFormState& f, const std::string& text) {
  for (unsigned char c : text) f.OnChar(c);
}

// Presses button 1 at the centre of a rectangle taken from the same form, so the point follows
// whatever layout that form has.
void Click(DialogFormState& f, const DialogFormRect& r) { f.OnMouseDown(1, r.x + r.width / 2, r.y + r.height / 2); }

TEST(DialogFormStateTest, KeysAndClicksAnswerEachKind) {
  {
    DialogFormState f(DialogFormKind::Entry, "Game", "Your name?", "def", nullptr);
    // Three backspaces empty "def", "Ann" is typed, one more backspace leaves "An", and the last
    // "n" makes "Ann" again.
    Type(f, "\b\b\bAnn\bn");
    // One character code goes in and the field holds its two UTF-8 bytes, C3 A9, as the check of
    // Field(0) shows.
    f.OnChar(0x00E9);  // é
    EXPECT_TRUE(f.open());
    f.OnChar(13);
    EXPECT_FALSE(f.open());
    EXPECT_EQ(f.result(), 1);
    EXPECT_EQ(f.Field(0), "Ann\xC3\xA9");
  }
  {
    DialogFormState f(DialogFormKind::Entry, "Game", "Your name?", "def", nullptr);
    f.OnChar(27);
    EXPECT_FALSE(f.open());
    EXPECT_EQ(f.result(), 0);
  }
  {
    // A question closes only through its buttons; Enter is Yes.
    DialogFormState f(DialogFormKind::Question, "Game", "Carry on?", nullptr, nullptr);
    f.OnChar(27);
    Type(f, "abc");
    EXPECT_TRUE(f.open());
    f.OnMouseDown(1, 0, 0);  // outside every button
    EXPECT_TRUE(f.open());
    // Button 1 is the refusal and gives result 0; button 0 is the accepting one, which the login
    // below clicks for result 1.
    Click(f, f.ButtonRect(1));
    EXPECT_FALSE(f.open());
    EXPECT_EQ(f.result(), 0);
    DialogFormState yes(DialogFormKind::Question, "Game", "Carry on?", nullptr, nullptr);
    yes.OnChar(13);
    EXPECT_EQ(yes.result(), 1);
  }
  {
    DialogFormState f(DialogFormKind::Message, "Game", "Hello", nullptr, nullptr);
    ASSERT_EQ(f.ButtonCount(), 1);
    f.OnChar(27);
    EXPECT_TRUE(f.open());
    Click(f, f.ButtonRect(0));
    EXPECT_FALSE(f.open());
  }
  {
    // Tab and clicks move between the login's fields.
    DialogFormState f(DialogFormKind::Login, nullptr, nullptr, "al", "");
    // The defaults are kept and typing appends: "al" and "ice" make "alice", and Tab moves "pw" to
    // the second field. Going back adds "!" to the first and then "d" to the second, so a change
    // of field loses neither text.
    Type(f, "ice\tpw");
    Click(f, f.FieldRect(0));
    Type(f, "!");
    Click(f, f.FieldRect(1));
    Type(f, "d");
    Click(f, f.ButtonRect(0));
    EXPECT_EQ(f.result(), 1);
    EXPECT_EQ(f.Field(0), "alice!");
    EXPECT_EQ(f.Field(1), "pwd");
  }
}

TEST(DialogFormStateTest, LongPromptsAndEntriesStayInsideThePanel) {
  // A word without a blank offers no place to wrap, and 3000 characters are far wider than a
  // 320-pixel window. It serves both as the prompt's first line and as the entry's default text.
  const std::string word(3000, 'W');
  DialogFormState f(DialogFormKind::Entry, "Game", (word + "\nshort line").c_str(), word.c_str(), nullptr);
  f.Layout(320, 240);
  std::vector<DialogFormItem> items;
  f.Paint(&items);
  // The panel has to be the first item painted: its rectangle is the bound that the other items
  // are measured against.
  const DialogFormRect& panel = items.front().rect;
  EXPECT_LE(panel.y + panel.height, 240);
  for (const DialogFormItem& item : items) {
    EXPECT_GE(item.rect.x, panel.x) << item.text;
    EXPECT_LE(item.rect.x + item.rect.width, panel.x + panel.width) << item.text;
  }
}

TEST(DialogFormStateTest, WithoutAWindowEveryDialogIsCancelled) {
  // This needs a process without an SDL window. With one left open, the dialogs below would wait
  // for input that nobody sends, so the assertion ends the test first.
  ASSERT_EQ(Host_GetSDLWindow(), nullptr);
  std::string entered = "kept";
  EXPECT_FALSE(DialogForm_Provider()->InputText("Game", "Name?", "x", entered));
  EXPECT_EQ(entered, "kept");
  EXPECT_FALSE(DialogForm_Provider()->Question("Game", "Carry on?"));
}

// The form in the offscreen window over the recording device; the message
// pump is the runner's, and `script` pushes the next SDL events at each pump.
class DialogFormWindowTest : public testing::Test {
 protected:
  // The order matters: the device factory is set before the device is created, and s_test before
  // the pump is installed, because the lambda captures nothing and reaches the test only through
  // that pointer. The client size equals the device's, and ButtonOf lays out its form from it.
  void SetUp() override {
    InputFixture_Open(true);
    Window_State().clientWidth = 640;
    Window_State().clientHeight = 480;
    Graphics_SetDeviceFactory(RecorderFactory);
    ASSERT_TRUE(GR_D3D_Init(nullptr, 640, 480, 0));
    s_test = this;
    MessagePump_Install([] { s_test->Pump(); });
  }
  // The pump is removed before s_test is cleared, so no late pump goes through a null pointer. The
  // quit request is reset because a WM_QUIT posted by one test must not cancel the next test's
  // form.
  void TearDown() override {
    MessagePump_Install(nullptr);
    s_test = nullptr;
    Runner_SetQuitRequested(false);
    GR_Texture_FreeAll();
    GR_D3D_Shutdown();
    Graphics_SetDeviceFactory(nullptr);
    InputFixture_Close();
  }

  void Pump() {
    // A form that is still up long after its script ran out is closed as
    // the window's quit would close it, so a failing test ends.
    if (++pumps == 400) HostWindow_PostMessage(WM_QUIT);
    // One step runs per pump, ahead of the message handling, so the events it pushes are there for
    // this same pump. An empty step just lets a pump go by. The count to 400 runs over the whole
    // test, not over each form.
    if (!script.empty()) {
      script.front()();
      script.erase(script.begin());
    }
    Runner_PumpWindowMessages();
  }

  static uint32_t Window() { return SDL_GetWindowID(Host_GetSDLWindow()); }
  static void Text(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = Window();
    // The event is zeroed and at most size - 1 bytes are copied, so the text stays terminated; a
    // longer one would be cut short.
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }
  static void Key(SDL_Scancode scancode, SDL_Keycode sym) {
    // The release follows the press in the same step, so no key stays held for later steps.
    for (uint32_t type : {uint32_t(SDL_KEYDOWN), uint32_t(SDL_KEYUP)}) {
      SDL_Event e{};
      e.type = type;
      e.key.windowID = Window();
      e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
      e.key.keysym.scancode = scancode;
      e.key.keysym.sym = sym;
      ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
  }
  static void ClickAt(const DialogFormRect& r) {
    for (uint32_t type : {uint32_t(SDL_MOUSEBUTTONDOWN), uint32_t(SDL_MOUSEBUTTONUP)}) {
      SDL_Event e{};
      e.type = type;
      e.button.windowID = Window();
      e.button.button = SDL_BUTTON_LEFT;
      e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
      e.button.clicks = 1;
      e.button.x = r.x + r.width / 2;
      e.button.y = r.y + r.height / 2;
      ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
  }
  // A button of a form laid out as the window's form is.
  static DialogFormRect ButtonOf(DialogFormKind kind, const char* prompt, int index) {
    // The form on screen is not reachable from here, so an equal one is built and measured. Kind
    // and prompt must be those of the dialog being shown, since the layout may depend on them.
    DialogFormState f(kind, "Game", prompt, nullptr, nullptr);
    f.Layout(std::max(1, Window_State().clientWidth), std::max(1, Window_State().clientHeight));
    return f.ButtonRect(index);
  }

  static DialogFormWindowTest* s_test;
  std::vector<std::function<void()>> script;
  int pumps = 0;
};
DialogFormWindowTest* DialogFormWindowTest::s_test = nullptr;

TEST_F(DialogFormWindowTest, EachKindIsAnsweredFromTheWindowsKeysAndClicks) {
  HostDialogProvider* form = DialogForm_Provider();

  // Backspace removes the default "7" before the text arrives. The empty second step leaves a pump
  // between typing and Enter, in which the form can draw the entry that is looked for below.
  script = {[] {
              Key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
              Text("42 apples");
            },
            [] {}, [] { Key(SDL_SCANCODE_RETURN, SDLK_RETURN); }};
  std::string entered;
  EXPECT_TRUE(form->InputText("Game", "How many?", "7", entered));
  EXPECT_EQ(entered, "42 apples");
  // A reference, not a copy: after the message dialog further down, the same name shows that
  // form's texts. The "_" behind the entry is drawn only and is not part of the answer.
  const std::vector<std::string>& drawn = DialogForm_LastTexts();
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), "How many?"), drawn.end());
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), "42 apples_"), drawn.end());

  script = {[] { Key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE); }};
  EXPECT_FALSE(form->InputText("Game", "How many?", "7", entered));

  script = {[] { ClickAt(ButtonOf(DialogFormKind::Question, "Carry on?", 1)); }};
  EXPECT_FALSE(form->Question("Game", "Carry on?"));
  script = {[] { ClickAt(ButtonOf(DialogFormKind::Question, "Carry on?", 0)); }};
  EXPECT_TRUE(form->Question("Game", "Carry on?"));

  script = {[] {}, [] { ClickAt(ButtonOf(DialogFormKind::Message, "Well done", 0)); }};
  form->Message("Game", "Well done");
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), "Well done"), drawn.end());
  EXPECT_FALSE(Runner_QuitRequested()) << "the message was closed by its button";
}

TEST_F(DialogFormWindowTest, TheLoginsPasswordIsNeitherDrawnNorPrinted) {
  // Stands before the dialog opens, so that whatever the login prints from its start is captured.
  ConsoleCapture consoles;
  script = {[] {
              Text("bob");
              Key(SDL_SCANCODE_TAB, SDLK_TAB);
              Text("Zq9#secret");
            },
            [] {}, [] { ClickAt(ButtonOf(DialogFormKind::Login, nullptr, 0)); }};
  std::string user, password;
  ASSERT_TRUE(DialogForm_Provider()->Login("", "", user, password));
  EXPECT_EQ(user, "bob");
  EXPECT_EQ(password, "Zq9#secret");
  const std::vector<std::string>& drawn = DialogForm_LastTexts();
  // "Zq9#secret" has ten characters, hence ten asterisks and the trailing "_". Finding them proves
  // that the password field was drawn with its text, without which the searches below would prove
  // nothing.
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), "**********_"), drawn.end());
  for (const std::string& t : drawn) EXPECT_EQ(t.find("secret"), std::string::npos) << t;
  EXPECT_EQ(consoles.errors.text.find("secret"), std::string::npos);
  EXPECT_EQ(consoles.debug.text.find("secret"), std::string::npos);
}

TEST_F(DialogFormWindowTest, TheWindowsQuitCancelsTheForm) {
  // The quit arrives while the form is up. It counts as a cancel, and the caller's string keeps
  // its old value instead of taking the default "x".
  script = {[] { HostWindow_PostMessage(WM_QUIT); }};
  std::string entered = "kept";
  EXPECT_FALSE(DialogForm_Provider()->InputText("Game", "Name?", "x", entered));
  EXPECT_EQ(entered, "kept");
}

}  // namespace
