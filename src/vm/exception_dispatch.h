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
//
// Whether an exception is on its way, and which, is kept by the try
// statement it passes through, never by the machine: each frame keeps its
// try statements in progress, newest first. A statement's record is made by
// its hook; it takes throws from its try's code only: until its unhook, or
// until a throw lands there and enters its catch or finally code carrying
// the exception. Its catch ends the exception ("@@finish_catch@@"); its
// finally hands on exactly the exception it was entered with
// ("@@finish_finally@@"), whether or not its code unhooked the statement,
// or nothing when it was entered by the try's normal way out (or a catch
// that ended its exception). The records go with their frame, so a run that
// ends by exit, return or an error clears what its statements carried.
#pragma once
#include <cstdint>

#include "value/script_exception.h"

// Where a try statement's code stands.
enum TryStage : uint8_t {
  TRY_BODY,     // the try's own code
  TRY_CATCH,    // its catch code
  TRY_FINALLY,  // its finally code
};

// One try statement in progress in a frame.
struct TryHandler {
  TryHandler* next;       // the previously newest record of the same frame
  int32_t stackPosition;  // distance from the high end of the run's stack block
  int32_t catchTarget;    // byte offset, -1 for none
  int32_t finallyTarget;  // byte offset, -1 for none
  uint32_t sideSerial;    // the serial of the newest side record when it was set (vm/vm_side_stack)
  bool hooked;            // between its hook and its unhook: a throw may land here
  TryStage stage;
  bool carries;           // a throw entered its catch or finally code, and no catch has ended it
  RValue value;           // that exception (while it carries one)
};

// The frame's newest record that is hooked, or null (what an unhook ends).
inline TryHandler* TryHandler_Hooked(TryHandler* head) {
  while (head && !head->hooked) head = head->next;
  return head;
}

// The frame's newest record that takes a throw, or null: hooked, and still
// in its try's code. A throw that lands at a statement leaves the try's
// code, so what its catch or finally code raises goes outward whether or
// not that code unhooked the statement (a statement never takes a throw of
// its own handler code, which would run that code again for ever).
inline TryHandler* TryHandler_Taking(TryHandler* head) {
  while (head && !(head->hooked && head->stage == TRY_BODY)) head = head->next;
  return head;
}

// Finds the handler for the exception being thrown (g_ScriptException's
// value) and prepares the resume, or reports the exception as unhandled.
void JS_DispatchException();
// Frees a frame's records (and the exceptions they carry).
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
