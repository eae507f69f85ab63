// Neutral bodies for calls into parts of this area that are not built yet.
#include <cstdlib>

#include "value/builtin_variables.h"
#include "value/code_variable.h"
#include "value/gc.h"
#include "value/js_array.h"
#include "value/js_array_object.h"
#include "value/js_conversions.h"
#include "value/js_function.h"
#include "value/js_object.h"
#include "value/js_primitive_wrappers.h"
#include "value/script_ref.h"

// stub: replaced when value is built
void Variable_SetProgramDirectory(const char*) {}

// stub: replaced when the standard objects are built
KXObjectBase* JS_CreateBuiltinFunction(BuiltinFunctionHandler routine, int argc, bool) {
  auto* fn = new CScriptRef(Code_Variable_InstanceCount(), KIND_UNSET);
  fn->m_className = "Function";
  fn->m_callBuiltin = routine;
  JS_SetDefaultHooks(fn);
  fn->SetPrototype(g_JSObjectModel.functionPrototype);
  fn->AddReal("length", argc, 0);
  return fn;
}
// stub: replaced when the standard objects are built
KXObjectBase* JS_CreateCppAccessor(BuiltinVariableGetter, BuiltinVariableSetter) {
  return KXObjectBase::Alloc(2, KIND_UNSET, OBJKIND_ACCESSOR, false);
}

// stub: replaced when the standard objects are built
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

// stub: replaced when the standard objects are built
void JS_Array_GetOwnProperty(KXObjectBase* obj, RValue* out, const char* name) {
  if (!JS_IsIndexName(name)) {
    JS_Object_GetOwnProperty(obj, out, name);
    return;
  }
  KXObjectBase* store = JS_ArrayElementStore(obj);
  const RValue* cell = store ? JS_ElementCell(store, std::strtoull(name, nullptr, 10)) : nullptr;
  *out = cell ? *cell : RValue_OfKind(KIND_UNDEFINED);  // a view, as get-own hooks give
}

// stub: replaced when the standard objects are built
int JS_Array_DefineOwnProperty(KXObjectBase* obj, const char* name, RValue* desc, bool throwFlag) {
  if (!JS_IsIndexName(name)) return JS_Object_DefineOwnProperty(obj, name, desc, throwFlag);
  RValue object, key;
  object.pObj = obj;
  object.kind = KIND_OBJECT;
  key = RValue_Real(std::strtod(name, nullptr));
  JS_PutMember(&object, &key, desc);
  return 1;
}

// stub: replaced when the standard objects are built
void JS_Array_PutElement(KXObjectBase* obj, const RValue* value, const char* name) {
  RValue desc = *value;
  JS_Array_DefineOwnProperty(obj, name, &desc, false);
}

// stub: replaced when the standard objects are built
void JS_Array_GetLength(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
  KXObjectBase* store = JS_ArrayElementStore(self);
  *result = RValue_Real(store ? store->m_slotCount : 0);
}

// stub: replaced when the standard objects are built
void JS_Array_SetLength(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {}

// stub: replaced when the standard objects are built
void F_JS_Number_Construct(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {}
// stub: replaced when the standard objects are built
void F_JS_String_Construct(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {}
