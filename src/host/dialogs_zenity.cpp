// Dialogs shown by the zenity program. It is started with an argument
// vector (never a shell), its answer read from its standard output; the
// exit code tells confirmed (0) from cancelled.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/dialogs.h"

extern char** environ;

namespace {

// The program's path found along PATH, or "".
std::string FindProgram(const char* name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string dirs = path;
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start);
    if (!candidate.empty()) {
      candidate += "/";
      candidate += name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return {};
}

// Runs the program with the arguments; true when it exits with 0. Its
// standard output (without the last line break) goes to `out`.
[[nodiscard]] bool Run(const std::string& program, const std::vector<std::string>& args, std::string* out) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // (without its output on the pipe the answer would never be read)
  const bool piped = posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO) == 0;
  pid_t pid = 0;
  const int spawned = piped ? posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) : -1;
  posix_spawn_file_actions_destroy(&actions);
  // Pipe ends: the write end is the child's now, the read end is only read,
  // so a failed close loses nothing.
  (void)::close(pipeFds[1]);
  if (spawned != 0) {
    (void)::close(pipeFds[0]);
    return false;
  }
  std::string text;
  char buffer[512];
  for (;;) {
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n > 0) text.append(buffer, size_t(n));
    else if (n < 0 && errno == EINTR) continue;
    else break;
  }
  (void)::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (out) *out = std::move(text);
  else {
    volatile char* p = text.data();
    for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The patterns of a "|"-separated filter (description, pattern, ...) as
// zenity file filters.
void AddFilters(const char* filter, std::vector<std::string>& args) {
  if (!filter || !*filter) return;
  std::vector<std::string> parts;
  std::string f = filter;
  size_t start = 0;
  for (;;) {
    const size_t bar = f.find('|', start);
    parts.push_back(f.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string patterns = parts[i + 1];
    for (char& c : patterns)
      if (c == ';') c = ' ';
    args.push_back("--file-filter=" + parts[i] + " | " + patterns);
  }
}

class ZenityDialogs final : public HostDialogProvider {
 public:
  explicit ZenityDialogs(std::string program) : m_program(std::move(program)) {}

  bool OpenFile(const char* filter, const char* defaultName, const char* folder, const char* title,
                std::string& chosen) override {
    return File(false, filter, defaultName, folder, title, chosen);
  }
  bool SaveFile(const char* filter, const char* defaultName, const char* folder, const char* title,
                std::string& chosen) override {
    return File(true, filter, defaultName, folder, title, chosen);
  }
  bool InputText(const char* caption, const char* prompt, const char* defaultText, std::string& entered) override {
    return Run(m_program,
               {"--entry", Title(caption), std::string("--text=") + (prompt ? prompt : ""),
                std::string("--entry-text=") + (defaultText ? defaultText : "")},
               &entered);
  }
  bool Question(const char* caption, const char* prompt) override {
    return Run(m_program, {"--question", Title(caption), std::string("--text=") + (prompt ? prompt : "")}, nullptr);
  }
  bool Login(const char*, const char*, std::string& user, std::string& password) override {
    std::string answer;
    const bool ok = Run(m_program, {"--password", "--username", "--title=Login"}, &answer);
    const size_t bar = answer.find('|');
    if (ok) {
      user = answer.substr(0, bar);
      password = bar == std::string::npos ? std::string() : answer.substr(bar + 1);
    }
    volatile char* p = answer.data();
    for (size_t i = 0; i < answer.size(); ++i) p[i] = 0;
    return ok;
  }
  void Message(const char* caption, const char* text) override {
    // (The box has no answer to read: closing it without OK also ends it.)
    (void)Run(m_program, {"--info", Title(caption), std::string("--text=") + (text ? text : "")}, nullptr);
  }

 private:
  static std::string Title(const char* caption) { return std::string("--title=") + (caption ? caption : ""); }

  bool File(bool save, const char* filter, const char* defaultName, const char* folder, const char* title,
            std::string& chosen) {
    std::vector<std::string> args = {"--file-selection"};
    if (save) {
      args.push_back("--save");
      args.push_back("--confirm-overwrite");
    }
    if (title && *title) args.push_back(Title(title));
    std::string start = folder && *folder ? std::string(folder) + "/" : std::string();
    if (defaultName) start += defaultName;
    if (!start.empty()) args.push_back("--filename=" + start);
    AddFilters(filter, args);
    return Run(m_program, args, &chosen) && !chosen.empty();
  }

  std::string m_program;
};

}  // namespace

HostDialogProvider* HostDialogs_NewZenity() {
  std::string program = FindProgram("zenity");
  if (program.empty()) return nullptr;
  return new ZenityDialogs(std::move(program));
}
