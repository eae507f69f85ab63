/*
 * Starts child processes through a replaceable HostProcess, after turning argument text into a
 * word vector. File_ExecuteProgram can wait for the child, while File_ShellExecute chooses between
 * running a file and passing it to xdg-open. A handle is either released at once or polled until
 * Poll stops answering 1.
 */
#include "base/program_launch.h"

#include <strings.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "base/message_pump.h"
#include "host/process.h"

namespace {

// Module state of the program starters.
struct ProgramLaunchState {
  const HostProcess* host = nullptr;  // null: POSIX
};
ProgramLaunchState g_ProgramLaunch;

// Resolved on each call, so the host must not change between a Start and the Poll or Release of
// its handle.
const HostProcess* Host() { return g_ProgramLaunch.host ? g_ProgramLaunch.host : HostProcess_Posix(); }

int64_t Start(const std::vector<std::string>& words, const char* folder) {
  std::vector<const char*> argv;
  // The pointers borrow from words, which must stay unchanged until Start returns; the null added
  // last ends the vector.
  for (auto& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  return Host()->Start(argv.data(), folder && *folder ? folder : nullptr);
}

// "scheme:" at the start of a text, letters first.
bool HasScheme(const char* text, std::string* scheme) {
  const char* p = text;
  if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))) return false;
  while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '+' ||
         *p == '-' || *p == '.')
    ++p;
  if (*p != ':' || p - text < 2) return false;  // "C:" is a drive, not a scheme
  scheme->assign(text, size_t(p - text));
  return true;
}

// A program file the user may run.
bool IsProgramFile(const char* path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::file_status st = fs::status(fs::u8path(path), ec);
  // Links are followed, and one of the three execute bits is enough, even if it doesn't apply to
  // this user.
  return !ec && fs::is_regular_file(st) &&
         (st.permissions() & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) != fs::perms::none;
}

}  // namespace

std::vector<std::string> File_SplitArguments(const char* arguments) {
  std::vector<std::string> words;
  if (!arguments) return words;
  const char* p = arguments;
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    std::string word;
    bool quoted = false;
    // Quotes toggle grouping and are dropped: a"b c"d gives the one word ab cd, and "" gives an
    // empty word. An unclosed quote runs to the end of the text.
    for (; *p && (quoted || (*p != ' ' && *p != '\t')); ++p) {
      // A backslash is special only before a quote, so C:\dir keeps its own.
      if (p[0] == '\\' && p[1] == '"') {
        word += '"';
        ++p;
      } else if (*p == '"') {
        quoted = !quoted;
      } else {
        word += *p;
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

bool File_ExecuteProgram(const char* program, const char* arguments, const char* workingFolder, bool wait) {
  if (!program || !*program) return false;
  std::vector<std::string> words{program};
  for (auto& w : File_SplitArguments(arguments)) words.push_back(std::move(w));
  int64_t handle = Start(words, workingFolder);
  if (handle <= 0) return false;
  if (!wait) {
    Host()->Release(handle);
    return true;
  }
  int exitCode = 0;
  while (Host()->Poll(handle, &exitCode) == 1) {
    // Keeps window messages moving while this thread waits for the child.
    RunnerProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

bool File_ShellExecute(const char* file, const char* parameters, const char* folder) {
  if (!file || !*file) return false;
  std::vector<std::string> words;
  std::string scheme;
  if (HasScheme(file, &scheme)) {
    if (strcasecmp(scheme.c_str(), "http") != 0 && strcasecmp(scheme.c_str(), "https") != 0 &&
        strcasecmp(scheme.c_str(), "mailto") != 0)
      return false;
    words = {"xdg-open", file};
  } else if (std::strchr(file, '/') && IsProgramFile(file)) {
    // The slash is required: a bare name goes to xdg-open even if such a program file exists, and
    // its parameters are then not used.
    words = {file};
    for (auto& w : File_SplitArguments(parameters)) words.push_back(std::move(w));
  } else {
    words = {"xdg-open", file};
  }
  int64_t handle = Start(words, folder);
  if (handle <= 0) return false;
  Host()->Release(handle);
  return true;
}

void File_SetProcessHost(const HostProcess* host) { g_ProgramLaunch.host = host; }
