// The deferred instance lists: changes that event code makes to an instance's
// activation, object or depth (and to a particle system's depth) while a pass
// walks the room's lists are recorded here and carried out between passes by
// UpdateActiveLists, so the lists a pass walks stay stable while it walks.
#pragma once
#include <cstdint>

class CInstance;

// A growable pointer list (capacity 32 at start, doubling when full).
struct PendingList {
  CInstance** items = nullptr;
  int32_t capacity = 0;
  int32_t count = 0;
};

// Appends without checking: an instance may be listed twice.
void Run_QueueActivationChange(CInstance* inst);
// Appends unless already listed.
void Run_QueueObjectChange(CInstance* inst);
void Run_QueueDepthChange(CInstance* inst);

// The number of instances waiting for a depth change.
int32_t Run_DepthChangeCount();
// The waiting instances, read by the instance iterator and instance_number.
const PendingList& Run_PendingObjectChanges();
const PendingList& Run_PendingActivationChanges();

// Carries out all four lists, in the order activation, object, depth,
// particle depth (the particle systems keep their own queue).
void UpdateActiveLists();
// The current room applies its activation changes; the list empties.
void Run_ApplyActivationChanges();
// Forgets the waiting activation changes.
void Run_ClearActivationChanges();
// Called when an instance is freed or unlinked: it leaves every list (and,
// when it was waiting for an activation change, the current room's lists).
void Run_RemoveFromPendingLists(CInstance* inst);
void Run_RemoveFromDepthList(CInstance* inst);
// Start-up: the object-change and depth lists empty.
void Run_ClearPendingLists();
// Appends (room for 32 at first, doubling when full).
void PointerList_Append(PendingList& list, CInstance* p);
// Removes the pointer keeping the order of the others; whether it was there.
bool PointerList_Remove(PendingList& list, CInstance* p);
// Frees the list's block; the list is empty afterwards.
void PointerList_Free(PendingList& list);

// Marks the room's active lists as needing an update (activation changed).
void Run_MarkActiveListsChanged();
