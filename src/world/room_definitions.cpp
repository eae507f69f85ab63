// Run-time changes of a room definition's instance and tile definitions.
#include <cmath>
#include <cstring>

#include "base/game_data.h"
#include "base/id_counter.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_state.h"

namespace {

// The list with one more record (copied in order, the new one last, all in
// one block); the new record's bytes are zeroed.
RoomDefinitionList* Grown(const RoomDefinitionList* old) {
  const int32_t n = old ? old->count : 0;
  RoomDefinitionList* list = RoomDefinitions_New(n + 1, true);
  for (int32_t i = 0; i < n; ++i) std::memcpy(list->records[i], old->records[i], ROOM_DEFINITION_SIZE);
  std::memset(list->records[n], 0, ROOM_DEFINITION_SIZE);
  return list;
}

// Every room that shares the owner's definition list without owning it
// (copies of a room read from the game file) is given its replacement before
// the old list goes. A room that owns its lists is never repointed: two
// owners of one list would both free it.
void Replace(RoomDefinitionList* CRoom::*member, RoomDefinitionList* old, RoomDefinitionList* replacement) {
  auto repoint = [&](CRoom* room) {
    if (room && !room->m_ownsDefinitions && room->*member == old) room->*member = replacement;
  };
  for (int32_t i = 0; i < Room_Count(); ++i) repoint(Room_Find(i));
  const RunState& s = Run_State();
  for (int32_t i = 0; i < s.liveRoomCount; ++i) repoint(s.liveRooms[i]);
  repoint(Room_Current());
}

// Makes this room the owner of a new list in place of its current one.
void Install(CRoom* room, RoomDefinitionList* CRoom::*member, RoomDefinitionList* list) {
  RoomDefinitionList* old = room->*member;
  room->*member = list;
  if (room->m_ownsDefinitions) {
    Replace(member, old, list);
    RoomDefinitions_Free(old);
  } else {
    // The old list stays with its owner and the rooms that share it.
    // The room takes over both lists: the other one is copied, so the room
    // can free both later.
    RoomDefinitionList* CRoom::*other =
        member == &CRoom::m_pInstanceDefinitions ? &CRoom::m_pTileDefinitions : &CRoom::m_pInstanceDefinitions;
    room->*other = RoomDefinitions_Copy(room->*other);
    room->m_ownsDefinitions = true;
  }
}

int32_t Truncated(float f) {
  return std::isnan(f) ? 0 : int32_t(std::fmax(-2147483648.0, std::fmin(2147483647.0, std::trunc(double(f)))));
}

void PutF32(uint8_t* p, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  GameData_PutU32(p, bits);
}

}  // namespace

int32_t CRoom::AddInstanceDefinition(float x, float y, int32_t objectIndex) {
  const int32_t id = IdCounter_After(Room_LastInstanceId(), kFirstInstanceId);
  Room_SetLastInstanceId(id);
  RoomDefinitionList* list = Grown(m_pInstanceDefinitions);
  uint8_t* d = list->records[list->count - 1];
  GameData_PutU32(d + ROOMINST_X, uint32_t(Truncated(x)));
  GameData_PutU32(d + ROOMINST_Y, uint32_t(Truncated(y)));
  GameData_PutU32(d + ROOMINST_OBJECT, uint32_t(objectIndex));
  GameData_PutU32(d + ROOMINST_ID, uint32_t(id));
  GameData_PutU32(d + ROOMINST_CREATION_CODE, uint32_t(-1));
  GameData_PutU32(d + ROOMINST_PRE_CREATE_CODE, uint32_t(-1));
  PutF32(d + ROOMINST_XSCALE, 1);
  PutF32(d + ROOMINST_YSCALE, 1);
  PutF32(d + ROOMINST_IMAGE_SPEED, 1);
  GameData_PutU32(d + ROOMINST_IMAGE_INDEX, 0);
  GameData_PutU32(d + ROOMINST_COLOUR, 0xFFFFFFFFu);
  PutF32(d + ROOMINST_ANGLE, 0);
  Install(this, &CRoom::m_pInstanceDefinitions, list);
  // A room read from the game file marks a room without definitions in its
  // record; the list now has one.
  if (m_pRecord && GameData_Contains(m_pRecord)) GameData_PutU32(const_cast<uint8_t*>(m_pRecord) + 48, 1);
  return id;
}

int32_t CRoom::AddTileDefinition(int32_t background, int32_t left, int32_t top, int32_t width, int32_t height,
                                 int32_t x, int32_t y, int32_t depth, float xscale, float yscale, uint32_t colour) {
  const int32_t id = Room_NextTileId(nullptr);
  RoomDefinitionList* list = Grown(m_pTileDefinitions);
  uint8_t* d = list->records[list->count - 1];
  const int32_t words[] = {x, y, background, left, top, width, height, depth, id};
  for (int i = 0; i < 9; ++i) GameData_PutU32(d + 4 * i, uint32_t(words[i]));
  PutF32(d + 36, xscale);
  PutF32(d + 40, yscale);
  GameData_PutU32(d + 44, colour);
  Install(this, &CRoom::m_pTileDefinitions, list);
  return id;
}

void CRoom::ClearTileDefinitions() { Install(this, &CRoom::m_pTileDefinitions, RoomDefinitions_New(0, true)); }
