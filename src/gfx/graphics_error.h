// Script errors raised by the graphics subsystem go through VM_Error unless
// a hook is installed (tests collect them); callers return right after
// raising, changing nothing further.
#pragma once

using GraphicsErrorHook = void (*)(const char* text);

void GR_ScriptError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Installs the receiver of script errors; null restores the default.
void GR_SetScriptErrorHook(GraphicsErrorHook hook);
