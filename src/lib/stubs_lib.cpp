// Neutral bodies for calls into parts of this area that are not built yet.
#include "lib/js_assets.h"
#include "lib/action_functions.h"
#include "lib/interaction_functions.h"
#include "lib/math_functions.h"
#include "lib/misc_functions.h"
#include "lib/js_function.h"
#include "value/code_variable.h"
#include "value/script_ref.h"

// stub: replaced when lib is built
void JS_CreateAssetObject() {}

// stub: replaced when the general built-in library is built
void InitMathFunctions() {}

// stub: replaced when the general built-in library is built
void InitActionFunctions() {}

// stub: replaced when the general built-in library is built
void InitInteractionFunctions() {}

// stub: replaced when the general built-in library is built
void InitMiscFunctions() {}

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
