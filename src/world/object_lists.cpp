#include "world/object_lists.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "base/memory_manager.h"
#include "base/game_header.h"
#include "world/object.h"

namespace {

constexpr int32_t kSubtypes = 256;

struct ObjectListsState {
  ObjectEventList lists[EVENT_TYPE_COUNT][kSubtypes];
  ObjectCollisionPair* pairs = nullptr;
  int32_t pairCount = 0;
  int32_t pairCapacity = 0;
};
ObjectListsState g_ObjectLists;
const ObjectEventList kEmptyList;

// The highest subtype with a list for each type; -1 for none.
constexpr int32_t kLastSubtype[EVENT_TYPE_COUNT] = {0, 0, 12, 16, -1, 128, 128, 128, 77, 128, 128, -1, -1, 128, 0};

// Lists grow in steps of 5 entries. A build knows how many entries each list
// takes before it fills any, and grows each at most once: steps of 5 one
// entry at a time would copy a list shared by every object once per five
// objects.
int32_t InSteps(int32_t count) { return (count + 4) / 5 * 5; }

template <typename T>
void Reserve(T*& items, int32_t& capacity, int32_t count) {
  if (count <= capacity) return;
  capacity = InSteps(count);
  items = static_cast<T*>(KX_REALLOC(items, sizeof(T) * size_t(capacity)));
}

// Calls visit(list, object index) for every entry that the event lists take
// from one object's event table.
template <typename Visit>
void ForEachListedEvent(CObject* obj, Visit&& visit) {
  int32_t cursor = 0;
  while (auto* e = obj->m_events.NextEntry(cursor)) {
    int32_t type = int32_t(uint64_t(e->key) >> 32);
    int32_t subtype = int32_t(uint32_t(e->key));
    if (type < 0 || type >= EVENT_TYPE_COUNT || subtype < 0 || subtype > kLastSubtype[type]) continue;
    visit(g_ObjectLists.lists[type][subtype]);
  }
}

}  // namespace

const ObjectEventList& Object_EventList(int32_t type, int32_t subtype) {
  if (type < 0 || type >= EVENT_TYPE_COUNT || subtype < 0 || subtype >= kSubtypes) return kEmptyList;
  return g_ObjectLists.lists[type][subtype];
}

void Object_BuildEventLists() {
  for (int32_t t = 0; t < EVENT_TYPE_COUNT; ++t) {
    if (kLastSubtype[t] < 0 && t != EVENT_COLLISION) continue;
    for (int32_t s = 0; s < kSubtypes; ++s) g_ObjectLists.lists[t][s].count = 0;
  }
  // Walking the objects in rising index order and each one's events gives
  // every list in rising index order. The first walk counts, the second
  // fills.
  const int32_t count = Object_Count();
  for (int32_t i = 0; i < count; ++i)
    if (CObject* obj = Object_FindByIndex(i)) ForEachListedEvent(obj, [](ObjectEventList& list) { ++list.count; });
  for (auto& type : g_ObjectLists.lists) {
    for (ObjectEventList& list : type) {
      Reserve(list.indices, list.capacity, list.count);
      list.count = 0;
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    if (CObject* obj = Object_FindByIndex(i))
      ForEachListedEvent(obj, [i](ObjectEventList& list) { list.indices[list.count++] = i; });
  }
  Object_BuildCollisionTables();
}

void Object_BuildCollisionTables() {
  ObjectListsState& state = g_ObjectLists;
  state.pairCount = 0;
  const int32_t count = Object_Count();
  bool anyPhysics = false;
  Object_ForEach([&](CObject* obj) { anyPhysics |= obj->m_usesPhysics; });
  const bool buildPairs = anyPhysics || ((uint64_t(g_GameHeader.optionMask) >> 57) & 1) != 0;

  std::unordered_set<int64_t> listed;  // unordered pairs already listed, low index first
  std::vector<ObjectCollisionPair> pairs;
  std::vector<int32_t> others;
  for (int32_t i = 0; i < count; ++i) {
    CObject* a = Object_FindByIndex(i);
    if (!a) continue;
    others.clear();
    int32_t cursor = 0;
    while (auto* e = a->m_events.NextEntry(cursor)) {
      int32_t type = int32_t(uint64_t(e->key) >> 32);
      int32_t j = int32_t(uint32_t(e->key));
      if (type == EVENT_COLLISION && j >= 0 && j < count) others.push_back(j);
    }
    std::sort(others.begin(), others.end());
    for (int32_t j : others) {
      a->m_flags |= OBJECT_COLLISION_INTEREST;
      if (CObject* b = Object_FindByIndex(j)) b->m_flags |= OBJECT_COLLISION_INTEREST;
      if (!buildPairs) continue;
      int64_t key = (int64_t(std::min(i, j)) << 32) | uint32_t(std::max(i, j));
      if (!listed.insert(key).second) continue;
      pairs.push_back({i, j, a, Object_FindByIndex(j), true});
    }
  }
  if (pairs.empty()) return;
  Reserve(state.pairs, state.pairCapacity, int32_t(pairs.size()));
  std::copy(pairs.begin(), pairs.end(), state.pairs);
  state.pairCount = int32_t(pairs.size());
}

int32_t Object_CollisionPairCount() { return g_ObjectLists.pairCount; }
const ObjectCollisionPair* Object_CollisionPairs() { return g_ObjectLists.pairs; }

void Object_FreeEventLists() {
  for (auto& type : g_ObjectLists.lists) {
    for (ObjectEventList& list : type) {
      KX_FREE(list.indices);
      list = ObjectEventList{};
    }
  }
  KX_FREE(g_ObjectLists.pairs);
  g_ObjectLists.pairs = nullptr;
  g_ObjectLists.pairCount = g_ObjectLists.pairCapacity = 0;
}
