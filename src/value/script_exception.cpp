#include "value/script_exception.h"

#include "core/memory_manager.h"
#include "value/js_protocol.h"
#include "vm/vm_error.h"
#include "value/code_variable.h"
#include "vm/vm_exec.h"

#include <string>

ScriptExceptionState g_ScriptException;

void TryHandler_FreeList(TryHandler* head) {
  while (head) {
    TryHandler* next = head->next;
    KX_FREE(head);
    head = next;
  }
}

void JS_Throw(const RValue* value) {
  ScriptExceptionState& ex = g_ScriptException;
  RValue copy;
  RValue_Copy(&copy, value);
  RValue_Free(&ex.value);
  ex.value = copy;
  ex.pending = true;
  JS_DispatchException();
}

void JS_DispatchException() {
  ScriptExceptionState& ex = g_ScriptException;
  for (VMExecState* s = g_VM.currentRun; s; s = s->pPrev) {
    uint8_t* position = reinterpret_cast<uint8_t*>(s->pFrame);
    while (s->callDepth > 0 && s->pFrame && !s->pFrame->tryHandlers) position = VM_PopFrame(position, s);
    ex.resumeStack = position;
    ex.resuming = true;
    VMCallFrame* f = s->pFrame;
    TryHandler* h = f ? f->tryHandlers : nullptr;
    if (h) {
      const int32_t target = h->catchTarget != -1 ? h->catchTarget : h->finallyTarget;
      if (target != -1) {
        s->pc = target;
        s->index = s->pcToIndex ? s->pcToIndex[target >> 2] : 0;
        ex.handlerState = s;
        ex.resumeStack = VM_StackAt(s, h->stackPosition);
        return;
      }
    }
  }
  ex.resuming = false;
  RValue text;
  if (F_JS_ToString(&text, &ex.value) != RESULT_DONE || !text.GetString()) {
    RValue_Free(&text);
    return;
  }
  const char* callstack = "NO CALLSTACK";
  RValue member;
  if (ex.value.Kind() == KIND_OBJECT && ex.value.pObj) {
    const int id = Code_Variable_Find("callstack");
    RValue* cell = id >= 0 ? ex.value.pObj->PeekSlot(id) : nullptr;
    if (cell && cell->GetString()) callstack = cell->GetString();
  }
  std::string message = text.GetString();
  RValue_Free(&text);
  VM_Error("Unable to find a handler for exception %s\n%s\n", message.c_str(), callstack);
}
