// Script constants.
#pragma once
#include <cstddef>
#include <cstdint>

// Registers the game's constants.
bool Code_Constant_Prepare();
