// Game commands.
#pragma once
#include <cstddef>
#include <cstdint>

// Ends the game unless it is already ending.
void Game_End(int32_t exitCode);
