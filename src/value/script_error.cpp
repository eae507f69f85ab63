/*
 * Formats a script error into a fixed buffer and passes it to the one installed report.
 */
#include "value/script_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
ScriptErrorReport g_report = nullptr;
}  // namespace

void VM_Error(const char* fmt, ...) {
  char message[1024];
  va_list args;
  va_start(args, fmt);
  // A longer message is cut to 1023 bytes plus the terminator.
  std::vsnprintf(message, sizeof message, fmt, args);
  va_end(args);
  if (!g_report) {
    (void)std::fprintf(stderr, "Script error with no report installed: %s\n", message);  // (and abort)
    std::abort();
  }
  g_report(message);
}

void ScriptError_InstallReport(ScriptErrorReport report) { g_report = report; }
