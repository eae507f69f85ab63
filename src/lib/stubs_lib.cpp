// Neutral bodies for calls into parts of this area that are not built yet.
#include "lib/js_assets.h"
#include "lib/js_function.h"
#include "value/code_variable.h"
#include "value/script_ref.h"

// stub: replaced when lib is built
void JS_CreateAssetObject() {}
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
