/*
 * Tells whether a new owning entry would close a cycle, and tears down owned structures without
 * recursion. DS_ReleaseNested moves an owned structure from its slot in g_DsTables to g_DsNesting,
 * where it waits until DS_DestroyQueued deletes it, so releasing entries has to be followed by a
 * drain. DS_NestingCycles only reads the tables, following the same flagged entries. Both turn a
 * value into a slot number through DS_NestedIndex.
 */
#include "data/ds_nesting.h"

#include <vector>

#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "value/number_conversions.h"
#include "value/rvalue.h"
#include "value/script_error.h"

namespace {

// Structures taken out of their slots by a clear, waiting to be destroyed.
struct DsNestingState {
  std::vector<CDS_Map*> maps;
  std::vector<CDS_List*> lists;
  // Set while a drain runs; a nested call sees it and leaves its structures to the outer loop.
  bool destroying = false;
};
DsNestingState g_DsNesting;

// One structure of the ownership walk.
struct Node {
  int32_t kind;
  int32_t index;
};

// The structures a structure's entries own (valid slots only).
template <typename F>
void ForEachOwned(const Node& n, F&& visit) {
  // Passes the index on unchecked, -1 for a flagged non-number, so the visitor has to test the
  // range.
  auto visitValue = [&visit](const RValue* v) {
    if (v->kind & DS_NESTED_MAP)
      visit(Node{DS_NEST_MAP, DS_NestedIndex(v)});
    else if (v->kind & DS_NESTED_LIST)
      visit(Node{DS_NEST_LIST, DS_NestedIndex(v)});
  };
  if (n.kind == DS_NEST_MAP) {
    if (const CDS_Map* m = g_DsTables.maps.At(n.index)) m->ForEach([&](const RValuePair* e) { visitValue(&e->value); });
  } else if (const CDS_List* l = g_DsTables.lists.At(n.index)) {
    for (int32_t i = 0; i < l->m_count; ++i) visitValue(&l->m_items[i]);
  }
}

}  // namespace

int32_t DS_NestedIndex(const RValue* v) {
  switch (v->Kind()) {
    case KIND_REAL:
    case KIND_BOOL: {
      const int64_t i = VM_SaturateToInt64(v->val);
      return i >= 0 && i <= INT32_MAX ? int32_t(i) : -1;
    }
    case KIND_INT32:
      return v->v32;
    case KIND_INT64:
      // Checked before narrowing: 4294967297 cut to 32 bits would name slot 1, but here it gives
      // -1.
      return v->v64 >= 0 && v->v64 <= INT32_MAX ? int32_t(v->v64) : -1;
    default:
      return -1;
  }
}

void DS_ReleaseNested(RValue* v) {
  if (v->kind & DS_NESTED_MAP) {
    const int32_t index = DS_NestedIndex(v);
    // If two entries name one slot, the first empties it and the second finds nothing there, so no
    // structure is queued twice.
    if (g_DsTables.maps.At(index)) g_DsNesting.maps.push_back(g_DsTables.maps.Take(index));
  } else if (v->kind & DS_NESTED_LIST) {
    const int32_t index = DS_NestedIndex(v);
    if (g_DsTables.lists.At(index)) g_DsNesting.lists.push_back(g_DsTables.lists.Take(index));
  }
  // The flags go after they have picked the table, and before the free, which then sees the plain
  // kind.
  v->kind &= 0x0000FFFFu;
  RValue_Free(v);
}

void DS_DestroyQueued() {
  DsNestingState& s = g_DsNesting;
  if (s.destroying) return;
  struct Destroying {
    bool& flag;
    explicit Destroying(bool& f) : flag(f) { flag = true; }
    ~Destroying() { flag = false; }
  } guard(s.destroying);
  // Each deletion clears its structure, which may queue more.
  while (!s.maps.empty() || !s.lists.empty()) {
    if (!s.maps.empty()) {
      // Popped before the delete, because the destructor can push onto these same vectors.
      CDS_Map* m = s.maps.back();
      s.maps.pop_back();
      delete m;
    } else {
      CDS_List* l = s.lists.back();
      s.lists.pop_back();
      delete l;
    }
  }
}

// If map 2 owns list 4, asking to put map 2 into list 4 walks from map 2, meets list 4 and returns
// true.
bool DS_NestingCycles(int32_t ownerKind, int32_t ownerIndex, int32_t childKind, int32_t childIndex) {
  if (ownerKind == childKind && ownerIndex == childIndex) return true;
  DSLock lock;  // the walk reads maps, which other threads fill
  // Walk everything the child owns; visited slots are skipped, so shared
  // ownership after copies costs no repeated work.
  std::vector<bool> seenMaps(size_t(g_DsTables.maps.count)), seenLists(size_t(g_DsTables.lists.count));
  std::vector<Node> work{Node{childKind, childIndex}};
  bool cycle = false;
  while (!work.empty() && !cycle) {
    const Node n = work.back();
    work.pop_back();
    ForEachOwned(n, [&](const Node& owned) {
      if (owned.kind == ownerKind && owned.index == ownerIndex) cycle = true;
      std::vector<bool>& seen = owned.kind == DS_NEST_MAP ? seenMaps : seenLists;
      if (owned.index < 0 || size_t(owned.index) >= seen.size() || seen[size_t(owned.index)]) return;
      seen[size_t(owned.index)] = true;
      work.push_back(owned);
    });
  }
  return cycle;
}

void DS_NestingError() { VM_Error("Unable to nest a data structure inside itself"); }
