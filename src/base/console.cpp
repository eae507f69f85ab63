#include "base/console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>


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
  std::vfprintf(stdout, fmt, forStdout);
  va_end(forStdout);

  char line[kConsoleLineBytes];
  va_list forLine;
  va_copy(forLine, args);
  std::vsnprintf(line, sizeof line, fmt, forLine);
  va_end(forLine);

  const ConsoleSettings* s = m_settings;
  if (s) {
    if (s->debuggerForward) s->debuggerForward(line);
    if (s->outputDebugString) {
      std::fputs(line, stderr);
      std::fflush(stderr);
    }
    const char* file = m_fileFlag ? s->debugOutputFile : s->outputFile;
    if (file && *file) {
      if (std::FILE* f = std::fopen(file, "a+")) {
        std::fputs(line, f);
        std::fclose(f);
      }
    }
  }
  std::fflush(stdout);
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
