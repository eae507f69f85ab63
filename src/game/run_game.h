// Game start and end.
#pragma once
#include <cstddef>
#include <cstdint>

void Run_ResetGameGlobals();
// Sets the pending room-change code of the frame loop (-400 ends the game).
void Run_SetRoomChangeCode(int32_t code);
