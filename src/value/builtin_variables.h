// The built-in variable registry (the parts the value model uses).
#pragma once
#include <cstdint>

#include "value/rvalue.h"

class CInstance;

using BuiltinVariableGetter = bool (*)(CInstance* self, int32_t arrayIndex, RValue* out);
using BuiltinVariableSetter = bool (*)(CInstance* self, int32_t arrayIndex, RValue* value);

struct CBuiltinVariable {
  char* name;
  BuiltinVariableGetter getter;
  BuiltinVariableSetter setter;
  uint8_t canSet;
};

// Index of a registered name, or -1.
int Variable_BuiltIn_Find(const char* name);
// The name of an index, or "<unknown built-in variable>".
const char* Variable_BuiltIn_Name(int index);
// Number of registered variables and the record of an index.
int Variable_BuiltIn_Count();
CBuiltinVariable* Variable_BuiltIn_Record(int index);
