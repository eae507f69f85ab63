// Sprites.
#pragma once
#include <cstddef>
#include <cstdint>

void Sprite_Reset();
// SPRT reader.
bool Sprite_Load(const uint8_t* body, uint32_t length, uint8_t* base);
void Sprite_InitTextures();
// Frees every sprite at shutdown.
void Sprite_FreeAll();
