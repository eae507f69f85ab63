// Game save and load: the saved-game stream of run state, globals, cameras,
// instances and input state.
#pragma once
#include <cstdint>

// Writes a saved game to a file of the save area.
void Run_SaveGame(const char* fileName);
// Reads a saved-game file and queues its load for the next step.
void Run_LoadGame(const char* fileName);
// Writes a saved game into a buffer.
void Run_SaveGameBuffer(int32_t buffer);
// Queues the load of the saved game held in a buffer.
void Run_QueueLoadGame(int32_t buffer);
