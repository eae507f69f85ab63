// Game start and end.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/deferred_lists.h"

void Run_ResetGameGlobals();

// The game-running flag: set by Run_Start, cleared when the game ends.
bool Run_GameRunning();
void Run_SetGameRunning(bool running);
// Runs one frame.
void Run_Frame();
// Starts the game: enters the first room and sets the game-running flag.
void Run_Start();
// Ends a game whose running flag is clear.
void Run_EndGame();
// Empties the deferred instance lists (start-up).
void Run_ClearPendingLists();
// Deletes every instance of the run list (shutdown).
void Run_FreeAllInstances();
// Sets the pending room-change code of the frame loop (-400 ends the game).
void Run_SetRoomChangeCode(int32_t code);
