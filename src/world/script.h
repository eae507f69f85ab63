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
