// The EXTN chunk reader (the loader's main pass): replaces the extension
// package list (vm/extension_package.h) with the chunk's packages. Damaged
// data throws GameDataError (game/game_data.h) and leaves the list as it was.
// Answers false, which the loader ignores.
#pragma once
#include <cstdint>

bool Extension_Load(const uint8_t* body, uint32_t length, uint8_t* base);
