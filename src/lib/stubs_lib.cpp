#include "lib/js_function.h"
#include "value/script_ref.h"
#include "value/variable_names.h"

// stub: replaced when lib is built
KXObjectBase* JS_CreateBuiltinFunction(BuiltinFunctionHandler routine, int, bool) {
  auto* fn = new CScriptRef(Code_Variable_InstanceCount(), KIND_UNSET);
  fn->m_className = "Function";
  fn->m_callBuiltin = routine;
  return fn;
}

// stub: replaced when lib is built
KXObjectBase* JS_CreateCppAccessor(BuiltinVariableGetter, BuiltinVariableSetter) {
  return KXObjectBase::Alloc(2, KIND_UNSET, OBJKIND_ACCESSOR, false);
}
