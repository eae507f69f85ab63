/*
 * Holds the global container tables and gives out their slots, reusing freed ones before growing
 * an array. It also runs the slow side of the lock, in which the script thread normally sets only
 * a mark while other threads take the mutex and wait for that mark to clear. The native builders
 * at the end either store containers in the tables directly or pack arguments and call the script
 * built-ins. A slot from NewSlot stays null until its caller stores a container, so for maps both
 * steps belong under one hold of the lock.
 */
#include "data/ds_tables.h"

#include <linux/membarrier.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <thread>

#include "base/memory_manager.h"
#include "data/ds_functions.h"
#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_nesting.h"
#include "data/ds_priority.h"
#include "data/ds_queue.h"
#include "data/ds_stack.h"
#include "value/builtin_args.h"
#include "value/script_error.h"

DsTablesState g_DsTables;

// Scans upward from firstFree and appends only when no hole is left. With slots 0 to 2 in use,
// destroying 1 sets firstFree to 1; the next call returns 1 and sets it to 2, and the one after
// finds 2 in use and returns 3.
template <class T>
int32_t DSTable<T>::NewSlot() {
  for (int32_t i = firstFree; i < count; ++i)
    if (!slots[i]) {
      firstFree = i + 1;
      return i;
    }
  if (count >= capacity) {
    // The old array is replaced only on success, so a failed growth returns -1 with the table
    // intact. Growth moves the array, so slot pointers kept from before must not be used
    // afterwards.
    auto* grown = static_cast<T**>(KX_REALLOC(slots, sizeof(T*) * size_t(count + 16)));
    if (!grown) return -1;
    slots = grown;  // the allocator zero-fills the new tail
    capacity = count + 16;
  }
  firstFree = count + 1;
  return count++;
}

template <class T>
int32_t DSTable<T>::CountLive() const {
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i)
    if (slots[i]) ++n;
  return n;
}

// The bodies of NewSlot and CountLive are in this source file, so each container type needs its
// instantiation here for other files to link against them.
template struct DSTable<CDS_Stack>;
template struct DSTable<CDS_Queue>;
template struct DSTable<CDS_List>;
template struct DSTable<CDS_Map>;
template struct DSTable<CDS_Grid>;
template struct DSTable<CDS_Priority>;

constinit thread_local DsThreadHold t_dsHold;

namespace {

// Whether every thread of the process can be made to pass a memory barrier
// (registered once for the process).
bool BarrierReady() {
  // A local static is initialized once even when several threads arrive together. The kernel
  // refuses the private expedited barrier to a process that has not registered, so the
  // registration must succeed before any thread relies on it.
  static const bool ready = [] {
    const long commands = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0);
    return commands > 0 && (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) &&
           syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0) == 0;
  }();
  return ready;
}

DsLockRole RoleOfThisThread() {
  if (!BarrierReady()) return DS_LOCK_MUTEX_ONLY;
  // On Linux the thread id equals the process id only in the process's first thread.
  return gettid() == getpid() ? DS_LOCK_SCRIPT : DS_LOCK_OTHER;
}

// The inline forms' summary of a hold.
void Summarize(DsThreadHold& h) {
  // Must be recomputed after each change of depth or onMutex. A nested hold by the script thread
  // goes from held at depth 1 to none at depth 2, which sends its unlock through the slow form;
  // back at depth 1 the summary is held again and the inline unlock ends it.
  h.fast = h.role != DS_LOCK_SCRIPT ? DS_FAST_NONE
           : h.depth == 0           ? DS_FAST_READY
           : h.depth == 1 && !h.onMutex ? DS_FAST_HELD
                                        : DS_FAST_NONE;
}

void TakeHold(DsThreadHold& h) {
  // Only the outermost hold touches shared state; a nested one just counts, which makes the lock
  // re-entrant.
  if (h.depth++ > 0) return;
  if (h.role == DS_LOCK_UNKNOWN) h.role = RoleOfThisThread();
  DsTablesState& t = g_DsTables;
  switch (h.role) {
    case DS_LOCK_SCRIPT:
      // When the mark is refused it has already been cleared again, so a thread waiting for it
      // below can finish while this one queues on the mutex.
      h.onMutex = !DS_MarkIfAlone();
      if (h.onMutex) t.dsMutex.Lock();
      return;
    case DS_LOCK_OTHER:
      // The order matters: count first, then barrier, then read the mark. Without the barrier the
      // script thread's mark could still sit in its store buffer while it reads a count of 0, and
      // both threads would go on as holders.
      t.othersHolding.fetch_add(1, std::memory_order_seq_cst);
      syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0);
      t.dsMutex.Lock();
      // Its holds are mostly short; a long one (a large map written out) is
      // waited for in sleeps.
      for (int tries = 0; t.scriptHolds.load(std::memory_order_acquire) != 0; ++tries) {
        if (tries < 100)
          sched_yield();
        else
          std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      return;
    default:
      t.dsMutex.Lock();
      return;
  }
}

void DropHold(DsThreadHold& h) {
  if (h.depth <= 0) return;  // not held
  if (--h.depth > 0) return;
  DsTablesState& t = g_DsTables;
  switch (h.role) {
    case DS_LOCK_SCRIPT:
      // The path is chosen by how the hold was taken, not by the present count, because another
      // thread may have raised othersHolding since.
      if (h.onMutex)
        t.dsMutex.Unlock();
      else
        t.scriptHolds.store(0, std::memory_order_release);
      return;
    case DS_LOCK_OTHER:
      t.dsMutex.Unlock();
      // The count drops only after the mutex is released. Until then the script thread sees it
      // above zero and queues on the mutex instead of going on with its mark alone.
      t.othersHolding.fetch_sub(1, std::memory_order_release);
      return;
    default:
      t.dsMutex.Unlock();
      return;
  }
}

}  // namespace

void DS_LockSlow() {
  DsThreadHold& h = t_dsHold;
  TakeHold(h);
  Summarize(h);
}

void DS_UnlockSlow() {
  DsThreadHold& h = t_dsHold;
  DropHold(h);
  Summarize(h);
}

int32_t DS_NewListSlot() { return g_DsTables.lists.NewSlot(); }
// The lock is re-entrant, so creators that already hold it can call this. They need that outer
// hold until their map is stored, or another thread could be given the same still empty slot.
int32_t DS_NewMapSlot() {
  DSLock lock;
  return g_DsTables.maps.NewSlot();
}
int32_t DS_NewStackSlot() { return g_DsTables.stacks.NewSlot(); }
int32_t DS_NewGridSlot() { return g_DsTables.grids.NewSlot(); }
int32_t DS_NewQueueSlot() { return g_DsTables.queues.NewSlot(); }
int32_t DS_NewPrioritySlot() { return g_DsTables.priorities.NewSlot(); }

void DS_MissingError() { VM_Error("Data structure with index does not exist."); }

CDS_List* DS_GetList(int32_t id) { return DS_Find(g_DsTables.lists, id); }

void DS_CopyOut(RValue* result, const RValue* stored) {
  // The result is freed before the copy, so stored must not be the result itself.
  RValue_Free(result);
  RValue_Copy(result, stored);
  result->kind &= KIND_MASK;
}

// The lock ends on return and does not keep the map alive; a caller that needs that takes its own
// DSLock around the call and the use.
CDS_Map* DS_MapGet(int32_t index) {
  DSLock lock;
  return g_DsTables.maps.At(index);
}

// The returned array is the live one, so a later creation that grows the table makes it stale. It
// also contains null entries for free slots, as do the three below.
CDS_Grid** DS_GetGridTable(int32_t* count) {
  *count = g_DsTables.grids.count;
  return g_DsTables.grids.slots;
}
CDS_Priority** DS_GetPriorityTable(int32_t* count) {
  *count = g_DsTables.priorities.count;
  return g_DsTables.priorities.slots;
}
CDS_Queue** DS_GetQueueTable(int32_t* count) {
  *count = g_DsTables.queues.count;
  return g_DsTables.queues.slots;
}
CDS_Stack** DS_GetStackTable(int32_t* count) {
  *count = g_DsTables.stacks.count;
  return g_DsTables.stacks.slots;
}

// ---- native builders ----------------------------------------------------

namespace {

// Arguments of a built-in called natively: the index as a real, then texts
// as new strings and numbers as they come. Released on scope exit.
class NativeArgs {
 public:
  explicit NativeArgs(int32_t index) { m_args[m_count++] = RValue_Real(index); }
  ~NativeArgs() {
    for (int i = 0; i < m_count; ++i) RValue_Free(&m_args[i]);
  }
  NativeArgs(const NativeArgs&) = delete;
  NativeArgs& operator=(const NativeArgs&) = delete;
  NativeArgs& Text(const char* text) {
    m_args[m_count++].InitString(text);
    return *this;
  }
  // The value is taken over as it is and released by the destructor, so the caller must not free
  // it as well.
  NativeArgs& Value(RValue v) {
    m_args[m_count++] = v;
    return *this;
  }
  // Runs the handler; its result is released unless out takes it.
  void Call(BuiltinFunctionHandler handler, RValue* out = nullptr) {
    RValue result = RValue_Real(0);
    Builtin_Call(handler, m_count, &result, nullptr, nullptr, m_count, m_args);
    if (out) {
      // The old content of out is released first; the result is then moved bitwise, and out owns
      // it from there on.
      RValue_Free(out);
      *out = result;
    } else {
      RValue_Free(&result);
    }
  }
  double CallReal(BuiltinFunctionHandler handler) {
    // Starting from real 0 means that a handler which writes no result, as on a bad index, answers
    // 0.
    RValue result = RValue_Real(0);
    Call(handler, &result);
    const double d = result.val;
    RValue_Free(&result);
    return d;
  }

 private:
  // Room for the index and three more arguments; Text and Value do not check the bound.
  RValue m_args[4];
  int m_count = 0;
};

bool PutLocked(int32_t index, const char* key, double real, const char* text) {
  DSLock lock;
  CDS_Map* map = g_DsTables.maps.At(index);
  return map && key && map->AddStringKey(key, real, text);
}

}  // namespace

int32_t DS_MapCreate() {
  DSLock lock;
  const int32_t slot = DS_NewMapSlot();
  if (slot >= 0) g_DsTables.maps.slots[slot] = new CDS_Map();
  return slot;
}

int32_t DS_MapCreateFromPairs(int32_t n, ...) {
  auto* map = new CDS_Map();
  va_list ap;
  va_start(ap, n);
  for (int32_t i = 0; i < n; ++i) {
    const char* key = va_arg(ap, const char*);
    // Each number has to be passed as a double: an integer literal such as 1 would be read wrongly
    // by va_arg.
    const double real = va_arg(ap, double);
    const char* text = va_arg(ap, const char*);
    // A null key is skipped only after all three of its arguments were read, which keeps the
    // following triples aligned.
    if (key) map->AddStringKey(key, real, text);
  }
  va_end(ap);
  // Filled first, published after: other threads never see it half built.
  DSLock lock;
  const int32_t slot = DS_NewMapSlot();
  if (slot < 0) {
    // The map was never in the table, so it is still owned here and must be deleted by hand.
    delete map;
    return -1;
  }
  g_DsTables.maps.slots[slot] = map;
  return slot;
}

DSMadeMap DS_MapMade(int32_t index) {
  DSLock lock;
  const CDS_Map* map = g_DsTables.maps.At(index);
  return map ? DSMadeMap{index, map->Serial()} : DSMadeMap{};
}

void DS_MapDestroyMade(const DSMadeMap& made) {
  DSLock lock;
  const CDS_Map* map = g_DsTables.maps.At(made.index);
  // Comparison and removal share one hold, so the slot cannot change hands between them. If index
  // 3 was recorded with serial 10 and now holds a map with serial 11, nothing is deleted.
  if (map && map->Serial() == made.serial) delete g_DsTables.maps.Take(made.index);
}

void DS_MapDestroyIndex(int32_t index) {
  DSLock lock;
  CDS_Map* map = g_DsTables.maps.At(index);
  if (!map) return;
  delete g_DsTables.maps.Take(index);
}

bool DS_MapPutReal(int32_t index, const char* key, double value) { return PutLocked(index, key, value, nullptr); }

bool DS_MapPutString(int32_t index, const char* key, const char* value) {
  // A null text would select the real value instead, so a null value is stored as an empty string.
  return PutLocked(index, key, 0, value ? value : "");
}

bool DS_MapPutStringMade(const DSMadeMap& made, const char* key, const char* value) {
  DSLock lock;
  CDS_Map* map = g_DsTables.maps.At(made.index);
  return map && map->Serial() == made.serial && key && map->AddStringKey(key, 0, value ? value : "");
}

bool DS_MapTryAddReal(int32_t index, const char* key, double value) {
  DSLock lock;
  CDS_Map* map = g_DsTables.maps.At(index);
  if (!map || !key) return false;
  // The answer of AddStringKey is ignored on purpose: a key already present still counts as
  // success here, unlike in PutLocked.
  map->AddStringKey(key, value, nullptr);
  return true;
}

void DS_MapAddReal(int32_t index, const char* key, double value) {
  // The temporary lives until the end of the full expression, so its arguments are released only
  // after the handler has returned.
  NativeArgs(index).Text(key).Value(RValue_Real(value)).Call(F_DsMapAdd);
}

void DS_MapAddInt(int32_t index, const char* key, int32_t value) { DS_MapAddReal(index, key, value); }

void DS_MapAddInt64(int32_t index, const char* key, int64_t value) {
  NativeArgs(index).Text(key).Value(RValue_Int64(value)).Call(F_DsMapAdd);
}

void DS_MapAddString(int32_t index, const char* key, const char* value) {
  NativeArgs(index).Text(key).Text(value).Call(F_DsMapAdd);
}

void DS_MapAddList(int32_t index, const char* key, int32_t list) {
  NativeArgs(index).Text(key).Value(RValue_Real(list)).Call(F_DsMapAddList);
}

void DS_MapClear(int32_t index) { NativeArgs(index).Call(F_DsMapClear); }

int32_t DS_ListCreate() {
  const int32_t slot = DS_NewListSlot();
  if (slot >= 0) g_DsTables.lists.slots[slot] = new CDS_List();
  return slot;
}

void DS_ListAddInt64(int32_t index, int64_t value) {
  CDS_List* list = DS_GetList(index);
  if (!list) return;
  const RValue v = RValue_Int64(value);
  list->Add(&v);
}

void DS_ListAddMap(int32_t index, int32_t map) {
  CDS_List* list = DS_GetList(index);
  if (!list) return;
  const RValue v = RValue_Real(map);
  list->Add(&v);
  // Size less one is the position of the entry just appended: in a list that had 4 entries, the
  // new one is at 4. The marking must therefore follow the Add directly.
  NativeArgs(index).Value(RValue_Real(list->Size() - 1)).Call(F_DsListMarkAsMap);
}

void DS_ListClear(int32_t index) {
  if (CDS_List* list = DS_GetList(index)) list->Clear();
}

int32_t DS_StackCreate() {
  const int32_t slot = DS_NewStackSlot();
  if (slot >= 0) g_DsTables.stacks.slots[slot] = new CDS_Stack();
  return slot;
}

int32_t DS_QueueCreate() {
  RValue result = RValue_Real(0);
  // The handler is called without arguments because it reads none; it only writes the new index
  // into result.
  F_DsQueueCreate(&result, nullptr, nullptr, 0, nullptr);
  return int32_t(result.val);
}

void DS_QueueEnqueueValues(int32_t index, int32_t n, ...) {
  va_list ap;
  va_start(ap, n);
  for (int32_t i = 0; i < n; ++i) {
    const double real = va_arg(ap, double);
    const char* text = va_arg(ap, const char*);
    // The test comes after both reads, so the pair is consumed either way.
    if (index < 0) continue;
    NativeArgs args(index);
    if (text)
      args.Text(text);
    else
      args.Value(RValue_Real(real));
    args.Call(F_DsQueueEnqueue);
  }
  va_end(ap);
}

void DS_QueueDequeue(int32_t index, RValue* out) {
  // For a negative index out is left untouched, not set to undefined.
  if (index >= 0) NativeArgs(index).Call(F_DsQueueDequeue, out);
}

int32_t DS_QueueSize(int32_t index) { return index < 0 ? 0 : int32_t(NativeArgs(index).CallReal(F_DsQueueSize)); }

int32_t DS_GridCreate(int32_t width, int32_t height) {
  // Checked before a slot is taken, so a refused size leaves no empty slot behind.
  if (!DS_GridSizeValid(width, height)) return -1;
  const int32_t slot = DS_NewGridSlot();
  if (slot >= 0) g_DsTables.grids.slots[slot] = new CDS_Grid(width, height);
  return slot;
}

void DS_GridSetString(int32_t grid, int32_t x, int32_t y, const char* text) {
  CDS_Grid* g = g_DsTables.grids.At(grid);
  if (!g || !g->Contains(x, y)) return;
  RValue v;
  v.InitString(text);
  g->Set(x, y, &v);
  // Frees only the local string; the cell keeps its own copy.
  RValue_Free(&v);
}
