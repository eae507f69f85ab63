// Built-in constants.
#pragma once

// Registers the built-in constants.
void Code_Constant_Init();
// Frees them.
void Code_Constant_Free();
