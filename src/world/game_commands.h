// Game commands.
#pragma once
#include <cstddef>
#include <cstdint>

// Ends the game unless it is already ending.
void Game_End(int32_t exitCode);

// Requests a change to a room through the frame's room-change code; a room
// index without a room reports "Unexisting room number: " and ends the game.
void Command_RoomGoto(int32_t room, int32_t transitionKind);
// Performs an event on every active instance of the current room; nothing
// while a room change is pending.
void PerformEventAll(int32_t type, int32_t number);
// How often PerformEventAll was last asked for this event in a row, and the
// reset of that count (checks of callers until event dispatch exists).
int32_t World_PerformEventAllCount(int32_t type, int32_t number);
void World_ClearPerformEventAllCount();
