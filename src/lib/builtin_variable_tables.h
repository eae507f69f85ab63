// The two tables of built-in variables (the per-instance list in
// lib/builtin_variables_instance.cpp, the global list in
// lib/builtin_variables_global.cpp): they read instances, rooms, views,
// sprites, input and the game header, so they sit above those areas and hand
// their registrars to the registry (value/builtin_variables.h) at start-up.
#pragma once

// Registrars of the two lists.
void Variable_BuiltIn_RegisterInstance();
void Variable_BuiltIn_RegisterGlobal();
// Installs both as the registry's registrars.
void BuiltinVariableTables_InstallHook();

