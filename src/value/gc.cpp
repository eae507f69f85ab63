#include "value/gc.h"
#include "value/script_exception.h"

#include <atomic>
#include <cstring>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "base/console.h"
#include "base/memory_manager.h"
#include "base/timing.h"
#include "value/global_object.h"
#include "value/instance.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/js_setup.h"
#include "value/property_iterator.h"
#include "value/ref_array.h"
#include "value/script_ref.h"
#include "value/variable_access.h"

GCState g_GC;

namespace {

template <typename T>
void GrowArray(T** items, int* capacity, int needed) {
  if (needed <= *capacity) return;
  int grown = *capacity ? *capacity : 1;
  while (grown < needed) grown *= 2;
  *items = static_cast<T*>(KX_REALLOC(*items, sizeof(T) * static_cast<size_t>(grown)));
  *capacity = grown;
}

void InitSlotTable() {
  GCSlotTable& t = g_GC.table;
  t.capacity = 128;
  t.objects = static_cast<KXObjectBase**>(KX_ALLOC(sizeof(KXObjectBase*) * 128));
  t.kinds = static_cast<uint8_t*>(KX_ALLOC(128));
  t.freeCapacity = 128;
  t.freeStack = static_cast<int32_t*>(KX_ALLOC(sizeof(int32_t) * 128));
  // 0 is popped first.
  for (int i = 0; i < 128; ++i) t.freeStack[i] = 127 - i;
  t.freeCount = 128;
  t.used = 0;
  t.hint = 0;
}

void PushFreeSlot(int32_t slot) {
  GCSlotTable& t = g_GC.table;
  if (t.freeCount < t.freeCapacity) t.freeStack[t.freeCount++] = slot;
}

// The slot's object leaves the table.
void EmptySlot(int32_t slot) {
  GCSlotTable& t = g_GC.table;
  t.objects[slot] = nullptr;
  PushFreeSlot(slot);
  if (slot < t.hint) t.hint = slot;
  --t.used;
}

// Rebuilds the free-slot stack so that it holds exactly the empty slots
// above `above`, lowest on top.
void RebuildFreeStack(int32_t above = -1) {
  GCSlotTable& t = g_GC.table;
  t.freeCount = 0;
  for (int32_t i = t.capacity - 1; i > above; --i)
    if (!t.objects[i]) t.freeStack[t.freeCount++] = i;
  t.hint = 0;
}

void GrowMarkBitmap();

void GrowSlotTable() {
  GCSlotTable& t = g_GC.table;
  int32_t old = t.capacity;
  int32_t grown = old * 3 / 2;
  t.objects = static_cast<KXObjectBase**>(KX_REALLOC(t.objects, sizeof(KXObjectBase*) * grown));
  std::memset(t.objects + old, 0, sizeof(KXObjectBase*) * static_cast<size_t>(grown - old));
  t.kinds = static_cast<uint8_t*>(KX_REALLOC(t.kinds, static_cast<size_t>(grown)));
  t.freeStack = static_cast<int32_t*>(KX_REALLOC(t.freeStack, sizeof(int32_t) * grown));
  t.freeCapacity = grown;
  t.capacity = grown;
  for (int32_t i = grown - 1; i >= old; --i) PushFreeSlot(i);  // lowest on top
  if (g_GC.marking) GrowMarkBitmap();
}

// An empty slot from the free stack (stale entries are dropped), or -1.
// While a promotion walk runs, objects are made above the slots it walks,
// so that what it leaves is packed and the young generation's range small.
int32_t PopFreeSlot() {
  GCSlotTable& t = g_GC.table;
  const int32_t floor = g_GC.compacting ? g_GC.compactTop : -1;
  while (t.freeCount > 0) {
    const int32_t candidate = t.freeStack[--t.freeCount];
    if (candidate > floor && candidate < t.capacity && !t.objects[candidate]) return candidate;
  }
  return -1;
}

// Makes every array's record of younger elements stale (0 stands for a
// record never built, so the number skips it).
void NextYoungTargetEpoch() {
  if (++g_GC.youngTargetEpoch == 0) g_GC.youngTargetEpoch = 1;
}

void StressCollect() {
  if (g_GC.inCollection || !g_GC.generational || !g_GC.table.objects) return;
  int g = g_GC.stressCycle++ & 3;
  ++g_GC.stressCollections;
  bool enabled = g_GC.enabled;
  g_GC.enabled = true;
  int next = g_GC.nextGeneration;
  // Old collections go through the incremental mark as the frame loop's do,
  // with slices small enough that a mark spans many allocations.
  const int32_t budget = g_GC.sliceBudget;
  g_GC.sliceBudget = 8;
  g_GC.nextGeneration = g;
  try {
    GC_Collect(-1);
  } catch (...) {
    g_GC.sliceBudget = budget;
    g_GC.nextGeneration = next;
    g_GC.enabled = enabled;
    throw;
  }
  g_GC.sliceBudget = budget;
  g_GC.nextGeneration = next;
  g_GC.enabled = enabled;
}

// Smallest power of two not below count x 5/3, at least 16; the set is
// rebuilt only when that is smaller than its capacity.
void GC_ShrinkRememberedSet(ObjectSet* set) {
  int capacity = 16;
  int target = static_cast<int>(set->Count() * 5 / 3);
  while (capacity < target) capacity *= 2;
  if (capacity < set->Capacity()) set->Rebuild(capacity);
}

void ChooseNextGeneration(int g) {
  CGCGeneration& G = g_GC.generations[g];
  const double T = G.m_reached, F = G.m_freed, R = G.m_refObjectCount, R0 = G.m_refFreedCount;
  const double D = static_cast<double>(G.m_duration);
  if (G.m_refObjectCount == 0 || (T <= 200 && D <= 500)) {
    g_GC.nextGeneration = 0;
    return;
  }
  bool promote = false;
  double live = (R - R0) < 1 ? 0.0 : (T - F) / (R - R0);
  if (live > 2.0) promote = true;
  if (g < 3 && T >= 1 && G.m_refFreedRatio == 0.0f) promote = true;
  if (g < 3 && T >= 1 && G.m_refFreedRatio > 0.0f) {
    double fr = F / T;
    if (fr < 4.0 && fr / G.m_refFreedRatio < 0.5) promote = true;
    G.m_refFreedRatio *= 1.1f;
  }
  if ((g == 1 || g == 2) && g_GC.generations[g - 1].m_duration > 0 &&
      D / static_cast<double>(g_GC.generations[g - 1].m_duration) > 2.0)
    promote = true;
  if (!promote) {
    g_GC.nextGeneration = 0;
    return;
  }
  g_GC.nextGeneration = g + 1;
  if (g_GC.nextGeneration == 4) {
    g_GC.nextGeneration = 3;
    g_GC.generations[3].m_refObjectCount = g_GC.generations[3].m_reached;
  }
}

// Unreachable objects of one collection, in slot order.
GCPointerList g_sweepList;
GCPointerList g_freeNowList;
// A growable array of plain values, kept between collections.
template <typename T>
struct GCValueList {
  T* items = nullptr;
  int count = 0;
  int capacity = 0;
  void Push(T value) {
    GrowArray(&items, &capacity, count + 1);
    items[count++] = value;
  }
  void Reserve(int needed) { GrowArray(&items, &capacity, needed); }
  void Clear() { count = 0; }
};
// Their slots, in the same order.
GCValueList<int32_t> g_sweepSlots;
// Their kinds (GCSlotKind), in the same order.
GCValueList<uint8_t> g_sweepKinds;
// The plain arrays among them.
GCPointerList g_sweepArrays;

// A list filled past three quarters of its room asks for a spare of twice
// that, while the GC thread runs to touch it. Only while no pass is open.
template <typename List>
void ForeseeListGrowth(const List& list, GCSpareBlock& spare) {
  using T = std::remove_pointer_t<decltype(list.items)>;
  if (g_GC.multithreadInForce && GC_ThreadRunning() && list.capacity >= 4096 && list.capacity <= INT32_MAX / 2 &&
      list.count > list.capacity - list.capacity / 4)
    (void)spare.Request(sizeof(T) * size_t(list.capacity) * 2);  // (a spare only: the list grows without one)
}

// An empty list takes over its spare once the spare is touched whole (one
// that the list outgrew meanwhile is dropped). Only while no pass is open.
template <typename List>
void AdoptListSpare(List& list, GCSpareBlock& spare) {
  using T = std::remove_pointer_t<decltype(list.items)>;
  if (!spare.block || list.count != 0) return;
  if (spare.bytes / sizeof(T) <= size_t(list.capacity)) {
    spare.Free();
  } else if (spare.Ready()) {
    KX_FREE(list.items);
    list.capacity = int(spare.bytes / sizeof(T));
    list.items = static_cast<T*>(spare.Take());
  }
}

// Calls fn(list, spare) for each of the sweep's lists with a spare block.
template <typename F>
void ForEachSweepList(F&& fn) {
  fn(g_sweepList, g_GC.sweepSpares[kSpareSweepList]);
  fn(g_sweepSlots, g_GC.sweepSpares[kSpareSweepSlots]);
  fn(g_sweepKinds, g_GC.sweepSpares[kSpareSweepKinds]);
  fn(g_sweepArrays, g_GC.sweepSpares[kSpareSweepArrays]);
}

// Whether a bitmap of bitCount bits has the slot's bit set.
bool SlotBitSet(const uint32_t* bitmap, int bitCount, int32_t slot) {
  return slot >= 0 && slot < bitCount && (bitmap[slot >> 5] & (1u << (slot & 31)));
}

bool IsMarkedSlot(int32_t slot, int bitCount) { return SlotBitSet(g_GC.bitmap, bitCount, slot); }

bool IsMarked(const KXObjectBase* obj, int bitCount) { return IsMarkedSlot(obj->m_gcSlot, bitCount); }

// The unmarked slots of a bitmap's word that lie between lo and hi.
uint32_t UnmarkedIn(const uint32_t* bitmap, int32_t word, int32_t lo, int32_t hi) {
  uint32_t unmarked = ~bitmap[word];
  if (word * 32 < lo) unmarked &= ~0u << (lo - word * 32);
  if (word * 32 + 31 > hi) unmarked &= ~0u >> (word * 32 + 31 - hi);
  return unmarked;
}

// An unreachable object found in a slot that it does not name.
void CheckSweptSlot(const KXObjectBase* obj, int32_t slot) {
  if (obj->m_gcSlot != slot)
    ErrorConsole->Output("Entry in wrong slot - entry = %d, actual = %d\n", slot, obj->m_gcSlot);
}

// The objects of a collection's lists lie all over the heap, and most of
// them have not been touched since the mark: a walk over such a list asks
// for each object some steps ahead of the one it works on, and (contents)
// for the blocks the object points to (its property map, that map's
// entries and cells, its slot array or its elements) in the steps between,
// each once the block that names it has arrived.
//
// The compiler takes a function that does nothing but ask for memory for one
// without effect, and drops the calls to it that it has not inlined: the
// helpers below are inlined always.
#define GC_PREFETCH_HELPER [[gnu::always_inline]] inline
GC_PREFETCH_HELPER void PrefetchBlocks(const KXObjectBase* obj) {
  if (const PropertyMap* map = obj->m_yyvarsMap) __builtin_prefetch(map);
  if (obj->m_slots) __builtin_prefetch(obj->m_slots);
  if (obj->m_objectKind == OBJKIND_ARRAY)
    __builtin_prefetch(static_cast<const RefDynamicArrayOfRValue*>(obj)->m_pArray);
}

GC_PREFETCH_HELPER void PrefetchEntries(const KXObjectBase* obj) {
  const PropertyMap* map = obj->m_yyvarsMap;
  if (map && map->Capacity() > 0) __builtin_prefetch(&map->EntryAt(0));
}

GC_PREFETCH_HELPER void PrefetchCells(const KXObjectBase* obj) {
  const PropertyMap* map = obj->m_yyvarsMap;
  if (!map || map->Capacity() > 16) return;  // a large map is walked at its own pace
  for (int32_t i = 0; i < map->Capacity(); ++i) {
    const auto& e = map->EntryAt(i);
    if (e.hash != 0) __builtin_prefetch(e.value);
  }
}

// The objects an object's cells or first elements name (what its mark
// reads next).
GC_PREFETCH_HELPER void PrefetchChildren(const KXObjectBase* obj) {
  auto ask = [](const RValue* v) {
    const uint32_t k = v->kind & KIND_MASK;
    if ((k == KIND_ARRAY || k == KIND_OBJECT || k == KIND_ACCESSOR) && v->pObj) __builtin_prefetch(v->pObj);
  };
  if (const PropertyMap* map = obj->m_yyvarsMap; map && map->Capacity() <= 16) {
    for (int32_t i = 0; i < map->Capacity(); ++i)
      if (map->EntryAt(i).hash != 0) ask(map->EntryAt(i).value);
  } else if (obj->m_objectKind == OBJKIND_ARRAY) {
    const auto* a = static_cast<const RefDynamicArrayOfRValue*>(obj);
    for (int32_t i = 0; i < a->m_length && i < 8; ++i) ask(&a->m_pArray[i]);
  }
}

// How far ahead a walk asks: the objects and arrays' elements, or all of
// their contents and the objects those name.
enum PrefetchDepth { kPrefetchElements, kPrefetchContents };

// An array's own fields (its count, block and length) lie past the object
// base, apart from the object's first line.
GC_PREFETCH_HELPER void PrefetchArrayFields(const KXObjectBase* obj) {
  const auto* a = static_cast<const RefDynamicArrayOfRValue*>(obj);
  __builtin_prefetch(&a->m_refCount);
  __builtin_prefetch(&a->m_length);
}

// How many steps ahead a walk asks for each object: a walk over the
// elements of arrays (and of nothing else), two blocks an array and little
// work on each, asks further ahead, and for the elements half way.
constexpr int kObjectAhead = 16, kArrayAhead = 24;

// Asks for what the walk at step i reaches in the steps after it; at(j) is
// the walk's object j.
template <typename At>
GC_PREFETCH_HELPER void PrefetchAhead(At&& at, int i, int count, PrefetchDepth depth) {
  constexpr int kObject = kObjectAhead, kBlocks = 10, kEntries = 6, kCells = 3;
  constexpr int kArray = kArrayAhead, kElements = kArrayAhead / 2;
  if (depth == kPrefetchElements) {
    if (i + kArray < count) PrefetchArrayFields(at(i + kArray));
    if (i + kElements < count) __builtin_prefetch(static_cast<const RefDynamicArrayOfRValue*>(at(i + kElements))->m_pArray);
    return;
  }
  if (i + kObject < count) __builtin_prefetch(at(i + kObject));
  if (depth == kPrefetchContents) {
    if (i + kBlocks < count) PrefetchBlocks(at(i + kBlocks));
    if (i + kEntries < count) PrefetchEntries(at(i + kEntries));
    if (i + kCells < count) PrefetchCells(at(i + kCells));
    if (i + 1 < count) PrefetchChildren(at(i + 1));
  }
}

template <typename F>
void ForEachPrefetched(KXObjectBase* const* items, int count, PrefetchDepth depth, F&& fn) {
  const int first = depth == kPrefetchElements ? kArrayAhead : kObjectAhead;
  for (int i = 0; i < count && i < first; ++i) {  // the first steps' objects
    if (depth == kPrefetchElements)
      PrefetchArrayFields(items[i]);
    else
      __builtin_prefetch(items[i]);
  }
  for (int i = 0; i < count; ++i) {
    PrefetchAhead([items](int j) { return items[j]; }, i, count, depth);
    fn(items[i]);
  }
}

// Marks every entry of the work list (which grows while it is drained). The
// entries are objects all over the heap: each is asked for, with what it
// holds, some entries ahead.
void DrainMarkList(int bitCount) {
  for (int i = 0; i < g_GC.markCount; ++i) {
    const GCMarkEntry* list = g_GC.markList;  // Mark may grow the list
    PrefetchAhead([list](int j) { return list[j].obj; }, i, g_GC.markCount, kPrefetchContents);
    GCMarkEntry entry = list[i];
    g_GC.forceMark = entry.force;
    entry.obj->Mark(g_GC.bitmap, bitCount);
  }
  g_GC.forceMark = false;
  g_GC.markCount = 0;
}

// Calls fn with every array an object holds a counted reference to: its
// cells, an array's elements, a function object's environment and bound self.
template <typename F>
void ForEachCountedArray(KXObjectBase* obj, F&& fn) {
  auto visit = [&](const RValue* v) {
    if (v->Kind() == KIND_ARRAY && v->pArray) fn(v->pArray);
  };
  if (obj->m_yyvarsMap) {
    int32_t cursor = 0;
    while (PropertyMap::Entry* e = obj->m_yyvarsMap->NextEntry(cursor)) visit(e->value);
  }
  if (obj->m_slots)
    for (int i = 0; i < obj->m_slotCapacity; ++i) visit(&obj->m_slots[i]);
  if (obj->m_objectKind == OBJKIND_ARRAY) {
    auto* a = static_cast<RefDynamicArrayOfRValue*>(obj);
    for (int32_t i = 0; i < a->m_length; ++i) visit(&a->m_pArray[i]);
  } else if (obj->m_objectKind == OBJKIND_SCRIPTREF) {
    auto* ref = static_cast<CScriptRef*>(obj);
    visit(&ref->m_environment);
    visit(&ref->m_boundSelf);
  }
}

// The census's walk over the unreachable objects, shared by the threads
// that take part: each takes the next run of them until none is left.
struct CensusWalk {
  KXObjectBase* const* items = nullptr;
  int count = 0;
  int generation = 0;  // the collection's, and its bitmap's size
  int bitCount = 0;
  std::atomic<int> next{0};
  void (*visit)(const CensusWalk& walk, int first, int count, GCPointerList* candidates) = nullptr;
};

struct CensusShare {
  CensusWalk* walk = nullptr;
  GCPointerList candidates;  // the arrays with a count it met
  ~CensusShare() { candidates.Free(); }
};

void CensusTake(void* argument) {
  auto& share = *static_cast<CensusShare*>(argument);
  CensusWalk& walk = *share.walk;
  constexpr int kRun = 512;
  for (int first; (first = walk.next.fetch_add(kRun, std::memory_order_relaxed)) < walk.count;)
    walk.visit(walk, first, walk.count - first < kRun ? walk.count - first : kRun, &share.candidates);
}

// Whether an element refers to an object this collection may free (not
// marked in the bitmap, and of a generation it collects) or to a held array:
// an array held from outside the graph keeps such an element alive only if
// the census marks it. The count of an array whose elements are plain values
// or live objects decides nothing.
bool RefersToCollectable(const RValue* v, int g, const uint32_t* bitmap, int bitCount) {
  const uint32_t k = v->Kind();
  if ((k != KIND_ARRAY && k != KIND_OBJECT && k != KIND_ACCESSOR) || !v->pObj) return false;
  const KXObjectBase* obj = v->pObj;
  if (obj->m_gcSlot < 0) return true;
  return obj->m_generation <= g && !SlotBitSet(bitmap, bitCount, obj->m_gcSlot);
}

bool HoldsCollectable(const RefDynamicArrayOfRValue* a, int g, const uint32_t* bitmap, int bitCount) {
  for (int32_t e = 0; e < a->m_length; ++e)
    if (RefersToCollectable(&a->m_pArray[e], g, bitmap, bitCount)) return true;
  return false;
}

void StampForCensus(RefDynamicArrayOfRValue* a, GCPointerList* candidates) {
  a->m_censusStamp = g_GC.censusStamp;
  a->m_censusCount = 0;
  candidates->Push(a);
}

// Walks the unreachable arrays: only those with a count and an element the
// census could keep alive are stamped.
void CensusStamp(const CensusWalk& walk, int first, int count, GCPointerList* candidates) {
  const int g = walk.generation, bitCount = walk.bitCount;
  ForEachPrefetched(walk.items + first, count, kPrefetchElements, [&](KXObjectBase* obj) {
    auto* a = static_cast<RefDynamicArrayOfRValue*>(obj);
    if (a->m_refCount >= 1 && HoldsCollectable(a, g, g_GC.bitmap, bitCount)) StampForCensus(a, candidates);
  });
}

// The arrays the walk ahead of a mark's end found (GCState::censusCursor),
// with their slots. A count is not looked at there: until the mark ends,
// an array nothing counts may be counted again.
GCPointerList g_censusAhead;
GCValueList<int32_t> g_censusAheadSlots;

// One slice of the walk ahead of the mark's end; true once every slot is
// walked. Every slice walks a run of arrays at least.
bool CensusAheadSlice() {
  const uint64_t start = Timing_Time();
  const GCSlotTable& t = g_GC.table;
  const int bitCount = g_GC.markBitmapWords * 32;
  if (g_GC.censusCursor < 0) {
    g_GC.censusCursor = 0;
    g_GC.censusEnd = t.capacity < bitCount ? t.capacity : bitCount;  // slots above are filled marked
    g_censusAhead.Clear();
    g_censusAheadSlots.Clear();
  }
  constexpr int kRun = 256;
  KXObjectBase* run[kRun + 32];
  const int64_t budget = 16 * static_cast<int64_t>(g_GC.sliceBudget);  // arrays read by one slice
  int64_t read = 0;
  while (g_GC.censusCursor < g_GC.censusEnd) {
    const int64_t left = budget - read;
    const int limit = left < kRun ? static_cast<int>(left < 1 ? 1 : left) : kRun;
    int n = 0;
    int32_t word = g_GC.censusCursor / 32;  // the cursor stays at a word's start
    for (; word * 32 < g_GC.censusEnd && n < limit; ++word) {
      for (uint32_t unmarked = UnmarkedIn(g_GC.markBitmap, word, 0, g_GC.censusEnd - 1); unmarked;
           unmarked &= unmarked - 1) {
        const int32_t slot = word * 32 + __builtin_ctz(unmarked);
        if (t.kinds[slot] == kSlotPlainArray && t.objects[slot]) run[n++] = t.objects[slot];
      }
    }
    g_GC.censusCursor = word * 32 < g_GC.censusEnd ? word * 32 : g_GC.censusEnd;
    read += n;
    ForEachPrefetched(run, n, kPrefetchElements, [&](KXObjectBase* obj) {
      auto* a = static_cast<RefDynamicArrayOfRValue*>(obj);
      if (!HoldsCollectable(a, g_GC.markGeneration, g_GC.markBitmap, bitCount)) return;
      g_censusAhead.Push(a);
      g_censusAheadSlots.Push(a->m_gcSlot);
    });
    if (read >= budget || static_cast<int64_t>(Timing_Time() - start) >= g_GC.censusTimeLimit) break;
  }
  return g_GC.censusCursor >= g_GC.censusEnd;
}

// At the mark's end: of the arrays the walk ahead found, those still
// unmarked and counted are stamped. One freed since is told by its slot,
// whose entry is then empty or another object's, made marked.
void StampCensusAhead(GCPointerList* candidates, int bitCount) {
  const GCSlotTable& t = g_GC.table;
  for (int i = 0; i < g_censusAhead.count; ++i) {
    const int32_t slot = g_censusAheadSlots.items[i];
    if (slot >= t.capacity || t.objects[slot] != g_censusAhead.items[i] || IsMarkedSlot(slot, bitCount)) continue;
    auto* a = static_cast<RefDynamicArrayOfRValue*>(g_censusAhead.items[i]);
    if (a->m_refCount >= 1) StampForCensus(a, candidates);
  }
  g_censusAhead.Clear();
  g_censusAheadSlots.Clear();
}

void CensusCount(const CensusWalk& walk, int first, int count, GCPointerList*) {
  const uint32_t stamp = g_GC.censusStamp;
  ForEachPrefetched(walk.items + first, count, kPrefetchContents, [&](KXObjectBase* obj) {
    ForEachCountedArray(obj, [&](RefDynamicArrayOfRValue* a) {
      if (a->m_censusStamp == stamp) __atomic_fetch_add(&a->m_censusCount, 1, __ATOMIC_RELAXED);
    });
  });
}

// An unreachable array that a holder outside the object graph still counts
// (a native value, a data structure) is kept whole once its freeing settles
// (SettleArrays, gc_thread.cpp), and is a root from then on. What it
// references must outlive this collection too, so it is marked here: the
// holder finds the same objects when it reads the array. A count is outside
// when the unreachable objects of this sweep do not account for it.
void MarkWhatHeldArraysReach(int g, int bitCount, bool ahead) {
  if (!g_GC.gameRunning) return;  // the settling then deletes every array
  // Each unreachable array (found by its slot's kind) with a count and an
  // element it could keep alive is stamped for this collection and counts
  // the unreachable objects that hold it (no map: the count lives in the
  // array); with none stamped, the holders are not walked. The GC thread
  // takes part in a long walk: the stamps of the arrays first, then the
  // counts of every unreachable object, added atomically since two holders
  // of one array may be walked at once. At the end of an incremental mark
  // (ahead) the arrays were found by the walk before it (CensusAheadSlice).
  if (++g_GC.censusStamp == 0) g_GC.censusStamp = 1;
  CensusWalk walk;
  walk.generation = g;
  walk.bitCount = bitCount;
  CensusShare shares[2];
  if (ahead) StampCensusAhead(&shares[0].candidates, bitCount);
  for (auto visit : {CensusStamp, CensusCount}) {
    if (visit == CensusStamp && ahead) continue;
    const GCPointerList& items = visit == CensusStamp ? g_sweepArrays : g_sweepList;
    if (visit == CensusCount && shares[0].candidates.count + shares[1].candidates.count == 0) break;
    walk.items = items.items;
    walk.count = items.count;
    const bool together = walk.count >= 4096 && g_GC.multithreadInForce;
    walk.visit = visit;
    walk.next.store(0, std::memory_order_relaxed);
    shares[1].walk = shares[0].walk = &walk;
    const bool beside = together && GC_RunOnThread(CensusTake, &shares[1]);
    CensusTake(&shares[0]);
    if (beside) GC_WaitForPass();
  }
  for (CensusShare& share : shares) {
    for (int i = 0; i < share.candidates.count; ++i) {
      auto* a = static_cast<RefDynamicArrayOfRValue*>(share.candidates.items[i]);
      if (a->m_refCount - a->m_censusCount < 1) continue;
      for (int32_t e = 0; e < a->m_length; ++e) GC_PushRValueMarkList(&a->m_pArray[e]);
    }
  }
  if (g_GC.markCount == 0) return;
  g_GC.collectingGeneration = g;
  DrainMarkList(bitCount);
  g_GC.collectingGeneration = 4;
}

// Frees the queued objects on this thread and settles their releases.
void FreeQueuedNow() {
  GCPointerList& list = g_GC.freeList;
  for (int i = 0; i < list.count; ++i) GC_FreeObjectDeferred(list.items[i], false, &g_GC.deferral);
  list.Clear();
  GC_ProcessDecRefList();
}

// Runs the "dispose" members queued by the sweep, after the sweep.
void RunDisposeQueue() {
  GCPointerList& queue = g_GC.disposeQueue;
  int i = 0;
  try {
    for (; i < queue.count; ++i) {
      KXObjectBase* obj = queue.items[i];
      GC_CallDispose(obj);
    }
  } catch (...) {
    // The objects not yet disposed get their call in a later collection.
    for (int j = i + 1; j < queue.count; ++j) queue.items[j]->m_flags &= ~OBJFLAG_DISPOSED;
    queue.Clear();
    throw;
  }
  queue.Clear();
}


// ---- incremental mark ---------------------------------------------------------

// The testing aid GC_SetMarkCheck, and what GC_SurvivesCollection reads
// while it runs.
struct MarkCheckState {
  GCMarkCheck check = nullptr;
  bool active = false;
  int generation = 0;
  int32_t floor = 0;  // slots below it are not swept (a promotion walk's young collection)
  int bitCount = 0;
};
MarkCheckState g_markCheck;

// What a collection is, beyond the generations it collects.
enum class CollectKind {
  kPlain,
  kFinishMark,  // the end of the incremental mark, whose bitmap and stamp it takes over (g is then 3)
  kFrameYoung,  // a young collection of the frame loop: its survivors are promoted even when no mark runs
  kWalkYoung,   // the same, in a frame of a lazy sweep's promotion walk (GC_Collect)
};
void CollectGenerations(int g, int f, bool withSpecialRoots, CollectKind kind = CollectKind::kPlain);
void SweepSlice(bool all, int64_t spent = 0);
void NoteCompactedSlot(int generation, int32_t slot);

// The lowest slot that holds young objects. While a promotion walk runs, the
// objects of generation 0 in the slots it walks are ones it has still to
// promote (the sets already stand for the generations it gives them); the
// objects made since it began are above those slots (PopFreeSlot).
int32_t YoungFloor() { return g_GC.compacting ? g_GC.compactTop + 1 : 0; }

// The entries of a merge go into an array that takes them all without
// growing and is at least as large as the other: walked in the other's slot
// order, they then spread over its slots. Put into a smaller array they
// would pile up in long probe runs (the walk visits them in the order of
// their low hash bits). A new array is made only when neither will do: a
// large fresh block is costly to fault in, so the arrays the sets have are
// kept.
bool TakesAll(const ObjectSet& into, const ObjectSet& other) {
  return into.Capacity() >= other.Capacity() && int64_t(into.Count()) + other.Count() <= into.GrowLimit();
}

// No set's array is grown past this many entries by a merge or ahead of one.
constexpr int32_t kMaxSetCapacity = 1 << 29;

// The capacity of the new array that merging the two sets needs, or 0.
int32_t NewMergeCapacity(const ObjectSet& source, const ObjectSet& target) {
  if (TakesAll(target, source) || TakesAll(source, target)) return 0;
  const int64_t total = int64_t(source.Count()) + target.Count();
  int32_t capacity = target.Capacity() > source.Capacity() ? target.Capacity() : source.Capacity();
  while (capacity < kMaxSetCapacity && total > int64_t(capacity * 0.6)) capacity *= 2;
  return capacity;
}

// The spare array (GCState::spareSet): made here untouched, its pages
// touched by the GC thread a piece per pass (or whole by a job while the
// sweep's merge waits), taken over by the merge that needs a larger array.
// A request makes one of the given capacity unless one as large is there;
// only while no pass is open.
[[nodiscard]] bool RequestSpareSetArray(int32_t capacity) {
  return g_GC.spareSet.Request(sizeof(ObjectSet::Entry) * size_t(capacity));
}

int32_t SpareSetCapacity() { return int32_t(g_GC.spareSet.bytes / sizeof(ObjectSet::Entry)); }

void TouchWholeSpare(void*) { g_GC.spareSet.Touch(SIZE_MAX); }

// Whether the sweep's merge of set `from` into set `to` may run in this
// frame: it needs no new array, the spare is large enough and touched, or
// the GC thread cannot touch it (then the merge does). Otherwise the thread
// is given the touching as a job and the merge waits, a few frames at most.
bool MergeArrayReady(int from, int to) {
  constexpr int kMaxWait = 8;
  if (g_GC.multithreadInForce && GC_PassOpen()) return ++g_GC.spareWaited > kMaxWait;
  const int32_t capacity =
      NewMergeCapacity(g_GC.generations[from].m_rememberedSet, g_GC.generations[to].m_rememberedSet);
  if (capacity == 0 || !g_GC.multithreadInForce || !GC_ThreadRunning() || ++g_GC.spareWaited > kMaxWait) return true;
  if (!RequestSpareSetArray(capacity) || g_GC.spareSet.Ready()) return true;
  return !GC_RunOnThread(TouchWholeSpare, nullptr);
}

// Asks for a spare array for generation 1's set ahead of the young
// collection whose promotion would outgrow it.
void ForeseeSetGrowth() {
  const ObjectSet& set = g_GC.generations[1].m_rememberedSet;
  if (set.Capacity() >= 4096 && set.Capacity() < kMaxSetCapacity &&
      set.Count() > set.GrowLimit() - set.GrowLimit() / 5)
    (void)RequestSpareSetArray(set.Capacity() * 2);  // (none made: the merge makes its own array)
}

// Moves the remembered set of generation `from` into that of `to`, leaving
// the first empty (see TakesAll).
void MergeRememberedSet(int from, int to) {
  ObjectSet& source = g_GC.generations[from].m_rememberedSet;
  ObjectSet& target = g_GC.generations[to].m_rememberedSet;
  if (const int32_t capacity = NewMergeCapacity(source, target)) {
    if (source.Count() > target.Count()) source.Swap(target);
    if (g_GC.spareSet.block && SpareSetCapacity() >= capacity && !(g_GC.multithreadInForce && GC_PassOpen())) {
      const int32_t spareCapacity = SpareSetCapacity();
      target.RebuildInto(static_cast<ObjectSet::Entry*>(g_GC.spareSet.Take()), spareCapacity);
    } else {
      target.Rebuild(capacity);
    }
  } else if (!TakesAll(target, source)) {
    source.Swap(target);
  }
  if (source.Count() > 0) {
    int32_t cursor = 0;
    while (ObjectSet::Entry* e = source.NextEntry(cursor)) target.Insert(e->value, e->value);
    source.Clear();
  }
}

// After a collection of generation 0 while a mark runs (which may span many
// frames), or any other of the frame loop's in incremental mode: every
// survivor moves to generation 1, so that the next young collection stays
// small. References from the survivors to younger objects
// cannot exist then; those from older objects are kept by moving the
// remembered set along. During a promotion walk only the objects above the
// slots it walks are young (YoungFloor).
void PromoteYoungSurvivors(int bitCount) {
  CGCGeneration& young = g_GC.generations[0];
  CGCGeneration& next = g_GC.generations[1];
  MergeRememberedSet(0, 1);
  int32_t lo = young.m_lowestSlot < YoungFloor() ? YoungFloor() : young.m_lowestSlot;
  int32_t hi = young.m_highestSlot < bitCount ? young.m_highestSlot : bitCount - 1;
  for (int32_t word = lo / 32; word <= hi / 32 && hi >= lo; ++word) {
    uint32_t bits = g_GC.bitmap[word];
    while (bits) {
      const int32_t slot = word * 32 + __builtin_ctz(bits);
      bits &= bits - 1;
      if (slot < lo || slot > hi) continue;
      KXObjectBase* obj = g_GC.table.objects[slot];
      if (obj && obj->m_generation == 0) {
        obj->m_generation = 1;
        next.ExtendSlotRange(slot);
        if (g_GC.compacting) NoteCompactedSlot(1, slot);  // the walk's end sets the ranges
      }
    }
  }
  young.ResetSlotRange();
}

void GrowMarkBitmap() {
  const int32_t words = (g_GC.table.capacity + 31) / 32;
  if (words <= g_GC.markBitmapWords) return;
  g_GC.markBitmap =
      static_cast<uint32_t*>(KX_REALLOC(g_GC.markBitmap, sizeof(uint32_t) * static_cast<size_t>(words)));
  std::memset(g_GC.markBitmap + g_GC.markBitmapWords, 0,
              sizeof(uint32_t) * static_cast<size_t>(words - g_GC.markBitmapWords));
  g_GC.markBitmapWords = words;
}

void PushPending(KXObjectBase* obj) {
  GrowArray(&g_GC.markPending, &g_GC.markPendingCapacity, g_GC.markPendingCount + 1);
  g_GC.markPending[g_GC.markPendingCount++] = GCMarkEntry{obj, false, true};
}

// The mark's work list stands in for the collector's own while a slice
// runs, so that Mark pushes onto it.
struct MarkListSwap {
  MarkListSwap() { Swap(); }
  ~MarkListSwap() { Swap(); }
  static void Swap() {
    std::swap(g_GC.markList, g_GC.markPending);
    std::swap(g_GC.markCount, g_GC.markPendingCount);
    std::swap(g_GC.markCapacity, g_GC.markPendingCapacity);
  }
};

// The collector's stamp, reached count and generation bound become the
// mark's for the life of a slice; the bitmap is the mark's.
struct SliceScope {
  uint32_t counter = g_GC.counter;
  int32_t reached = g_GC.reachedCount;
  int32_t collecting = g_GC.collectingGeneration;
  MarkListSwap lists;
  SliceScope() {
    g_GC.counter = g_GC.markStamp;
    g_GC.reachedCount = g_GC.markReached;
    g_GC.collectingGeneration = 3;
    g_GC.markDraining = true;
  }
  ~SliceScope() {
    g_GC.markReached = g_GC.reachedCount;
    g_GC.counter = counter;
    g_GC.reachedCount = reached;
    g_GC.collectingGeneration = collecting;
    g_GC.markDraining = false;
    g_GC.forceMark = false;
  }
};

// Scans work-list entries (last in, first out) until the list is empty, or
// the budget of work units or the time limit is spent (a budget below 0:
// until empty). An entry freed since the mark began is dropped unread.
// True when the list is empty.
// The first `owed` units are done whatever the time: the mark keeps ahead of
// the objects made since the last slice.
// The entries are objects all over the heap. Each taken off the list waits
// in a ring of kMarkRing entries, while its object, then what the object
// names, is asked for a step at a time, before it is scanned; entries left in
// the ring when the slice stops go back onto the list, in their order.
constexpr int kMarkRing = 32;  // a power of two
bool DrainPending(uint32_t* bitmap, int bitCount, int64_t budget, int64_t timeLimit, int64_t owed = 0) {
  const uint64_t start = Timing_Time();
  int64_t work = 0;
  int sinceClock = 0;
  GCMarkEntry ring[kMarkRing];
  // Sequence numbers: ring[j % kMarkRing] holds entry j, scanned <= j < taken.
  int taken = 0, scanned = 0;
  auto at = [&ring](int j) { return ring[j & (kMarkRing - 1)].obj; };
  for (;;) {
    while (taken - scanned < kMarkRing && g_GC.markCount > 0) {
      const GCMarkEntry entry = g_GC.markList[--g_GC.markCount];
      if (g_GC.markFreed.Count() > 0 && g_GC.markFreed.Contains(entry.obj)) {
        ++work;
        continue;
      }
      __builtin_prefetch(entry.obj);
      ring[taken++ & (kMarkRing - 1)] = entry;
    }
    if (scanned == taken) break;
    if (budget >= 0 && work >= owed) {
      bool stop = work >= budget;
      if (!stop && ++sinceClock >= 64) {
        sinceClock = 0;
        stop = static_cast<int64_t>(Timing_Time() - start) >= timeLimit;
      }
      if (stop) {
        GrowArray(&g_GC.markList, &g_GC.markCapacity, g_GC.markCount + (taken - scanned));
        for (int j = taken - 1; j >= scanned; --j) g_GC.markList[g_GC.markCount++] = ring[j & (kMarkRing - 1)];
        return false;
      }
    }
    // The stages behind the newest entry, each once the block that names
    // what it asks for has arrived.
    const int i = scanned;
    if (i + 24 < taken && at(i + 24)->m_objectKind == OBJKIND_ARRAY) PrefetchArrayFields(at(i + 24));
    if (i + 16 < taken) PrefetchBlocks(at(i + 16));
    if (i + 8 < taken) PrefetchEntries(at(i + 8));
    if (i + 4 < taken) PrefetchCells(at(i + 4));
    KXObjectBase* obj = at(scanned++);
    ++work;
    const int before = g_GC.markCount;
    g_GC.forceMark = true;
    obj->Mark(bitmap, bitCount);
    if (g_GC.markCount > before) work += (g_GC.markCount - before) / 8;
  }
  g_GC.forceMark = false;
  return true;
}

// The roots of a whole-heap mark: the oldest generation's remembered set,
// the objects outside the graph the collector keeps, live iterators.
void PushMarkRoots() {
  int32_t cursor = 0;
  while (ObjectSet::Entry* e = g_GC.generations[3].m_rememberedSet.NextEntry(cursor)) GC_PushMarkList(e->value, true);
  // The root container hangs off the global object by a name that script
  // code can write over: it is a root of its own.
  if (g_GC.rootContainer) GC_PushMarkList(g_GC.rootContainer, true);
  if (g_GC.roomExists)
    for (KXObjectBase* r : g_GC.specialRoots)
      if (r) GC_PushMarkList(r, true);
  for (int i = 0; i < g_GC.writeTargetCount; ++i)
    if (g_GC.writeTargets[i]) GC_PushMarkList(g_GC.writeTargets[i], true);
  VariableContainerScope::ForEach([](KXObjectBase* c) { GC_PushMarkList(c, true); });
  const RValue& thrown = g_ScriptException.value;
  if ((thrown.Kind() == KIND_OBJECT || thrown.Kind() == KIND_ARRAY) && thrown.pObj) GC_PushMarkList(thrown.pObj, true);
  PropertyIterator_PushRoots();
}

void StartMark(int g) {
  g_GC.marking = true;
  g_GC.markReady = false;
  g_GC.censusCursor = -1;
  g_GC.markGeneration = g;
  g_GC.markStamp = ++g_GC.counter;
  ++g_GC.counter;  // objects made from now on carry a stamp of their own
  g_GC.markReached = 0;
  g_GC.markSlices = 0;
  g_GC.markMade = 0;
  g_GC.markDuration = 0;
  g_GC.markFreed.Clear();
  g_GC.markPendingCount = 0;
  GrowMarkBitmap();
  std::memset(g_GC.markBitmap, 0, sizeof(uint32_t) * static_cast<size_t>(g_GC.markBitmapWords));
  SliceScope slice;
  PushMarkRoots();
  // Held arrays were unlinked before the mark: the drain never drops them.
  for (int i = 0; i < g_GC.heldArrays.count; ++i) GC_PushMarkList(g_GC.heldArrays.items[i], true);
}

// One slice; the next collection finishes the mark once the list is empty.
void MarkSlice() {
  const uint64_t start = Timing_Time();
  bool dry;
  {
    SliceScope slice;
    const int64_t owed = 2 * static_cast<int64_t>(g_GC.markMade);
    const int64_t budget = g_GC.sliceBudget > owed ? g_GC.sliceBudget : owed;
    dry = DrainPending(g_GC.markBitmap, g_GC.markBitmapWords * 32, budget, g_GC.sliceTimeLimit, owed);
  }
  if (dry) g_GC.markReady = CensusAheadSlice();
  g_GC.markMade = 0;
  ++g_GC.markSlices;
  if (g_GC.markPendingCount == 0) g_GC.markFreed.Clear();
  g_GC.markDuration += static_cast<int64_t>(Timing_Time() - start);
}

// Takes an unreachable object out of the remembered sets: only the sets of
// its own generation and below (and not above the collection's) can hold it.
void UnlinkFromRememberedSets(KXObjectBase* obj, int g) {
  const int top = obj->m_generation < g ? obj->m_generation : g;
  for (int k = 0; k <= top; ++k) g_GC.generations[k].RemoveObject(obj);
}

// Function objects are freed at once; everything else in the free list is
// handed to the GC thread, or freed here when freeing is not multithreaded.
void HandOverFreeing() {
  for (int i = 0; i < g_freeNowList.count; ++i) GC_FreeObject(g_freeNowList.items[i], false);
  g_freeNowList.Clear();
  if (g_GC.freeList.count == 0) {
    g_GC.lastFreeingTime.store(0);
  } else if (g_GC.multithreadInForce && GC_ThreadRunning()) {
    GC_HandOverPass(g_GC.freeList.count);
  } else {
    uint64_t freeStart = Timing_Time();
    FreeQueuedNow();
    g_GC.lastFreeingTime.store(static_cast<int64_t>(Timing_Time() - freeStart));
  }
}

// After a collection of generation g >= 2: the remembered sets of the
// generations below g - 1 move one up (MergeRememberedSets), then their
// objects with them, and the slots are compacted towards the table's start
// (MergeAndCompact). A lazy sweep moves generation 1's set a frame ahead,
// and walks the slots a slice per frame (SweepSlice).
void MergeRememberedSets(int g) {
  for (int k = g - 2; k >= 0; --k) MergeRememberedSet(k, k + 1);
}

// Opens the walk that promotes the objects of generations below g - 1 by one
// and moves every object to the lowest empty slot. The remembered sets have
// been merged up before it.
void BeginCompaction(int g) {
  g_GC.compacting = true;
  g_GC.compactGeneration = g;
  int32_t highest = -1;
  for (int k = 0; k < 4; ++k) {
    if (g_GC.generations[k].m_highestSlot > highest) highest = g_GC.generations[k].m_highestSlot;
    g_GC.compactLow[k] = 0x7FFFFFFF;
    g_GC.compactHigh[k] = -1;
  }
  if (highest >= g_GC.table.capacity) highest = g_GC.table.capacity - 1;
  g_GC.compactTop = highest;
  g_GC.compactCursor = 0;
  g_GC.compactScan = 0;
  RebuildFreeStack(highest);
}

void NoteCompactedSlot(int generation, int32_t slot) {
  if (slot < g_GC.compactLow[generation]) g_GC.compactLow[generation] = slot;
  if (slot > g_GC.compactHigh[generation]) g_GC.compactHigh[generation] = slot;
}

// Walks slots for up to timeLimit microseconds (below 0: to the end). The
// generations' slot ranges stay as they were (they still cover every
// object) until the walk ends. True when it has ended.
bool CompactSlice(int64_t timeLimit) {
  GCSlotTable& t = g_GC.table;
  const uint64_t start = timeLimit >= 0 ? Timing_Time() : 0;
  const int promoteBelow = g_GC.compactGeneration - 1;
  int32_t s = g_GC.compactCursor, scan = g_GC.compactScan;
  const int32_t first = s;
  for (; s <= g_GC.compactTop; ++s) {
    if (timeLimit >= 0 && s != first && (s & 255) == 0 && static_cast<int64_t>(Timing_Time() - start) >= timeLimit)
      break;
    KXObjectBase* obj = t.objects[s];
    if (!obj) continue;
    // Every object here was made before the walk began: later ones are above compactTop.
    if (obj->m_generation < promoteBelow) ++obj->m_generation;
    while (scan < s && t.objects[scan]) ++scan;
    if (scan < s) {
      t.objects[scan] = obj;
      t.kinds[scan] = t.kinds[s];
      t.objects[s] = nullptr;
      obj->m_gcSlot = scan;
    }
    NoteCompactedSlot(obj->m_generation, obj->m_gcSlot);
  }
  g_GC.compactCursor = s;
  g_GC.compactScan = scan;
  if (s <= g_GC.compactTop) return false;
  g_GC.compacting = false;
  for (int k = 0; k < 4; ++k) {
    g_GC.generations[k].m_lowestSlot = g_GC.compactLow[k];
    g_GC.generations[k].m_highestSlot = g_GC.compactHigh[k];
  }
  RebuildFreeStack();
  return true;
}

// The sets move up first, so that they already stand for the generations
// the walk gives.
void MergeAndCompact(int g) {
  MergeRememberedSets(g);
  BeginCompaction(g);
  CompactSlice(-1);
}

// One step of a lazy sweep (all: the whole rest). While objects are pending,
// a step unlinks a slice of them and hands it to the freeing. Arrays freed by
// earlier slices are settled only once every pending object has been freed,
// since an unreachable holder freed later still counts them. The steps after
// the last slice merge the remembered sets, then promote and compact, as the
// collection that ended the mark would have. A slice of the walk takes what
// is left of the slice's time after the frame's young collection (spent, in
// microseconds), a third of it at least.
void SweepSlice(bool all, int64_t spent) {
  if (!g_GC.sweeping || g_GC.inCollection) return;
  struct InCollection {
    InCollection() { g_GC.inCollection = true; }
    ~InCollection() { g_GC.inCollection = false; }
  } guard;
  if (g_GC.sweepStage == GCState::kSweepMerge) {
    // The large merge, of generation 1's set (which every young collection
    // of the mark fed) into generation 2's; the barrier's records made
    // until the next step stay in the sets of their objects' generations.
    if (!all && !MergeArrayReady(1, 2)) return;
    if (g_GC.multithreadInForce) GC_WaitForPass();
    MergeRememberedSet(1, 2);
    g_GC.spareWaited = 0;
    g_GC.sweepStage = GCState::kSweepCompact;
    if (!all) return;
  }
  if (g_GC.sweepStage == GCState::kSweepCompact) {
    if (!g_GC.compacting) {
      MergeRememberedSets(3);
      BeginCompaction(3);
    }
    const int64_t left = g_GC.sweepTimeLimit - spent;
    if (CompactSlice(all ? -1 : left > g_GC.sweepTimeLimit / 3 ? left : g_GC.sweepTimeLimit / 3)) {
      g_GC.sweepStage = GCState::kSweepUnlink;
      g_GC.sweeping = false;
    }
    return;
  }
  // A frame does not wait for the GC thread's last batch: its slice comes later.
  if (!all && g_GC.multithreadInForce && GC_PassOpen()) return;
  if (g_GC.multithreadInForce) GC_WaitForPass();
  GC_ProcessDecRefList();
  const uint64_t start = Timing_Time();
  const int budget = 2 * g_GC.sliceBudget;
  GCPointerList& pending = g_GC.sweepPending;
  g_freeNowList.Clear();
  for (int done = 0; g_GC.sweepCursor < pending.count; ++done) {
    if (!all && (done >= budget ||
                 ((done & 255) == 255 && static_cast<int64_t>(Timing_Time() - start) >= g_GC.sweepTimeLimit)))
      break;
    // Each object and its homes in the sets are cache misses: asked for
    // ahead, the object further (its generation bounds the look-ups).
    const int c = g_GC.sweepCursor;
    if (c + 16 < pending.count) __builtin_prefetch(pending.items[c + 16], 1);
    if (c + 8 < pending.count)
      for (const CGCGeneration& gen : g_GC.generations) gen.m_rememberedSet.PrefetchHome(pending.items[c + 8]);
    KXObjectBase* obj = pending.items[g_GC.sweepCursor++];
    obj->m_gcSlot = -1;  // a plain object left the table without being read
    UnlinkFromRememberedSets(obj, 3);
    if (obj->m_objectKind == OBJKIND_SCRIPTREF)
      g_freeNowList.Push(obj);
    else
      g_GC.freeList.Push(obj);
  }
  // The last batch's arrays are settled with all the others by the next
  // collection's (or this freeing's) release of the deferred counts.
  if (g_GC.sweepCursor >= pending.count) {
    pending.Clear();
    g_GC.sweepCursor = 0;
    g_GC.sweepStage = GCState::kSweepMerge;
  }
  HandOverFreeing();
}

}  // namespace

void GC_TouchSpareBlocks(size_t bytes) {
  bytes -= g_GC.spareSet.Touch(bytes);
  for (GCSpareBlock& spare : g_GC.sweepSpares) bytes -= spare.Touch(bytes);
}

void GC_FinishSweep() {
  if (g_GC.inCollection) return;
  while (g_GC.sweeping) SweepSlice(true);
}

// ---- small records ----------------------------------------------------------------

bool GCSpareBlock::Request(size_t size) {
  if (block && bytes >= size) return true;
  Free();
  block = MemoryManager::Alloc(size, __FILE__, __LINE__, false);
  if (block) bytes = size;
  return block != nullptr;
}

size_t GCSpareBlock::Touch(size_t most) {
  if (!block || touched >= bytes) return 0;
  const size_t n = most < bytes - touched ? most : bytes - touched;
  std::memset(static_cast<uint8_t*>(block) + touched, 0, n);
  touched += n;
  return n;
}

void* GCSpareBlock::Take() {
  Touch(SIZE_MAX);  // what the thread has not touched yet
  void* taken = std::exchange(block, nullptr);
  bytes = touched = 0;
  return taken;
}

void GCSpareBlock::Free() {
  MemoryManager::Free(block);
  block = nullptr;
  bytes = touched = 0;
}

void GCPointerList::Push(KXObjectBase* obj) {
  GrowArray(&items, &capacity, count + 1);
  items[count++] = obj;
}

void GCPointerList::Free() {
  KX_FREE(items);
  items = nullptr;
  count = capacity = 0;
}

bool CGCGeneration::RemoveObject(KXObjectBase* obj) {
  if (!obj) return false;
  int i = m_rememberedSet.FindIndex(obj);
  if (i < 0) return false;
  m_rememberedSet.RemoveAt(i);
  return true;
}

void CGCGeneration::Reset() {
  m_rememberedSet.Free();
  m_rememberedSet.Init(16);
  m_roots.Free();
  ResetSlotRange();
  m_lastCollectionFrame = -1;
  m_refObjectCount = m_refFreedCount = m_reached = m_freed = 0;
  m_refFreedRatio = 0.0f;
  m_duration = 0;
}

void DeferralRecord::PushValue(RValue* cell, uint8_t tag) {
  GrowArray(&values, &valueCapacity, valueCount + 1);
  values[valueCount++] = ValueEntry{cell, tag};
}

void DeferralRecord::PushFreedCell(RValue* cell) {
  *reinterpret_cast<RValue**>(&cell->ptr) = nullptr;
  if (freedCellsTail)
    *reinterpret_cast<RValue**>(&freedCellsTail->ptr) = cell;
  else
    freedCellsHead = cell;
  freedCellsTail = cell;
}

// ---- registration -----------------------------------------------------------------

GCSlotKind GC_SlotKindOf(const KXObjectBase* obj) {
  const std::type_info& type = typeid(*obj);
  if (type == typeid(KXObjectBase)) return kSlotPlainStruct;
  if (type == typeid(RefDynamicArrayOfRValue)) return kSlotPlainArray;
  return kSlotOther;
}

int32_t GC_RegisterObject(KXObjectBase* obj, GCSlotKind kind) {
  if (!g_GC.table.objects) InitSlotTable();
  if (g_GC.stressMode) StressCollect();
  GCSlotTable& t = g_GC.table;
  if (t.used >= t.capacity) GrowSlotTable();
  int32_t slot = PopFreeSlot();
  if (slot < 0 && g_GC.compacting) {
    GrowSlotTable();
    slot = PopFreeSlot();
  }
  if (slot < 0) {
    for (int32_t n = 0; n < t.capacity; ++n) {
      int32_t i = (t.hint + n) % t.capacity;
      if (!t.objects[i]) {
        slot = i;
        break;
      }
    }
  }
  t.objects[slot] = obj;
  t.kinds[slot] = kind;
  ++t.used;
  t.hint = slot;
  if (g_GC.compacting) NoteCompactedSlot(0, slot);  // born in generation 0
  // Made during a mark: marked and scanned (it holds nothing yet; whatever
  // is stored into it later is shaded by the barrier).
  if (g_GC.marking) {
    if (g_GC.markFreed.Count() > 0) g_GC.markFreed.Delete(obj);
    g_GC.markBitmap[slot >> 5] |= 1u << (slot & 31);
    obj->m_markStamp = g_GC.markStamp;
    ++g_GC.markMade;
  }
  return slot;
}

void GC_UnregisterObject(KXObjectBase* obj) {
  GCSlotTable& t = g_GC.table;
  int32_t slot = obj->m_gcSlot;
  if (slot >= 0 && slot < t.capacity && t.objects[slot] == obj) {
    EmptySlot(slot);
    if (g_GC.marking) g_GC.markFreed.Insert(obj, obj);
  }
  obj->m_gcSlot = -1;
}

// ---- barrier, write targets, mark list -----------------------------------------

int GC_SetGeneration(const KXObjectBase* obj) {
  const int generation = obj->m_generation;
  if (!g_GC.sweeping || g_GC.sweepStage != GCState::kSweepCompact || generation < 0 || generation >= 2) return generation;
  if (!g_GC.compacting) return generation + 1;  // merged, not yet walked
  // Not yet walked: in the slots the walk has still to reach (those made since
  // it began are above them, and never promoted by it).
  if (generation < g_GC.compactGeneration - 1 && obj->m_gcSlot >= g_GC.compactCursor &&
      obj->m_gcSlot <= g_GC.compactTop)
    return generation + 1;
  return generation;
}

void GC_WriteBarrierSlow(KXObjectBase* container, KXObjectBase* obj) {
  int o = obj->m_generation, c = container->m_generation;
  if (g_GC.compacting) {
    o = GC_SetGeneration(obj);
    c = GC_SetGeneration(container);
    if (c <= o) return;
  }
  if (o < 0 || o > 3) return;
  g_GC.generations[o].AddObject(obj);
  for (int k = o + 1; k < c && k < 4; ++k) g_GC.generations[k].AddObject(container);
  if (container->m_objectKind == OBJKIND_ARRAY) static_cast<RefDynamicArrayOfRValue*>(container)->NoteYoungTarget(obj);
}

void WriteTargetScope::Push(KXObjectBase* container) {
  GrowArray(&g_GC.writeTargets, &g_GC.writeTargetCapacity, g_GC.writeTargetCount + 1);
  g_GC.writeTargets[g_GC.writeTargetCount++] = container;
}

// An unforced entry that Mark would turn away at once (marked in this
// collection already, or older than the generation collected) is not queued:
// a remembered container's children are mostly such objects.
static inline bool MarkWouldSkip(const KXObjectBase* obj) {
  return obj->m_markStamp == g_GC.counter || obj->m_generation > g_GC.collectingGeneration;
}

void GC_Shade(KXObjectBase* obj) {
  if (!obj) return;
  const int32_t slot = obj->m_gcSlot;
  // An object outside the table (a held array) is a root of the mark's end.
  if (slot < 0 || slot >= g_GC.markBitmapWords * 32) return;
  uint32_t& word = g_GC.markBitmap[slot >> 5];
  const uint32_t bit = 1u << (slot & 31);
  if (word & bit) return;
  word |= bit;
  PushPending(obj);
}

// While a slice drains, pushes do not read the object: a large array's
// elements are queued without a cache miss each, and the drain finds those
// scanned already.
void GC_PushMarkList(KXObjectBase* obj, bool force) {
  if (!obj || (!force && !g_GC.markDraining && MarkWouldSkip(obj))) return;
  GrowArray(&g_GC.markList, &g_GC.markCapacity, g_GC.markCount + 1);
  g_GC.markList[g_GC.markCount++] = GCMarkEntry{obj, false, force};
}

void GC_PushRValueMarkList(const RValue* v) {
  uint32_t k = v->kind & KIND_MASK;
  if ((k == KIND_ARRAY || k == KIND_OBJECT || k == KIND_ACCESSOR) && v->pObj &&
      (g_GC.markDraining || !MarkWouldSkip(v->pObj))) {
    GrowArray(&g_GC.markList, &g_GC.markCapacity, g_GC.markCount + 1);
    g_GC.markList[g_GC.markCount++] = GCMarkEntry{v->pObj, true, false};
  }
}

void GC_RemoveFromGenerations(KXObjectBase* obj) {
  int top = obj->m_generation;
  // Between a lazy sweep's merge and its promotion the sets are one ahead
  // of their objects.
  if (g_GC.sweeping && g_GC.sweepStage == GCState::kSweepCompact) ++top;
  if (top > 3) top = 3;
  bool remembered = false;
  for (int k = 0; k <= top; ++k) remembered |= g_GC.generations[k].RemoveObject(obj);
  // A barrier that recorded the object may have put it in an array's record
  // of younger elements, which a collection would read after this free.
  if (remembered) NextYoungTargetEpoch();
}

// ---- collection -------------------------------------------------------------

int GC_Collect(int n) {
  const bool statsValid = g_GC.statsValid;
  g_GC.statsValid = false;
  if (!g_GC.generational || g_GC.inCollection) return 0;
  const bool asked = g_GC.requested || n >= 0;
  if (g_GC.sweeping && !asked) {
    // The frames after a mark's end sweep its garbage a slice at a time, also
    // while collections are off (the garbage has already left the table and
    // freed arrays wait for the sweep's end); the statistics stay those of
    // that collection. Doomed arrays go first: deleted beside the GC
    // thread's freeing of the slice handed over below, they take many times
    // as long. While the promotion walk runs, the objects made since it
    // began are collected as in any other frame: otherwise the first young
    // collection after the walk would have all of them to walk at once.
    const uint64_t start = Timing_Time();
    const bool walkYoung = g_GC.compacting && g_GC.enabled && g_GC.incremental;
    if (walkYoung && g_GC.multithreadInForce) GC_WaitForPass();
    GC_DeleteDoomedArrays(g_GC.doomTimeLimit);
    if (walkYoung) CollectGenerations(0, g_GC.frame, true, CollectKind::kWalkYoung);
    SweepSlice(false, static_cast<int64_t>(Timing_Time() - start));
    g_GC.statsValid = statsValid;
    ++g_GC.frame;
    return g_GC.lastGenerationCollected;
  }
  if (!g_GC.enabled && !g_GC.requested) return 0;
  g_GC.requested = false;
  int g = n >= 0 ? n : g_GC.nextGeneration;
  if (g > 3) return 0;
  if (!asked && !(g_GC.marking && g_GC.markReady)) {
    // As in a sweep's frames: the doomed arrays are deleted while the GC
    // thread is not freeing (the collection below waits for it anyway). The
    // frame that ends a mark, the longest, leaves them to the next.
    if (g_GC.multithreadInForce) GC_WaitForPass();
    GC_DeleteDoomedArrays(g_GC.doomTimeLimit);
  }
  g_GC.nextGeneration = g;
  for (int k = 0; k < g; ++k) {
    ObjectSet& set = g_GC.generations[k].m_rememberedSet;
    if (set.Capacity() > 16 && set.Count() * 16 < set.Capacity()) GC_ShrinkRememberedSet(&set);
  }
  if (g_GC.marking && asked && g >= 1) {
    // An old collection asked for (gc_collect, the game's end, room changes)
    // frees all that is unreachable now: the mark gives way to a whole one.
    GC_AbandonMark();
    GC_CollectGenerations(g, g_GC.frame, true);
  } else if (g_GC.marking && g_GC.markReady) {
    // The mark ends: its own collection, at least as old as the one it began for.
    if (g < g_GC.markGeneration) g = g_GC.markGeneration;
    CollectGenerations(g, g_GC.frame, true, CollectKind::kFinishMark);
  } else if (g_GC.marking || (g >= 1 && !asked && g_GC.incremental)) {
    // A collection of generation 0 (its survivors promoted, as those of
    // every young collection of the frame loop are), then a slice of the
    // mark (begun here when due).
    g = 0;
    CollectGenerations(g, g_GC.frame, true, !asked && g_GC.incremental ? CollectKind::kFrameYoung : CollectKind::kPlain);
    if (!g_GC.marking) StartMark(3);  // a mark of the whole heap sweeps all of it
    MarkSlice();
  } else {
    // No mark runs here: a young collection of the frame loop promotes its
    // survivors, as those of a mark do.
    CollectGenerations(g, g_GC.frame, true,
                       g == 0 && !asked && g_GC.incremental ? CollectKind::kFrameYoung : CollectKind::kPlain);
  }
  g_GC.lastGenerationCollected = g;
  ChooseNextGeneration(g);
  ++g_GC.frame;
  if (asked) GC_DeleteDoomedArrays(-1);
  return g;
}

void GC_CollectGenerations(int g, int f, bool withSpecialRoots) {
  if (g_GC.marking && g >= 1) GC_AbandonMark();
  CollectGenerations(g, f, withSpecialRoots);
}

void GC_AbandonMark() {
  g_GC.marking = false;
  g_GC.markReady = false;
  g_GC.censusCursor = -1;
  g_GC.markPendingCount = 0;
  g_GC.markFreed.Clear();
}

namespace {

// A collection of generations 0..g (kind: see CollectKind). One during the
// promotion walk collects generation 0 above the walked slots (YoungFloor)
// and leaves the walk running; any other first finishes the sweep.
void CollectGenerations(int g, int f, bool withSpecialRoots, CollectKind kind) {
  if (!g_GC.generational || g > 3 || g < 0 || g_GC.inCollection) return;
  const bool finish = kind == CollectKind::kFinishMark;
  const bool promoteYoung = kind == CollectKind::kFrameYoung || kind == CollectKind::kWalkYoung;
  if (kind == CollectKind::kWalkYoung) {
    if (!g_GC.compacting || g != 0) return;
  } else {
    GC_FinishSweep();
  }
  if (!g_GC.table.objects) InitSlotTable();
  struct InCollection {
    InCollection() { g_GC.inCollection = true; }
    ~InCollection() { g_GC.inCollection = false; }
  } guard;
  const uint32_t counter = ++g_GC.counter;
  if (finish) g_GC.counter = g_GC.markStamp;
  const bool censusAhead = finish && g_GC.censusCursor >= 0 && g_GC.censusCursor >= g_GC.censusEnd;

  if (g_GC.multithreadInForce) GC_WaitForPass();
  GC_ProcessDecRefList();
  g_GC.multithreadInForce = g_GC.multithreadWanted;

  const uint64_t start = Timing_Time();
  GCSlotTable& t = g_GC.table;
  int32_t words = (t.capacity + 31) / 32;
  if (finish) {
    GrowMarkBitmap();
    std::swap(g_GC.bitmap, g_GC.markBitmap);
    std::swap(g_GC.bitmapWords, g_GC.markBitmapWords);
  } else if (words != g_GC.bitmapWords) {
    g_GC.bitmap = static_cast<uint32_t*>(KX_REALLOC(g_GC.bitmap, sizeof(uint32_t) * static_cast<size_t>(words)));
    g_GC.bitmapWords = words;
  }
  if (!finish) std::memset(g_GC.bitmap, 0, sizeof(uint32_t) * static_cast<size_t>(words));
  const int bitCount = t.capacity;

  CGCGeneration& G = g_GC.generations[g];
  G.m_roots.Clear();
  if (g_GC.rootContainer) G.m_roots.Push(g_GC.rootContainer);
  if (withSpecialRoots && g_GC.roomExists)
    for (KXObjectBase* r : g_GC.specialRoots)
      if (r) G.m_roots.Push(r);
  // Objects native code is writing into, and arrays kept alive by a count
  // held outside the object graph.
  for (int i = 0; i < g_GC.writeTargetCount; ++i)
    if (g_GC.writeTargets[i]) G.m_roots.Push(g_GC.writeTargets[i]);
  // The objects whose cells are being indexed.
  VariableContainerScope::ForEach([&](KXObjectBase* c) { G.m_roots.Push(c); });
  for (int i = 0; i < g_GC.heldArrays.count; ++i) G.m_roots.Push(g_GC.heldArrays.items[i]);
  // The script exception in flight keeps its value until the next throw.
  const RValue& thrown = g_ScriptException.value;
  if ((thrown.Kind() == KIND_OBJECT || thrown.Kind() == KIND_ARRAY) && thrown.pObj) G.m_roots.Push(thrown.pObj);

  // The check before the marking sees what the collection starts from
  // (generation -1: nothing is about to be freed yet).
  if (g_markCheck.check) g_markCheck.check(-1);
  g_GC.markCount = 0;
  g_GC.reachedCount = 0;
  g_GC.collectingGeneration = g;

  if (finish) {
    // The roots once more (the objects outside the graph may have changed),
    // then everything still waiting; held arrays are never dropped unread.
    for (int i = 0; i < g_GC.heldArrays.count; ++i) g_GC.markFreed.Delete(g_GC.heldArrays.items[i]);
    {
      SliceScope slice;
      PushMarkRoots();
      int32_t cursor = 0;
      while (ObjectSet::Entry* e = G.m_rememberedSet.NextEntry(cursor)) GC_PushMarkList(e->value, true);
      for (int i = 0; i < G.m_roots.count; ++i) GC_PushMarkList(G.m_roots.items[i], true);
      DrainPending(g_GC.bitmap, bitCount, -1, 0);  // the mark's bitmap, swapped in above
    }
    g_GC.reachedCount = g_GC.markReached;
    GC_AbandonMark();
  } else {
    {
      int32_t cursor = 0;
      while (ObjectSet::Entry* e = G.m_rememberedSet.NextEntry(cursor)) GC_PushMarkList(e->value, true);
    }
    for (int i = 0; i < G.m_roots.count; ++i) GC_PushMarkList(G.m_roots.items[i], true);
    PropertyIterator_PushRoots();  // a for-in loop's object may have no other holder
    DrainMarkList(bitCount);
  }
  g_GC.collectingGeneration = 4;

  // Sweep: find the unreachable objects of generations 0..g first, then
  // unlink them, so that nothing is released while the walk still runs.
  int32_t lo = 0x7FFFFFFF, hi = -1;
  for (int k = 0; k <= g; ++k) {
    if (g_GC.generations[k].m_lowestSlot < lo) lo = g_GC.generations[k].m_lowestSlot;
    if (g_GC.generations[k].m_highestSlot > hi) hi = g_GC.generations[k].m_highestSlot;
  }
  if (hi >= t.capacity) hi = t.capacity - 1;
  if (lo < YoungFloor()) lo = YoungFloor();  // only while the walk runs: then g is 0
  G.m_freed = 0;
  g_sweepList.Clear();
  g_sweepSlots.Clear();
  g_sweepKinds.Clear();
  g_sweepArrays.Clear();
  const bool passClosed = !GC_PassOpen();
  if (passClosed) ForEachSweepList([](auto& list, GCSpareBlock& spare) { AdoptListSpare(list, spare); });
  // Only the unmarked slots of the range are looked at, a bit at a time.
  for (int32_t word = lo < 0 ? 0 : lo / 32; word <= hi / 32 && hi >= 0; ++word) {
    for (uint32_t unmarked = UnmarkedIn(g_GC.bitmap, word, lo, hi); unmarked; unmarked &= unmarked - 1) {
      const int32_t slot = word * 32 + __builtin_ctz(unmarked);
      KXObjectBase* obj = t.objects[slot];
      if (!obj) continue;
      // Every generation is 3 or younger: a whole collection need not read
      // the object (its slot is checked where it is unregistered).
      if (g < 3 && obj->m_generation > g) continue;
      g_sweepList.Push(obj);
      g_sweepSlots.Push(slot);
      g_sweepKinds.Push(t.kinds[slot]);
      if (t.kinds[slot] == kSlotPlainArray) g_sweepArrays.Push(obj);
    }
  }

  if (passClosed) ForEachSweepList([](const auto& list, GCSpareBlock& spare) { ForeseeListGrowth(list, spare); });

  MarkWhatHeldArraysReach(g, bitCount, censusAhead);

  // Structs with a "dispose" member are kept for one more round: their call
  // runs after the collection, and everything they reach stays alive with
  // them so the call never meets a freed object.
  if (g_JSObjectModel.enabled)
    ForEachPrefetched(g_sweepList.items, g_sweepList.count, kPrefetchContents, [&](KXObjectBase* obj) {
      if (obj->m_objectKind == OBJKIND_SCRIPTREF || (obj->m_flags & OBJFLAG_DISPOSED) || IsMarked(obj, bitCount))
        return;
      RValue dispose;
      GC_GetDisposeMember(obj, &dispose);
      if (JS_IsCallable(&dispose)) g_GC.disposeQueue.Push(obj);
    });
  if (g_GC.disposeQueue.count > 0) {
    g_GC.collectingGeneration = g;
    for (int i = 0; i < g_GC.disposeQueue.count; ++i) GC_PushMarkList(g_GC.disposeQueue.items[i], true);
    DrainMarkList(bitCount);
    g_GC.collectingGeneration = 4;
    for (int i = 0; i < g_GC.disposeQueue.count; ++i) g_GC.disposeQueue.items[i]->m_flags |= OBJFLAG_DISPOSED;
  }

  if (g_markCheck.check) {
    g_markCheck.active = true;
    g_markCheck.generation = g;
    g_markCheck.floor = lo;
    g_markCheck.bitCount = bitCount;
    g_markCheck.check(g);
    g_markCheck.active = false;
  }

  G.m_freed = g_GC.disposeQueue.count;
  if (finish) {
    // The end of a mark: the unreachable objects leave the slot table now;
    // the frames after this one unlink and free them (SweepSlice). A plain
    // struct or array is not read here: its slot is emptied, and the slice
    // that unlinks it forgets the slot it names (nothing reads that before:
    // lookups by slot find the table's entry empty or another object's).
    GCPointerList& pending = g_GC.sweepPending;
    pending.Clear();
    if (!GC_PassOpen()) AdoptListSpare(pending, g_GC.sweepSpares[kSparePending]);
    g_GC.sweepCursor = 0;
    for (int i = 0; i < g_sweepList.count; ++i) {
      if (i + 16 < g_sweepList.count && g_sweepKinds.items[i + 16] == kSlotOther)
        __builtin_prefetch(g_sweepList.items[i + 16], 1);
      const int32_t slot = g_sweepSlots.items[i];
      if (IsMarkedSlot(slot, bitCount)) continue;
      KXObjectBase* obj = g_sweepList.items[i];
      ++G.m_freed;
      pending.Push(obj);
      if (g_sweepKinds.items[i] != kSlotOther) {
        EmptySlot(slot);
        continue;
      }
      CheckSweptSlot(obj, slot);
      if (obj->m_objectKind != OBJKIND_SCRIPTREF) obj->PreFree();
      GC_UnregisterObject(obj);
    }
    if (!GC_PassOpen()) ForeseeListGrowth(pending, g_GC.sweepSpares[kSparePending]);
    g_sweepList.Clear();
    g_sweepSlots.Clear();
    g_GC.sweeping = true;
    g_GC.sweepStage = GCState::kSweepUnlink;
  } else {
    g_freeNowList.Clear();
    for (int i = 0; i < g_sweepList.count; ++i) {
      KXObjectBase* obj = g_sweepList.items[i];
      const int32_t slot = g_sweepSlots.items[i];
      if (IsMarkedSlot(slot, bitCount)) continue;
      CheckSweptSlot(obj, slot);
      UnlinkFromRememberedSets(obj, g);
      ++G.m_freed;
      if (obj->m_objectKind == OBJKIND_SCRIPTREF) {
        g_freeNowList.Push(obj);
        continue;
      }
      obj->PreFree();
      GC_UnregisterObject(obj);
      g_GC.freeList.Push(obj);
    }
    g_sweepList.Clear();
    g_sweepSlots.Clear();
    // The promotion comes before the hand-over: its merge may take the
    // spare array, which the GC thread touches during a pass.
    if (g == 0 && (g_GC.marking || promoteYoung)) {
      PromoteYoungSurvivors(bitCount);
      ForeseeSetGrowth();
    }
    HandOverFreeing();
    if (g >= 2) MergeAndCompact(g);
  }

  if (G.m_lastCollectionFrame == -1) {
    G.m_refObjectCount = g_GC.reachedCount;
    G.m_refFreedCount = G.m_freed;
  } else if (f > G.m_lastCollectionFrame + 1) {
    bool olderSince = false;
    for (int k = g + 1; k < 4; ++k)
      if (g_GC.generations[k].m_lastCollectionFrame > G.m_lastCollectionFrame) olderSince = true;
    if (olderSince) {
      G.m_refObjectCount = g_GC.reachedCount;
      G.m_refFreedRatio =
          g_GC.reachedCount ? static_cast<float>(G.m_freed) / static_cast<float>(g_GC.reachedCount) : 4096.0f;
    }
  }
  G.m_lastCollectionFrame = f;
  G.m_reached = g_GC.reachedCount;
  G.m_duration = static_cast<int64_t>(Timing_Time() - start) + (finish ? g_GC.markDuration : 0);
  g_GC.statsValid = true;
  g_GC.counter = counter;

  RunDisposeQueue();
}

}  // namespace

void GC_CollectAll() {
  if (!g_GC.generational) return;
  bool enabled = g_GC.enabled;
  g_GC.enabled = true;
  try {
    GC_Collect(3);
  } catch (...) {
    g_GC.enabled = enabled;
    throw;
  }
  if (g_GC.multithreadInForce) {
    GC_WaitForPass();
    GC_ProcessDecRefList();
  }
  GC_DeleteDoomedArrays(-1);
  g_GC.enabled = enabled;
}

void GC_Shutdown() {
  if (!g_GC.generational) return;
  GC_FinishSweep();
  GC_AbandonMark();
  GC_WaitForPass();
  GC_ProcessDecRefList();
  GC_DeleteDoomedArrays(-1);
  g_GC.spareSet.Free();
  for (GCSpareBlock& spare : g_GC.sweepSpares) spare.Free();
  g_GC.nextGeneration = 0;
  g_GC.frame = 0;
  for (CGCGeneration& gen : g_GC.generations) gen.Reset();
  NextYoungTargetEpoch();
}

void GC_ReleaseGlobals() {
  if (!g_GC.generational) return;
  GC_FinishSweep();
  GC_AbandonMark();
  GC_WaitForPass();
  GC_ProcessDecRefList();
  GC_DeleteDoomedArrays(-1);
  if (g_GC.globalObject)
    for (CGCGeneration& gen : g_GC.generations) gen.RemoveObject(g_GC.globalObject);
  g_GC.globalObject = nullptr;
  g_GC.rootContainer = nullptr;
  JS_TearDown();  // the standard prototypes were rooted by these globals
  CInstance_ForgetSharedObjects();
}

void GC_ReleaseGlobalObject() {
  KXObjectBase* global = g_GC.globalObject;
  GCObjectContainer* roots = g_GC.rootContainer;
  GC_ReleaseGlobals();
  if (roots) GC_FreeObject(roots, false);
  if (global) GC_FreeObject(global, false);
}

KXObjectBase* GC_CreateGlobals(int slotCount) {
  GC_FinishSweep();  // the global's slot range is set outside any promotion walk
  for (int k = 0; k < 4; ++k) g_GC.generations[k].m_index = k;
  KXObjectBase* global = KXObjectBase::Alloc(slotCount, KIND_UNSET, OBJKIND_OBJECT, false);
  g_GC.globalObject = global;
  // The oldest generation: it roots every full collection.
  g_GC.generations[0].RemoveObject(global);
  global->m_generation = 3;
  g_GC.generations[3].ExtendSlotRange(global->m_gcSlot);
  // The root container is a root of every collection of its own, and no
  // member of the global object: script code never holds it.
  auto* roots = new GCObjectContainer();
  g_GC.rootContainer = roots;
  // A shared object made before there was a root container is held by
  // nothing of this world: the first instance makes its own.
  CInstance_ForgetSharedObjects();
  if (g_GC.generational) g_GC.generations[3].AddObject(global);
  return global;
}

void GlobalObject_Create(int32_t slots) {
  GC_CreateGlobals(slots);
  if (g_GC.generational) GC_StartThread();
}

// ---- statistics and testing aids ------------------------------------------------

void GC_GetStats(GCStats* out) {
  std::memset(out, 0, sizeof *out);
  int g = g_GC.lastGenerationCollected;
  if (g_GC.statsValid && g >= 0 && g <= 3) {
    out->objectsTouched = g_GC.generations[g].m_reached;
    out->objectsCollected = g_GC.generations[g].m_freed;
    out->traversalTime = g_GC.generations[g].m_duration;
  }
  out->collectionTime = g_GC.lastFreeingTime.load();
  out->gcFrame = g_GC.frame;
  out->generationCollected = g;
  out->numGenerations = 4;
  for (int s = 0; s < g_GC.table.capacity; ++s)
    if (KXObjectBase* obj = g_GC.table.objects[s])
      if (obj->m_generation >= 0 && obj->m_generation < 4) ++out->numObjectsInGeneration[obj->m_generation];
}

int GC_GetGeneration(const KXObjectBase* obj) {
  if (!obj || obj->m_gcSlot < 0 || obj->m_gcSlot >= g_GC.table.capacity ||
      g_GC.table.objects[obj->m_gcSlot] != obj)
    return -1;
  return obj->m_generation;
}

void GC_SetMarkCheck(GCMarkCheck check) { g_markCheck.check = check; }

bool GC_SurvivesCollection(const KXObjectBase* obj) {
  if (!g_markCheck.active || GC_GetGeneration(obj) < 0) return true;
  if (obj->m_generation > g_markCheck.generation || obj->m_gcSlot < g_markCheck.floor) return true;
  return IsMarked(obj, g_markCheck.bitCount);
}

void GC_SetStressMode(bool on) {
  g_GC.stressMode = on;
  g_GC.stressCycle = 0;
}
