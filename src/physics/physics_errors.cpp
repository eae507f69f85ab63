/*
 * Turns a failed check of the physics kit into a script error that joins the condition's text to a
 * shared context, emptied when the hook is installed.
 */
#include "physics/physics_errors.h"

#include <cstdio>

#include "physics/physics_kit.h"
#include "value/script_error.h"

namespace {
// The context text of the errors (at most 511 characters).
char g_ErrorContext[512];
}  // namespace

void Physics_InstallErrorHandler() {
  g_ErrorContext[0] = '\0';
  PhysicsKit_SetAssertHook(Physics_ErrorHandler);
}

void Physics_ErrorHandler(bool held, const wchar_t* condition) {
  if (held) return;
  char text[1024];
  std::snprintf(text, sizeof text, "%ls %s", condition ? condition : L"", g_ErrorContext);
  VM_Error("%s", text);
}
