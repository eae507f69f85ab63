#include "value/script_exception.h"

#include <cstring>
#include <string>

#include "base/console.h"
#include "base/memory_manager.h"
#include "value/arg_readers.h"
#include "value/gc.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"

ScriptExceptionState g_ScriptException;

namespace {

constexpr const char* kErrorKindNames[JS_ERROR_KIND_COUNT] = {
    "Error", "EvalError", "RangeError", "ReferenceError", "SyntaxError", "TypeError", "URIError",
};

}  // namespace

const char* JS_ErrorKindName(int kind) {
  return kind >= 0 && kind < JS_ERROR_KIND_COUNT ? kErrorKindNames[kind] : "Error";
}

void JS_Throw(const RValue* value) {
  ScriptExceptionState& ex = g_ScriptException;
  RValue copy;
  RValue_Copy(&copy, value);  // the value may be the one stored now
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
        s->index = s->PCToIndex() ? s->PCToIndex()[target >> 2] : 0;
        ex.handlerState = s;
        ex.resumeStack = VM_StackAt(s, h->stackPosition);
        return;
      }
    }
  }
  // No handler anywhere: the unhandled report with the value's text and its
  // own "callstack".
  ex.resuming = false;
  std::string message;
  if (!JS_ExceptionText(&ex.value, &message)) return;
  const char* callstack = "NO CALLSTACK";
  RValue own;
  if (ex.value.Kind() == KIND_OBJECT && ex.value.pObj) {
    JS_Object_GetOwnProperty(ex.value.pObj, &own, "callstack");
    if (own.Kind() == KIND_STRING && own.GetString()) callstack = own.GetString();
  }
  VM_Error("Unable to find a handler for exception %s\n%s\n", message.c_str(), callstack);
}

namespace {

// A string-valued data property of the object or its prototypes.
bool StringProperty(KXObjectBase* obj, const char* name, std::string* out) {
  RValue view;
  JS_Object_GetProperty(obj, &view, name);
  if (view.Kind() != KIND_STRING || !view.GetString()) return false;
  *out = view.GetString();
  return true;
}

}  // namespace

bool JS_ExceptionText(const RValue* thrown, std::string* text) {
  RValue converted;
  const bool done = F_JS_ToString(&converted, thrown) == RESULT_DONE && converted.Kind() == KIND_STRING &&
                    converted.GetString();
  if (done) *text = converted.GetString();
  RValue_Free(&converted);
  if (done) return true;
  if (thrown->Kind() != KIND_OBJECT || !thrown->pObj) return false;
  KXObjectBase* obj = thrown->pObj;
  std::string name, message;
  const bool hasName = StringProperty(obj, "name", &name) && !name.empty();
  if (StringProperty(obj, "message", &message)) {
    *text = hasName && !message.empty() ? name + ": " + message : hasName ? name : message;
    return true;
  }
  RValue fields;
  F_StructToString(&fields, obj, obj, 0, nullptr);
  *text = fields.GetString() ? fields.GetString() : "";
  RValue_Free(&fields);
  return true;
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
  auto* h = static_cast<TryHandler*>(KX_ALLOC(sizeof(TryHandler)));
  h->next = s->pFrame->tryHandlers;
  // Resuming here leaves the stack as it was before the hook's arguments
  // were pushed.
  h->stackPosition = VM_StackPos(s, g_VM.builtinArgsTop);
  h->catchTarget = argc > 0 ? KXGetInt32(args, 0) : -1;
  h->finallyTarget = argc > 1 ? KXGetInt32(args, 1) : -1;
  s->pFrame->tryHandlers = h;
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
  RValue& handler = g_VMError.unhandledHandler;
  if (handler.Kind() == KIND_OBJECT && handler.pObj) GCRoots_Remove(handler.pObj);
  GCRoots_Add(args[0].pObj);
  RValue_Free(&handler);
  RValue_Copy(&handler, &args[0]);
}

void F_Print(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  ErrorConsole->Output("%s", argc > 0 ? KXGetString(args, 0) : "");
}

void F_Fail(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  VM_Error("%s", argc > 0 ? KXGetString(args, 0) : "");
}

// ---- error objects -------------------------------------------------------------

void JS_NewErrorObject(const char* kindName, KXObjectBase* prototype, RValue* out, KXObjectBase*, KXObjectBase*,
                       int argc, RValue* args) {
  RValue message;
  if (argc > 0 && args[0].Kind() != KIND_UNDEFINED && args[0].Kind() != KIND_UNSET) {
    if (F_JS_ToString(&message, &args[0]) != RESULT_DONE) {
      RValue_Free(&message);
      message.InitString("");
    }
  } else {
    message.InitString("");
  }
  RValue_Free(out);
  JS_ConstructPlainObject(out, nullptr, nullptr, 0, nullptr);
  KXObjectBase* error = out->pObj;
  WriteTargetScope hold(error);  // reachable while its cell 0 object is made
  error->m_className = "Error";
  error->SetPrototype(prototype);
  error->Add("message", &message, 0);
  error->AddString("name", kindName, 0);
  char* callstack = VM_CallStackString();
  error->AddString("callstack", callstack ? callstack : "", 0);
  if (callstack) KX_FREE(callstack);
  RValue_Free(&message);

  RValue holder;
  JS_ConstructPlainObject(&holder, nullptr, nullptr, 0, nullptr);
  holder.pObj->AddObject("constructor", error, FLAG_CONFIGURABLE | FLAG_WRITABLE);
  RValue* cell0 = error->GetSlot(0);
  RValue_Free(cell0);
  RValue_Copy(cell0, &holder);
  cell0->flags = FLAG_CONFIGURABLE | FLAG_WRITABLE;
}

#define ERROR_CONSTRUCTOR(Routine, Kind)                                                                   \
  void Routine(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {        \
    JS_NewErrorObject(JS_ErrorKindName(Kind), g_JSObjectModel.errorPrototypes[Kind], result, self, other, \
                      argc, args);                                                                        \
  }
ERROR_CONSTRUCTOR(F_JS_Error_Construct, JS_ERROR_ERROR)
ERROR_CONSTRUCTOR(F_JS_EvalError_Construct, JS_ERROR_EVAL)
ERROR_CONSTRUCTOR(F_JS_RangeError_Construct, JS_ERROR_RANGE)
ERROR_CONSTRUCTOR(F_JS_ReferenceError_Construct, JS_ERROR_REFERENCE)
ERROR_CONSTRUCTOR(F_JS_SyntaxError_Construct, JS_ERROR_SYNTAX)
ERROR_CONSTRUCTOR(F_JS_TypeError_Construct, JS_ERROR_TYPE)
ERROR_CONSTRUCTOR(F_JS_URIError_Construct, JS_ERROR_URI)
#undef ERROR_CONSTRUCTOR
