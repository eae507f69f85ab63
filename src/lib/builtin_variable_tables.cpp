/*
 * Hands the per-instance and global registrars to the built-in variable registry.
 */
#include "lib/builtin_variable_tables.h"

#include "value/builtin_variables.h"

void BuiltinVariableTables_InstallHook() {
  Variable_BuiltIn_InstallRegistrars(Variable_BuiltIn_RegisterInstance, Variable_BuiltIn_RegisterGlobal);
}
