// Script constants.
#pragma once
#include <cstddef>
#include <cstdint>

// Registers the game's constants.
bool Code_Constant_Prepare();
// Registers an extension constant (value 0) under its trimmed name; false
// with a message for an invalid name.
bool Code_Constant_AddExtension(const char* name);

// Registers the built-in constants.
void Code_Constant_Init();
// Frees them.
void Code_Constant_Free();
