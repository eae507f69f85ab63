/*
 * Keeps a tree of instance boxes in step with the instances and runs the collision pass over it.
 * Moved instances wait on a dirty list until their boxes are recomputed; the pass then searches
 * the tree from each candidate, records pairs, and only afterwards tests them precisely and
 * performs their events. Everything shares g_Tree, and each instance carries the list links
 * itself. The query steps are search callbacks that return true to go on and false to stop.
 */
#include "world/instance_tree.h"

#include <algorithm>

#include "assets/sprite.h"
#include "base/console.h"
#include "vm/vm_profiler.h"
#include "value/instance.h"
#include "world/deferred_lists.h"
#include "world/event_dispatch.h"
#include "world/instance_geometry.h"
#include "world/object.h"
#include "world/path.h"
#include "world/room.h"

namespace {

constexpr int32_t kNodesPerBlock = 1024;
constexpr int kMarkerHandleCollision = 0;

// An intrusive list through one of the instance's tree links.
struct TreeList {
  CInstance* head = nullptr;
  int slot;
};

struct CollisionPair {
  CInstance* p;
  CInstance* q;
};

// Link slot 0 belongs to the dirty list. The candidate and keep lists share slot 1, so an instance
// can be on only one of those two at a time.
struct InstanceTreeState {
  InstanceRTree* tree = nullptr;
  bool allTracked = false;
  TreeList dirty{nullptr, 0};
  TreeList candidates{nullptr, 1};
  TreeList keep{nullptr, 1};
  CollisionPair* pairs = nullptr;
  int32_t pairCount = 0;
  int32_t pairCapacity = 0;
  int32_t passStamp = 0;
  int32_t treeHits = 0;
  int32_t pairsHandled = 0;
};
InstanceTreeState g_Tree;

CInstance* NextIn(CInstance* inst, int slot) { return static_cast<CInstance*>(inst->m_treeLinks[slot].next); }

// The link records which list holds it, so the caller names only the slot. An instance that is on
// no list is left alone, which makes repeated calls harmless.
void Unlink(CInstance* inst, int slot) {
  CInstanceTreeLink& l = inst->m_treeLinks[slot];
  auto* list = static_cast<TreeList*>(l.list);
  if (!list) return;
  auto* next = static_cast<CInstance*>(l.next);
  auto* prev = static_cast<CInstance*>(l.prev);
  if (prev)
    prev->m_treeLinks[slot].next = next;
  else
    list->head = next;
  if (next) next->m_treeLinks[slot].prev = prev;
  l = CInstanceTreeLink{};
}

// Unlinking first means a second push moves the instance to the front instead of listing it twice,
// and also takes it off another list that uses the same slot.
void PushFront(TreeList& list, CInstance* inst) {
  Unlink(inst, list.slot);
  CInstanceTreeLink& l = inst->m_treeLinks[list.slot];
  l.next = list.head;
  l.prev = nullptr;
  l.list = &list;
  if (list.head) list.head->m_treeLinks[list.slot].prev = inst;
  list.head = inst;
}

void UnlinkAll(TreeList& list) {
  while (list.head) Unlink(list.head, list.slot);
}

// Sorts the edges so that min never exceeds max: left 40 and right 10 become minX 10 and maxX 40.
// Insertion, removal and search all use this form, so their rectangles agree.
InstanceRTree::Rect Ordered(const InstanceBBox& b) {
  return {std::min(b.left, b.right), std::min(b.top, b.bottom), std::max(b.left, b.right), std::max(b.top, b.bottom)};
}

InstanceRTree& Tree() {
  if (!g_Tree.tree) g_Tree.tree = new InstanceRTree(kNodesPerBlock);
  return *g_Tree.tree;
}

bool IsLive(const CInstance* inst) { return !(inst->m_instFlags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)); }

// Collisions on the object are a must; beyond that one reason is enough: everything is tracked,
// the object is flagged, or the instance is solid.
bool WantsEntry(const CInstance* inst) {
  const CObject* obj = inst->m_pObject;
  if (!obj || !(obj->m_flags & OBJECT_COLLISIONS)) return false;
  return g_Tree.allTracked || (obj->m_flags & (OBJECT_COLLISION_INTEREST | OBJECT_TREE_TRACKED)) ||
         (inst->m_instFlags & INSTFLAG_SOLID);
}

// Enters a live instance that is not in the tree yet, with its current box.
void EnterDirectly(CInstance* inst) {
  // Passing false keeps the recompute from touching the tree, since the insertion below makes the
  // entry.
  if (inst->m_instFlags & INSTFLAG_BBOX_STALE) Compute_BoundingBox(inst, false);
  InstanceRTree::Rect r = Ordered(inst->i_bbox);
  Tree().InsertEntry(r.minX, r.minY, r.maxX, r.maxY, inst);
  inst->m_instFlags |= INSTFLAG_IN_TREE;
}

void AppendPair(CInstance* p, CInstance* q) {
  InstanceTreeState& s = g_Tree;
  if (s.pairCount == s.pairCapacity) {
    // The first growth gives room for 64 pairs, the next for 128. The buffer is kept between
    // passes, as only the count is reset.
    s.pairCapacity = 2 * std::max(s.pairCapacity, 32);
    s.pairs = static_cast<CollisionPair*>(KX_REALLOC(s.pairs, sizeof(CollisionPair) * size_t(s.pairCapacity)));
  }
  s.pairs[s.pairCount++] = {p, q};
}

bool HasCollisionEvent(const CObject* obj, const CInstance* other) {
  return obj && obj->FindEvent(EVENT_COLLISION, other->i_objindex) != nullptr;
}

// Records (searching instance, entry) once per pass: an entry that searched
// already in this pass recorded the pair from its own side.
bool PairStep(CInstance* entry, void* context) {
  auto* e = static_cast<CInstance*>(context);
  ++g_Tree.treeHits;
  // If A searches first and meets B, the pair is recorded and A gets the pass stamp. When B
  // searches later and meets A, the equal stamp skips the duplicate.
  if (entry == e || entry->m_collisionStamp == g_Tree.passStamp) return true;
  if (HasCollisionEvent(e->m_pObject, entry) || HasCollisionEvent(entry->m_pObject, e)) AppendPair(e, entry);
  return true;
}

void MoveBack(CInstance* inst) {
  inst->SetPosition(inst->i_xprevious, inst->i_yprevious);
  // The path position goes back together with the coordinates; otherwise the next path step would
  // start from a point the instance no longer occupies.
  if (CPathTimelineState* p = inst->m_pPathAndTimeline; p && p->pathIndex >= 0)
    p->pathPosition = p->pathPositionPrevious;
}

bool EitherSolid(const CInstance* p, const CInstance* q) {
  return ((p->m_instFlags | q->m_instFlags) & INSTFLAG_SOLID) != 0;
}

void HandlePair(CInstance* p, CInstance* q) {
  // The pair was recorded from overlapping boxes alone, and events of earlier pairs may since have
  // moved or destroyed either instance, so shape and liveness are tested now.
  if (!Collision_Instance(p, q, true, true) || !IsLive(p) || !IsLive(q)) return;
  ++g_Tree.pairsHandled;
  // The candidate list was refilled before the pairs ran, so this puts q up for the next pass.
  InstanceTree_MarkCandidate(q);
  // With a solid instance involved, both go back before the events, which therefore see the
  // positions from before the move.
  if (EitherSolid(p, q)) {
    MoveBack(p);
    MoveBack(q);
  }
  PerformInstanceEvent(p, q, EVENT_COLLISION, q->i_objindex);
  PerformInstanceEvent(q, p, EVENT_COLLISION, p->i_objindex);
  // Solidity is read again because the events may have changed it. The move is then replayed with
  // the path and speeds the events left behind: an hspeed set to 0 there adds no horizontal
  // movement. If the two still meet, both return to their previous positions.
  if (EitherSolid(p, q)) {
    p->AdvancePath();
    q->AdvancePath();
    p->SetPosition(p->i_x + p->i_hspeed, p->i_y + p->i_vspeed);
    q->SetPosition(q->i_x + q->i_hspeed, q->i_y + q->i_vspeed);
    if (Collision_Instance(p, q, true, true)) {
      MoveBack(p);
      MoveBack(q);
    }
  }
}

}  // namespace

InstanceRTree* InstanceTree_Get() { return g_Tree.tree; }
bool InstanceTree_KeepsAllInstances() { return g_Tree.allTracked; }
int32_t InstanceTree_TreeHits() { return g_Tree.treeHits; }
int32_t InstanceTree_PairsHandled() { return g_Tree.pairsHandled; }
int32_t InstanceTree_PassStamp() { return g_Tree.passStamp; }

// Leaves the in-tree flags on the instances as they are; Rebuild clears them itself.
void InstanceTree_Destroy() {
  delete g_Tree.tree;
  g_Tree.tree = nullptr;
}

void InstanceTree_Reset() {
  InstanceTree_Destroy();
  Tree();
  UnlinkAll(g_Tree.dirty);
  UnlinkAll(g_Tree.candidates);
}

void InstanceTree_Rebuild(bool clearTracking) {
  InstanceTree_Destroy();
  Tree();
  if (clearTracking) g_Tree.allTracked = false;
  CRoom* room = Room_Current();
  if (!room) return;
  if (clearTracking) Object_ForEach([](CObject* obj) { obj->m_flags &= ~OBJECT_TREE_TRACKED; });
  for (CInstance* inst = room->m_active.head; inst; inst = inst->m_pNextDepth) {
    // The new tree is empty, so the flag has to go before the box is recomputed: with it set,
    // UpdateEntry would return early on an unchanged box or try to remove an entry that is not
    // there.
    inst->m_instFlags &= ~INSTFLAG_IN_TREE;
    inst->m_instFlags |= INSTFLAG_BBOX_STALE;
    InstanceTree_MarkMoved(inst);
    if (IsLive(inst) && inst->m_pObject && (inst->m_pObject->m_flags & OBJECT_COLLISIONS))
      Compute_BoundingBox(inst, true);
  }
  // Deactivated instances lose the flag but get no new entry, so they can be entered normally once
  // they are live again.
  for (CInstance* inst = room->m_deactivated.head; inst; inst = inst->m_pNextDepth)
    inst->m_instFlags &= ~INSTFLAG_IN_TREE;
}

void InstanceTree_Add(CInstance* inst) {
  // HandleCollision does no searching without a tree, so one is created even if this instance
  // takes no entry.
  Tree();
  Compute_BoundingBox(inst, true);
  InstanceTree_MarkCandidate(inst);
}

void InstanceTree_MarkMoved(CInstance* inst) {
  const CObject* obj = inst->m_pObject;
  if (!obj) return;
  // Other instances are not queued; their boxes are brought up to date when a shape test needs
  // them.
  if (!(obj->m_flags & (OBJECT_COLLISION_INTEREST | OBJECT_TREE_TRACKED)) && !(inst->m_instFlags & INSTFLAG_SOLID))
    return;
  PushFront(g_Tree.dirty, inst);
  InstanceTree_MarkCandidate(inst);
}

void InstanceTree_MarkCandidate(CInstance* inst) {
  if (inst->m_pObject && (inst->m_pObject->m_flags & OBJECT_COLLISION_INTEREST)) PushFront(g_Tree.candidates, inst);
}

void InstanceTree_UpdateEntry(CInstance* inst, const InstanceBBox& oldBox) {
  const bool inTree = (inst->m_instFlags & INSTFLAG_IN_TREE) != 0;
  // An instance that is not live gets no new entry, but one it already has still follows its box.
  if (!inTree && !IsLive(inst)) return;
  if (!WantsEntry(inst)) return;
  InstanceRTree& tree = Tree();
  const InstanceRTree::Rect oldRect = Ordered(oldBox), newRect = Ordered(inst->i_bbox);
  if (inTree) {
    if (oldRect == newRect) return;
    // The entry is looked up by its old rectangle, so oldBox must be the box it was inserted with.
    tree.RemoveEntry(oldRect, inst, true);
  }
  tree.InsertEntry(newRect.minX, newRect.minY, newRect.maxX, newRect.maxY, inst);
  inst->m_instFlags |= INSTFLAG_IN_TREE;
}

void InstanceTree_Remove(CInstance* inst) {
  if (g_Tree.tree && (inst->m_instFlags & INSTFLAG_IN_TREE)) {
    // Removal relies on i_bbox still being the rectangle of the entry, so a box must not change
    // while in the tree without UpdateEntry.
    g_Tree.tree->RemoveEntry(Ordered(inst->i_bbox), inst, true);
    inst->m_instFlags &= ~INSTFLAG_IN_TREE;
  }
  Unlink(inst, 0);
  Unlink(inst, 1);
}

void InstanceTree_ApplyPending() {
  // The head is read anew each round and unlinked last, so an instance queued again during its
  // recompute still comes off and the loop advances.
  while (CInstance* inst = g_Tree.dirty.head) {
    if (IsLive(inst)) Compute_BoundingBox(inst, true);  // a skeleton's box is its bounds
    Unlink(inst, 0);
  }
}

// Returns 1 when the tree covers the target, -1 when the object does not exist or has no
// instances, and 2 when the target is a single id or has too few instances to be worth a search.
int32_t InstanceTree_EnsureTracked(int32_t target, CObject** object) {
  *object = nullptr;
  if (target >= 100000) return 2;
  if (target == -3) {
    if (g_Tree.allTracked) return 1;
    g_Tree.allTracked = true;
    Object_ForEach([](CObject* obj) {
      if (obj->m_flags & (OBJECT_COLLISION_INTEREST | OBJECT_TREE_TRACKED)) return;
      obj->m_flags |= OBJECT_TREE_TRACKED;
      // Instances of an object without collisions would never be refreshed
      // in the tree (their entries would go stale): they stay out.
      if (!(obj->m_flags & OBJECT_COLLISIONS)) return;
      if (!obj->m_instances.First() || !obj->m_instancesWithDescendants.First()) return;
      // The object's own instances suffice, because descendants are visited as objects in their
      // own right.
      for (auto* n = obj->m_instances.First(); n; n = n->next) {
        CInstance* inst = n->item;
        if (!IsLive(inst) || (inst->m_instFlags & INSTFLAG_IN_TREE)) continue;
        int shape = inst->i_maskindex != -1 ? inst->i_maskindex : inst->i_spriteindex;
        if (!Sprite_Data(shape)) continue;
        EnterDirectly(inst);
      }
    });
    return 1;
  }
  CObject* obj = Object_FindByIndex(target);
  *object = obj;
  if (!obj || obj->m_instancesWithDescendants.Count() == 0) return -1;
  const int32_t rootLevel = g_Tree.tree ? g_Tree.tree->Root()->level : 0;
  // With a root level of 3, an object with two instances returns 2 and is not marked as tracked.
  if (obj->m_instancesWithDescendants.Count() < rootLevel) return 2;
  if ((obj->m_flags & (OBJECT_COLLISION_INTEREST | OBJECT_TREE_TRACKED)) || g_Tree.allTracked) return 1;
  obj->MarkTreeTracked();
  for (auto* n = obj->m_instancesWithDescendants.First(); n; n = n->next) {
    CInstance* inst = n->item;
    // Solid instances may already have an entry, and the flag test prevents a second one.
    if (IsLive(inst) && !(inst->m_instFlags & INSTFLAG_IN_TREE) && inst->m_pObject &&
        (inst->m_pObject->m_flags & OBJECT_COLLISIONS))
      EnterDirectly(inst);
  }
  return 1;
}

// ---- query steps ----------------------------------------------------------------------

bool InstanceTree_PassesFilter(CInstance* entry, int32_t target, const char* warning) {
  if (!IsLive(entry) || entry->m_objectKind != OBJKIND_INSTANCE) return false;
  if (target == -3) return true;
  if (target >= 100000) return entry->i_id == target;
  // A negative target other than -3 is reported and then compared as an object index like the
  // rest.
  if (target < 0) ErrorConsole->Output("%s\n", warning);
  return entry->i_objindex == target || (entry->m_pObject && entry->m_pObject->IsDescendantOf(target));
}

namespace {

constexpr const char* kFilterWarning = "not sure if this should happen";

// Takes an accepted candidate: into the list and on, or as the answer.
bool Accept(InstanceTreeQuery* q, CInstance* entry) {
  // With a list the search goes on and collects every match; without one the first match ends it.
  if (q->list) {
    PointerList_Append(*q->list, entry);
    return true;
  }
  q->found = entry;
  return false;
}

// Live, an instance, not the caller by id: the candidates of the meeting and
// free steps.
bool OtherLiveInstance(const InstanceTreeQuery* q, CInstance* entry) {
  return !InstanceTree_IsExcluded(entry) && IsLive(entry) && entry->m_objectKind == OBJKIND_INSTANCE &&
         (!q->self || entry->i_id != q->self->i_id);
}

}  // namespace

bool InstanceTree_LineStep(CInstance* entry, void* query) {
  auto* q = static_cast<InstanceTreeQuery*>(query);
  if (!InstanceTree_PassesFilter(entry, q->target, kFilterWarning) || (q->notme && entry == q->self)) return true;
  if (!CInstance_CollisionLine(entry, q->x1, q->y1, q->x2, q->y2, q->precise)) return true;
  return Accept(q, entry);
}

bool InstanceTree_RectangleStep(CInstance* entry, void* query) {
  auto* q = static_cast<InstanceTreeQuery*>(query);
  if (!InstanceTree_PassesFilter(entry, q->target, kFilterWarning) || (q->notme && entry == q->self)) return true;
  if (!CInstance_CollisionRectangle(entry, q->x1, q->y1, q->x2, q->y2, q->precise)) return true;
  return Accept(q, entry);
}

bool InstanceTree_PlaceStep(CInstance* entry, void* query) {
  auto* q = static_cast<InstanceTreeQuery*>(query);
  // The caller is excluded here whatever notme says.
  if (!InstanceTree_PassesFilter(entry, q->target, "Not sure if this should happen") || entry == q->self) return true;
  if (!Collision_Instance(entry, q->self, true, true)) return true;
  return Accept(q, entry);
}

bool InstanceTree_MeetingStep(CInstance* entry, void* query) {
  auto* q = static_cast<InstanceTreeQuery*>(query);
  if (!OtherLiveInstance(q, entry) || !InstanceTree_PassesFilter(entry, q->target, kFilterWarning)) return true;
  // With boxOnly the overlap found by the tree is already the answer, and the shape test is
  // skipped.
  if (!q->boxOnly && !Collision_Instance(entry, q->self, true, true)) return true;
  q->met = true;
  return false;
}

bool InstanceTree_FreeStep(CInstance* entry, void* query) {
  auto* q = static_cast<InstanceTreeQuery*>(query);
  // The target plays no part in this step: any other live solid instance blocks.
  if (!OtherLiveInstance(q, entry) || !(entry->m_instFlags & INSTFLAG_SOLID)) return true;
  if (!q->boxOnly && !Collision_Instance(entry, q->self, true, true)) return true;
  q->met = true;
  return false;
}

// ---- the collision pass ----------------------------------------------------------------

void HandleCollision() {
  ProfilerRunnerScope scope(kMarkerHandleCollision);
  InstanceTreeState& s = g_Tree;
  s.pairCount = 0;
  s.treeHits = 0;
  s.pairsHandled = 0;
  if (s.tree) {
    // The search below reads i_bbox as it stands, so the boxes of moved instances must be brought
    // up to date first.
    InstanceTree_ApplyPending();
    for (CInstance* inst = s.candidates.head; inst;) {
      // Unlinking clears the link and the keep list reuses it, so the successor is taken
      // beforehand.
      CInstance* next = NextIn(inst, 1);
      if (IsLive(inst)) {
        InstanceRTree::Rect r = Ordered(inst->i_bbox);
        int32_t found = 0;
        s.tree->SearchNode(s.tree->Root(), r, found, PairStep, inst);
        Unlink(inst, 1);
        CSprite* shape = CInstance_ShapeSprite(inst);
        // A precise animated instance may meet others without moving.
        if ((inst->m_instFlags & INSTFLAG_PRECISE) && shape && shape->m_numFrames > 1) PushFront(s.keep, inst);
        // Stamped only after its own search, so that later searches skip this instance.
        inst->m_collisionStamp = s.passStamp;
      } else {
        Unlink(inst, 1);
      }
      inst = next;
    }
  }
  // Moving the stamp on makes this pass's marks stale: an instance stamped 7 no longer matches
  // once the value is 8.
  ++s.passStamp;
  // The list is refilled from the keep list before any event runs, so whatever the events mark as
  // moved is added for the next pass and not lost.
  UnlinkAll(s.candidates);
  while (CInstance* inst = s.keep.head) PushFront(s.candidates, inst);
  for (int32_t i = 0; i < s.pairCount; ++i) HandlePair(s.pairs[i].p, s.pairs[i].q);
}
