// Game saves and loads as the frame loop reaches them.
#pragma once

// Reads a saved game from the file and applies it; a null name gives the
// load's warning.
bool Run_LoadGame(const char* fileName);
// The load file queued by game_load (null when none).
const char* Run_PendingLoadFileName();
// Applies a load queued by a script (start of a step).
void Run_ApplyQueuedLoad();
