// Dispatch of script exceptions to the try handlers of running frames, and
// the helper built-ins of throw, try, catch and finally.
//
// The dispatch pops frames without a handler that takes the throw; the run
// whose frame holds the newest one gets its pc set to the catch (or finally)
// target, the resume stack set and the resuming flag raised (g_ScriptException,
// value/script_exception.h). The execution loop of that run resumes there
// with the thrown value pushed; inner runs return early while the flag is
// set. With no handler anywhere the exception is reported as unhandled (a
// fatal script error).
//
// Whether an exception is on its way, and which, is kept by the try
// statement it passes through, never by the machine. Each frame keeps its
// try statements in progress (TryStatements, made by its first hook, freed
// with the frame), as four lists of one set of records:
//  - every record, in the order of their hooks, newest first;
//  - the handler stack: the records hooked and not yet unhooked, newest
//    first. A hook pushes, an unhook pops the newest; nothing else takes a
//    record off it but the end of its frame, or a throw that leaves it (its
//    code is left with the frame or for a handler further out);
//  - the records that take a throw: on the handler stack, and no throw has
//    landed at them yet. A handler takes one throw: what its catch or
//    finally code raises goes to the next handler outward, whether or not
//    that code has unhooked it, never back into the same code;
//  - the records whose catch or finally code runs, newest first in the
//    order of their hooks (the finally code of a try left by its normal
//    way counts from its unhook). "@@finish_catch@@" ends the newest one's
//    exception, "@@finish_finally@@" ends the newest one and hands on the
//    exception it was entered with, if no catch ended it.
// A record is freed once it is neither on the handler stack nor running
// code. Every operation takes the same few steps however many statements
// are open; a throw steps once over each record it leaves.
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
  TryHandler* older;        // the frame's records by their hooks: the next older one
  TryHandler* newer;        //   and the next newer one
  TryHandler* nextHooked;   // the next older record on the handler stack
  TryHandler* nextTaking;   // the next older record that takes a throw
  TryHandler* nextRunning;  // the next older record whose catch or finally code runs
  int32_t stackPosition;    // distance from the high end of the run's stack block
  int32_t catchTarget;      // byte offset, -1 for none
  int32_t finallyTarget;    // byte offset, -1 for none
  uint32_t sideSerial;      // the serial of the newest side record when it was set (vm/vm_side_stack)
  bool hooked;              // on the handler stack
  bool entered;             // a throw landed here (it takes no other)
  bool running;             // its catch or finally code runs
  TryStage stage;
  bool carries;             // a throw entered its catch or finally code, and no catch has ended it
  RValue value;             // that exception (while it carries one)
};

// A frame's try statements in progress (see above).
struct TryStatements {
  TryHandler* newest;   // every record
  TryHandler* hooked;   // the handler stack
  TryHandler* taking;   // the records that take a throw
  TryHandler* running;  // the records whose catch or finally code runs
};

// The frame's newest record that takes a throw, or null.
inline TryHandler* TryHandler_Taking(const TryStatements* tries) { return tries ? tries->taking : nullptr; }

// Finds the handler for the exception being thrown (g_ScriptException's
// value) and prepares the resume, or reports the exception as unhandled.
void JS_DispatchException();
// Frees a frame's try statements (and the exceptions they carry).
void TryStatements_Free(TryStatements* tries);
// The steps the try built-ins and the dispatch have taken over records so
// far (a count for tests of what they cost).
uint64_t TryStatements_Steps();

// Helper built-ins of throw, try, catch and finally, and the test hooks.
void F_Throw(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_TryHook(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_TryUnhook(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_FinishCatch(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_FinishFinally(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_ExceptionUnhandledHandler(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_Print(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_Fail(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
