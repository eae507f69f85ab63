// Consoles: every diagnostic line of the runner goes through one of three
// console objects, so callers write printf-style lines without knowing where
// they end up (standard output, the debugger link, a log file).
#pragma once
#include <cstdarg>

struct tagIConsole {
  virtual ~tagIConsole() = default;
  virtual bool IsValid() { return true; }
  virtual void OutputV(const char* fmt, va_list args) = 0;
  void Output(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

// Start-up progress (silent unless "-debugoutput" names a file).
extern tagIConsole* ReleaseConsole;
// Warnings and errors.
extern tagIConsole* ErrorConsole;
// The game's debug messages.
extern tagIConsole* DebugConsole;
