#include "world/collision_queries.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "value/instance.h"
#include "world/deferred_lists.h"
#include "world/instance_geometry.h"
#include "world/instance_iterator.h"
#include "world/instance_tree.h"
#include "world/object.h"
#include "world/room.h"

namespace {

// How a query finds its candidates.
enum class Method { Nothing, Walk, Tree };

// The method for a target; the tree's pending updates are applied when it
// is the tree. Nothing is found without a room.
Method Choose(int32_t target) {
  if (!Room_Current()) return Method::Nothing;
  CObject* object = nullptr;
  const int32_t m = InstanceTree_EnsureTracked(target, &object);
  if (m < 0) return Method::Nothing;
  if (m == 2) return Method::Walk;
  InstanceTree_ApplyPending();
  return Method::Tree;
}

// The walk over the target's instances in list order: -3 the room's active
// list, an instance id that instance, an object its descendants list. Live
// candidates that pass the test are taken: into the list, or as the answer.
template <typename Test>
CInstance* Walk(int32_t target, const CInstance* self, bool notme, PendingList* list, Test&& test) {
  CRoom* room = Room_Current();
  if (!room) return nullptr;
  auto take = [&](CInstance* inst) {
    if ((notme && inst == self) || !Instance_IsLive(inst) || !test(inst)) return false;
    if (!list) return true;
    PointerList_Append(*list, inst);
    return false;
  };
  if (target == -3) {
    for (CInstance* inst = room->m_active.head; inst;) {
      CInstance* next = inst->m_pNextDepth;
      if (take(inst)) return inst;
      inst = next;
    }
  } else if (target >= 100000) {
    if (notme && self && self->i_id == target) return nullptr;
    CInstance* inst = CInstance::Find(target);
    if (inst && take(inst)) return inst;
  } else if (const CObject* obj = Object_FindByIndex(target)) {
    for (auto* n = obj->m_instancesWithDescendants.First(); n; n = n->next)
      if (n->item && take(n->item)) return n->item;
  }
  return nullptr;
}

// A coordinate of a query box: the integer below it (so that the box test's
// edges keep their meaning for negative coordinates), kept in range.
int32_t FloorToInt(float v) {
  if (!(v == v)) return 0;
  const double f = std::floor(double(v));
  return int32_t(std::clamp(f, double(INT32_MIN), double(INT32_MAX)));
}

InstanceRTree::Rect BoxRect(const InstanceBBox& b) {
  return {std::min(b.left, b.right), std::min(b.top, b.bottom), std::max(b.left, b.right), std::max(b.top, b.bottom)};
}

void SearchTree(const InstanceRTree::Rect& r, InstanceRTree::Callback step, InstanceTreeQuery* q) {
  InstanceRTree* tree = InstanceTree_Get();
  if (!tree) return;
  tree->SearchBox(r.minX, r.minY, r.maxX, r.maxY, step, q);
}

void RefreshBox(CInstance* inst) {
  if (inst->m_instFlags & INSTFLAG_BBOX_STALE) Compute_BoundingBox(inst, true);
}

// The caller stands at another position for the length of a placement
// search: its box there is computed without touching its tree entry, which
// stays where the caller really is.
class ProbePosition {
 public:
  ProbePosition(CInstance* self, float x, float y) : m_self(self) {
    RefreshBox(self);
    m_x = self->i_x;
    m_y = self->i_y;
    m_box = self->i_bbox;
    self->SetPosition(x, y);
    Compute_BoundingBox(self, false);
  }
  ~ProbePosition() {
    m_self->SetPosition(m_x, m_y);
    if (m_restoreBox) {
      m_self->i_bbox = m_box;
      m_self->m_instFlags &= ~INSTFLAG_BBOX_STALE;
    }
  }
  ProbePosition(const ProbePosition&) = delete;
  ProbePosition& operator=(const ProbePosition&) = delete;
  // Puts the remembered box back instead of leaving it to be recomputed.
  void RestoreBox() { m_restoreBox = true; }

 private:
  CInstance* m_self;
  float m_x, m_y;
  InstanceBBox m_box;
  bool m_restoreBox = false;
};

bool MeetsCaller(CInstance* candidate, CInstance* self) { return Collision_Instance(candidate, self, true, true); }

// position_meeting through the tree: live instances of the target that hold
// the integer point.
struct PointQuery {
  int32_t target;
  int32_t x, y;
  bool met;
};
bool PointStep(CInstance* entry, void* context) {
  auto* q = static_cast<PointQuery*>(context);
  if (!InstanceTree_PassesFilter(entry, q->target, "not sure if this should happen")) return true;
  if (!CInstance_CollisionPoint(entry, float(q->x), float(q->y), true)) return true;
  q->met = true;
  return false;
}

// A shape query that searches the tree when the target's method says so:
// the walk tests each candidate itself, the tree search hands its candidates
// to the query's step.
template <typename Test, typename Search>
CInstance* IndexedQuery(int32_t target, CInstance* self, bool notme, PendingList* list, Test&& test, Search&& search,
                        InstanceTreeQuery q) {
  switch (Choose(target)) {
    case Method::Nothing:
      return nullptr;
    case Method::Walk:
      return Walk(target, self, notme, list, test);
    case Method::Tree:
      break;
  }
  if (InstanceRTree* tree = InstanceTree_Get()) search(*tree, q);
  return q.found;
}

// -1 and -2 stand for the ids of the caller and the other instance.
int32_t ResolveSelfOther(int32_t target, CInstance* self, CInstance* other) {
  if (target == -1 && self) return self->i_id;
  if (target == -2 && other) return other->i_id;
  return target;
}

}  // namespace

CInstance* Command_CollisionPoint(CInstance* self, float x, float y, int32_t target, bool precise, bool notme,
                                  PendingList* list) {
  return Walk(target, self, notme, list,
              [&](CInstance* c) { return CInstance_CollisionPoint(c, x, y, precise); });
}

CInstance* Command_CollisionEllipse(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notme, PendingList* list) {
  return Walk(target, self, notme, list,
              [&](CInstance* c) { return CInstance_CollisionEllipse(c, x1, y1, x2, y2, precise); });
}

CInstance* Command_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                      bool precise, bool notme, PendingList* list) {
  return IndexedQuery(
      target, self, notme, list,
      [&](CInstance* c) { return CInstance_CollisionRectangle(c, x1, y1, x2, y2, precise); },
      [&](InstanceRTree& tree, InstanceTreeQuery& q) {
        tree.SearchBox(FloorToInt(std::min(x1, x2)), FloorToInt(std::min(y1, y2)), FloorToInt(std::max(x1, x2)),
                       FloorToInt(std::max(y1, y2)), InstanceTree_RectangleStep, &q);
      },
      InstanceTreeQuery{self, target, precise, notme, x1, y1, x2, y2, list});
}

CInstance* Command_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                                 bool notme, PendingList* list) {
  return IndexedQuery(
      target, self, notme, list, [&](CInstance* c) { return CInstance_CollisionLine(c, x1, y1, x2, y2, precise); },
      [&](InstanceRTree& tree, InstanceTreeQuery& q) {
        tree.SearchSegment(x1, y1, x2, y2, InstanceTree_LineStep, &q);
      },
      InstanceTreeQuery{self, target, precise, notme, x1, y1, x2, y2, list});
}

CInstance* Command_InstancePlace(CInstance* self, float x, float y, int32_t target, PendingList* list) {
  if (!self) return nullptr;
  // The tree is brought up to date before the caller moves, so its entry
  // stays where the caller really stands.
  const Method method = Choose(target);
  if (method == Method::Nothing) return nullptr;
  ProbePosition probe(self, x, y);
  if (method == Method::Walk)
    return Walk(target, self, true, list, [&](CInstance* c) { return MeetsCaller(c, self); });
  probe.RestoreBox();
  InstanceTreeQuery q;
  q.self = self;
  q.target = target;
  q.precise = true;
  q.list = list;
  SearchTree(BoxRect(self->i_bbox), InstanceTree_PlaceStep, &q);
  return q.found;
}

bool Command_PlaceMeeting(CInstance* self, int32_t target, float x, float y) {
  return Command_InstancePlace(self, x, y, target, nullptr) != nullptr;
}

CInstance* Command_InstancePosition(float x, float y, int32_t target, PendingList* list) {
  return Walk(target, nullptr, false, list, [&](CInstance* c) { return CInstance_CollisionPoint(c, x, y, true); });
}

bool Command_PositionMeeting(float x, float y, int32_t target) {
  return Command_InstancePosition(x, y, target, nullptr) != nullptr;
}

bool Command_PlaceFree(CInstance* self, float x, float y) {
  if (!self || !Room_Current()) return true;
  InstanceTree_ApplyPending();
  ProbePosition probe(self, x, y);
  InstanceTreeQuery q;
  q.self = self;
  SearchTree(BoxRect(self->i_bbox), InstanceTree_FreeStep, &q);
  return !q.met;
}

bool Command_PlaceEmpty(CInstance* self, float x, float y, int32_t target) {
  if (!self) return true;
  const Method method = Choose(target);
  if (method == Method::Nothing) return true;
  ProbePosition probe(self, x, y);
  if (method == Method::Walk)
    return Walk(target, self, false, nullptr, [&](CInstance* c) { return MeetsCaller(c, self); }) == nullptr;
  InstanceTreeQuery q;
  q.self = self;
  q.target = target;
  SearchTree(BoxRect(self->i_bbox), InstanceTree_MeetingStep, &q);
  return !q.met;
}

bool Command_SweepFree(CInstance* self, float x, float y, bool all) {
  if (!self || !Room_Current()) return true;
  Method method = Method::Tree;
  if (all)
    method = Choose(-3);
  else
    InstanceTree_ApplyPending();
  if (method == Method::Nothing) return true;
  if (method == Method::Walk) return false;
  // Each edge of the box a probe searches with grows with its coordinate,
  // so the boxes on the way lie between the one here and the one there.
  InstanceRTree::Rect r;
  {
    ProbePosition here(self, self->i_x, self->i_y);
    here.RestoreBox();
    r = BoxRect(self->i_bbox);
  }
  {
    ProbePosition there(self, x, y);
    there.RestoreBox();
    const InstanceRTree::Rect b = BoxRect(self->i_bbox);
    r = {std::min(r.minX, b.minX), std::min(r.minY, b.minY), std::max(r.maxX, b.maxX), std::max(r.maxY, b.maxY)};
  }
  InstanceTreeQuery q;
  q.self = self;
  q.boxOnly = true;
  SearchTree(r, all ? InstanceTree_MeetingStep : InstanceTree_FreeStep, &q);
  return !q.met;
}

bool Game_PlaceMeeting(CInstance* self, CInstance* other, float x, float y, int32_t target) {
  target = ResolveSelfOther(target, self, other);
  if (target == -4) return false;
  return Command_PlaceMeeting(self, target, x, y);
}

bool Game_PositionMeeting(CInstance* self, CInstance* other, float x, float y, int32_t ix, int32_t iy,
                          int32_t target) {
  target = ResolveSelfOther(target, self, other);
  switch (Choose(target)) {
    case Method::Nothing:
      return false;
    case Method::Walk:
      return Command_PositionMeeting(x, y, target);
    case Method::Tree:
      break;
  }
  PointQuery q{target, ix, iy, false};
  if (InstanceRTree* tree = InstanceTree_Get()) tree->SearchBox(ix, iy, ix, iy, PointStep, &q);
  return q.met;
}

bool Game_PlaceSnapped(CInstance* self, double hsnap, double vsnap) {
  if (!self) return true;
  auto off = [](double v, double snap) { return snap > 0 && std::fabs(v - std::nearbyint(v / snap) * snap) >= 0.001; };
  return !off(self->i_x, hsnap) && !off(self->i_y, vsnap);
}

void Game_SortByDistance(PendingList& matches, float x, float y) {
  struct Entry {
    float distance;
    CInstance* inst;
  };
  std::vector<Entry> entries;
  entries.reserve(size_t(matches.count));
  for (int32_t i = 0; i < matches.count; ++i) {
    CInstance* inst = matches.items[i];
    const float dx = inst->i_x - x, dy = inst->i_y - y;
    entries.push_back({dx * dx + dy * dy, inst});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.distance < b.distance; });
  for (int32_t i = 0; i < matches.count; ++i) matches.items[i] = entries[size_t(i)].inst;
}
