// Dialogs that ask the player something: file choice, a line of text, a yes
// or no, a login, or show a message. A provider answers them; the default
// provider is the null one, which answers every dialog as cancelled (headless
// runs and machines without a dialog tool). HostDialogs_Choose picks the
// provider at start-up: the scripted one when the environment names an
// answers file, else (not headless) zenity when it is installed, else the
// runner's own in-window form, else the null one.
//
// Every dialog blocks the main thread while it is up; the blocking hooks run
// around each one (the debugger link keeps answering on its own thread).
#pragma once
#include <string>

class HostDialogProvider {
 public:
  virtual ~HostDialogProvider() = default;
  // filter: description and pattern pairs separated by "|".
  virtual bool OpenFile(const char* filter, const char* defaultName, const char* folder, const char* title,
                        std::string& chosen) = 0;
  [[nodiscard]] virtual bool SaveFile(const char* filter, const char* defaultName, const char* folder, const char* title,
                        std::string& chosen) = 0;
  virtual bool InputText(const char* caption, const char* prompt, const char* defaultText, std::string& entered) = 0;
  virtual bool Question(const char* caption, const char* prompt) = 0;
  virtual bool Login(const char* defaultUser, const char* defaultPassword, std::string& user,
                     std::string& password) = 0;
  // Shows a message until the player dismisses it.
  virtual void Message(const char* caption, const char* text) = 0;
};

// The current provider (the null one until another is set), with the
// blocking hooks around each of its dialogs.
HostDialogProvider& HostDialogs();
// The hooks run before and after every dialog (null: none).
void HostDialogs_SetBlockingHooks(void (*begin)(), void (*end)());
// Sets the provider; null restores the null one. The caller keeps ownership.
void HostDialogs_SetProvider(HostDialogProvider* provider);

// The environment variable that names a scripted provider's answers file.
inline constexpr const char* kDialogAnswersVariable = "CORVANTIS_DIALOG_ANSWERS";

// A provider that answers from a text file, one line per dialog in the order
// they are asked (tests and unattended runs):
//   ok TEXT       an input answered with TEXT (the rest of the line; "ok"
//                 alone keeps the default text), a file dialog answered
//                 with the path TEXT
//   cancel        any dialog cancelled
//   yes | no      a question
//   login USER PASSWORD   a login confirmed (the password may be empty)
//   shown         a message dismissed
// A dialog past the last line, or whose line does not fit it, is cancelled.
// Null when the file cannot be read.
HostDialogProvider* HostDialogs_NewScripted(const char* answersPath);
// The zenity provider: dialogs shown by the zenity program, started with an
// argument vector. Null when zenity is not installed.
HostDialogProvider* HostDialogs_NewZenity();
// Picks the provider as described at the top (a headless run takes the
// scripted one or none); `windowForm` is the in-window form (kept by the
// caller; null: none). Once per process; later calls keep the choice.
void HostDialogs_Choose(bool headless, HostDialogProvider* windowForm = nullptr);
