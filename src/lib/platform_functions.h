// The window, process and clipboard built-ins of the misc family: the raw
// window and graphics-device handles, the process priority, the window title
// and the clipboard's text.
#pragma once

class KXObjectBase;
struct RValue;

#define PLATFORM_BUILTIN(name) void name(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args)
PLATFORM_BUILTIN(F_WindowHandle);
PLATFORM_BUILTIN(F_WindowDevice);
PLATFORM_BUILTIN(F_SetProgramPriority);
PLATFORM_BUILTIN(F_SetApplicationTitle);
PLATFORM_BUILTIN(F_ClipboardHasText);
PLATFORM_BUILTIN(F_ClipboardSetText);
PLATFORM_BUILTIN(F_ClipboardGetText);
#undef PLATFORM_BUILTIN
