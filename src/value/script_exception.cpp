#include "value/script_exception.h"

#include <cstring>

#include "core/memory_manager.h"
#include "value/gc.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "vm/vm_error.h"

ScriptExceptionState g_ScriptException;

namespace {

constexpr const char* kErrorKindNames[JS_ERROR_KIND_COUNT] = {
    "Error", "EvalError", "RangeError", "ReferenceError", "SyntaxError", "TypeError", "URIError",
};

// The unhandled report: the thrown value's text and its own "callstack".
void ReportUnhandled() {
  RValue text;
  if (F_JS_ToString(&text, &g_ScriptException.value) != RESULT_DONE || !text.GetString()) {
    RValue_Free(&text);
    return;
  }
  const char* callstack = "NO CALLSTACK";
  const RValue& v = g_ScriptException.value;
  RValue own;
  if (v.Kind() == KIND_OBJECT && v.pObj) {
    JS_Object_GetOwnProperty(v.pObj, &own, "callstack");
    if (own.Kind() == KIND_STRING && own.GetString()) callstack = own.GetString();
  }
  char message[1024];
  std::snprintf(message, sizeof message, "Unable to find a handler for exception %s\n%s\n", text.GetString(),
                callstack);
  RValue_Free(&text);
  VM_Error("%s", message);
}

}  // namespace

const char* JS_ErrorKindName(int kind) {
  return kind >= 0 && kind < JS_ERROR_KIND_COUNT ? kErrorKindNames[kind] : "Error";
}

void JS_Throw(const RValue* value) {
  RValue copy;
  RValue_Copy(&copy, value);  // the value may be the one stored now
  RValue_Free(&g_ScriptException.value);
  g_ScriptException.value = copy;
  g_ScriptException.pending = true;
  JS_DispatchException();
}

void JS_DispatchException() {
  g_ScriptException.resuming = false;
  ReportUnhandled();
}

bool JS_HasTryHandler() { return false; }

void TryHandler_FreeList(TryHandler* head) {
  while (head) {
    TryHandler* next = head->next;
    KX_FREE(head);
    head = next;
  }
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
  {
    WriteTargetScope target(error);
    RValue_Copy(cell0, &holder);
  }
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
