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

// Frames left on the way to the handler give back what their expressions
// had pushed (each stands at its raising instruction or at its call, vm/vm_unwind);
// the handler's frame what it pushed after the try began. A handler whose
// frame no longer holds what its code starts with (code took off values
// pushed before the try began) cannot take the throw: it is dropped, and the
// throw goes on outward.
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
      // Nothing takes it: it is no longer pending, so that a finally block
      // run later does not throw it again; an exception that was in flight
      // before it (a finally block's own) is in flight again (JS_Throw).
      ex.resuming = false;
      ex.pending = false;
      ex.dropped = true;
      if (g_VMError.quietErrors) g_VMError.errorSeen = true;
      return;
    }
  }
  for (VMExecState* s = g_VM.currentRun; s; s = s->pPrev) {
    uint8_t* position = VM_StackFloor(s);
    for (;;) {
      while (s->callDepth > 0 && s->pFrame && !s->pFrame->tryHandlers) position = VM_AbandonCall(s);
      ex.resumeStack = position;
      ex.resuming = true;
      VMCallFrame* f = s->pFrame;
      TryHandler* h = f ? f->tryHandlers : nullptr;
      if (!h) break;
      const int32_t target = h->catchTarget != -1 ? h->catchTarget : h->finallyTarget;
      if (target == -1) break;
      if (VM_PrepareResume(s, h)) {
        s->pc = target;  // checked when the hook was set
        s->index = s->pBuffer ? VM_IndexAt(s->pBuffer, target) : 0;
        ex.handlerState = s;
        ex.resumeStack = VM_StackAt(s, h->stackPosition);
        return;
      }
      ErrorConsole->Output("%s: the try at offset %d cannot take the exception: values pushed before it began were "
                           "taken off the stack\n",
                           s->Name() ? s->Name() : "<code>", int(target));
      f->tryHandlers = h->next;
      KX_FREE(h);
      if (!f->tryHandlers && s->callDepth > 0) position = VM_AbandonCall(s);
    }
    VM_ReleaseFrameValues(s, VM_StackFloor(s));  // the run ends
  }
  // No handler anywhere: the unhandled report, and the throw is no longer
  // pending (no later finally throws it again).
  // While errors are quiet no text is made (a struct's toString would run
  // over runs already given back); the error is only recorded.
  ex.resuming = false;
  ex.pending = false;
  if (hasText || (!g_VMError.quietErrors && JS_ExceptionText(&ex.value, &message)))
    ReportUnhandled(message);
  else if (g_VMError.quietErrors)
    g_VMError.errorSeen = true;
  // (the report raised nothing, and every run was left on the way)
  for (VMExecState* s = g_VM.currentRun; s; s = s->pPrev) VM_EndRunEarly(s);
}

void TryHandler_FreeList(TryHandler* head) {
  while (head) {
    TryHandler* next = head->next;
    KX_FREE(head);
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
  s->pFrame->tryHandlers = h;
  s->pFrame->leave |= VM_FRAME_TRY;  // (its end frees them)
}

void F_TryUnhook(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {
  VMExecState* s = g_VM.currentRun;
  if (!s || !s->pFrame || !s->pFrame->tryHandlers) return;
  TryHandler* h = s->pFrame->tryHandlers;
  s->pFrame->tryHandlers = h->next;
  KX_FREE(h);
}

void F_FinishCatch(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {
  g_ScriptException.pending = false;
  g_ScriptException.handlerState = nullptr;
}

void F_FinishFinally(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  if (!g_ScriptException.pending) return;
  RValue thrown;
  RValue_Copy(&thrown, &g_ScriptException.value);
  JS_DispatchException();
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
