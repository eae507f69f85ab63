// Room entry and exit, game start and end: the live-room table (a room's
// live object, kept between visits while the room is persistent), the
// carried persistent instances, and the room-change code that the room and
// game commands set and the frame loop carries out at the end of the frame:
// -1 nothing pending, a room index, -100 and -400 end the game, -200
// restarts it, -300 loads the pending saved game.
#pragma once
#include <cstdint>

#include "game/run_game.h"
#include "world/run_state.h"

class CInstance;
class CRoom;

// Enters a room: a persistent room's live object is reused, otherwise the
// room is built afresh from its definition and its placed instances get
// their creation events and codes; then game start (first room only), the
// room's creation code (fresh rooms only) and room start.
void Run_StartRoom(int32_t index, bool first);
// Leaves the current room: room end (and, when the game ends, clean-up on
// persistent instances and game end); persistent instances are carried.
void Run_EndRoom(bool gameEnds);
