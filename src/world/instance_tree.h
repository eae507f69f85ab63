// The collision tree: the current room's R-tree of instance bounding boxes,
// the lists that keep it up to date lazily, and the collision pass.
//
// An instance is kept in the tree while its object has collisions enabled
// and (every object is tracked, or its object has collision interest or is
// tracked, or the instance is solid). Moves only link an instance into the
// dirty list; its box and entry are refreshed when the tree is next used.
// The candidate list holds the instances whose collision events the next
// pass checks: those that moved, were added, or collided last pass.
#pragma once
#include <cstdint>

#include "world/rtree.h"

class CInstance;
class CObject;
struct InstanceBBox;
struct PendingList;

using InstanceRTree = RTree<CInstance*, int32_t, float, 6, 2>;

// The tree (null when none exists).
InstanceRTree* InstanceTree_Get();
// Destroys the tree and makes a new empty one; empties both lists.
void InstanceTree_Reset();
// Destroys the tree (a rebuild follows).
void InstanceTree_Destroy();
// A new tree from the current room's active instances; with clearTracking
// every object's tracked flag and the all-tracked flag are cleared.
void InstanceTree_Rebuild(bool clearTracking);
void InstanceTree_Add(CInstance* inst);
void InstanceTree_MarkMoved(CInstance* inst);
void InstanceTree_MarkCandidate(CInstance* inst);
// Moves the instance's entry from its old box to its current box.
void InstanceTree_UpdateEntry(CInstance* inst, const InstanceBBox& oldBox);
// Takes the instance out of the tree and its lists.
void InstanceTree_Remove(CInstance* inst);
// Refreshes every box and entry of the dirty list.
void InstanceTree_ApplyPending();
// The queries' choice of method for a target: 2 test directly (an instance
// id, or an object with fewer instances than the tree is high), 1 search the
// tree (after entering the target's instances), -1 nothing to find. The
// object of an object target is handed back.
int32_t InstanceTree_EnsureTracked(int32_t target, CObject** object);
// Whether every collision-enabled object is tracked.
bool InstanceTree_KeepsAllInstances();
// No instance is excluded from the placement queries.
inline bool InstanceTree_IsExcluded(CInstance*) { return false; }

// A query through the tree (the collision, placement and position queries):
// what its per-candidate steps read, and where they leave their answer.
struct InstanceTreeQuery {
  CInstance* self = nullptr;  // the caller, when the query concerns it
  int32_t target = -3;        // -3 all, an instance id, or an object and its descendants
  bool precise = false;
  bool notme = false;
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // the segment or rectangle
  PendingList* list = nullptr;  // collects every accepted instance; none: stop at the first
  CInstance* found = nullptr;   // the first accepted instance
  bool met = false;             // the meeting and free steps: something is in the way
  bool boxOnly = false;         // the meeting and free steps: a candidate in the box is in the way
};
// Whether a candidate from the tree passes a query's filter: live, and the
// target's (-3 all; an instance id that one; else the object or a
// descendant). warning is written once per candidate for a negative target
// other than -3.
bool InstanceTree_PassesFilter(CInstance* entry, int32_t target, const char* warning);
// The per-candidate steps (tree callbacks; the context is the query); each
// answers whether the search goes on.
bool InstanceTree_LineStep(CInstance* entry, void* query);
bool InstanceTree_RectangleStep(CInstance* entry, void* query);
bool InstanceTree_PlaceStep(CInstance* entry, void* query);
bool InstanceTree_MeetingStep(CInstance* entry, void* query);
bool InstanceTree_FreeStep(CInstance* entry, void* query);

// The collision-event pass of the main step.
void HandleCollision();
// Statistics of the last pass: entries visited, pairs that collided.
int32_t InstanceTree_TreeHits();
int32_t InstanceTree_PairsHandled();
int32_t InstanceTree_PassStamp();
