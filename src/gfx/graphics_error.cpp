/*
 * Formats script errors and hands each one to a single process-wide receiver.
 */
#include "gfx/graphics_error.h"

#include <cstdarg>
#include <cstdio>

#include "vm/vm_error.h"

namespace {
struct ErrorState {
  GraphicsErrorHook hook = nullptr;
} g_error;
}  // namespace

void GR_ScriptError(const char* fmt, ...) {
  char text[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  if (g_error.hook) {
    g_error.hook(text);
  } else {
    // The finished text goes through "%s" so that a percent sign in it is not read as a format.
    VM_Error("%s", text);
  }
}

void GR_SetScriptErrorHook(GraphicsErrorHook hook) { g_error.hook = hook; }
