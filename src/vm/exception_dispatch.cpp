#include "vm/exception_dispatch.h"

#include <string>

#include "base/console.h"
#include "base/memory_manager.h"
#include "value/arg_readers.h"
#include "value/gc.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"
#include "vm/vm_frame.h"
#include "vm/vm_side_stack.h"
#include "vm/vm_unwind.h"

namespace {
// The report of a throw that no handler took: the unhandled message with
// the value's text and its own "callstack". It raises, unless errors are
// quiet (then it only records that an error happened).
void ReportUnhandled(const std::string& message) {
  const char* callstack = "NO CALLSTACK";
  RValue own;
  const RValue& value = g_ScriptException.value;
  if (value.Kind() == KIND_OBJECT && value.pObj) {
    JS_Object_GetOwnProperty(value.pObj, &own, "callstack");
    if (own.Kind() == KIND_STRING && own.GetString()) callstack = own.GetString();
  }
  VM_Error("Unable to find a handler for exception %s\n%s\n", message.c_str(), callstack);
}
}  // namespace

namespace {
uint64_t g_steps = 0;  // TryStatements_Steps
uint64_t g_stepBound = 0;  // TryStatements_BoundSteps
void (*g_stepsPassed)() = nullptr;

inline void Step() {
  if (++g_steps > g_stepBound && g_stepBound && g_stepsPassed) g_stepsPassed();
}

void FreeRecord(TryHandler* h) {
  if (h->carries) RValue_Free(&h->value);
  KX_FREE(h);
}

// Takes a record that is neither on the handler stack nor running code out
// of its frame's records and frees it.
void Unlink(TryStatements* t, TryHandler* h) {
  Step();
  if (h->newer) h->newer->older = h->older;
  else t->newest = h->older;
  if (h->older) h->older->newer = h->newer;
  FreeRecord(h);
}

// Drops the frame's records newer than `keep` (null: all of them):
// statements whose code a throw leaves. Each list holds its records in the
// order of their hooks, so a record dropped from the newest end is the head
// of every list it is on.
void DropNewer(TryStatements* t, const TryHandler* keep) {
  while (t->newest && t->newest != keep) {
    Step();
    TryHandler* h = t->newest;
    if (h->hooked) t->hooked = h->nextHooked;
    if (h->hooked && !h->entered) t->taking = h->nextTaking;
    if (h->running) t->running = h->nextRunning;
    t->newest = h->older;
    if (t->newest) t->newest->newer = nullptr;
    FreeRecord(h);
  }
}

// A throw lands at `h`, the frame's newest record that takes one: the
// statements begun after it are left, and its catch (or finally) code runs
// carrying the exception.
void Enter(TryStatements* t, TryHandler* h, bool toCatch, const RValue& thrown) {
  DropNewer(t, h);
  t->taking = h->nextTaking;
  h->entered = true;
  h->running = true;
  h->nextRunning = t->running;
  t->running = h;
  h->stage = toCatch ? TRY_CATCH : TRY_FINALLY;
  RValue_Copy(&h->value, &thrown);
  h->carries = true;
}

// The try statements of the running frame, or null.
TryStatements* RunningFrameTries() {
  VMExecState* s = g_VM.currentRun;
  return s && s->pFrame ? s->pFrame->tries : nullptr;
}

// The newest record whose catch or finally code runs stops running; it is
// freed unless it is still on the handler stack (its code has not unhooked
// it: an unhook still takes it off).
void EndRunning(TryStatements* t, TryHandler* h) {
  t->running = h->nextRunning;
  h->running = false;
  if (!h->hooked) Unlink(t, h);
}

// While the dispatch leaves the calls of a run that is not the innermost,
// the interpreter's argument block is that run's (the arguments of its
// newest call, which a return releases), kept where the run nested in it
// gives it back when it ends; afterwards the innermost run's again.
class RunArguments {
 public:
  explicit RunArguments(VMExecState* s) : inner_(s != g_VM.currentRun ? s->pNext : nullptr) {
    if (!inner_) return;
    args_ = g_VM.args;
    count_ = g_VM.argCount;
    owner_ = ArrayOwner_Current();
    g_VM.args = inner_->outerArgs;
    g_VM.argCount = inner_->outerArgCount;
  }
  ~RunArguments() {
    if (!inner_) return;
    inner_->outerArgs = g_VM.args;
    inner_->outerArgCount = g_VM.argCount;
    g_VM.args = args_;
    g_VM.argCount = count_;
    ArrayOwner_Current() = owner_;
  }
  RunArguments(const RunArguments&) = delete;
  RunArguments& operator=(const RunArguments&) = delete;

 private:
  VMExecState* inner_;
  RValue* args_ = nullptr;
  int32_t count_ = 0;
  ArrayOwner owner_{};
};
}  // namespace

// Frames left on the way to the handler give back what their expressions
// had pushed (each stands at its raising instruction or at its call, vm/vm_unwind);
// the handler's frame what it pushed after the try began. A handler whose
// frame no longer holds what its code starts with (code took off values
// pushed before the try began) cannot take the throw: it is dropped, and the
// throw goes on outward. The handler that takes it carries the exception
// into its catch or finally code; the statements of its frame begun after
// it are left.
//
// A throw that no handler takes is reported as unhandled, which raises. When
// the report raises nothing (errors are quiet, or the value has no text to
// report) and no try exists anywhere, nothing was left on the way: the
// throwing instruction has finished with the stack as its code expects, so
// the code after it goes on. Where the dispatch has already left frames on
// its way (handlers were there but none could take the throw), their runs'
// values are given back, and every run ends there, giving no result.
void JS_DispatchException() {
  ScriptExceptionState& ex = g_ScriptException;
  std::string message;
  bool hasText = false;
  if (!VM_HasTryHandler()) {
    hasText = !g_VMError.quietErrors && JS_ExceptionText(&ex.value, &message);
    if (!hasText) {
      // Nothing takes it, and nothing was left: the code goes on (a finally
      // block running for another exception still hands that one on).
      ex.resuming = false;
      if (g_VMError.quietErrors) VM_RecordError();
      return;
    }
  }
  for (VMExecState* s = g_VM.currentRun; s; s = s->pPrev) {
    const RunArguments arguments(s);
    uint8_t* position = VM_StackFloor(s);
    for (;;) {
      Step();  // (each round takes a handler off, or ends the search in this run)
      while (s->callDepth > 0 && s->pFrame && !TryHandler_Taking(s->pFrame->tries)) position = VM_AbandonCall(s);
      ex.resumeStack = position;
      ex.resuming = true;
      VMCallFrame* f = s->pFrame;
      TryHandler* h = f ? TryHandler_Taking(f->tries) : nullptr;
      if (!h) break;
      const bool toCatch = h->catchTarget != -1;
      const int32_t target = toCatch ? h->catchTarget : h->finallyTarget;
      if (target == -1) break;
      if (VM_PrepareResume(s, h)) {
        Enter(f->tries, h, toCatch, ex.value);
        s->pc = target;  // checked when the hook was set
        s->index = s->pBuffer ? VM_IndexAt(s->pBuffer, target) : 0;
        ex.handlerState = s;
        ex.resumeStack = VM_StackAt(s, h->stackPosition);
        return;
      }
      ErrorConsole->Output("%s: the try at offset %d cannot take the exception: values pushed before it began were "
                           "taken off the stack\n",
                           s->Name() ? s->Name() : "<code>", int(target));
      DropNewer(f->tries, h->older);
      if (!TryHandler_Taking(f->tries) && s->callDepth > 0) position = VM_AbandonCall(s);
    }
    VM_ReleaseFrameValues(s, VM_StackFloor(s));  // the run ends
    s->leftByThrow = true;
    if (s->ownExceptions) break;  // (no further out)
  }
  // No handler anywhere: the unhandled report.
  // While errors are quiet no text is made (a struct's toString would run
  // over runs already given back); the error is only recorded.
  ex.resuming = false;
  if (hasText || (!g_VMError.quietErrors && JS_ExceptionText(&ex.value, &message)))
    ReportUnhandled(message);
  else if (g_VMError.quietErrors)
    VM_RecordError();
  // (the report raised nothing, and every run was left on the way)
  for (VMExecState* s = g_VM.currentRun; s; s = s->pPrev) {
    VM_EndRunEarly(s);
    if (s->ownExceptions) break;
  }
}

void TryStatements_Free(TryStatements* tries) {
  if (!tries) return;
  for (TryHandler* h = tries->newest; h;) {
    Step();
    TryHandler* older = h->older;
    FreeRecord(h);
    h = older;
  }
  KX_FREE(tries);
}

uint64_t TryStatements_Steps() { return g_steps; }

void TryStatements_BoundSteps(uint64_t bound, void (*passed)()) {
  g_stepBound = bound;
  g_stepsPassed = passed;
}

// ---- helper built-ins of throw, try, catch and finally ----------------------------

void F_Throw(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  const RValue undefined = RValue_OfKind(KIND_UNDEFINED);
  JS_Throw(argc > 0 ? &args[0] : &undefined);
}

void F_TryHook(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  VMExecState* s = g_VM.currentRun;
  if (!s || !s->pFrame) return;
  // The code goes on at the targets only where it was checked to: a hook
  // called by its own call instruction, whose targets are constants of the
  // code; reached any other way (as a function value, by the indirect script
  // call, from a built-in) it sets nothing.
  if (!VM_CalledDirectly(s, F_TryHook, argc)) {
    VM_Error("@@try_hook@@ :: must be called directly by the code of its try");
    return;
  }
  // The targets are offsets of the running code, checked as branch
  // targets are (-1: none).
  const int32_t catchTarget = argc > 0 ? KXGetInt32Sat(args, 0) : -1;
  const int32_t finallyTarget = argc > 1 ? KXGetInt32Sat(args, 1) : -1;
  for (int32_t target : {catchTarget, finallyTarget}) {
    if (target != -1 && (target < 0 || target > s->CodeSize() || (target & 3))) {
      VM_Error("invalid branch target %d", int(target));
      return;
    }
  }
  // Resuming here leaves the stack as it was before the hook's arguments
  // were pushed: a place among the running code's values.
  const uint8_t* const resumeTop = g_VM.builtinArgsTop;
  if (!resumeTop || resumeTop < s->pStack || resumeTop > VM_StackFloor(s)) {
    VM_Error("@@try_hook@@ :: not called by the running code");
    return;
  }
  TryStatements*& t = s->pFrame->tries;
  if (!t) {
    t = static_cast<TryStatements*>(KX_ALLOC(sizeof(TryStatements)));
    *t = TryStatements{};
    s->pFrame->leave |= VM_FRAME_TRY;  // (its end frees them)
  }
  Step();
  auto* h = static_cast<TryHandler*>(KX_ALLOC(sizeof(TryHandler)));
  *h = TryHandler{};
  h->older = t->newest;
  if (t->newest) t->newest->newer = h;
  t->newest = h;
  h->nextHooked = t->hooked;
  t->hooked = h;
  h->nextTaking = t->taking;
  t->taking = h;
  h->stackPosition = VM_StackPos(s, resumeTop);
  h->sideSerial = g_VMSide.serial;
  h->catchTarget = catchTarget;
  h->finallyTarget = finallyTarget;
  h->hooked = true;
  h->stage = TRY_BODY;
  h->value = RValue_OfKind(KIND_UNDEFINED);
}

// Pops the handler stack: its newest record takes no more throws. A record
// whose catch or finally code runs goes on running it; one left by the try's
// normal way goes on to its finally code, or ends when it has none.
void F_TryUnhook(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {
  TryStatements* t = RunningFrameTries();
  TryHandler* h = t ? t->hooked : nullptr;
  if (!h) return;
  Step();
  t->hooked = h->nextHooked;
  if (!h->entered) t->taking = h->nextTaking;
  h->hooked = false;
  if (h->running) return;
  if (h->stage == TRY_BODY && h->finallyTarget != -1) {
    // Its finally code runs next. Every record newer than the newest one on
    // the handler stack runs code, so its place among the running records is
    // right below the one just newer than it.
    h->stage = TRY_FINALLY;
    h->running = true;
    TryHandler*& above = h->newer ? h->newer->nextRunning : t->running;
    h->nextRunning = above;
    above = h;
    return;
  }
  Unlink(t, h);
}

// A catch ends its own exception: its statement's finally code (if any)
// runs as after the try's normal way out. Code that leaves a finally block
// by break or continue ends it this way too, handing nothing on.
void F_FinishCatch(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {
  TryStatements* t = RunningFrameTries();
  TryHandler* h = t ? t->running : nullptr;
  if (!h) return;
  Step();
  if (h->carries) {
    RValue_Free(&h->value);
    h->value = RValue_OfKind(KIND_UNDEFINED);
    h->carries = false;
  }
  if (h->stage == TRY_CATCH && h->finallyTarget != -1) {
    h->stage = TRY_FINALLY;
    return;
  }
  EndRunning(t, h);
}

// A finally block ends, and the exception it was entered with (none when it
// was entered by the try's normal way out or its catch ended it) goes on to
// the next handler outward.
void F_FinishFinally(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  TryStatements* t = RunningFrameTries();
  TryHandler* h = t ? t->running : nullptr;
  if (!h) return;
  Step();
  const bool carries = h->carries;
  RValue thrown = h->value;
  h->carries = false;
  h->value = RValue_OfKind(KIND_UNDEFINED);
  EndRunning(t, h);
  if (!carries) return;
  JS_Throw(&thrown);
  RValue_Free(result);
  *result = thrown;
}

void F_ExceptionUnhandledHandler(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  if (argc < 1 || !JS_IsCallable(&args[0])) {
    VM_Error("argument needs to be callable");
    return;
  }
  g_VMError.unhandledHandler.Set(&args[0]);
}

void F_Print(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  ErrorConsole->Output("%s", argc > 0 ? KXGetString(args, 0) : "");
}

void F_Fail(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  VM_Error("%s", argc > 0 ? KXGetString(args, 0) : "");
}
