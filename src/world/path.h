// Paths.
#pragma once
#include <cstddef>
#include <cstdint>

void Path_Free();
void Path_FreeAll();
// PATH reader.
bool Path_Load(const uint8_t* body, uint32_t length, uint8_t* base);

// Empties the path table.
void Path_Init();
