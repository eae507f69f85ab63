#include "world/object_lists.h"

#include <algorithm>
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

void Append(ObjectEventList& list, int32_t index) {
  if (list.count == list.capacity) {
    list.capacity += 5;
    list.indices = static_cast<int32_t*>(KX_REALLOC(list.indices, sizeof(int32_t) * size_t(list.capacity)));
  }
  list.indices[list.count++] = index;
}

void AppendPair(int32_t a, int32_t b) {
  ObjectListsState& s = g_ObjectLists;
  if (s.pairCount == s.pairCapacity) {
    s.pairCapacity += 5;
    s.pairs = static_cast<ObjectCollisionPair*>(
        KX_REALLOC(s.pairs, sizeof(ObjectCollisionPair) * size_t(s.pairCapacity)));
  }
  s.pairs[s.pairCount++] = {a, b, Object_FindByIndex(a), Object_FindByIndex(b), true};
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
  // every list in rising index order.
  const int32_t count = Object_Count();
  for (int32_t i = 0; i < count; ++i) {
    CObject* obj = Object_FindByIndex(i);
    if (!obj) continue;
    int32_t cursor = 0;
    while (auto* e = obj->m_events.NextEntry(cursor)) {
      int32_t type = int32_t(uint64_t(e->key) >> 32);
      int32_t subtype = int32_t(uint32_t(e->key));
      if (type < 0 || type >= EVENT_TYPE_COUNT || subtype < 0 || subtype > kLastSubtype[type]) continue;
      Append(g_ObjectLists.lists[type][subtype], i);
    }
  }
  Object_BuildCollisionTables();
}

void Object_BuildCollisionTables() {
  g_ObjectLists.pairCount = 0;
  const int32_t count = Object_Count();
  bool anyPhysics = false;
  Object_ForEach([&](CObject* obj) { anyPhysics |= obj->m_usesPhysics; });
  const bool buildPairs = anyPhysics || ((uint64_t(g_GameHeader.optionMask) >> 57) & 1) != 0;

  std::vector<int64_t> listed;  // unordered pairs already listed, low index first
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
      if (std::find(listed.begin(), listed.end(), key) != listed.end()) continue;
      listed.push_back(key);
      AppendPair(i, j);
    }
  }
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
