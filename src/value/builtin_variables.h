// Built-in variables: the registry of names bound to a getter and an
// optional setter. A variable's index is its position in the table (always
// below 10000); per-instance variables come first, then the global ones from
// `BuiltinVariableFirstGlobal` on. The loader resolves names to indexes once.
#pragma once
#include <cstddef>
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

constexpr int BUILTIN_VARIABLE_MAX = 500;

// Makes the name map and registers the per-instance variables, then the
// global ones (the registrars of the variable families).
void Variable_BuiltIn_Init();
void Variable_BuiltIn_Add(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter);
// Index of a registered name, or -1.
int Variable_BuiltIn_Find(const char* name);
// The name of an index, or "<unknown built-in variable>".
const char* Variable_BuiltIn_Name(int index);
// Number of registered variables and the record of an index (null outside).
int Variable_BuiltIn_Count();
CBuiltinVariable* Variable_BuiltIn_Record(int index);
// Index of the first global variable.
int Variable_BuiltIn_FirstGlobal();
// Runs the variable's getter or setter for script code, as a native routine
// (value/arg_conversion.h, NativeRoutineFrame): a conversion it makes that
// may run script code, of anything but the setter's own value, while
// holding what it read is counted (value/stored_conversion.h). False when
// the record has no such routine, else the routine's answer.
[[nodiscard]] bool Variable_BuiltIn_Get(const CBuiltinVariable* b, CInstance* self, int32_t arrayIndex, RValue* out);
[[nodiscard]] bool Variable_BuiltIn_Set(const CBuiltinVariable* b, CInstance* self, int32_t arrayIndex, RValue* value);
// Marks the end of the per-instance variables (the registrar calls it
// between the two lists).
void Variable_BuiltIn_StartGlobals();
void Variable_BuiltIn_Shutdown();
// Writes "vnames.txt": one line per variable, "*" after read-only ones.
void Variable_BuiltIn_DumpNames();

// The registrars of the two lists belong to the variable families, which
// install them at start-up; Variable_BuiltIn_Init calls the instance list's,
// marks the start of the globals, then calls the global list's (null: none).
void Variable_BuiltIn_InstallRegistrars(void (*registerInstance)(), void (*registerGlobal)());

// First call in a process takes the folder of the game file.
void Variable_SetProgramDirectory(const char* gameFile);

// Registers every built-in variable (start-up).
void Variable_BuiltIn_Init();
// Empties the registry (shutdown).
void Variable_BuiltIn_Shutdown();
