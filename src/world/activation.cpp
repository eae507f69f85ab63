/*
 * Switches instances of the current room between active and deactivated: all at once, by target,
 * by value list or by region. Two cached snapshots, of the active and of the deactivated
 * instances, feed the bulk operations; they are rebuilt from the room's lists when stale or when a
 * visit is passed. A change sets the instance's flag and queues the instance but does not move it
 * between the room's lists, so for a while it may stand in the list that no longer fits its flag.
 * Rebuilds therefore read both lists while changes are queued.
 */
#include "world/activation.h"

#include <vector>

#include "assets/sprite.h"
#include "value/arg_readers.h"
#include "value/instance.h"
#include "value/ref_array.h"
#include "value/stored_conversion.h"
#include "world/deferred_lists.h"
#include "world/instance_geometry.h"
#include "world/instance_iterator.h"
#include "world/object.h"
#include "world/room.h"

namespace {

struct Snapshot {
  PendingList instances;
  // Starts true so that the first request builds the list instead of returning an empty one.
  bool stale = true;
};

struct ActivationState {
  Snapshot active;
  Snapshot deactivated;
};
ActivationState g_Activation;

bool Destroyed(const CInstance* inst) { return (inst->m_instFlags & INSTFLAG_DESTROYED) != 0; }
bool Deactivated(const CInstance* inst) { return (inst->m_instFlags & INSTFLAG_DEACTIVATED) != 0; }

// Queues and sets whatever the flag was before, so callers that want only real changes test it
// first.
void QueueAndSet(CInstance* inst, bool deactivate) {
  Run_QueueActivationChange(inst);
  inst->SetDeactivated(deactivate);
}

// Whether the snapshot is to be rebuilt (it is stale, or a visit asks for
// its walk); when it is, it starts empty and fresh.
bool StartRebuild(Snapshot& s, InstanceVisit visit) {
  // A visit forces the walk even when the snapshot is fresh, since returning the cached list would
  // never call it.
  if (!s.stale && !visit) return false;
  s.instances.count = 0;
  // Cleared before the walk, not after it: a visit that deactivates an instance marks the snapshot
  // stale again, and clearing the mark later would lose that.
  s.stale = false;
  return true;
}

template <typename Qualifies>
void Collect(Snapshot& s, const CInstanceList& list, Qualifies qualifies, InstanceVisit visit, void* context) {
  // The next link is read after the visit, so a visit must not unlink the instance from this list;
  // the visits here only set flags and queue. The instance is appended before its visit, so the
  // snapshot also holds those the visit then switches.
  for (CInstance* inst = list.head; inst; inst = inst->m_pNextDepth) {
    if (!qualifies(inst)) continue;
    PointerList_Append(s.instances, inst);
    if (visit) visit(inst, context);
  }
}

// The region of the region forms and whether an instance lies outside it
// (its box touching the region counts as inside).
struct Region {
  float left, top, right, bottom;
  // True selects the instances in the region, false those outside it: with false, a box that lies
  // outside gives true != false and is acted on.
  bool inside;

  bool BoxOutside(CInstance* inst) const {
    // The box is computed lazily, so a stale one must be brought up to date before its edges are
    // compared.
    if (inst->m_instFlags & INSTFLAG_BBOX_STALE) Compute_BoundingBox(inst, true);
    const InstanceBBox& b = inst->i_bbox;
    // The comparisons are strict: with a right edge of 100, a box whose left is 100 is inside and
    // one whose left is 101 is outside.
    return bottom < float(b.top) || top > float(b.bottom) || right < float(b.left) || left > float(b.right);
  }
  // Acted on when being outside differs from the inside flag.
  bool Acts(bool outside) const { return outside != inside; }
};

Region MakeRegion(float left, float top, float width, float height, bool inside) {
  return Region{left, top, left + width, top + height, inside};
}

// The int32 values of an array argument; nothing for another kind.
std::vector<int32_t> ValueList(const RValue* v) {
  std::vector<int32_t> values;
  if (!v || (v->kind & KIND_MASK) != KIND_ARRAY || !v->pArray) return values;
  // The elements are copied first: a struct's valueOf may resize the array.
  StoredCopies elements;
  elements.Reserve(size_t(v->pArray->Length()));
  for (int32_t i = 0; i < v->pArray->Length(); ++i) elements.Add(v->pArray->Element(i));
  const StoredConversionScope copies;
  values.reserve(elements.Size());
  for (size_t i = 0; i < elements.Size(); ++i) values.push_back(KXGetInt32Sat(elements.At(i), 0));
  return values;
}

// Whether a list names the instance: its id, its object or an ancestor.
bool Game_ValueListHolds(const std::vector<int32_t>& values, const CInstance* inst) {
  for (int32_t v : values) {
    if (v == inst->i_objindex || v == inst->i_id) return true;
    // Values may be instance ids as well as object indices, so the ancestor search is kept for
    // those that name an object.
    if (Object_Exists(v) && inst->m_pObject && inst->m_pObject->IsDescendantOf(v)) return true;
  }
  return false;
}

// The caller stays active when notme asks it and the region took it.
void KeepCaller(CInstance* self, bool notme) {
  if (notme && self && !Destroyed(self) && Deactivated(self)) QueueAndSet(self, false);
}

// instance_activate_region's decision for one deactivated instance.
void Game_ActivateRegionTest(CInstance* inst, void* context) {
  const Region& r = *static_cast<const Region*>(context);
  bool outside;
  // With neither a sprite nor a mask, the position alone is tested instead of a box; a point
  // exactly on an edge counts as inside here too.
  if (Sprite_Exists(inst->i_spriteindex) || Sprite_Exists(inst->i_maskindex))
    outside = r.BoxOutside(inst);
  else
    outside = inst->i_y > r.bottom || inst->i_y < r.top || inst->i_x > r.right || inst->i_x < r.left;
  if (r.Acts(outside) && Deactivated(inst) && !Destroyed(inst)) QueueAndSet(inst, false);
}

}  // namespace

// Only marks: the walk waits for the next request, so many changes in a row cost one rebuild.
void Run_MarkActiveListsChanged() {
  g_Activation.active.stale = true;
  g_Activation.deactivated.stale = true;
}

// The result refers to the shared snapshot, not a copy. A later rebuild overwrites it, and its
// instances may have changed since it was built, so loops over it test the flags again.
const PendingList& Game_ActiveInstances(InstanceVisit visit, void* context) {
  Snapshot& s = g_Activation.active;
  if (!StartRebuild(s, visit)) return s.instances;
  // Without a room the snapshot ends up empty yet counts as fresh, so the lists must be marked
  // changed once a room becomes current.
  if (CRoom* room = Room_Current()) {
    Collect(s, room->m_active, Instance_IsLive, visit, context);
    // An instance activated but not yet moved still stands in the deactivated list with its flag
    // already clear; with nothing queued this second walk is skipped.
    if (Run_PendingActivationChanges().count) Collect(s, room->m_deactivated, Instance_IsLive, visit, context);
  }
  return s.instances;
}

const PendingList& Game_DeactivatedInstances(InstanceVisit visit, void* context) {
  Snapshot& s = g_Activation.deactivated;
  if (!StartRebuild(s, visit)) return s.instances;
  if (CRoom* room = Room_Current()) {
    auto waiting = [](const CInstance* inst) { return Deactivated(inst) && !Destroyed(inst); };
    // The mirror case: instances just deactivated still stand in the active list until their
    // queued change is carried out.
    if (Run_PendingActivationChanges().count) Collect(s, room->m_active, waiting, visit, context);
    Collect(s, room->m_deactivated, waiting, visit, context);
  }
  return s.instances;
}

void Game_InstanceDeactivateAll(CInstance* self, bool notme) {
  const PendingList& all = Game_ActiveInstances(nullptr, nullptr);
  // Deactivating marks the snapshot stale but leaves its array as it is.
  for (int32_t i = 0; i < all.count; ++i)
    if (Instance_IsLive(all.items[i])) QueueAndSet(all.items[i], true);
  // The caller went down with the rest in the loop and is raised again here.
  if (notme && self && !Destroyed(self)) QueueAndSet(self, false);
}

void Game_InstanceDeactivateObject(KXObjectBase* self, KXObjectBase* other, int32_t target) {
  // The iteration walks the activation list too: the instances join it only
  // after the walk.
  PendingList taken;
  CInstanceIterator it;
  for (it.Init(target, self, other, false); KXObjectBase* o = it.Current(); it.Next()) {
    CInstance* inst = CInstance_From(o);
    if (!inst || !Instance_IsLive(inst)) continue;
    inst->SetDeactivated(true);
    PointerList_Append(taken, inst);
  }
  for (int32_t i = 0; i < taken.count; ++i) Run_QueueActivationChange(taken.items[i]);
  // The list is freed by hand, so an early return added above must free it as well.
  PointerList_Free(taken);
}

void Game_InstanceDeactivateRegion(CInstance* self, float left, float top, float width, float height, bool inside,
                                   bool notme) {
  Region region = MakeRegion(left, top, width, height, inside);
  // Passing a visit makes this a fresh walk, with each instance decided on as it is reached.
  Game_ActiveInstances(
      [](CInstance* inst, void* context) {
        const Region& r = *static_cast<const Region*>(context);
        if (Instance_IsLive(inst) && r.Acts(r.BoxOutside(inst))) QueueAndSet(inst, true);
      },
      &region);
  KeepCaller(self, notme);
}

void Game_InstanceDeactivateRegionSpecial(CInstance* self, float left, float top, float width, float height,
                                          bool inside, bool notme, const RValue* keep, const RValue* deactivate) {
  // Both value lists are converted before the walk starts, which keeps any script code run by a
  // valueOf out of the walk.
  struct Context {
    Region region;
    std::vector<int32_t> keep, deactivate;
  } c{MakeRegion(left, top, width, height, inside), ValueList(keep), ValueList(deactivate)};
  Game_ActiveInstances(
      [](CInstance* inst, void* context) {
        const Context& c = *static_cast<const Context*>(context);
        if (!Instance_IsLive(inst)) return;
        // The deactivate list is asked first and ignores the region, so an instance named in both
        // lists goes down; keep only shields from the region test.
        if (Game_ValueListHolds(c.deactivate, inst)) {
          QueueAndSet(inst, true);
        } else if (!Game_ValueListHolds(c.keep, inst) && c.region.Acts(c.region.BoxOutside(inst))) {
          QueueAndSet(inst, true);
        }
      },
      &c);
  KeepCaller(self, notme);
}

void Game_InstanceActivateAll() {
  const PendingList& all = Game_DeactivatedInstances(nullptr, nullptr);
  for (int32_t i = 0; i < all.count; ++i) {
    CInstance* inst = all.items[i];
    if (Deactivated(inst) && !Destroyed(inst)) QueueAndSet(inst, false);
  }
}

void Game_ActivateObject(KXObjectBase* self, KXObjectBase* other, int32_t target) {
  // Here -1 means self and -2 other. Unlike the branches below, this one does not ask whether the
  // instance is deactivated, so an active one is queued too.
  if (target == -1 || target == -2) {
    CInstance* inst = CInstance_From(target == -1 ? self : other);
    if (inst && !Destroyed(inst)) QueueAndSet(inst, false);
    return;
  }
  // Targets from 100000 up are instance ids and name at most one instance; lower ones go on to the
  // object test.
  if (target >= 100000) {
    CInstance* inst = CInstance::Find(target);
    if (inst && !Destroyed(inst) && Deactivated(inst)) QueueAndSet(inst, false);
    return;
  }
  const PendingList& all = Game_DeactivatedInstances(nullptr, nullptr);
  for (int32_t i = 0; i < all.count; ++i) {
    CInstance* inst = all.items[i];
    if (!Deactivated(inst) || Destroyed(inst)) continue;
    // The target -3 takes every waiting instance. Otherwise the object or an ancestor must match:
    // target 7 takes instances of object 7 and of any object descending from it.
    if (target == -3 || inst->i_objindex == target || (inst->m_pObject && inst->m_pObject->IsDescendantOf(target)))
      QueueAndSet(inst, false);
  }
}

void Game_InstanceActivateRegion(float left, float top, float width, float height, bool inside) {
  Region region = MakeRegion(left, top, width, height, inside);
  // The region is a local passed by address, which holds because the walk ends before the call
  // returns.
  Game_DeactivatedInstances(Game_ActivateRegionTest, &region);
}
