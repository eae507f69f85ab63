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
// A room's name, "<undefined>" when there is none.
const char* Room_GetName(int index);
