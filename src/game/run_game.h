// Game start and end.
#pragma once
#include <cstddef>
#include <cstdint>

#include "world/deferred_lists.h"
#include "world/run_state.h"

void Run_ResetGameGlobals();

// Starts the game: enters the first room and sets the game-running flag.
void Run_Start();
// Enters the first room of the room order (also after a restart).
void Run_StartGame();
// Ends a game whose running flag is clear.
void Run_EndGame();
// The room switch of the frame's room-change code.
void SwitchRoom(int32_t index);
// Empties the deferred instance lists (start-up).
void Run_ClearPendingLists();
// The current room's speed, a speed below 1 raised to 1 in the room itself;
// 60 without a room.
int32_t Run_RoomSpeed();
