// The constants table: every named constant the runner knows at run time
// (the built-in set, the options chunk's constants and extension
// constants). Compiled code carries constant values inline, so the table
// serves lookups by name only. Lookups search from the last entry back, so a
// later registration of a name shadows earlier ones.
#pragma once
#include <cstddef>
#include <cstdint>

struct RValue;

struct ConstantTable {
  char** names = nullptr;
  RValue* values = nullptr;
  int32_t count = 0;
};
extern ConstantTable g_Constants;

void Code_Constant_Add(const char* name, const RValue* value);
void Code_Constant_AddReal(const char* name, double value);
// A non-empty identifier of ASCII letters, digits and "_", not starting
// with a digit.
bool Code_Constant_IsValidName(const char* text);
// Trims, validates and adds an extension constant with the value 0; false
// (after a message box) for an invalid name.
bool Code_Constant_AddExtension(const char* name);
// Registers the game's constants (the options chunk's names).
bool Code_Constant_Prepare();
// Asset index first, then constants (last first); false and -1 when none.
bool Code_Constant_Find(const char* name, RValue* value);
// Case-insensitive, last first; a pointer into the table or null.
RValue* Code_Constant_FindNoCase(const char* name);
void Code_Constant_Free();
// Registers the built-in set, then the platform-service families
// (InitOrboConstants, services/platform_services.h).
void Code_Constant_Init();
// Gives `add` the built-in set of a game of that mode, in registration
// order (a later name shadows an earlier one), then the platform-service
// families (which follow g_GameHeader's mode).
void Code_Constant_ForEachBuiltIn(bool newerRuntime, bool steam, void (*add)(const char* name, double value));
