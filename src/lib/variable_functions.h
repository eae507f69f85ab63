// The variable_ built-ins: read, write and test variables by name at run
// time on the global object, on instances and on structs. A name resolves to
// a built-in variable's index, else to a script variable id. A target is an
// object value (a struct or an instance), or a number: -1 the calling
// instance, -5 the global object, otherwise an instance id.
//
// Built-in indexes up to the first global one, and every name on the global
// object, go through the variable model's direct access (getters, setters,
// the global object's cells); every other name reads and writes the
// target's own cell (a read falls back to its prototype's).
// Registered by InitMiscFunctions, in this order.
#pragma once

struct RValue;
class KXObjectBase;

#define VARIABLE_FUNCTIONS(X)                                             \
  X("variable_global_exists", F_VariableGlobalExists, 1)                  \
  X("variable_global_get", F_VariableGlobalGet, 1)                        \
  X("variable_global_set", F_VariableGlobalSet, 2)                        \
  X("variable_instance_exists", F_VariableInstanceExists, 2)              \
  X("variable_instance_get", F_VariableInstanceGet, 2)                    \
  X("variable_instance_set", F_VariableInstanceSet, 3)                    \
  X("variable_instance_get_names", F_VariableInstanceGetNames, 1)         \
  X("variable_instance_names_count", F_VariableInstanceNamesCount, 1)     \
  X("variable_struct_exists", F_VariableInstanceExists, 2)                \
  X("variable_struct_get", F_VariableInstanceGet, 2)                      \
  X("variable_struct_set", F_VariableInstanceSet, 3)                      \
  X("variable_struct_get_names", F_VariableInstanceGetNames, 1)           \
  X("variable_struct_names_count", F_VariableInstanceNamesCount, 1)

#define DECLARE_VARIABLE_HANDLER(name, handler, count) \
  void handler(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
VARIABLE_FUNCTIONS(DECLARE_VARIABLE_HANDLER)
#undef DECLARE_VARIABLE_HANDLER
