// Game start and end.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/deferred_lists.h"

void Run_ResetGameGlobals();

// The game-running flag: set by Run_Start, cleared when the game ends.
bool Run_GameRunning();
void Run_SetGameRunning(bool running);
// The frame-paused flag: while set the frame skips the step (waiting for, or
// paused by, the debugger).
bool Run_FramePaused();
void Run_SetFramePaused(bool paused);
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
// Deletes every instance of the run list (shutdown).
void Run_FreeAllInstances();
// The pending room-change code of the frame loop: -1 none, a room index to
// switch to, -100 and -400 end the game, -200 restarts it, -300 loads the
// queued saved game.
int32_t Run_RoomChangeCode();
void Run_SetRoomChangeCode(int32_t code);
// The current room's speed, a speed below 1 raised to 1 in the room itself;
// 60 without a room.
int32_t Run_RoomSpeed();
