/*
 * Connects script built-ins to the host window, the graphics device, the process and the
 * clipboard. The handlers read any arguments they need, leave the work to a host or graphics call
 * and pass an answer, if there is one, back through result. No state is kept here.
 */
#include "lib/platform_functions.h"

#include <string>

#include "base/console.h"
#include "gfx/graphics_display.h"
#include "host/clipboard.h"
#include "host/process_env.h"
#include "host/window.h"
#include "input/input_builtins.h"
#include "value/arg_readers.h"

namespace {
void SetPointer(RValue* result, void* p) {
  // Whatever the result held is released before it is overwritten.
  RValue_Free(result);
  *result = RValue_OfKind(KIND_PTR);
  result->ptr = p;
}
}  // namespace

void F_WindowHandle(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  SetPointer(result, Host_GetSDLWindow());
}

void F_WindowDevice(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  SetPointer(result, Graphics_Device());
}

void F_SetProgramPriority(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  const int32_t level = KXGetInt32Sat(a, 0);
  // A refusal is only logged; the result is not written.
  if (!HostProcess_SetPriority(level))
    ErrorConsole->Output("set_program_priority: the system refused priority %d (raising it may need privileges)\n",
                         int(level));
}

void F_SetApplicationTitle(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  HostWindow_SetTitle(KXGetString(a, 0));
}

void F_ClipboardHasText(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  Builtin_SetReal(result, HostClipboard_HasText() ? 1 : 0);
}

// A missing text answers 0 and changes nothing; an empty one empties the
// clipboard.
void F_ClipboardSetText(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  // The count is tested first, so args[0] is not read when no argument was passed.
  if (argc < 1 || args[0].Kind() == KIND_UNDEFINED || args[0].Kind() == KIND_UNSET) {
    Builtin_SetReal(result, 0);
    return;
  }
  if (!HostClipboard_SetText(KXGetString(args, 0)))
    ErrorConsole->Output("clipboard_set_text: the clipboard could not be set\n");
}

void F_ClipboardGetText(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  // A temporary string lives until the end of the statement, so the pointer stays valid throughout
  // SetString.
  result->SetString(HostClipboard_GetText().c_str());
}
