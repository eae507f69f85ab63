/*
 * Stores a thrown value and hands it to the interpreter, turns thrown values into report text, and
 * builds error objects. g_ScriptException keeps a copy of the latest throw, and g_hooks connects
 * this code to the interpreter; either hook may be null. The seven constructors pass through
 * JS_NewErrorObject and differ only in name and prototype.
 */
#include "value/script_exception.h"

#include <cstring>
#include <string>

#include "base/memory_manager.h"
#include "value/gc.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/stored_conversion.h"

ScriptExceptionState g_ScriptException;

namespace {

struct ScriptExceptionHooks {
  void (*dispatch)() = nullptr;
  char* (*callStack)() = nullptr;
};
ScriptExceptionHooks g_hooks;

// Indexed by error kind, so the order must follow the JS_ERROR_ constants.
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
  // Take a rethrow of the stored string with count 1: the copy raises it to 2 and the free lowers
  // it to 1, whereas freeing first would destroy the text.
  RValue_Copy(&copy, value);  // the value may be the one stored now
  RValue_Free(&ex.value);
  // Plain struct assignment hands over the copy's reference without counting; RValue has no
  // destructor, so copy must not be freed as well.
  ex.value = copy;
  if (g_hooks.dispatch) g_hooks.dispatch();
}

void ScriptException_InstallHooks(void (*dispatch)(), char* (*callStack)()) {
  g_hooks.dispatch = dispatch;
  g_hooks.callStack = callStack;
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
  // The thrown value is the exception's own copy, and a built-in that threw
  // it is unwinding: its text is made from that copy.
  const StoredConversionScope copies;
  RValue converted;
  const bool done = F_JS_ToString(&converted, thrown) == RESULT_DONE && converted.Kind() == KIND_STRING &&
                    converted.GetString();
  // The characters belong to the converted value's holder, so they are copied out before the free.
  if (done) *text = converted.GetString();
  RValue_Free(&converted);
  if (done) return true;
  if (thrown->Kind() != KIND_OBJECT || !thrown->pObj) return false;
  KXObjectBase* obj = thrown->pObj;
  std::string name, message;
  const bool hasName = StringProperty(obj, "name", &name) && !name.empty();
  // Name "TypeError" and message "bad" give "TypeError: bad"; an empty message leaves just
  // "TypeError". Only a missing or non-string message falls through to the property listing.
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

// ---- error objects -------------------------------------------------------------

void JS_NewErrorObject(const char* kindName, KXObjectBase* prototype, RValue* out, KXObjectBase*, KXObjectBase*,
                       int argc, RValue* args) {
  RValue message;
  if (argc > 0 && args[0].Kind() != KIND_UNDEFINED && args[0].Kind() != KIND_UNSET) {
    if (F_JS_ToString(&message, &args[0]) != RESULT_DONE) {
      // InitString releases nothing, so whatever the failed conversion left must go first.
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
  error->SetClassName("Error");
  error->SetRunnerPrototype(prototype);
  error->Add("message", &message, 0);
  error->AddString("name", kindName, 0);
  char* callstack = g_hooks.callStack ? g_hooks.callStack() : nullptr;
  error->AddString("callstack", callstack ? callstack : "", 0);
  if (callstack) KX_FREE(callstack);
  RValue_Free(&message);

  RValue holder;
  JS_ConstructPlainObject(&holder, nullptr, nullptr, 0, nullptr);
  holder.pObj->AddObject("constructor", error, FLAG_CONFIGURABLE | FLAG_WRITABLE);
  RValue* cell0 = error->GetSlot(0);
  RValue_Free(cell0);
  // The write target is still error, so the barrier in this copy runs against the object that owns
  // cell 0. holder needs no free, as object values carry no count.
  RValue_Copy(cell0, &holder);
  // Set after the copy, because RValue_Copy overwrites the flags with those of holder.
  cell0->flags = FLAG_CONFIGURABLE | FLAG_WRITABLE;
}

// The prototype is looked up at each call, so errorPrototypes must be filled before a constructor
// runs.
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
