// Neutral bodies for calls into parts of this area that are not built yet.
#include <cstdlib>

#include "lib/js_assets.h"
#include "lib/action_functions.h"
#include "lib/interaction_functions.h"
#include "lib/math_functions.h"
#include "lib/misc_functions.h"
#include "lib/js_array.h"
#include "lib/js_function.h"
#include "lib/js_standard_objects.h"
#include "value/code_variable.h"
#include "value/js_array_object.h"
#include "value/gc.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/script_ref.h"

// stub: replaced when lib is built
void JS_CreateAssetObject() {}

// stub: replaced when the general built-in library is built
void InitMathFunctions() {}

// stub: replaced when the general built-in library is built
void InitActionFunctions() {}

// stub: replaced when the general built-in library is built
void InitInteractionFunctions() {}


// stub: replaced when lib is built
KXObjectBase* JS_CreateBuiltinFunction(BuiltinFunctionHandler routine, int argc, bool) {
  auto* fn = new CScriptRef(Code_Variable_InstanceCount(), KIND_UNSET);
  fn->m_className = "Function";
  fn->m_callBuiltin = routine;
  JS_SetDefaultHooks(fn);
  fn->SetPrototype(g_JSObjectModel.functionPrototype);
  fn->AddReal("length", argc, 0);
  return fn;
}
// stub: replaced when lib is built
KXObjectBase* JS_CreateCppAccessor(BuiltinVariableGetter, BuiltinVariableSetter) {
  return KXObjectBase::Alloc(2, KIND_UNSET, OBJKIND_ACCESSOR, false);
}

// stub: replaced when lib is built
KXObjectBase* JS_CreateAccessor(BuiltinFunctionHandler getter, BuiltinFunctionHandler setter) {
  KXObjectBase* pair = KXObjectBase::Alloc(2, KIND_UNSET, OBJKIND_ACCESSOR, false);
  WriteTargetScope hold(pair);
  BuiltinFunctionHandler routines[2] = {getter, setter};
  for (int half = 0; half < 2; ++half) {
    if (!routines[half]) continue;
    RValue* cell = pair->GetSlot(half);
    cell->pObj = JS_CreateBuiltinFunction(routines[half], 0, false);
    cell->kind = KIND_ACCESSOR;
    cell->flags = 0;
    GC_WriteBarrier(pair, cell->pObj);
  }
  return pair;
}

// stub: replaced when lib is built
void JS_Array_GetOwnProperty(KXObjectBase* obj, RValue* out, const char* name) {
  if (!JS_IsIndexName(name)) {
    JS_Object_GetOwnProperty(obj, out, name);
    return;
  }
  KXObjectBase* store = JS_ArrayElementStore(obj);
  const RValue* cell = store ? JS_ElementCell(store, std::strtoull(name, nullptr, 10)) : nullptr;
  *out = cell ? *cell : RValue_OfKind(KIND_UNDEFINED);  // a view, as get-own hooks give
}

// stub: replaced when lib is built
int JS_Array_DefineOwnProperty(KXObjectBase* obj, const char* name, RValue* desc, bool throwFlag) {
  if (!JS_IsIndexName(name)) return JS_Object_DefineOwnProperty(obj, name, desc, throwFlag);
  RValue object, key;
  object.pObj = obj;
  object.kind = KIND_OBJECT;
  key = RValue_Real(std::strtod(name, nullptr));
  JS_PutMember(&object, &key, desc);
  return 1;
}

// stub: replaced when lib is built
void JS_Array_PutElement(KXObjectBase* obj, const RValue* value, const char* name) {
  RValue desc = *value;
  JS_Array_DefineOwnProperty(obj, name, &desc, false);
}

// stub: replaced when lib is built
void JS_Array_GetLength(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
  KXObjectBase* store = JS_ArrayElementStore(self);
  *result = RValue_Real(store ? store->m_slotCount : 0);
}

// stub: replaced when lib is built
void JS_Array_SetLength(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {}

// stub: replaced when lib is built
void JS_Function_Init() {}
// stub: replaced when lib is built
void JS_Global_Init() {}
// stub: replaced when lib is built
void JS_Object_Init() {}
// stub: replaced when lib is built
void JS_Array_Init() {}
// stub: replaced when lib is built
void JS_String_Init() {}
// stub: replaced when lib is built
void JS_Math_Init() {}
// stub: replaced when lib is built
void JS_Boolean_Init() {}
// stub: replaced when lib is built
void JS_Error_Init() {}
// stub: replaced when lib is built
void JS_Number_Init() {}
// stub: replaced when lib is built
void JS_Date_Init() {}
// stub: replaced when lib is built
void JS_RegExp_Init() {}
// stub: replaced when lib is built
void JS_JSON_Init() {}
// stub: replaced when lib is built
void F_JS_Number_Construct(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {}
// stub: replaced when lib is built
void F_JS_String_Construct(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {}

#include "lib/function_method.h"
#include "value/object_base.h"
#include "value/script_ref.h"
#include "vm/code_function.h"
#include "world/script.h"
// stub: replaced when lib is built -- a function object for a built-in or
// script id, bound to an instance argument (unbound for undefined).
void F_Method(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  RValue_Free(result);
  *result = RValue_OfKind(KIND_UNDEFINED);
  if (argc < 2) return;
  const int id = RValue_ToInt32(&args[1]);
  BuiltinFunctionHandler h = nullptr;
  CScript* script = nullptr;
  if (id >= 0 && id < g_BuiltinFunctions.count)
    Code_Function_Get(id, nullptr, &h, nullptr);
  else if (id >= CALLABLE_SCRIPT_BASE)
    script = Script_Find(id - CALLABLE_SCRIPT_BASE);
  if (!h && !script) return;
  *result = RValue();
  result->SetNewScriptRef();
  CScriptRef* f = static_cast<CScriptRef*>(result->pObj);
  f->m_callBuiltin = h;
  f->m_callScript = script;
  if (args[0].Kind() == KIND_OBJECT) RValue_Copy(&f->m_boundSelf, &args[0]);
}

#include "lib/action_functions.h"
// stub: replaced when the legacy actions are built
bool Action_IsRelative() { return false; }
#include "lib/date_functions.h"
// stub: replaced when the date built-ins are built -- local time.
std::tm Date_CurrentTm() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}
