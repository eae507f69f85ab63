/*
 * Routes every dialog through one static wrapper, which runs the hooks around a call to the
 * current provider. HostDialogs() refreshes the wrapper's inner pointer, so a reference kept from
 * earlier meets a newly set provider only after HostDialogs() is called again. HostDialogs_Choose
 * sets the provider at most once and keeps ownership of one it created, while one passed in stays
 * with its caller. The scripted provider spends its lines in order, so its answers fit only if the
 * dialogs come in the order of the file.
 */
#include "host/dialogs.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace {

class NullDialogs final : public HostDialogProvider {
 public:
  bool OpenFile(const char*, const char*, const char*, const char*, std::string&) override { return false; }
  bool SaveFile(const char*, const char*, const char*, const char*, std::string&) override { return false; }
  bool InputText(const char*, const char*, const char*, std::string&) override { return false; }
  bool Question(const char*, const char*) override { return false; }
  bool Login(const char*, const char*, std::string&, std::string&) override { return false; }
  void Message(const char*, const char*) override {}
};

// Answers from the lines of a file, one per dialog.
class ScriptedDialogs final : public HostDialogProvider {
 public:
  explicit ScriptedDialogs(std::vector<std::string> lines) : m_lines(std::move(lines)) {}
  ~ScriptedDialogs() override {
    // Lines not reached yet may hold a login; Next() has already blanked the ones before m_next.
    for (std::string& l : m_lines) Wipe(l);
  }

  bool OpenFile(const char*, const char*, const char*, const char*, std::string& chosen) override {
    return Text(chosen);
  }
  bool SaveFile(const char*, const char*, const char*, const char*, std::string& chosen) override {
    return Text(chosen);
  }
  // "ok" alone confirms the default text unchanged.
  bool InputText(const char*, const char*, const char* defaultText, std::string& entered) override {
    // Looked at before Text(), which wipes the line and moves m_next on. Only the exact line "ok"
    // takes the default; "ok " with a trailing space enters an empty text.
    const bool plainOk = m_next < m_lines.size() && m_lines[m_next] == "ok";
    if (!Text(entered)) return false;
    if (plainOk) entered = defaultText ? defaultText : "";
    return true;
  }
  bool Question(const char*, const char*) override {
    std::string line = Next();
    // Anything but an exact "yes" counts as no, the empty line past the end included.
    return line == "yes";
  }
  bool Login(const char*, const char*, std::string& user, std::string& password) override {
    std::string line = Next();
    bool ok = false;
    if (line.rfind("login ", 0) == 0) {
      const std::string rest = line.substr(6);
      const size_t space = rest.find(' ');
      // With "login a b c" the user is "a" and the password "b c", since only the first space
      // splits. With "login a" find gives npos, so substr takes the whole rest and the password is
      // empty.
      user = rest.substr(0, space);
      password = space == std::string::npos ? std::string() : rest.substr(space + 1);
      ok = true;
    }
    Wipe(line);
    return ok;
  }
  // Spends a line whatever it says, which keeps the later answers in step with their dialogs.
  void Message(const char*, const char*) override { Next(); }

 private:
  static void Wipe(std::string& s) {
    // Writing through a volatile pointer keeps the compiler from dropping the zeros as dead
    // stores; clear() alone would leave the characters in the buffer.
    volatile char* p = s.data();
    for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
    s.clear();
  }
  // The next line, spent (empty past the end).
  std::string Next() {
    if (m_next >= m_lines.size()) return {};
    std::string line = m_lines[m_next];
    Wipe(m_lines[m_next++]);
    return line;
  }
  bool Text(std::string& out) {
    const std::string line = Next();
    if (line == "ok" || line.rfind("ok ", 0) == 0) {
      // "ok a.txt" has 8 characters and yields "a.txt" from index 3; "ok" and "ok " are too short
      // and yield an empty text. On any other line, out is left as it was.
      out = line.size() > 3 ? line.substr(3) : std::string();
      return true;
    }
    return false;
  }

  std::vector<std::string> m_lines;
  size_t m_next = 0;
};

// The provider of the moment with the blocking hooks around each dialog.
class BlockingDialogs final : public HostDialogProvider {
 public:
  HostDialogProvider* inner = nullptr;
  void (*begin)() = nullptr;
  void (*end)() = nullptr;

  bool OpenFile(const char* filter, const char* name, const char* folder, const char* title,
                std::string& chosen) override {
    const Scope s(*this);
    return inner->OpenFile(filter, name, folder, title, chosen);
  }
  bool SaveFile(const char* filter, const char* name, const char* folder, const char* title,
                std::string& chosen) override {
    const Scope s(*this);
    return inner->SaveFile(filter, name, folder, title, chosen);
  }
  bool InputText(const char* caption, const char* prompt, const char* defaultText, std::string& entered) override {
    const Scope s(*this);
    return inner->InputText(caption, prompt, defaultText, entered);
  }
  bool Question(const char* caption, const char* prompt) override {
    const Scope s(*this);
    return inner->Question(caption, prompt);
  }
  bool Login(const char* user, const char* password, std::string& userOut, std::string& passwordOut) override {
    const Scope s(*this);
    return inner->Login(user, password, userOut, passwordOut);
  }
  void Message(const char* caption, const char* text) override {
    const Scope s(*this);
    inner->Message(caption, text);
  }

 private:
  // Runs begin now and end when the dialog method returns. The end hook is copied at the start, so
  // changing the hooks while a dialog is up does not alter which end closes it.
  struct Scope {
    explicit Scope(const BlockingDialogs& d) : end(d.end) {
      if (d.begin) d.begin();
    }
    ~Scope() {
      if (end) end();
    }
    void (*end)();
  };
};

struct DialogsModule {
  NullDialogs nullProvider;
  BlockingDialogs blocking;
  HostDialogProvider* provider = nullptr;
  std::unique_ptr<HostDialogProvider> chosen;  // the provider HostDialogs_Choose made
  bool choiceMade = false;
};
DialogsModule g_dialogs;

}  // namespace

HostDialogProvider& HostDialogs() {
  g_dialogs.blocking.inner = g_dialogs.provider ? g_dialogs.provider : &g_dialogs.nullProvider;
  return g_dialogs.blocking;
}

void HostDialogs_SetBlockingHooks(void (*begin)(), void (*end)()) {
  g_dialogs.blocking.begin = begin;
  g_dialogs.blocking.end = end;
}

void HostDialogs_SetProvider(HostDialogProvider* provider) { g_dialogs.provider = provider; }

HostDialogProvider* HostDialogs_NewScripted(const char* answersPath) {
  if (!answersPath) return nullptr;
  std::ifstream in(answersPath);
  if (!in) return nullptr;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // getline removes only the line feed; with a carriage return left on, "yes" from a CRLF file
    // would not match. Empty lines are kept, and each spends a dialog.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return new ScriptedDialogs(std::move(lines));
}

void HostDialogs_Choose(bool headless, HostDialogProvider* windowForm) {
  if (g_dialogs.choiceMade) return;
  // Set before the attempt, so a choice that finds no provider is not tried again.
  g_dialogs.choiceMade = true;
  const char* answers = std::getenv(kDialogAnswersVariable);
  // A non-empty variable rules out zenity even when its file cannot be read: chosen is then null,
  // and the window form is next in line unless the run is headless. If nothing fits, provider
  // keeps its earlier value.
  if (answers && *answers) g_dialogs.chosen.reset(HostDialogs_NewScripted(answers));
  else if (!headless) g_dialogs.chosen.reset(HostDialogs_NewZenity());
  if (g_dialogs.chosen) g_dialogs.provider = g_dialogs.chosen.get();
  else if (!headless && windowForm) g_dialogs.provider = windowForm;
}
