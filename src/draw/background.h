// Backgrounds.
#pragma once
#include <cstddef>
#include <cstdint>

void Background_Reset();
// BGND reader.
bool Background_Load(const uint8_t* body, uint32_t length, uint8_t* base);
void Background_InitTextures();

// Frees every background at shutdown.
void Background_FreeAll();
// Whether the index holds a background; its size in pixels (0 when none).
bool Background_Exists(int index);
int32_t Background_GetWidth(int index);
int32_t Background_GetHeight(int index);
