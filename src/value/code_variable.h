// Variable name tables.
#pragma once
#include <cstddef>
#include <cstdint>

void Code_Variable_Init(int32_t globals, int32_t instances, int32_t locals);
// The variable id, negative when the name cannot be given one.
int32_t Code_Variable_Register(const char* name, int32_t instanceType, int32_t id);
int32_t Code_Variable_Global_FindOrAdd(const char* name);
// The local-names block after the FUNC records.
void Code_LoadLocalNames(const uint8_t* block, uint32_t length);
