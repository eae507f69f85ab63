// The room table (room definitions by index, with their names) and the room
// order (room indices in visiting order, from the game header). Rooms added
// at run time are appended and keep their indices; the order never changes.
#pragma once
#include <cstddef>
#include <cstdint>

class CRoom;

// Empties the tables (start of the main chunk pass).
void Room_Init();
void Room_Prepare();
// The room order from the header: count little-endian room indices.
void Room_SetOrder(int32_t count, const uint8_t* indices);
// Sets the tables to n entries, all empty (ROOM reader).
void Room_SetTableLength(int32_t n);
// Stores a room definition and its owned name copy at an index (the old
// name there is freed).
void Room_SetEntry(int32_t index, CRoom* room, char* name);

CRoom* Room_Find(int32_t index);
bool Room_Exists(int32_t index);
// The room's name, "<undefined>" when there is none.
const char* Room_GetName(int index);
int32_t Room_FindByName(const char* name);
int32_t Room_Count();
int32_t Room_CountExisting();
// The number of entries of the room order.
int32_t Room_OrderCount();
int32_t Room_First();
int32_t Room_Last();
int32_t Room_Next(int32_t room);
int32_t Room_Previous(int32_t room);
int32_t Room_Add();
int32_t Room_Duplicate(int32_t source);
bool Room_Assign(int32_t target, int32_t source);
// Destroys every room (live and defined) and empties the tables.
void Room_FreeAll();
