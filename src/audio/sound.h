// The legacy sound system.
#pragma once
#include <cstddef>
#include <cstdint>

// Empties the sound table.
void Sound_Reset();
// SOND reader (legacy).
bool Sound_Init(const uint8_t* body, uint32_t length, uint8_t* base);
// AUDO reader (legacy).
bool Wave_Init(const uint8_t* body, uint32_t length, uint8_t* base);
void Sound_InitSystem();
bool Sound_Prepare();

// The per-frame sound update (fades, streams, finished voices).
void SoundTick();
