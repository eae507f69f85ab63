/*
 * Sends printf-style text to one of two sinks: one drops it, the other writes it to standard
 * output. Output only packs its variable arguments for the virtual OutputV, so a new sink
 * overrides that one method.
 */
#include "core/console.h"

#include <cstdio>

void tagIConsole::Output(const char* fmt, ...) {
  if (!fmt) return;
  va_list args;
  va_start(args, fmt);
  OutputV(fmt, args);
  va_end(args);
}

namespace {
struct DummyConsole final : tagIConsole {
  void OutputV(const char*, va_list) override {}
};
struct StdoutConsole final : tagIConsole {
  void OutputV(const char* fmt, va_list args) override {
    std::vfprintf(stdout, fmt, args);
    // Flushed on each call, so a line is out before whatever follows it.
    std::fflush(stdout);
  }
};
DummyConsole g_startupConsole;
StdoutConsole g_mainConsole;
StdoutConsole g_debugConsole;
}  // namespace

// Provisional wiring; the full consoles (files, debugger forwarding) replace it.
tagIConsole* ReleaseConsole = &g_startupConsole;
tagIConsole* ErrorConsole = &g_mainConsole;
tagIConsole* DebugConsole = &g_debugConsole;
