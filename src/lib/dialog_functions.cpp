// Dialogs go through the host's dialog provider (data/input_query, base/
// file_dialogs). The splash, message-appearance and high-score appearance
// built-ins keep their settings and have nothing to show on this platform;
// several only print a console line, as their texts say.
#include "lib/dialog_functions.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/console.h"
#include "base/file_dialogs.h"
#include "base/game_header.h"
#include "base/load_save.h"
#include "base/message_box.h"
#include "base/support_services.h"
#include "base/window_views.h"
#include "data/input_query.h"
#include "draw/text.h"
#include "game/caption.h"
#include "game/game_loading.h"
#include "game/high_score.h"
#include "input/io_main.h"
#include "lib/builtin_support.h"
#include "net/debug_link.h"
#include "net/debug_messages.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/rvalue.h"
#include "vm/code_function.h"
#include "vm/vm_error.h"

namespace {

// Used by Dialogs_Caption when the window's caption is null or empty, so a dialog is not left
// without a title.
constexpr const char* kDefaultCaption = "Made with Corvantis: Dodada";

// Settings kept for scripts that set them; nothing reads them here.
struct DialogModule {
  // Handed out by Dialogs_FullscreenFlag. Dialogs_SetFullscreenFlag writes this and windowed as
  // opposites, but splash_set_fullscreen and splash_set_main each store one alone, so neither may
  // be derived from the other.
  bool fullscreen = false;
  bool windowed = true;
  std::string splashCaption;
  // Written by splash_set_color and also by show_text, which stores its colour argument here.
  uint32_t splashColour = 0;
  bool splashBorder = false, splashAdapt = false, splashTop = false, splashCursor = false, splashInterrupt = false,
       splashStopKey = false, splashStopMouse = false;
  double splashScale = 1;
  int32_t splashWidth = 0, splashHeight = 0;
  int32_t highscoreBackground = -1;
  bool highscoreBorder = true;
  // highscore_set_colors replaces all three; highscore_show_ext replaces the first two and leaves
  // the third as it was.
  uint32_t highscoreColours[3] = {};
  std::string highscoreFont = "Times New Roman";
  int32_t highscoreFontSize = 0, highscoreFontStyle = 0;
};
// One instance for the whole process, put back to the defaults above by InitDialogFunctions.
DialogModule g_dialogFunctions;


// Games of major version 2 and up tell the debugger of their dialogs.
bool DebuggerNotices() { return g_GameHeader.runtimeGeneration >= 2 && g_GameHeader.debugOff == 0; }

// A modal dialog's notice to a connected debugger.
void AnnounceModal() {
  // The link is asked first; without a connected debugger the game header is not consulted and
  // nothing is queued.
  if (Debug_IsConnected() && DebuggerNotices()) Debug_AddMessage(1, "Show modal dialog");
}

// Null becomes the empty text, so callers can pass on a lookup's result unchecked. The length
// comes from strlen, so the text ends at its first zero byte.
void SetString(RValue* result, const char* text) {
  const char* t = text ? text : "";
  Builtin_SetText(result, t, std::strlen(t));
}

// The two object parameters stay unnamed because no handler here uses them. The names result, argc
// and args are fixed, as ARGS and the bodies refer to them. The macro also works after a template
// header.
#define DIALOG(Name) void Name(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args)
// Declares the local a, through which a body reads its arguments. N is the number of slots the
// body may read, which can exceed the registered count: F_GetFilename takes 4 even where 2 are
// registered. The casts silence unused-variable warnings, and the last one gets its semicolon from
// the place of use.
#define ARGS(N)                   \
  (void)result;                   \
  BuiltinArgs<N> a(args, argc); \
  (void)a

// ---- dialogs and messages ---------------------------------------------------------------

DIALOG(F_ShowMessage) {
  ARGS(1);
  Dialogs_ShowMessage(Builtin_DisplayText(&a[0]).c_str());
  // Comes after the dialog has returned, so that input from the time it was open is cleared too.
  // The other handlers that clear input also do it as their last step.
  IO_Clear();
}
DIALOG(F_ShowQuestion) {
  ARGS(1);
  // The answer reaches the script as the real 1 or 0. Dialogs_Question also sends the debugger
  // notice, so none is sent here.
  Builtin_SetReal(result, Dialogs_Question(Dialogs_Caption(), Builtin_DisplayText(&a[0]).c_str()) ? 1 : 0);
  IO_Clear();
}
DIALOG(F_ShowMessageAsync) {
  ARGS(1);
  // The script gets the number InputQuery_ShowMessageAsync returns. This path does not go through
  // AnnounceModal, so a debugger is not told of it.
  Builtin_SetReal(result, InputQuery_ShowMessageAsync(Dialogs_Caption(), Builtin_DisplayText(&a[0]).c_str()));
  IO_Clear();
}
DIALOG(F_ShowQuestionAsync) {
  ARGS(1);
  Builtin_SetReal(result, InputQuery_ShowQuestionAsync(Dialogs_Caption(), Builtin_DisplayText(&a[0]).c_str()));
  IO_Clear();
}

// The prompt and default of the input dialogs.
struct InputArgs {
  // Owned strings, so the pointers taken from them stay good until the handler returns, across the
  // whole input dialog.
  std::string prompt, defaultText;
};
// Braces evaluate from left to right, so the prompt is converted before the default.
InputArgs ReadInput(RValue* a) { return {Builtin_DisplayText(&a[0]), Builtin_DisplayText(&a[1])}; }

// The decimal number a text begins with (after blanks: a sign, digits with
// at most one point, an exponent), 0 when it begins with none. Only decimal
// notation counts: "0x10" is 0 and "nan" or "inf" are no numbers.
double LeadingDecimal(const std::string& text) {
  // The end of the number is found by hand and only that slice goes to strtod, which by itself
  // would also accept hexadecimal, nan and inf. The uint8_t casts matter because the ctype
  // functions are undefined for negative char values.
  const char* p = text.c_str();
  while (std::isspace(uint8_t(*p))) ++p;
  // Set after the blanks but before the sign, so the slice keeps a minus: " -12.5kg" yields
  // "-12.5".
  const char* start = p;
  if (*p == '+' || *p == '-') ++p;
  // Counts digits on both sides of the point together. So ".5" and "5." are numbers, while "-" or
  // "." has no digit and gives 0.
  size_t digits = 0;
  for (; std::isdigit(uint8_t(*p)); ++p) ++digits;
  if (*p == '.')
    for (++p; std::isdigit(uint8_t(*p)); ++p) ++digits;
  if (digits == 0) return 0.0;
  // The exponent is looked at with a second pointer, and p moves past it only if a digit follows.
  // "2e3x" reads as 2000, but "3e+" reads as 3 because the slice ends before the e.
  if (*p == 'e' || *p == 'E') {
    const char* e = p + 1;
    if (*e == '+' || *e == '-') ++e;
    if (std::isdigit(uint8_t(*e))) {
      while (std::isdigit(uint8_t(*e))) ++e;
      p = e;
    }
  }
  // The copy gives strtod a terminated string that stops where the scan stopped. A value too large
  // for a double, such as 1e999, comes back as HUGE_VAL.
  return std::strtod(std::string(start, size_t(p - start)).c_str(), nullptr);
}

DIALOG(F_GetInteger) {
  ARGS(2);
  const InputArgs in = ReadInput(a);
  std::string entered;
  const bool ok = InputQuery_Show(Dialogs_Caption(), in.prompt.c_str(), in.defaultText.c_str(), &entered);
  // A cancelled dialog gives 0, which a script cannot tell from an entered 0 or from text without
  // a number. The fraction is kept: "2.7" returns 2.7.
  Builtin_SetReal(result, ok ? LeadingDecimal(entered) : 0.0);
  IO_Clear();
}
DIALOG(F_GetString) {
  ARGS(2);
  const InputArgs in = ReadInput(a);
  std::string entered;
  const bool ok = InputQuery_Show(Dialogs_Caption(), in.prompt.c_str(), in.defaultText.c_str(), &entered);
  // Cancelling gives the empty text, the same as confirming an empty entry.
  SetString(result, ok ? entered.c_str() : "");
  IO_Clear();
}
DIALOG(F_GetStringAsync) {
  ARGS(2);
  const InputArgs in = ReadInput(a);
  // Also registered as get_integer_async, so nothing here depends on which of the two was asked
  // for. Input is not cleared.
  Builtin_SetReal(result, InputQuery_GetStringAsync(Dialogs_Caption(), in.prompt.c_str(), in.defaultText.c_str()));
}
DIALOG(F_GetLoginAsync) {
  ARGS(2);
  // Both values are read with KXGetString, not converted to display text as the prompts of the
  // other input dialogs are.
  const char* user = KXGetString(a, 0);
  const char* password = KXGetString(a, 1);
  Builtin_SetReal(result, InputQuery_GetLoginAsync(user, password));
}

// Open and save dialogs: (filter, name[, folder, title]). A chosen path
// becomes readable (open) or writable (save) where the sandbox allows
// files the player picked.
template <bool Save, bool Ext>
DIALOG(F_GetFilename) {
  ARGS(4);
  const char* filter = KXGetString(a, 0);
  const char* name = KXGetString(a, 1);
  // The short forms register only two arguments, so slots 2 and 3 are read only when Ext is set;
  // otherwise folder and title go on as null.
  const char* folder = Ext ? KXGetString(a, 2) : nullptr;
  const char* title = Ext ? KXGetString(a, 3) : nullptr;
  std::string chosen;
  const bool ok = Save ? OS_GetSaveFileName(filter, name, folder, title, &chosen)
                       : OS_GetOpenFileName(filter, name, folder, title, &chosen);
  // Done before the handler returns, so the script can use the path at once. A cancelled dialog
  // leaves both lists as they were, and Save and open paths go to separate lists.
  if (ok) LoadSave_AddAllowedPath(Save ? &g_LoadSave.saveAllowList : &g_LoadSave.bundleAllowList, chosen.c_str(), false);
  SetString(result, ok ? chosen.c_str() : "");
  IO_Clear();
}

// Built-ins with nothing to do here: a console line, a fixed result, and
// (most of them) cleared input.
template <const char* Line, int Result, bool Clears, bool Text>
DIALOG(F_Unsupported) {
  (void)argc, (void)args;
  // The line is passed as data for "%s", so a percent sign in one of the texts would not be taken
  // as a format.
  ErrorConsole->Output("%s", Line);
  // With Text set the result is the empty text and the Result parameter is ignored.
  if (Text) SetString(result, "");
  else Builtin_SetReal(result, Result);
  if (Clears) IO_Clear();
}
// Named arrays because a string literal cannot be a template argument. Each one gives
// F_Unsupported its own instantiation.
constexpr char kGetColor[] = "get_color(def) is not implemented\n";
constexpr char kGetDirectory[] = "get_directory(dname) not implemented.\n";
constexpr char kGetDirectoryAlt[] = "get_directory_alt(capt,root) not implemented.\n";
constexpr char kShowMessageExt[] = "show_message_ext(str,but1,but2,but3) not impleneted\n";
constexpr char kShowMenu[] = "show_menu(str,default) not implemented.\n";
constexpr char kShowMenuPos[] = "show_menu_pos(X,Y,str,default) not implemented.\n";
constexpr char kShowInfo[] = "show_info(str) not supported\n";
constexpr char kLoadInfo[] = "load_info(str) not supported\n";
constexpr char kMessageBackground[] = "message_background(back) not impleneted\n";
constexpr char kMessageButton[] = "message_button(spr) not impleneted\n";
constexpr char kMessageAlpha[] = "message_alpha(alpha) not impleneted\n";
constexpr char kMessageTextFont[] = "message_text_font(name,size,color,style) not impleneted\n";
constexpr char kMessageButtonFont[] = "message_button_font(name,size,color,style) not impleneted\n";
constexpr char kMessageInputFont[] = "message_input_font(name,size,color,style) not impleneted\n";
constexpr char kMessageMouseColor[] = "message_mouse_color(col) not impleneted\n";
constexpr char kMessageInputColor[] = "message_input_color(col) not impleneted\n";
constexpr char kMessagePosition[] = "message_position(x,y) not impleneted\n";
constexpr char kMessageSize[] = "message_size(w,h)not impleneted\n";
constexpr char kMessageCaption[] = "message_caption(show,str) not impleneted\n";

DIALOG(F_ShowError) {
  ARGS(2);
  const char* text = KXGetString(a, 0);
  KXGetBool(a, 1);
  // Replaces a null text before it reaches "%s". The notice below is reached only if this call
  // returns.
  VM_Error("%s", text ? text : "");
  // Quiet errors come back here.
  if (DebuggerNotices()) Debug_AddMessage(1, "Show error");
}

// ---- images, texts, videos and splash ---------------------------------------------------

void ShowOrFail(bool shown, const char* failure) {
  // The error comes first, so input is cleared after a failure only if VM_Error returns.
  if (!shown) VM_Error("%s", failure);
  IO_Clear();
}

DIALOG(F_ShowImage) {
  ARGS(3);
  const char* file = KXGetString(a, 0);
  const bool fullscreen = KXGetBool(a, 1);
  KXGetReal(a, 2);
  // Set before the image is shown, so Dialogs_FullscreenFlag already gives the new value
  // meanwhile. It stays set when showing fails.
  Dialogs_SetFullscreenFlag(fullscreen);
  ShowOrFail(RunnerShowImage(file), "Image file not found.");
}
DIALOG(F_ShowText) {
  ARGS(4);
  const char* file = KXGetString(a, 0);
  const bool fullscreen = KXGetBool(a, 1);
  const uint32_t colour = KXGetUint32(a, 2);
  KXGetReal(a, 3);
  Dialogs_SetFullscreenFlag(fullscreen);
  // Lasting, like splash_set_color: the colour stays stored after this text is gone.
  g_dialogFunctions.splashColour = colour;
  ShowOrFail(RunnerShowText(file), "Text file not found.");
}
DIALOG(F_ShowVideo) {
  ARGS(3);
  const char* file = KXGetString(a, 0);
  const bool fullscreen = KXGetBool(a, 1);
  KXGetBool(a, 2);
  Dialogs_SetFullscreenFlag(fullscreen);
  ShowOrFail(RunnerShowVideo(file), "Video file not found (or name too long).");
}
DIALOG(F_SplashShowImage) {
  ARGS(2);
  // Unlike show_image, this leaves the fullscreen flag alone and does not read its second
  // argument.
  ShowOrFail(RunnerShowImage(KXGetString(a, 0)), "Image file not found.");
}
DIALOG(F_SplashShowText) {
  ARGS(2);
  ShowOrFail(RunnerShowText(KXGetString(a, 0)), "Text file not found.");
}
DIALOG(F_SplashShowVideo) {
  ARGS(2);
  ShowOrFail(RunnerShowVideo(KXGetString(a, 0)), "Video file not found (or name too long).");
}
DIALOG(F_SplashSetCaption) {
  ARGS(1);
  const char* text = KXGetString(a, 0);
  // A std::string must not be assigned a null pointer, so null clears the caption instead.
  g_dialogFunctions.splashCaption = text ? text : "";
}
// Settings stored as they are given.
template <bool DialogModule::*Field>
DIALOG(F_StoreBool) {
  // The field is a template argument, so one body serves every bool setting; the table picks it,
  // as in F_StoreBool<&DialogModule::splashTop>. A new bool setting needs only a field and a row.
  ARGS(1);
  g_dialogFunctions.*Field = KXGetBool(a, 0);
}
template <uint32_t DialogModule::*Field>
DIALOG(F_StoreColour) {
  ARGS(1);
  g_dialogFunctions.*Field = KXGetUint32(a, 0);
}
template <int32_t DialogModule::*Field>
DIALOG(F_StoreInt) {
  ARGS(1);
  g_dialogFunctions.*Field = KXGetInt32Sat(a, 0);
}
DIALOG(F_SplashSetScale) {
  ARGS(1);
  // No range is enforced here; zero or a negative scale is stored like any other.
  g_dialogFunctions.splashScale = KXGetReal(a, 0);
}
DIALOG(F_SplashSetSize) {
  ARGS(2);
  // Both are read before either is stored, so the size never changes by half if reading the second
  // one fails.
  const int32_t width = KXGetInt32Sat(a, 0), height = KXGetInt32Sat(a, 1);
  g_dialogFunctions.splashWidth = width;
  g_dialogFunctions.splashHeight = height;
}

// ---- high scores ------------------------------------------------------------------------

DIALOG(F_HighscoreAdd) {
  ARGS(2);
  const char* name = KXGetString(a, 0);
  HighScore_Add(name, KXGetInt32Sat(a, 1));
}
DIALOG(F_HighscoreAddCurrent) {
  ARGS(0);
  // Adds the score the caption state holds now, under this literal name.
  HighScore_Add("DEFAULT", g_Caption.score);
  IO_Clear();
}
DIALOG(F_HighscoreClear) {
  ARGS(0);
  HighScore_Clear();
}
DIALOG(F_HighscoreName) {
  ARGS(1);
  // SetString turns a null name into the empty text.
  SetString(result, HighScore_GetName(KXGetInt32Sat(a, 0)));
}
DIALOG(F_HighscoreValue) {
  ARGS(1);
  Builtin_SetReal(result, HighScore_GetValue(KXGetInt32Sat(a, 0)));
}
DIALOG(F_HighscoreShow) {
  ARGS(1);
  // The number is read and dropped, so the same table is shown whatever the script passes.
  KXGetInt32Sat(a, 0);
  HighScore_Show();
  IO_Clear();
}
DIALOG(F_HighscoreShowExt) {
  ARGS(7);
  KXGetInt32Sat(a, 0);
  // Every value is read before the table's look changes.
  const int32_t background = KXGetInt32Sat(a, 1);
  const bool border = KXGetBool(a, 2);
  // Brace order makes argument 3 the first colour and reads it before argument 4.
  const uint32_t colours[2] = {KXGetUint32(a, 3), KXGetUint32(a, 4)};
  const char* font = KXGetString(a, 5);
  const int32_t size = KXGetInt32Sat(a, 6);
  g_dialogFunctions.highscoreBackground = background;
  g_dialogFunctions.highscoreBorder = border;
  g_dialogFunctions.highscoreColours[0] = colours[0];
  g_dialogFunctions.highscoreColours[1] = colours[1];
  // Copies the text, so the setting does not depend on the argument's storage. The font style is
  // not among this call's arguments and keeps its value.
  g_dialogFunctions.highscoreFont = font ? font : "";
  g_dialogFunctions.highscoreFontSize = size;
  HighScore_Show();
  IO_Clear();
}
DIALOG(F_HighscoreSetColors) {
  ARGS(3);
  // Gathered in a local array first, so the stored colours change only once all three have been
  // read.
  const uint32_t colours[3] = {KXGetUint32(a, 0), KXGetUint32(a, 1), KXGetUint32(a, 2)};
  for (int i = 0; i < 3; ++i) g_dialogFunctions.highscoreColours[i] = colours[i];
}
DIALOG(F_HighscoreSetFont) {
  ARGS(3);
  const char* font = KXGetString(a, 0);
  const int32_t size = KXGetInt32Sat(a, 1), style = KXGetInt32Sat(a, 2);
  g_dialogFunctions.highscoreFont = font ? font : "";
  g_dialogFunctions.highscoreFontSize = size;
  g_dialogFunctions.highscoreFontStyle = style;
}
DIALOG(F_HighscoreSetStrings) {
  ARGS(3);
  // Only the middle argument is used; the first and third are not read.
  HighScore_SetDefaultName(KXGetString(a, 1));
}
DIALOG(F_DrawHighscore) {
  ARGS(4);
  Dialogs_DrawHighscore(KXGetInt32Sat(a, 0), KXGetInt32Sat(a, 1), KXGetInt32Sat(a, 2), KXGetInt32Sat(a, 3));
}

// Takes the calls of the gpio names and leaves result as the caller prepared it, so gpio_get sets
// no value of its own.
DIALOG(F_Nothing) { (void)result, (void)argc, (void)args; }

#undef ARGS
#undef DIALOG

}  // namespace

// The family in registration order (name, handler, registered count).
#define DIALOG_FUNCTIONS(X)                                                         \
  X("show_message", F_ShowMessage, 1)                                               \
  X("show_question", F_ShowQuestion, 1)                                             \
  X("show_message_async", F_ShowMessageAsync, 1)                                    \
  X("show_question_async", F_ShowQuestionAsync, 1)                                  \
  X("get_integer", F_GetInteger, 2)                                                 \
  X("get_string", F_GetString, 2)                                                   \
  X("get_integer_async", F_GetStringAsync, 2)                                       \
  X("get_string_async", F_GetStringAsync, 2)                                        \
  X("get_login_async", F_GetLoginAsync, 2)                                          \
  X("get_open_filename", (F_GetFilename<false, false>), 2)                          \
  X("get_open_filename_ext", (F_GetFilename<false, true>), 4)                       \
  X("get_save_filename", (F_GetFilename<true, false>), 2)                           \
  X("get_save_filename_ext", (F_GetFilename<true, true>), 4)                        \
  X("get_color", (F_Unsupported<kGetColor, 0, true, false>), 1)                     \
  X("get_directory", (F_Unsupported<kGetDirectory, 0, true, true>), 1)              \
  X("get_directory_alt", (F_Unsupported<kGetDirectoryAlt, 0, true, true>), 2)       \
  X("show_error", F_ShowError, 2)                                                   \
  X("show_message_ext", (F_Unsupported<kShowMessageExt, 1, true, false>), 4)        \
  X("show_menu", (F_Unsupported<kShowMenu, 0, true, false>), 2)                     \
  X("show_menu_pos", (F_Unsupported<kShowMenuPos, 0, true, false>), 4)              \
  X("show_info", (F_Unsupported<kShowInfo, 0, true, false>), 0)                     \
  X("load_info", (F_Unsupported<kLoadInfo, 0, false, false>), 1)                    \
  X("message_background", (F_Unsupported<kMessageBackground, 0, false, false>), 1)  \
  X("message_button", (F_Unsupported<kMessageButton, 0, false, false>), 1)          \
  X("message_alpha", (F_Unsupported<kMessageAlpha, 0, false, false>), 1)            \
  X("message_text_font", (F_Unsupported<kMessageTextFont, 0, false, false>), 4)     \
  X("message_button_font", (F_Unsupported<kMessageButtonFont, 0, false, false>), 4) \
  X("message_input_font", (F_Unsupported<kMessageInputFont, 0, false, false>), 4)   \
  X("message_mouse_color", (F_Unsupported<kMessageMouseColor, 0, false, false>), 1) \
  X("message_input_color", (F_Unsupported<kMessageInputColor, 0, false, false>), 1) \
  X("message_position", (F_Unsupported<kMessagePosition, 0, false, false>), 2)      \
  X("message_size", (F_Unsupported<kMessageSize, 0, false, false>), 2)              \
  X("message_caption", (F_Unsupported<kMessageCaption, 0, false, false>), 2)        \
  X("show_image", F_ShowImage, 3)                                                   \
  X("show_text", F_ShowText, 4)                                                     \
  X("show_video", F_ShowVideo, 3)                                                   \
  X("splash_show_image", F_SplashShowImage, 2)                                      \
  X("splash_show_text", F_SplashShowText, 2)                                        \
  X("splash_show_video", F_SplashShowVideo, 2)                                      \
  X("splash_set_caption", F_SplashSetCaption, 1)                                    \
  X("splash_set_fullscreen", F_StoreBool<&DialogModule::fullscreen>, 1)             \
  X("splash_set_main", F_StoreBool<&DialogModule::windowed>, 1)                     \
  X("splash_set_color", F_StoreColour<&DialogModule::splashColour>, 1)              \
  X("splash_set_border", F_StoreBool<&DialogModule::splashBorder>, 1)               \
  X("splash_set_adapt", F_StoreBool<&DialogModule::splashAdapt>, 1)                 \
  X("splash_set_top", F_StoreBool<&DialogModule::splashTop>, 1)                     \
  X("splash_set_cursor", F_StoreBool<&DialogModule::splashCursor>, 1)               \
  X("splash_set_interrupt", F_StoreBool<&DialogModule::splashInterrupt>, 1)         \
  X("splash_set_stop_key", F_StoreBool<&DialogModule::splashStopKey>, 1)            \
  X("splash_set_stop_mouse", F_StoreBool<&DialogModule::splashStopMouse>, 1)        \
  X("splash_set_scale", F_SplashSetScale, 1)                                        \
  X("splash_set_size", F_SplashSetSize, 2)                                          \
  X("highscore_add", F_HighscoreAdd, 2)                                             \
  X("highscore_add_current", F_HighscoreAddCurrent, 0)                              \
  X("highscore_clear", F_HighscoreClear, 0)                                         \
  X("highscore_name", F_HighscoreName, 1)                                           \
  X("highscore_value", F_HighscoreValue, 1)                                         \
  X("highscore_show", F_HighscoreShow, 1)                                           \
  X("highscore_show_ext", F_HighscoreShowExt, 7)                                    \
  X("highscore_set_background", F_StoreInt<&DialogModule::highscoreBackground>, 1)  \
  X("highscore_set_border", F_StoreBool<&DialogModule::highscoreBorder>, 1)         \
  X("highscore_set_colors", F_HighscoreSetColors, 3)                                \
  X("highscore_set_font", F_HighscoreSetFont, 3)                                    \
  X("highscore_set_strings", F_HighscoreSetStrings, 3)                              \
  X("draw_highscore", F_DrawHighscore, 4)                                           \
  X("gpio_set", F_Nothing, 2)                                                       \
  X("gpio_clear", F_Nothing, 1)                                                     \
  X("gpio_get", F_Nothing, 1)                                                       \
  X("gpio_set_mode", F_Nothing, 2)                                                  \
  X("F_GPIO_Set_Function", F_Nothing, 2)

void InitDialogFunctions() {
  // Runs before the rows are registered. Calling this function again would discard the settings
  // scripts have stored.
  g_dialogFunctions = DialogModule();
// Expands a row to one Code_Function_Add call. Handlers with several template arguments stand in
// parentheses in the table, because the preprocessor would otherwise split F_GetFilename<false,
// false> at its comma.
#define REGISTER(name, handler, count) Code_Function_Add(name, handler, count);
  DIALOG_FUNCTIONS(REGISTER)
#undef REGISTER
}

// The pointer belongs to the window's caption or to the constant, so callers must not free it.
const char* Dialogs_Caption() {
  const char* caption = Window_GetCaption();
  return caption && *caption ? caption : kDefaultCaption;
}

bool Dialogs_Question(const char* caption, const char* prompt) {
  // Sent before the question is asked, since the next call returns only with the answer.
  AnnounceModal();
  return InputQuery_Question(caption && *caption ? caption : Dialogs_Caption(), prompt);
}

void Dialogs_ShowMessage(const char* text) {
  AnnounceModal();
  // Needs its name: the object then lives until the function ends and so spans the message,
  // whereas an unnamed temporary would be gone before the message opened.
  const DebugModalDialogScope modal;
  Common_ShowMessage(text);
}

// OS_OpenURL reports success as 0, which becomes true here.
bool Dialogs_OpenURL(const char* address) { return OS_OpenURL(address) == 0; }

void Dialogs_SetFullscreenFlag(bool fullscreen) {
  // The pair is written together so that the two are opposites after this call.
  g_dialogFunctions.fullscreen = fullscreen;
  g_dialogFunctions.windowed = !fullscreen;
}
bool Dialogs_FullscreenFlag() { return g_dialogFunctions.fullscreen; }

// Splits the box into ten equal rows, with names at the left edge and scores ending at the right.
// With y1 = 100 and y2 = 300 the step is 20, so entry 1 is at 100 and entry 10 at 280. The
// division drops the remainder: a height of 105 gives steps of 10. With y2 above y1 the step is
// negative and the rows run upward.
void Dialogs_DrawHighscore(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // In 64 bits: the corners may lie at the ends of the integers.
  const int64_t step = (int64_t(y2) - y1) / 10;
  // Entries count from 1, hence the entry - 1 in the row position.
  for (int entry = 1; entry <= 10; ++entry) {
    const float y = float(y1 + (entry - 1) * step);
    const char* name = HighScore_GetName(entry);
    GR_Text_Draw(float(x1), y, name ? name : "", -1, -1);
    // Enough for any 32-bit value: "-2147483648" takes 11 characters and the terminator.
    char score[16];
    std::snprintf(score, sizeof score, "%d", HighScore_GetValue(entry));
    // Right-aligns by measuring the text first: with x2 = 400 and a width of 36 it starts at 364.
    // The 64-bit subtraction cannot overflow for an x2 near the lowest integer.
    GR_Text_Draw(float(int64_t(x2) - GR_Text_Width(score, -1)), y, score, -1, -1);
  }
}
