// Built-in variables.
#pragma once
#include <cstddef>
#include <cstdint>

// First call in a process takes the folder of the game file.
void Variable_SetProgramDirectory(const char* gameFile);
// First call in a process keeps the game file's folder as `working_directory`,
// on which the file sandbox re-roots paths.
void Runner_SetWorkingDirectory(const char* gameFile);

// Registers every built-in variable (start-up).
void Variable_BuiltIn_Init();
// Empties the registry (shutdown).
void Variable_BuiltIn_Shutdown();
