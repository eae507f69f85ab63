/*
 * Keeps the table of room definitions and their names by index, plus the order in which rooms are
 * visited. Definitions enter through Room_SetEntry, either directly or by way of Append for rooms
 * made at run time, and lookups go through Room_Find, which answers null for an index out of range
 * or an empty slot. All functions share g_RoomTable, whose two arrays grow and shrink together.
 * Order entries are indices into that table, not pointers, so replacing a definition leaves the
 * order intact.
 */
#include "world/room_table.h"

#include <cstdio>
#include <cstring>

#include "base/memory_manager.h"
#include "base/text_conversions.h"
#include "base/game_data.h"
#include "world/run_state.h"
#include "world/room.h"

namespace {

struct RoomTableState {
  CRoom** rooms = nullptr;  // room definitions by index; a slot may be null
  char** names = nullptr;   // owned names by index
  int32_t count = 0;
  int32_t* order = nullptr;  // room indices in visiting order
  int32_t orderCount = 0;
  // Definitions replaced by Room_Assign: live rooms may still share their
  // records, so they are destroyed with the table.
  CRoom** retired = nullptr;
  int32_t retiredCount = 0;
};
RoomTableState g_RoomTable;

char* NewRoomName(int32_t index) {
  char name[128];
  std::snprintf(name, sizeof name, "__newroom%d", index);
  return Common_CopyText(name);
}

// Grows the table by one slot and hands both room and name over to it. The index is read first,
// because Room_SetTableLength changes the count.
int32_t Append(CRoom* room, char* name) {
  int32_t i = g_RoomTable.count;
  Room_SetTableLength(i + 1);
  Room_SetEntry(i, room, name);
  return i;
}

}  // namespace

namespace {

// Destroys every definition (and the retired ones) and empties the tables.
void FreeTables() {
  RoomTableState& t = g_RoomTable;
  // Destroys the definitions and names while the arrays still exist; the one-slot arrays this
  // leaves are freed below.
  Room_SetTableLength(0);
  for (int32_t i = t.retiredCount - 1; i >= 0; --i) delete t.retired[i];
  KX_FREE(t.retired);
  t.retired = nullptr;
  t.retiredCount = 0;
  KX_FREE(t.rooms);
  KX_FREE(t.names);
  t.rooms = nullptr;
  t.names = nullptr;
  KX_FREE(t.order);
  t.order = nullptr;
  t.orderCount = 0;
}

}  // namespace

// The tables are normally empty here (shutdown emptied them); anything a
// previous load left is destroyed rather than lost.
void Room_Init() { FreeTables(); }

void Room_Prepare() {}

void Room_SetOrder(int32_t count, const uint8_t* indices) {
  RoomTableState& t = g_RoomTable;
  KX_FREE(t.order);
  t.order = nullptr;
  // A count of zero or less leaves an empty order with a null array.
  t.orderCount = count > 0 ? count : 0;
  if (t.orderCount == 0) return;
  t.order = static_cast<int32_t*>(KX_ALLOC(sizeof(int32_t) * size_t(t.orderCount)));
  for (int32_t i = 0; i < t.orderCount; ++i) t.order[i] = GameData_I32(indices + 4 * i);
}

// Shrinking destroys the rooms and names past the new end; growing adds null slots.
void Room_SetTableLength(int32_t n) {
  RoomTableState& t = g_RoomTable;
  for (int32_t i = n; i < t.count; ++i) {
    delete t.rooms[i];
    KX_FREE(t.names[i]);
  }
  // At least one slot is requested, so a length of 0 never asks for a zero-sized block.
  t.rooms = static_cast<CRoom**>(KX_REALLOC(t.rooms, sizeof(CRoom*) * size_t(n > 0 ? n : 1)));
  t.names = static_cast<char**>(KX_REALLOC(t.names, sizeof(char*) * size_t(n > 0 ? n : 1)));
  for (int32_t i = t.count; i < n; ++i) {
    t.rooms[i] = nullptr;
    t.names[i] = nullptr;
  }
  t.count = n;
}

// Takes ownership of the name and frees the old one, but doesn't destroy a room already in the
// slot. The index must be below the table's count.
void Room_SetEntry(int32_t index, CRoom* room, char* name) {
  RoomTableState& t = g_RoomTable;
  KX_FREE(t.names[index]);
  t.rooms[index] = room;
  t.names[index] = name;
}

CRoom* Room_Find(int32_t index) {
  return index >= 0 && index < g_RoomTable.count ? g_RoomTable.rooms[index] : nullptr;
}

bool Room_Exists(int32_t index) { return Room_Find(index) != nullptr; }

const char* Room_GetName(int index) {
  if (!Room_Exists(index) || !g_RoomTable.names[index]) return "<undefined>";
  return g_RoomTable.names[index];
}

int32_t Room_FindByName(const char* name) {
  if (!name) return -1;
  for (int32_t i = 0; i < g_RoomTable.count; ++i)
    if (g_RoomTable.rooms[i] && g_RoomTable.names[i] && std::strcmp(g_RoomTable.names[i], name) == 0) return i;
  return -1;
}

int32_t Room_Count() { return g_RoomTable.count; }

int32_t Room_CountExisting() {
  int32_t n = 0;
  for (int32_t i = 0; i < g_RoomTable.count; ++i) n += g_RoomTable.rooms[i] != nullptr;
  return n;
}

// A game without a room order has no first or last room.
int32_t Room_OrderCount() { return g_RoomTable.orderCount; }
int32_t Room_First() { return g_RoomTable.orderCount > 0 ? g_RoomTable.order[0] : -1; }
int32_t Room_Last() { return g_RoomTable.orderCount > 0 ? g_RoomTable.order[g_RoomTable.orderCount - 1] : -1; }

// Searches from the back, so a room listed twice continues from its later place: in the order 3,
// 5, 3, 7 the room after 3 is 7. The last entry has no successor and gives -1.
int32_t Room_Next(int32_t room) {
  const RoomTableState& t = g_RoomTable;
  for (int32_t i = t.orderCount - 2; i >= 0; --i)
    if (t.order[i] == room) return t.order[i + 1];
  return -1;
}

// Searches from the front: in the order 3, 5, 3, 7 the room before 3 is 5.
int32_t Room_Previous(int32_t room) {
  const RoomTableState& t = g_RoomTable;
  for (int32_t i = 1; i < t.orderCount; ++i)
    if (t.order[i] == room) return t.order[i - 1];
  return -1;
}

int32_t Room_Add() {
  char* name = NewRoomName(g_RoomTable.count);
  auto* room = new CRoom();
  room->MakeRunTimeRecord(30);
  room->m_pInstanceDefinitions = RoomDefinitions_New(0, true);
  room->m_pTileDefinitions = RoomDefinitions_New(0, true);
  room->m_ownsDefinitions = true;
  return Append(room, name);
}

int32_t Room_Duplicate(int32_t source) {
  CRoom* src = Room_Find(source);
  if (!src) return -1;
  auto* room = new CRoom();
  room->m_runTimeRoom = true;
  // Growing the table may move the pointer array but not the rooms, so src stays valid for the
  // copy.
  int32_t i = Append(room, NewRoomName(g_RoomTable.count));
  room->CopyFrom(src, false, false);
  return i;
}

// Replaces the target's definition with a copy of the source under the target's old index and
// name. Assigning a room to itself works, since the old definition is retired, not deleted.
bool Room_Assign(int32_t target, int32_t source) {
  CRoom* old = Room_Find(target);
  CRoom* src = Room_Find(source);
  if (!old || !src) return false;
  auto* room = new CRoom();
  g_RoomTable.rooms[target] = room;
  room->CopyFrom(src, false, true);
  RoomTableState& t = g_RoomTable;
  t.retired = static_cast<CRoom**>(KX_REALLOC(t.retired, sizeof(CRoom*) * size_t(t.retiredCount + 1)));
  t.retired[t.retiredCount++] = old;
  return true;
}

void Room_FreeAll() {
  Room_SetCurrent(nullptr);
  // Live rooms go before the tables because they may still share records with the definitions.
  Run_FreeLiveRooms(false);
  FreeTables();
}
