// Built-in variables.
#pragma once
#include <cstddef>
#include <cstdint>
#include "value/rvalue.h"

// First call in a process takes the folder of the game file.
void Variable_SetProgramDirectory(const char* gameFile);
// First call in a process keeps the game file's folder as `working_directory`,
// on which the file sandbox re-roots paths.
void Runner_SetWorkingDirectory(const char* gameFile);

// Registers every built-in variable (start-up).
void Variable_BuiltIn_Init();
// Empties the registry (shutdown).
void Variable_BuiltIn_Shutdown();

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
