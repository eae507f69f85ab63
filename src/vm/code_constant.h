// Script constants.
#pragma once
#include <cstddef>
#include <cstdint>

// Registers the game's constants.
bool Code_Constant_Prepare();

// Registers the built-in constants.
void Code_Constant_Init();
// Frees them.
void Code_Constant_Free();
