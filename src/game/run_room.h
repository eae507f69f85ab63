// Room entry and exit: the rooms that live at run time (a persistent room
// keeps its live object between visits), and the persistent instances
// carried from the room they leave to the next one.
#pragma once
#include <cstdint>

#include "core/growable_array.h"

class CRoom;
class CInstance;

struct RunRoomState {
  // Live rooms by room index; a slot is null while its room has no live
  // object.
  cARRAY_CLASS<CRoom> liveRooms;
  // Persistent instances between leaving one room and entering the next,
  // with owned copies of their layers' names (null: no named layer). Slots
  // past the count are null.
  CInstance** carried = nullptr;
  char** carriedLayerNames = nullptr;
  int32_t carriedCount = 0;
  int32_t carriedCapacity = 0;
};

extern RunRoomState g_RunRoom;

// The live-room table becomes `count` null slots (live rooms of an earlier
// game are destroyed first).
void Run_ResetLiveRooms(int32_t count);
// Destroys every live room; the current room becomes null.
void Run_FreeLiveRooms();
// Forgets the carried instances (a new game: they were the old game's).
void Run_ClearCarriedInstances();
// Deletes the carried instances (shutdown).
void Run_FreeCarriedInstances();
// Whether an instance with this id waits in the carried list (a placed
// instance with that id is not created: the carried one stands for it).
bool Run_IsCarriedInstanceId(int32_t id);

// The current room's speed, a speed below 1 raised to 1 in the room itself;
// 60 without a room.
int32_t Run_RoomSpeed();
