/*
 * Holds three arrays of instance pointers in one static state: the queue functions append to them,
 * and UpdateActiveLists carries the changes out and empties them. Emptying sets only the count, so
 * the blocks are reused by later frames. The entries are bare pointers that the flushes
 * dereference, so an instance must leave through Run_RemoveFromPendingLists before its memory
 * goes.
 */
#include "world/deferred_lists.h"

#include <cstring>

#include "anim/particle_system.h"
#include "base/memory_manager.h"
#include "base/game_header.h"
#include "value/instance.h"
#include "vm/vm_profiler.h"
#include "world/room.h"
#include "world/room_layers.h"

namespace {

constexpr int kMarkerUpdateActiveLists = 7;

struct DeferredListsState {
  PendingList activation;
  PendingList objectChange;
  PendingList depth;
};
DeferredListsState g_Deferred;

bool Contains(const PendingList& list, const CInstance* inst) {
  for (int32_t i = 0; i < list.count; ++i)
    if (list.items[i] == inst) return true;
  return false;
}

void FlushObjectChanges() {
  PendingList& list = g_Deferred.objectChange;
  CRoom* room = Room_Current();
  // Events do not run here, so the list cannot change while it is walked.
  for (int32_t i = 0; i < list.count; ++i) {
    CInstance* inst = list.items[i];
    // Without a room there is no active list to move the instance in, and null is passed in its
    // place.
    inst->RelinkObjectAndDepth(room ? &room->m_active : nullptr);
    inst->m_instFlags &= ~INSTFLAG_OBJECT_CHANGE;
  }
  list.count = 0;
}

void FlushDepthChanges() {
  PendingList& list = g_Deferred.depth;
  CRoom* room = Room_Current();
  // The layer code takes over the whole change for newer runtimes. In the other branch a missing
  // room means the waiting changes are dropped, since the count is reset either way.
  if (g_GameHeader.newerRuntime) {
    for (int32_t i = 0; i < list.count; ++i) Layer_UpdateInstanceDepth(room, list.items[i]);
  } else if (room) {
    // All leave first, then all go back in list order: an instance listed
    // after another of the same depth ends up after it.
    for (int32_t i = 0; i < list.count; ++i)
      if (!(list.items[i]->m_instFlags & INSTFLAG_DEACTIVATED)) CInstanceList::Remove(&room->m_active, list.items[i]);
    for (int32_t i = 0; i < list.count; ++i) {
      CInstance* inst = list.items[i];
      // Must be the same test as in the removing loop. A deactivated instance was not taken out
      // there, and inserting it here would put it among the active ones.
      if (!(inst->m_instFlags & INSTFLAG_DEACTIVATED)) CInstanceList::InsertByDepth(&room->m_active, inst);
    }
  }
  list.count = 0;
}

}  // namespace

void Run_QueueActivationChange(CInstance* inst) { PointerList_Append(g_Deferred.activation, inst); }

void Run_QueueObjectChange(CInstance* inst) {
  if (!Contains(g_Deferred.objectChange, inst)) PointerList_Append(g_Deferred.objectChange, inst);
}

void Run_QueueDepthChange(CInstance* inst) {
  if (!Contains(g_Deferred.depth, inst)) PointerList_Append(g_Deferred.depth, inst);
}

int32_t Run_DepthChangeCount() { return g_Deferred.depth.count; }

const PendingList& Run_PendingObjectChanges() { return g_Deferred.objectChange; }
const PendingList& Run_PendingActivationChanges() { return g_Deferred.activation; }

void UpdateActiveLists() {
  ProfilerRunnerScope sample(kMarkerUpdateActiveLists);
  // Activation goes first because the depth flush reads INSTFLAG_DEACTIVATED to tell which
  // instances stand in the active list. The flag changes at once but the list only here, so the
  // two agree only after this step.
  if (g_Deferred.activation.count) Run_ApplyActivationChanges();
  if (g_Deferred.objectChange.count) FlushObjectChanges();
  if (g_Deferred.depth.count) FlushDepthChanges();
  ParticleSystem_FlushDepthChanges();
}

void Run_ApplyActivationChanges() {
  // Without a room the waiting changes are simply forgotten.
  if (CRoom* room = Room_Current()) room->ApplyActivation();
  g_Deferred.activation.count = 0;
}

void Run_ClearActivationChanges() { g_Deferred.activation.count = 0; }

void PointerList_Append(PendingList& list, CInstance* p) {
  if (list.count == list.capacity) {
    list.capacity = list.capacity ? list.capacity * 2 : 32;
    // The block may move, so a copy of items taken before an append must not be used after it.
    list.items = static_cast<CInstance**>(KX_REALLOC(list.items, sizeof(CInstance*) * size_t(list.capacity)));
  }
  list.items[list.count++] = p;
}

void PointerList_Free(PendingList& list) {
  KX_FREE(list.items);
  list = PendingList();
}

bool PointerList_Remove(PendingList& list, CInstance* p) {
  for (int32_t i = 0; i < list.count; ++i) {
    if (list.items[i] != p) continue;
    // The ranges overlap, hence memmove. With 5 entries and a match at index 1, the last 3
    // pointers move down by one. Only the first match goes; a list with duplicates needs repeated
    // calls.
    std::memmove(list.items + i, list.items + i + 1, sizeof(CInstance*) * size_t(list.count - i - 1));
    --list.count;
    return true;
  }
  return false;
}

void Run_RemoveFromPendingLists(CInstance* inst) {
  // An instance waiting for an activation change leaves the room's lists as
  // well, so the flush never meets it; one that was not waiting keeps its
  // place (a carried persistent instance must stay rooted).
  bool waited = false;
  while (g_Deferred.activation.count && PointerList_Remove(g_Deferred.activation, inst)) waited = true;
  if (waited) {
    if (CRoom* room = Room_Current()) room->UnlinkInstance(inst);
  }
  // One call is enough for these two lists, as their queue functions refuse duplicates; the
  // activation list accepts them and needs the loop above.
  if (g_Deferred.depth.count) PointerList_Remove(g_Deferred.depth, inst);
  if (g_Deferred.objectChange.count) PointerList_Remove(g_Deferred.objectChange, inst);
}

void Run_RemoveFromDepthList(CInstance* inst) { PointerList_Remove(g_Deferred.depth, inst); }

// The activation list is left alone; Run_ClearActivationChanges empties that one.
void Run_ClearPendingLists() {
  g_Deferred.objectChange.count = 0;
  g_Deferred.depth.count = 0;
}
