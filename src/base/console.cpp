#include "base/console.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A line appended to a console file; a file that cannot take it (it does not
// open, a full disk, a failed close) is said on standard error, once until it
// takes a line again, since the console cannot say it through itself.
void AppendToFile(const char* file, const char* line, int fileFlag) {
  static std::atomic<bool> failing[2];
  std::FILE* f = std::fopen(file, "a+");
  bool written = f && std::fputs(line, f) >= 0;
  if (f && std::fclose(f) != 0) written = false;
  const bool wasFailing = failing[fileFlag ? 1 : 0].exchange(!written);
  if (written || wasFailing) return;
  // (a failure of the standard streams has nowhere left to be said)
  (void)std::fprintf(stderr, "Unable to write the console file %s\n", file);
  (void)std::fflush(stderr);
}

}  // namespace


void tagIConsole::Output(const char* fmt, ...) {
  if (!fmt) return;
  va_list args;
  va_start(args, fmt);
  OutputV(fmt, args);
  va_end(args);
}

void TConsole::OutputV(const char* fmt, va_list args) {
  if (!fmt) return;
  va_list forStdout;
  va_copy(forStdout, args);
  (void)std::vfprintf(stdout, fmt, forStdout);  // (the standard output has nowhere left to say its own failure)
  va_end(forStdout);

  char line[kConsoleLineBytes];
  va_list forLine;
  va_copy(forLine, args);
  std::vsnprintf(line, sizeof line, fmt, forLine);
  va_end(forLine);

  const ConsoleSettings* s = m_settings;
  if (s) {
    if (s->debuggerForward) s->debuggerForward(line);
    // (a failure of the standard streams has nowhere left to be said)
    if (s->outputDebugString) {
      (void)std::fputs(line, stderr);
      (void)std::fflush(stderr);
    }
    const char* file = m_fileFlag ? s->debugOutputFile : s->outputFile;
    if (file && *file) AppendToFile(file, line, m_fileFlag);
  }
  (void)std::fflush(stdout);
}

namespace {

// Constant-initialised, so that code running during static initialisation can
// already log.
constinit ConsoleSettings g_consoleSettings;
constinit DummyConsole g_startupDummy;
constinit TConsole g_startupWorking{1, &g_consoleSettings};
constinit TConsole g_mainConsole{1, &g_consoleSettings};
constinit TConsole g_debugConsole{0, &g_consoleSettings};

void ReplaceText(char*& slot, const char* text) {
  std::free(slot);
  slot = (text && *text) ? strdup(text) : nullptr;
}

}  // namespace

tagIConsole* ReleaseConsole = &g_startupDummy;
tagIConsole* ErrorConsole = &g_mainConsole;
tagIConsole* DebugConsole = &g_debugConsole;

ConsoleSettings& Console_Settings() { return g_consoleSettings; }

void Console_SetOutputFile(const char* path) { ReplaceText(g_consoleSettings.outputFile, path); }

void Console_SetDebugOutputFile(const char* path) {
  ReplaceText(g_consoleSettings.debugOutputFile, path);
  if (g_consoleSettings.debugOutputFile) ReleaseConsole = &g_startupWorking;
}
