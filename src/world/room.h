// Rooms and the room table.
#pragma once
#include <cstddef>
#include <cstdint>

void Room_Init();
// ROOM reader.
bool Room_Load(const uint8_t* body, uint32_t length, uint8_t* base);
void Room_Prepare();
void Room_SetLastInstanceId(int32_t id);
void Room_SetLastTileId(int32_t id);
// The room order from the header: count little-endian room indices.
void Room_SetOrder(int32_t count, const uint8_t* indices);

// Frees the rooms.
void Room_FreeAll();
// The current room's size; false when there is no room.
bool Room_CurrentSize(int& width, int& height);
// Whether view 0-7 of the current room is visible and draws to the screen (surface id -1).
bool Room_ViewDrawsToScreen(int view);

class CRoom;
// The current room: the room the frame, the instance commands and the
// collision tree act on (null outside rooms).
void Room_SetCurrent(CRoom* room);
CRoom* Room_Current();
// The room table and the room order.
CRoom* Room_Find(int32_t index);
bool Room_Exists(int32_t index);
int32_t Room_Count();
int32_t Room_First();
