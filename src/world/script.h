// Scripts.
#pragma once
#include <cstddef>
#include <cstdint>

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
