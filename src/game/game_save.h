// Game saves and loads as the frame loop and the game built-ins reach them.
#pragma once
#include <cstdint>

// Reads a saved game from the file and applies it; a null name gives the
// load's warning.
bool Run_LoadGame(const char* fileName);
// The load file queued by game_load (null when none).
const char* Run_PendingLoadFileName();
// Applies a load queued by a script (start of a step).
void Run_ApplyQueuedLoad();
// Writes a saved game to a file of the save area.
void Run_SaveGame(const char* fileName);
// Writes a saved game into a buffer.
void Run_SaveGameBuffer(int32_t buffer);
// Queues the load of the saved game held in a buffer.
void Run_QueueLoadGame(int32_t buffer);
