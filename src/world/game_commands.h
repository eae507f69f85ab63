// Room and game commands: they request room changes, restarts and the end
// of the game through the frame loop's room-change code, which is carried
// out at the end of the frame.
#pragma once
#include <cstddef>
#include <cstdint>

struct RValue;

// Sets the exit code from the first argument when one is given, then ends
// the game unless the game-end scripts are already running.
void Game_End(int32_t argc = 0, RValue* args = nullptr);

// Requests a change to a room (the transition kind becomes 0); a room index
// without a room reports "Unexisting room number: " and ends the game.
void Command_RoomGoto(int32_t room);
