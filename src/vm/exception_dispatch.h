// Dispatch of script exceptions to the try handlers of running frames, and
// the helper built-ins of throw, try, catch and finally.
//
// The dispatch pops frames without a handler; the run whose frame holds the
// newest handler gets its pc set to the catch (or finally) target, the resume
// stack set and the resuming flag raised (g_ScriptException,
// value/script_exception.h). The execution loop of that run resumes there
// with the thrown value pushed; inner runs return early while the flag is
// set. With no handler anywhere the exception is reported as unhandled (a
// fatal script error).
#pragma once
#include <cstdint>

#include "value/script_exception.h"

// One active try statement of a frame.
struct TryHandler {
  TryHandler* next;       // the previously newest handler of the same frame
  int32_t stackPosition;  // distance from the high end of the run's stack block
  int32_t catchTarget;    // byte offset, -1 for none
  int32_t finallyTarget;  // byte offset, -1 for none
  uint32_t sideSerial;    // the serial of the newest side record when it was set (vm/vm_side_stack)
};

// Finds the handler for the pending exception and prepares the resume, or
// reports the exception as unhandled.
void JS_DispatchException();
// Frees a frame's handler list.
void TryHandler_FreeList(TryHandler* head);

// Helper built-ins of throw, try, catch and finally, and the test hooks.
void F_Throw(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_TryHook(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_TryUnhook(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_FinishCatch(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_FinishFinally(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_ExceptionUnhandledHandler(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_Print(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_Fail(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
