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
void FreeRecord(TryHandler* h) {
  if (h->carries) RValue_Free(&h->value);
  KX_FREE(h);
}

// Drops the frame's records newer than `keep`: statements that code left
// (a throw going past them, or the end of the try around them).
void DropNewer(VMCallFrame* f, const TryHandler* keep) {
  while (f->tryHandlers && f->tryHandlers != keep) {
    TryHandler* h = f->tryHandlers;
    f->tryHandlers = h->next;
    FreeRecord(h);
  }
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
      while (s->callDepth > 0 && s->pFrame && !TryHandler_Taking(s->pFrame->tryHandlers))
        position = VM_AbandonCall(s);
      ex.resumeStack = position;
      ex.resuming = true;
      VMCallFrame* f = s->pFrame;
      TryHandler* h = f ? TryHandler_Taking(f->tryHandlers) : nullptr;
      if (!h) break;
      const bool toCatch = h->catchTarget != -1;
      const int32_t target = toCatch ? h->catchTarget : h->finallyTarget;
      if (target == -1) break;
      if (VM_PrepareResume(s, h)) {
        DropNewer(f, h);
        if (h->carries) RValue_Free(&h->value);
        RValue_Copy(&h->value, &ex.value);
        h->carries = true;
        h->stage = toCatch ? TRY_CATCH : TRY_FINALLY;
        s->pc = target;  // checked when the hook was set
        s->index = s->pBuffer ? VM_IndexAt(s->pBuffer, target) : 0;
        ex.handlerState = s;
        ex.resumeStack = VM_StackAt(s, h->stackPosition);
        return;
      }
      ErrorConsole->Output("%s: the try at offset %d cannot take the exception: values pushed before it began were "
                           "taken off the stack\n",
                           s->Name() ? s->Name() : "<code>", int(target));
      DropNewer(f, h->next);
      if (!TryHandler_Taking(f->tryHandlers) && s->callDepth > 0) position = VM_AbandonCall(s);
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

void TryHandler_FreeList(TryHandler* head) {
  while (head) {
    TryHandler* next = head->next;
    FreeRecord(head);
    head = next;
  }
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
  const int32_t catchTarget = argc > 0 ? KXGetInt32(args, 0) : -1;
  const int32_t finallyTarget = argc > 1 ? KXGetInt32(args, 1) : -1;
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
  auto* h = static_cast<TryHandler*>(KX_ALLOC(sizeof(TryHandler)));
  h->next = s->pFrame->tryHandlers;
  h->stackPosition = VM_StackPos(s, resumeTop);
  h->sideSerial = g_VMSide.serial;
  h->catchTarget = catchTarget;
  h->finallyTarget = finallyTarget;
  h->hooked = true;
  h->stage = TRY_BODY;
  h->carries = false;
  h->value = RValue_OfKind(KIND_UNDEFINED);
  s->pFrame->tryHandlers = h;
  s->pFrame->leave |= VM_FRAME_TRY;  // (its end frees them)
}

// The try's code is left (its end, or its catch or finally code starting):
// the newest hooked statement takes no more throws. Statements begun inside
// it are over. One left by its normal way out goes on to its finally code,
// or ends when it has none.
void F_TryUnhook(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {
  VMExecState* s = g_VM.currentRun;
  if (!s || !s->pFrame) return;
  VMCallFrame* f = s->pFrame;
  TryHandler* h = TryHandler_Hooked(f->tryHandlers);
  if (!h) return;
  DropNewer(f, h);
  h->hooked = false;
  if (h->stage != TRY_BODY) return;
  if (h->finallyTarget != -1) {
    h->stage = TRY_FINALLY;
    return;
  }
  f->tryHandlers = h->next;
  FreeRecord(h);
}

// The newest statement of the running frame whose catch or finally code is
// running, hooked or not (its code need not have unhooked it: the throw
// that entered it left the try's code). Statements begun after it, whose
// code is left with it, are over.
namespace {
TryHandler* RunningBlock(VMCallFrame** frame) {
  VMExecState* s = g_VM.currentRun;
  if (!s || !s->pFrame) return nullptr;
  *frame = s->pFrame;
  TryHandler* h = s->pFrame->tryHandlers;
  while (h && h->stage == TRY_BODY) h = h->next;
  if (h) DropNewer(s->pFrame, h);
  return h;
}
}  // namespace

// A catch ends its own exception: its statement's finally code (if any)
// runs as after the try's normal way out. Code that leaves a finally block
// by break or continue ends it this way too, handing nothing on.
void F_FinishCatch(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {
  VMCallFrame* f = nullptr;
  TryHandler* h = RunningBlock(&f);
  if (!h) return;
  if (h->carries) {
    RValue_Free(&h->value);
    h->value = RValue_OfKind(KIND_UNDEFINED);
    h->carries = false;
  }
  if (h->stage == TRY_CATCH && h->finallyTarget != -1) {
    h->stage = TRY_FINALLY;
    return;
  }
  f->tryHandlers = h->next;
  FreeRecord(h);
}

// A finally block ends: its statement is over, and the exception it was
// entered with (none when it was entered by the try's normal way out or
// its catch ended it) goes on to the next handler outward.
void F_FinishFinally(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  VMCallFrame* f = nullptr;
  TryHandler* h = RunningBlock(&f);
  if (!h) return;
  f->tryHandlers = h->next;
  const bool carries = h->carries;
  RValue thrown = h->value;
  KX_FREE(h);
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
