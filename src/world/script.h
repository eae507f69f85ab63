// Scripts.
#pragma once
#include <cstddef>
#include <cstdint>

class CScript;
class CCode;

void Script_Init();
// SCPT reader.
bool Script_Load(const uint8_t* body, uint32_t length, uint8_t* base);
bool Script_Prepare();

// Frees the scripts.
void Script_Free();

// The index of the script with that exact name (highest index wins), or -1.
int Script_FindByName(const char* name);

class CInstance;
struct RValue;
// Runs a script (an index of 100000 or more is taken less 100000) with self,
// other and the arguments; false when the index holds no script.
bool Script_Perform(int index, CInstance* self, CInstance* other, int argc, RValue* result, RValue* args);
// The script record of an index, null when out of range or empty.
CScript* Script_Find(int index);
// The code entry a script runs (stands for `CScript::GetCode`).
CCode* CScript_GetCode(CScript* script);
// The script's name.
const char* CScript_GetName(CScript* script);
// Adds a script made in memory (tests and tools that run code without a
// game file); returns its index.
int Script_AddInMemory(const char* name, CCode* code);
// Empties the scripts added in memory.
void Script_ClearInMemory();
