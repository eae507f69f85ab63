// Provisional bodies of value-area services whose owners have not landed:
// the built-in variable registry and the variable access layer.
#include "value/builtin_variables.h"
#include "value/code_variable.h"
#include "value/ref_array.h"
#include "value/variable_access.h"

// stub: replaced when value is built
void Variable_SetProgramDirectory(const char*) {}
// stub: replaced when value is built
void Runner_SetWorkingDirectory(const char*) {}

// stub: replaced when the variable access is built
KXObjectBase* Variable_CurrentContainer() { return nullptr; }

// stub: replaced when the variable access is built
bool Variable_GetValue_Direct(KXObjectBase* obj, int id, int32_t arrayIndex, RValue* out, bool create, bool grow) {
  *out = RValue();
  if (!obj || id < 10000) return false;
  RValue* cell = obj->PeekSlot(id);
  if (!cell && obj->m_prototype) cell = obj->m_prototype->PeekSlot(id);
  if (!cell) return false;
  return RValue_ArrayIndex(out, cell, arrayIndex, create, grow);
}

// stub: replaced when the built-in variables are built
int Variable_BuiltIn_Find(const char*) { return -1; }
// stub: replaced when the built-in variables are built
const char* Variable_BuiltIn_Name(int) { return "<unknown built-in variable>"; }
// stub: replaced when the built-in variables are built
int Variable_BuiltIn_Count() { return 0; }
// stub: replaced when the built-in variables are built
CBuiltinVariable* Variable_BuiltIn_Record(int) { return nullptr; }

// stub: replaced when values and objects is built
void Variable_BuiltIn_Init() {}

// stub: replaced when values and objects is built
void Variable_BuiltIn_Shutdown() {}

// stub: replaced when values and objects is built
void Variable_DeclaredGlobals_Reset() {}
