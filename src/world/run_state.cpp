/*
 * Holds the single state of the run: the table of live rooms, the instances carried between rooms,
 * and a few flags read and set through small accessors. The carried list is two parallel arrays,
 * instances and owned layer names, sharing one count and one capacity. Slots not in use stay null
 * in both, which lets appending skip an absent name and lets clearing and freeing walk the whole
 * capacity.
 */
#include "world/run_state.h"

#include "base/memory_manager.h"
#include "base/text_conversions.h"
#include "value/gc.h"
#include "value/instance.h"
#include "world/room.h"

namespace {
RunState g_runState;
}  // namespace

RunState& Run_State() { return g_runState; }


// New slots start null. Shrinking drops the pointers past n without deleting their rooms. At least
// one slot is requested, so n = 0 never asks for a zero-sized block.
void Run_SetLiveRoomCount(int32_t n) {
  RunState& s = g_runState;
  s.liveRooms = static_cast<CRoom**>(KX_REALLOC(s.liveRooms, sizeof(CRoom*) * size_t(n > 0 ? n : 1)));
  for (int32_t i = s.liveRoomCount; i < n; ++i) s.liveRooms[i] = nullptr;
  s.liveRoomCount = n;
}

// Frees the names but not the instances, and keeps both arrays for reuse.
void Run_ClearCarried() {
  RunState& s = g_runState;
  for (int32_t i = 0; i < s.carriedCapacity; ++i) {
    s.carried[i] = nullptr;
    KX_FREE(s.carriedLayers[i]);
    s.carriedLayers[i] = nullptr;
  }
  s.carriedCount = 0;
}

void Run_ReserveCarried(int32_t capacity) {
  RunState& s = g_runState;
  if (capacity <= s.carriedCapacity) return;
  s.carried = static_cast<CInstance**>(KX_REALLOC(s.carried, sizeof(CInstance*) * size_t(capacity)));
  s.carriedLayers = static_cast<char**>(KX_REALLOC(s.carriedLayers, sizeof(char*) * size_t(capacity)));
  for (int32_t i = s.carriedCapacity; i < capacity; ++i) {
    s.carried[i] = nullptr;
    s.carriedLayers[i] = nullptr;
  }
  s.carriedCapacity = capacity;
}

// The list owns its copy of the name. A full list grows by 5 slots, and a null name leaves the
// slot null as reserving or clearing left it.
void Run_AppendCarried(CInstance* inst, const char* layerName) {
  RunState& s = g_runState;
  if (s.carriedCount == s.carriedCapacity) Run_ReserveCarried(s.carriedCount + 5);
  s.carried[s.carriedCount] = inst;
  if (layerName) s.carriedLayers[s.carriedCount] = Common_CopyText(layerName);
  ++s.carriedCount;
}

int32_t Run_RoomChangeCode() { return g_runState.roomChangeCode; }
void Run_SetRoomChangeCode(int32_t code) { g_runState.roomChangeCode = code; }
int32_t Run_RoomIndex() { return g_runState.roomIndex; }
bool Run_GameRunning() { return g_runState.gameRunning; }
void Run_SetGameRunning(bool running) { g_runState.gameRunning = running; }
bool Run_FramePaused() { return g_runState.framePaused; }
void Run_SetFramePaused(bool paused) { g_runState.framePaused = paused; }

bool Run_IsCarriedInstanceId(int32_t id) {
  for (int32_t i = 0; i < g_runState.carriedCount; ++i)
    if (g_runState.carried[i] && g_runState.carried[i]->i_id == id) return true;
  return false;
}

// Each search stops at its match, so the link of an instance just taken out is not followed.
void Run_TakeCarriedInstancesOutOf(CRoom* room) {
  for (int32_t i = 0; i < g_runState.carriedCount; ++i) {
    CInstance* c = g_runState.carried[i];
    if (!c) continue;
    for (CInstance* p = room->m_active.head; p; p = p->m_pNextDepth) {
      if (p == c) {
        room->TakeOutCarriedInstance(c);
        break;
      }
    }
  }
}

// Clean-up runs while the room is still in the table; the slot is emptied before the delete, so
// the table never names a destroyed room.
void Run_FreeLiveRooms(bool cleanUp) {
  RunState& s = g_runState;
  for (int32_t i = 0; i < s.liveRoomCount; ++i) {
    CRoom* room = s.liveRooms[i];
    // (a script error raised by a clean-up event leaves this room and the
    // rest in the table)
    if (room && cleanUp) room->CleanUpInstances();
    s.liveRooms[i] = nullptr;
    delete room;
  }
  KX_FREE(s.liveRooms);
  s.liveRooms = nullptr;
  s.liveRoomCount = 0;
  Room_SetCurrent(nullptr);
}

// Each slot is emptied before its instance is let go. Resetting pointers, count and capacity
// together lets a later append start from nothing.
void Run_FreeCarriedInstances() {
  RunState& s = g_runState;
  for (int32_t i = 0; i < s.carriedCapacity; ++i) {
    CInstance* c = s.carried[i];
    s.carried[i] = nullptr;
    // The carried list gives back the hold it kept from the room's lists;
    // what else names the instance keeps naming it until the collector
    // frees it.
    if (c && g_GC.generational && c->m_gcSlot >= 0) GCRoots_Remove(c);
    CInstance_LeaveToCollector(c);
    KX_FREE(s.carriedLayers[i]);
  }
  KX_FREE(s.carried);
  KX_FREE(s.carriedLayers);
  s.carried = nullptr;
  s.carriedLayers = nullptr;
  s.carriedCount = s.carriedCapacity = 0;
}

// Covers the carried list alone; the live room table is left as it is.
void Run_FreeAllInstances() { Run_FreeCarriedInstances(); }
