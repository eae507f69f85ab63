// The built-in function registry.
#pragma once
#include <cstddef>
#include <cstdint>

// Scripts, then extension functions, then built-ins.
bool Code_Function_Find(const char* name, int32_t* id);

// Empties the registry.
void Code_Function_Clear();
