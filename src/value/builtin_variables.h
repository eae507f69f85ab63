// Built-in variables.
#pragma once
#include <cstddef>
#include <cstdint>

// First call in a process takes the folder of the game file.
void Variable_SetProgramDirectory(const char* gameFile);
