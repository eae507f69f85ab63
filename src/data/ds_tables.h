// The data-structure tables: one slot table per container type (indices of
// different types are independent; a destroyed index is handed out again by
// the next creation of its type, lowest free index first), the "DsMutex"
// lock that guards every ds_map and the map table against other threads, and
// the native builders with which other subsystems (the async request list,
// HTTP, extension libraries, the CSV loader) create and fill containers.
//
// Maps are built and filled off the main thread (request threads fill their
// header maps; async producers build event maps); the other five tables are
// used on the main thread only.
#pragma once
#include <atomic>
#include <cstdint>

#include "base/mutex.h"

struct RValue;
class CDS_List;
class CDS_Map;
class CDS_Grid;
class CDS_Stack;
class CDS_Queue;
class CDS_Priority;

// One slot table: slot i holds the container of index i or null; count is
// the highest index handed out plus one and never decreases; capacity grows
// 16 slots at a time and never shrinks.
template <class T>
struct DSTable {
  int32_t capacity = 0;
  T** slots = nullptr;
  int32_t count = 0;
  // The container that the index value with bits rememberedBits reached
  // last (for the counter paths of the built-ins); null once it left its
  // slot.
  uint64_t rememberedBits = 0;
  T* remembered = nullptr;
  // Every slot below it is in use: a search for a free one starts here.
  int32_t firstFree = 0;

  // The container of a valid index (0 <= index < count, slot in use), else null.
  T* At(int32_t index) const { return index >= 0 && index < count ? slots[index] : nullptr; }
  // At for an index as VM_TruncToInt64 reads a real: the same container
  // where that is an index in use (a real that truncates to one in int32
  // range truncates to it in int64 too), else null.
  T* AtTruncated(int64_t index) const { return uint64_t(index) < uint64_t(count) ? slots[index] : nullptr; }
  // Empties slot index (0 <= index < count) and returns what it held.
  T* Take(int32_t index) {
    T* const c = slots[index];
    slots[index] = nullptr;
    if (c == remembered) remembered = nullptr;
    if (index < firstFree) firstFree = index;
    return c;
  }
  // The first free slot below count, else a new slot at count.
  int32_t NewSlot();
  int32_t CountLive() const;
};

struct DsTablesState {
  CMutex dsMutex;  // "DsMutex", made on first use
  // The script thread's holds without the mutex (DS_Lock): set while it
  // holds so; the count of other threads that hold or want the lock.
  std::atomic<uint32_t> scriptHolds{0};
  std::atomic<uint32_t> othersHolding{0};
  DSTable<CDS_Stack> stacks;
  DSTable<CDS_Queue> queues;
  DSTable<CDS_List> lists;
  DSTable<CDS_Map> maps;
  DSTable<CDS_Grid> grids;
  DSTable<CDS_Priority> priorities;
  // DS_ChecksEnabled: grid accessor checks and the mixed-kind warnings of
  // the grid statistics (cleared by the release-mode setting).
  bool checksEnabled = true;
};
extern DsTablesState g_DsTables;

// Take and release "DsMutex" (re-entrant, made on first use). When both are
// needed, "HttpMutex" is taken first.
//
// The script thread (the process's first thread) takes it on nearly every
// built-in call, and other threads rarely, so its hold costs no locked
// instruction: it marks scriptHolds and goes on while no other thread holds
// or wants the lock, else it takes the mutex. Another thread counts itself
// in othersHolding, makes every thread of the process pass a memory barrier
// (so the script thread either sees the count or has its mark seen), takes
// the mutex and waits until the mark is gone. Where the kernel has no such
// barrier every thread takes the mutex.
enum DsLockRole : uint8_t { DS_LOCK_UNKNOWN, DS_LOCK_SCRIPT, DS_LOCK_OTHER, DS_LOCK_MUTEX_ONLY };
// What the inline forms may do: take the script thread's outermost hold
// (ready), or end it (held); anything else goes through the slow forms.
enum DsFastHold : uint8_t { DS_FAST_NONE, DS_FAST_READY, DS_FAST_HELD };
// One thread's hold: its role (found on its first hold), how deep it holds,
// whether the script thread's present hold went through the mutex, and the
// inline forms' summary of the three.
struct DsThreadHold {
  DsFastHold fast = DS_FAST_NONE;
  DsLockRole role = DS_LOCK_UNKNOWN;
  bool onMutex = false;
  int32_t depth = 0;
};
// (Local-exec: the library is linked into executables only, and the holds
// are on the path of every built-in call, which a general TLS look-up would
// make a call of its own; the thread's block is then reached at a fixed
// offset.)
extern constinit thread_local DsThreadHold t_dsHold [[gnu::tls_model("local-exec")]];
// Every hold but the script thread's outermost one without the mutex.
void DS_LockSlow();
void DS_UnlockSlow();

// The script thread's mark, set and kept while no other thread holds or
// wants the lock (true); cleared again otherwise (false).
inline bool DS_MarkIfAlone() {
  g_DsTables.scriptHolds.store(1, std::memory_order_relaxed);
  // The compiler keeps the mark before the read; the other threads'
  // barrier orders them for the processor.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (g_DsTables.othersHolding.load(std::memory_order_acquire) != 0) {
    g_DsTables.scriptHolds.store(0, std::memory_order_release);
    return false;
  }
  return true;
}
// The script thread's outermost hold as the mark alone, for a stretch that
// takes no hold and calls nothing that could (the thread's own record of
// its holds is left as it was, which nothing in the stretch reads): true
// where it can be had so (end it with DS_EndMark); false, holding nothing,
// otherwise.
inline bool DS_TryMark() { return t_dsHold.fast == DS_FAST_READY && DS_MarkIfAlone(); }
inline void DS_EndMark() { g_DsTables.scriptHolds.store(0, std::memory_order_release); }
inline void DS_Lock() {
  if (DS_TryMark()) {
    DsThreadHold& h = t_dsHold;
    h.depth = 1;
    h.onMutex = false;
    h.fast = DS_FAST_HELD;
    return;
  }
  DS_LockSlow();
}
inline void DS_Unlock() {
  DsThreadHold& h = t_dsHold;
  if (h.fast == DS_FAST_HELD) {
    h.depth = 0;
    h.fast = DS_FAST_READY;
    DS_EndMark();
    return;
  }
  DS_UnlockSlow();
}

// Scoped "DsMutex".
class DSLock {
 public:
  DSLock() { DS_Lock(); }
  ~DSLock() { DS_Unlock(); }
  DSLock(const DSLock&) = delete;
  DSLock& operator=(const DSLock&) = delete;
};

// Slot choice per table; the map table's under "DsMutex". The caller stores
// its new container in the slot.
int32_t DS_NewListSlot();
int32_t DS_NewMapSlot();
int32_t DS_NewStackSlot();
int32_t DS_NewGridSlot();
int32_t DS_NewQueueSlot();
int32_t DS_NewPrioritySlot();

// The script error of an index that names no structure of its kind: "Data
// structure with index does not exist."
void DS_MissingError();
// The container of a valid index; otherwise the error and null (while
// errors are quiet).
template <class T>
T* DS_Find(const DSTable<T>& table, int32_t index) {
  T* c = table.At(index);
  if (!c) DS_MissingError();
  return c;
}
// The destroy built-ins: the structure leaves its slot before it is deleted
// (so nothing it owns can reach it). An index outside the table is the
// error; a free slot inside it is the error too when `freeIsError`, else
// ignored.
template <class T>
void DS_Destroy(DSTable<T>& table, int32_t index, bool freeIsError) {
  T* c = index >= 0 && index < table.count ? table.slots[index] : nullptr;
  if (!c) {
    if (freeIsError || index < 0 || index >= table.count) DS_MissingError();
    return;
  }
  delete table.Take(index);
}

// The list of a valid id, else the error and null (for the built-ins of
// other subsystems that fill lists).
CDS_List* DS_GetList(int32_t id);

// Copies a stored value out to a script: the result holds a copy whose
// nested-structure flags (the kind word's top byte) are cleared.
void DS_CopyOut(RValue* result, const RValue* stored);

// The map of an index (read under "DsMutex"), or null.
CDS_Map* DS_MapGet(int32_t index);

// The slot arrays and their counts, for walkers of the tables.
CDS_Grid** DS_GetGridTable(int32_t* count);
CDS_Priority** DS_GetPriorityTable(int32_t* count);
CDS_Queue** DS_GetQueueTable(int32_t* count);
CDS_Stack** DS_GetStackTable(int32_t* count);

// ---- native builders ----------------------------------------------------
// Builders that go through a built-in report what that built-in reports;
// the others never raise script errors (they answer -1, false or nothing).

// A new empty map (256 buckets); its index.
int32_t DS_MapCreate();
// A new map holding n triples passed as variable arguments: text key, double
// real, text or null; the text wins when given, and of two equal keys the
// first. The map is filled before it takes its slot. Returns its index.
int32_t DS_MapCreateFromPairs(int32_t n, ...);
// Destroys the map of an index under "DsMutex"; an index that names no map
// is ignored (callers are native code, not scripts).
void DS_MapDestroyIndex(int32_t index);
// A map the runtime made for scripts to read for a while (an event's
// async_load or event_data, a request's header map) and frees afterwards.
// Scripts may destroy it meanwhile and make a map of their own, which takes
// the same index: the runtime then frees nothing. So it keeps the map's
// serial beside the index and frees only the map that still holds both.
struct DSMadeMap {
  int32_t index = -1;
  uint64_t serial = 0;
};
// The map that an index names now (index -1 and no serial when none).
DSMadeMap DS_MapMade(int32_t index);
// Destroys that map when its index still holds it (under "DsMutex").
void DS_MapDestroyMade(const DSMadeMap& made);
// Adds a string key with a real or a copied text under "DsMutex"; false when
// the index names no map or the key was already present (the first wins).
bool DS_MapPutReal(int32_t index, const char* key, double value);
bool DS_MapPutString(int32_t index, const char* key, const char* value);
// The same into the map made under `made` only: an index whose map a
// script destroyed, and which now holds a map of the script's own, is left
// alone (false).
bool DS_MapPutStringMade(const DSMadeMap& made, const char* key, const char* value);
// The same without replacing, for producers that may race with a script
// destroying the map: false for a null key or an index that names no map;
// true otherwise, also when the key was present. The add runs under the lock.
bool DS_MapTryAddReal(int32_t index, const char* key, double value);
// Through ds_map_add, ds_map_add_list, ds_map_clear.
void DS_MapAddReal(int32_t index, const char* key, double value);
void DS_MapAddInt(int32_t index, const char* key, int32_t value);
void DS_MapAddInt64(int32_t index, const char* key, int64_t value);
void DS_MapAddString(int32_t index, const char* key, const char* value);
void DS_MapAddList(int32_t index, const char* key, int32_t list);
void DS_MapClear(int32_t index);

// A new empty list; its index.
int32_t DS_ListCreate();
// Appends an int64; an index that names no list raises the data-structure
// message.
void DS_ListAddInt64(int32_t index, int64_t value);
// Appends a map index as an entry that owns the map.
void DS_ListAddMap(int32_t index, int32_t map);
void DS_ListClear(int32_t index);

// A new empty stack; its index.
int32_t DS_StackCreate();

// Through ds_queue_create, ds_queue_enqueue, ds_queue_dequeue, ds_queue_size;
// a negative index does nothing (size 0).
int32_t DS_QueueCreate();
// n pairs (double real, text or null) as variable arguments: the text as a
// string when given, else the real.
void DS_QueueEnqueueValues(int32_t index, int32_t n, ...);
void DS_QueueDequeue(int32_t index, RValue* out);
int32_t DS_QueueSize(int32_t index);

// A new ds_grid of width x height cells; its index, or -1 when a size is
// negative or the grid would be too large.
int32_t DS_GridCreate(int32_t width, int32_t height);
// Stores a copy of the text as a string value in a cell; a cell outside the
// grid or an index that names no grid is ignored.
void DS_GridSetString(int32_t grid, int32_t x, int32_t y, const char* text);
