// Neutral bodies for calls into parts of this area that are not built yet.
#include <cstdlib>

#include "lib/js_assets.h"
#include "lib/action_functions.h"
#include "lib/misc_functions.h"
#include "lib/js_standard_objects.h"
#include "value/script_ref.h"

// stub: replaced when lib is built
void JS_CreateAssetObject() {}

// stub: replaced when the general built-in library is built
void InitActionFunctions() {}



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
#include "lib/function_method.h"
#include "value/object_base.h"
#include "value/script_ref.h"
#include "vm/code_function.h"
#include "vm/script.h"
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
