// The generational garbage collector of script objects.
//
// Every KXObjectBase is registered in the slot table when made. Objects are
// born in generation 0; a collection of generation g marks from g's
// remembered set and root array, sweeps the unmarked objects of generations
// 0..g, and (for g >= 2) promotes survivors of generations below g - 1 by
// one. The global object lives in generation 3 and stands in generation 3's
// remembered set; the root container is a root of its own.
//
// Invariants (checked by GC_VerifyHeap):
// 1. Slot table: table[i] == obj  <=>  obj->m_gcSlot == i; the used count is
//    the number of occupied slots; every registered object's generation is
//    0..3 and its slot lies in its generation's [lowest, highest] range;
//    the kind beside each slot is its object's (GC_SlotKindOf).
// 2. Remembered sets hold registered objects only (or unreachable ones a
//    lazy sweep has still to unlink, below), and an object X in the set of
//    generation k has generation >= k.
// 3. Write barrier: for every reference C -> O between registered objects
//    with gen(C) > gen(O): O is in the remembered set of gen(O), and C is in
//    the set of every generation strictly between gen(O) and gen(C). So a
//    collection of any generation that holds O reaches it.
// 4. Outside a collection the mark work list is empty and no live value
//    refers to an object that has been freed or pooled.
// 5. An array kept after it left the graph because a holder outside the
//    graph still counts it (heldArrays) is a root: everything it references
//    is registered (or another held array). The collection that unlinks such
//    an array marks what it references before anything is swept.
// 6. An array whose record of younger elements is current (its epoch is
//    youngTargetEpoch) holds in that record every registered object younger
//    than itself that one of its elements refers to.
// 7. While an incremental mark runs (marking): every object its stamp calls
//    scanned refers only to objects whose bit in markBitmap is set or that
//    wait in markPending; markPending holds registered objects, held
//    arrays, or objects freed since the mark began (markFreed names those,
//    and the drain skips them unread).
//
// Incremental mark: a collection of generation 1 or older that the frame
// loop asks for (GC_Collect(-1)) becomes a mark of the whole heap, a slice
// at a time after each frame's generation-0 collection, with its own stamp
// (markStamp), bitmap and work list. While it runs, every store of a
// reference shades its target (the barrier below, whatever the container),
// and objects made meanwhile are born marked. When the work list is empty
// the next frame's collection ends it as a generation-3 collection: the
// roots again, what they add drained, then the sweep of every generation by
// the mark's bitmap. The generation-0 collections in between move no slot
// and promote every survivor to generation 1 (so they stay small), as every
// other generation-0 collection of the frame loop does in this mode: a
// survivor is not walked again by each young collection until the next mark
// (which frees it if it dies in generation 1). gc_collect,
// GC_CollectAll and any explicit older collection drop a mark in progress
// for a whole collection at once (which also frees what became unreachable
// while it ran); resetting the generations drops it.
//
// Lazy sweep: the collection that ends an incremental mark decides what is
// unreachable and takes those objects out of the slot table (so nothing that
// looks objects up by the table finds them, and none is counted live), runs
// the "dispose" calls, and leaves the rest to the frames after it: each later
// frame-loop collection (GC_Collect(-1)) takes a slice of them out of the
// remembered sets and hands it to the freeing, and the last slice settles
// the freed arrays together, merges the remembered sets and compacts the
// slots. No young collection and no mark runs meanwhile; any other
// collection, and the collector's shutdown, finish the sweep first. Objects
// waiting in sweepPending are unreachable: nothing outside the collector
// reads them, and arrays among them that a holder outside the graph still
// counts are settled only after every unreachable holder has released them.
//
// Freeing: with multithreaded freeing in force, unreachable objects are
// unlinked on the main thread and freed by the "GC Thread"; whatever that
// free would do to reference counts and pools is recorded in the deferral
// record and finished on the main thread (GC_ProcessDecRefList) before the
// next collection touches the lists. A freed array that nothing counts any
// more (also while a sweep runs: no holder is left to release it) or that
// the settling dooms joins doomedArrays, which the frame-loop collections
// delete a slice at a time and every whole collection and the shutdown at
// once; nothing refers to those arrays.
#pragma once
#include <atomic>
#include <cstdint>

#include "base/hash_map.h"
#include "value/object_base.h"

class RefDynamicArrayOfRValue;

// Growable pointer list (capacity doubles from 1).
struct GCPointerList {
  KXObjectBase** items = nullptr;
  int count = 0;
  int capacity = 0;
  void Push(KXObjectBase* obj);
  void Clear() { count = 0; }
  void Free();
};

// A larger block for one of the collector's arrays, made untouched by the
// game's thread and zeroed by the GC thread a piece per pass
// (GC_TouchSpareBlocks), so that the array that takes it over does not fault
// in megabytes of fresh pages inside a frame: touching fresh memory costs
// milliseconds a megabyte. While a pass is open only the GC thread touches
// it; otherwise only the game's thread.
struct GCSpareBlock {
  void* block = nullptr;
  size_t bytes = 0;
  size_t touched = 0;
  bool Ready() const { return block && touched >= bytes; }
  // Makes a block of the given size unless one as large is there (false:
  // no memory for it).
  [[nodiscard]] bool Request(size_t size);
  // Zeroes up to `most` more bytes; what it zeroed.
  size_t Touch(size_t most);
  // Hands the block over, its untouched rest zeroed, and leaves none.
  void* Take();
  void Free();
};

// The sweep's lists that have spare blocks: the unreachable objects of a
// collection, their slots, kinds and plain arrays, and a mark's objects left
// to sweep (sweepPending).
enum GCSweepSpare {
  kSpareSweepList,
  kSpareSweepSlots,
  kSpareSweepKinds,
  kSpareSweepArrays,
  kSparePending,
  kSweepSpares
};

struct CGCGeneration {
  ObjectSet m_rememberedSet{16};
  GCPointerList m_roots;
  int32_t m_index = 0;
  int32_t m_lowestSlot = 0x7FFFFFFF;
  int32_t m_highestSlot = -1;
  int32_t m_lastCollectionFrame = -1;
  int32_t m_refObjectCount = 0;
  int32_t m_refFreedCount = 0;
  int32_t m_reached = 0;
  int32_t m_freed = 0;
  float m_refFreedRatio = 0.0f;
  int64_t m_duration = 0;  // microseconds

  void AddObject(KXObjectBase* obj) { m_rememberedSet.Insert(obj, obj); }
  // Whether the object was in the set.
  bool RemoveObject(KXObjectBase* obj);
  void ExtendSlotRange(int32_t slot) {
    if (slot < m_lowestSlot) m_lowestSlot = slot;
    if (slot > m_highestSlot) m_highestSlot = slot;
  }
  void ResetSlotRange() {
    m_lowestSlot = 0x7FFFFFFF;
    m_highestSlot = -1;
  }
  void Reset();
};

// What a slot's object is: a plain struct or array (exactly KXObjectBase or
// RefDynamicArrayOfRValue, whose types have nothing to do before they are
// freed), or any other kind.
enum GCSlotKind : uint8_t { kSlotOther = 0, kSlotPlainStruct = 1, kSlotPlainArray = 2 };

struct GCSlotTable {
  KXObjectBase** objects = nullptr;
  // Beside each slot, what its object is (GCSlotKind), so that a walk over
  // unreachable objects can tell which to read without reading them.
  uint8_t* kinds = nullptr;
  int32_t capacity = 0;
  int32_t used = 0;
  int32_t hint = 0;
  int32_t* freeStack = nullptr;  // free slot indices; stale entries are skipped
  int32_t freeCount = 0;
  int32_t freeCapacity = 0;
};

struct GCMarkEntry {
  KXObjectBase* obj;
  bool isValue;
  bool force;
};

// Work left by deferred frees for the main thread.
struct DeferralRecord {
  struct ValueEntry {
    RValue* cell;
    uint8_t tag;  // 0 an array element, 1 a property cell (given back to the pool)
  };
  RValue* freedCellsHead = nullptr;  // cells linked through their payload
  RValue* freedCellsTail = nullptr;
  ValueEntry* values = nullptr;
  int valueCount = 0;
  int valueCapacity = 0;
  GCPointerList arrays;  // arrays to delete once their count is released

  void PushValue(RValue* cell, uint8_t tag);
  void PushFreedCell(RValue* cell);
};

struct GCState {
  // Settings.
  bool generational = true;       // when off, barrier, registration ranges and collections do nothing
  bool enabled = true;            // gc_enable
  bool requested = false;         // gc_collect
  bool multithreadWanted = true;  // debug_event "MultithreadGCOn" / "MultithreadGCOff"
  bool multithreadInForce = true;

  GCSlotTable table;
  CGCGeneration generations[4];

  uint32_t* bitmap = nullptr;
  int32_t bitmapWords = 0;

  GCMarkEntry* markList = nullptr;
  int markCount = 0;
  int markCapacity = 0;
  bool forceMark = false;        // one-shot: the next Mark ignores the generation test
  int32_t collectingGeneration = 4;

  KXObjectBase** writeTargets = nullptr;
  int writeTargetCount = 0;
  int writeTargetCapacity = 0;

  uint32_t counter = 1;        // collector counter: creation and mark stamps
  int32_t reachedCount = 0;
  int32_t frame = 0;           // GC frame number
  int32_t nextGeneration = 0;
  int32_t lastGenerationCollected = -1;
  bool statsValid = false;
  bool inCollection = false;

  KXObjectBase* globalObject = nullptr;
  GCObjectContainer* rootContainer = nullptr;

  // Objects the runner keeps outside the object graph (layer-script instance,
  // camera-script self, debugger default instance): roots of every collection
  // while a room exists.
  KXObjectBase* specialRoots[3] = {nullptr, nullptr, nullptr};
  bool roomExists = false;

  // Unreachable structs waiting for their "dispose" call after the sweep.
  GCPointerList disposeQueue;

  // Arrays queued for freeing whose count was still held: kept whole and
  // marked as roots until their count is released.
  GCPointerList heldArrays;

  // Freed arrays that nothing counts or reaches any more, deleted a slice
  // per frame (GC_DeleteDoomedArrays).
  GCPointerList doomedArrays;
  int64_t doomTimeLimit = 1000;  // microseconds of deleting per frame

  // Hand-over to the GC thread.
  GCPointerList freeList;
  int workCount = 0;
  std::atomic<uint32_t> passesRequested{0};
  std::atomic<uint32_t> passesDone{0};
  std::atomic<int64_t> lastFreeingTime{0};
  // A larger array for a remembered set (MergeRememberedSet).
  GCSpareBlock spareSet;
  // Larger arrays for the lists a collection fills with its unreachable
  // objects (GCSweepSpare): a mark's end that finds more garbage than ever
  // before would otherwise grow five lists of megabytes inside its frame.
  GCSpareBlock sweepSpares[kSweepSpares];
  int spareWaited = 0;  // frames the sweep's merge has waited for it
  DeferralRecord deferral;
  KXObjectBase* deferredPoolHead[OBJKIND_COUNT] = {};
  KXObjectBase* deferredPoolTail[OBJKIND_COUNT] = {};

  // Testing aids: collect at every allocation (cycling the generations).
  bool stressMode = false;
  int32_t stressCycle = 0;
  int32_t stressCollections = 0;

  // The arrays' records of their younger elements (RefDynamicArrayOfRValue::
  // m_youngTargets) are current while they carry this number. It moves on
  // when an object that a barrier recorded is freed outside a collection
  // (such a record may still name it) and when the generations are reset.
  uint32_t youngTargetEpoch = 1;

  // Stamps the unreachable arrays of one collection whose holders it counts
  // (RefDynamicArrayOfRValue::m_censusStamp).
  uint32_t censusStamp = 0;

  // Whether the game is running (arrays held past their count are kept only then).
  bool gameRunning = true;

  // Incremental mark (invariant 7).
  bool marking = false;           // a mark is in progress: the barrier shades
  bool markReady = false;         // its work list ran dry and the census walk ahead is done: the next collection finishes it
  bool markDraining = false;      // a slice runs: pushes do not look at the object
  bool incremental = true;        // old collections of the frame loop mark in slices
  int32_t markGeneration = 3;     // the collection the mark finishes as
  uint32_t markStamp = 0;         // the mark's own stamp (a value of counter)
  uint32_t* markBitmap = nullptr; // marked or shaded, by slot
  int32_t markBitmapWords = 0;
  GCMarkEntry* markPending = nullptr;  // objects waiting to be scanned
  int markPendingCount = 0;
  int markPendingCapacity = 0;
  ObjectSet markFreed{16};        // objects unregistered since the mark began
  int32_t markReached = 0;
  int32_t markSlices = 0;
  int32_t markMade = 0;           // objects made since the last slice (each owes two units)
  int64_t markDuration = 0;       // microseconds spent in its slices
  int32_t sliceBudget = 4096;     // work units of one slice
  int64_t sliceTimeLimit = 400;   // microseconds of one slice
  // The census's walk ahead of the mark's end: once the work list first runs
  // dry, the slices walk the slots below censusEnd (from censusCursor; -1
  // while it has not begun) for the unmarked arrays that hold an element the
  // mark has not reached, and the mark ends only after the walk. What is
  // stored meanwhile is shaded, so the arrays the census must weigh at the
  // mark's end are among those it found.
  int32_t censusCursor = -1;
  int32_t censusEnd = 0;
  int64_t censusTimeLimit = 2000;  // microseconds of the walk in one slice

  // Lazy sweep (see above).
  bool sweeping = false;          // unreachable objects wait in sweepPending
  GCPointerList sweepPending;     // out of the slot table, still in remembered sets
  int sweepCursor = 0;            // entries below it are unlinked
  // What the sweep's next step does: unlink and free a slice of the pending
  // objects; merge generation 1's remembered set into generation 2's; merge
  // the rest, then promote and compact a slice of the slots at a time (from
  // the first merge on, an object stands in the remembered sets for the
  // generation it is about to have: GC_SetGeneration).
  enum SweepStage { kSweepUnlink, kSweepMerge, kSweepCompact };
  SweepStage sweepStage = kSweepUnlink;

  // Promotion and compaction, a walk of the slots up to compactTop (see
  // MergeAndCompact). Slots below compactCursor are walked, and their
  // objects promoted; objects made since the walk began are above
  // compactTop (PopFreeSlot), never promoted by it, and collected as the
  // young generation meanwhile. compactLow/High gather the generations'
  // slot ranges as they will be when it ends.
  bool compacting = false;
  int32_t compactGeneration = 3;  // the collection it ends
  int32_t compactTop = -1;
  int32_t compactCursor = 0;
  int32_t compactScan = 0;        // no slot below it is empty
  int32_t compactLow[4] = {};
  int32_t compactHigh[4] = {};
  int64_t sweepTimeLimit = 1500;  // microseconds of one sweep slice
};
extern GCState g_GC;

// ---- registration -----------------------------------------------------
int32_t GC_RegisterObject(KXObjectBase* obj, GCSlotKind kind = kSlotOther);
// The kind an object's slot must record: its type as the collector sees it.
GCSlotKind GC_SlotKindOf(const KXObjectBase* obj);
// Gives the object's slot back (object leaves the table; GC slot -1).
void GC_UnregisterObject(KXObjectBase* obj);

// ---- barrier and write targets ------------------------------------------
void GC_WriteBarrierSlow(KXObjectBase* container, KXObjectBase* obj);
// The generation whose remembered set stands for the object: its own, or
// while a sweep's promotion is under way the one it is about to have.
int GC_SetGeneration(const KXObjectBase* obj);
// While a mark runs: the object joins the mark's work list unless shaded already.
void GC_Shade(KXObjectBase* obj);
inline void GC_WriteBarrier(KXObjectBase* container, KXObjectBase* obj) {
  if (g_GC.marking) GC_Shade(obj);
  // While a promotion walk runs, objects of one generation now may be of
  // two after it: the slow path compares the generations they will have.
  if (container && obj && (container->m_generation > obj->m_generation || g_GC.compacting) && g_GC.generational)
    GC_WriteBarrierSlow(container, obj);
}
// The barrier for a value stored whole (array, object or accessor values).
inline void GC_ShadeValue(const RValue* v) {
  if (!g_GC.marking) return;
  const uint32_t k = v->kind & KIND_MASK;
  if ((k == KIND_ARRAY || k == KIND_OBJECT || k == KIND_ACCESSOR) && v->pObj) GC_Shade(v->pObj);
}
inline KXObjectBase* WriteTarget_Top() {
  return g_GC.writeTargetCount > 0 ? g_GC.writeTargets[g_GC.writeTargetCount - 1] : nullptr;
}
// Pushes a write target for the life of a scope. Leaving the scope, also
// when a script error unwinds through it, brings the stack back to its depth
// at entry: a target left behind would stay a root of every collection.
// This is the only way to push one: no push can outlive the scope it was
// made in.
class WriteTargetScope {
 public:
  explicit WriteTargetScope(KXObjectBase* container) : m_depth(g_GC.writeTargetCount) { Push(container); }
  // A scope that pushes nothing until it is given a target (Add).
  WriteTargetScope() : m_depth(g_GC.writeTargetCount) {}
  ~WriteTargetScope() {
    if (g_GC.writeTargetCount > m_depth) g_GC.writeTargetCount = m_depth;
  }
  WriteTargetScope(const WriteTargetScope&) = delete;
  WriteTargetScope& operator=(const WriteTargetScope&) = delete;

  // One more target (the newest) until the scope is left: values that only
  // a native block refers to stay roots while script code runs.
  void Add(KXObjectBase* container) { Push(container); }

 private:
  static void Push(KXObjectBase* container);
  int m_depth;
};

// A counted copy of a value that native code holds across a call that may
// run script code, so that the script cannot take the string, array or
// object from under it. No object holds the copy: it runs no write barrier.
// Released when it goes, also when an error unwinds.
class HeldValue {
 public:
  explicit HeldValue(const RValue* from) {
    WriteTargetScope none(nullptr);
    RValue_Copy(&v, from);
  }
  ~HeldValue() { RValue_Free(&v); }
  HeldValue(const HeldValue&) = delete;
  HeldValue& operator=(const HeldValue&) = delete;
  RValue v;
};

// A script value that a native record keeps outside the object graph (a
// camera's or a layer's script, the unhandled-exception handler): a counted
// copy whose object or array the record holds by one hold on the root
// container for as long as it keeps the value. Each one takes its own hold
// and lets go of its own only, so a value two records keep (or a record and
// a script's variable) lives until the last of them lets go. An array kept
// whole by its count alone (a held array, out of the slot table) needs no
// hold: the count keeps it. A record that runs the value first copies it
// into one of its own for the call, so the script may replace or drop the
// record's value meanwhile.
class RootedValue {
 public:
  // `empty`: what the record holds when it holds nothing (a plain value).
  explicit RootedValue(RValue empty = RValue_OfKind(KIND_UNDEFINED)) : m_value(empty), m_empty(empty) {}
  ~RootedValue() { Clear(); }
  RootedValue(const RootedValue&) = delete;
  RootedValue& operator=(const RootedValue&) = delete;
  // A record reset by assigning a fresh one lets go of what it held.
  // (no reference back: it is not chained)
  void operator=(RootedValue&& other) noexcept;
  // Keeps a copy of the value (null: nothing), letting go of the old one
  // after the new one is held.
  void Set(const RValue* value);
  void Clear() { Set(nullptr); }
  const RValue* Get() const { return &m_value; }
  // The object or array it holds a hold on (null: none).
  KXObjectBase* Held() const { return m_held; }

 private:
  RValue m_value;
  RValue m_empty;
  KXObjectBase* m_held = nullptr;
};

// ---- mark work list -----------------------------------------------------
void GC_PushMarkList(KXObjectBase* obj, bool force);
void GC_PushRValueMarkList(const RValue* v);

// ---- collections --------------------------------------------------------
int GC_Collect(int generation);
void GC_CollectGenerations(int g, int frame, bool withSpecialRoots);
void GC_CollectAll();
void GC_RemoveFromGenerations(KXObjectBase* obj);
// Drops a mark in progress (nothing is swept).
void GC_AbandonMark();
// Finishes a lazy sweep in progress at once.
void GC_FinishSweep();
void GC_Shutdown();
void GC_ReleaseGlobals();

// Makes the global object (in generation 3, rooting every full collection)
// and the root container, as the game load does.
KXObjectBase* GC_CreateGlobals(int slotCount);

// ---- freeing --------------------------------------------------------------
// Frees one unreachable (or no longer wanted) object now.
void GC_FreeObject(KXObjectBase* obj, bool keepMap);
// Frees one unlinked object on the GC thread.
void GC_FreeObjectDeferred(KXObjectBase* obj, bool keepMap, DeferralRecord* record);
// Calls the struct's "dispose" member when it has a callable one.
void GC_CallDispose(KXObjectBase* obj);
// The callable "dispose" member of an unreachable struct (unset when none).
void GC_GetDisposeMember(KXObjectBase* obj, RValue* out);

// ---- GC thread ----------------------------------------------------------
// The thread paces its rounds by the game's frame rate (base/frame_timer).
void GC_StartThread();
void GC_StopThread();
bool GC_ThreadRunning();
bool GC_PassOpen();
// Opens a pass over the first count entries of the free list and wakes the
// thread.
void GC_HandOverPass(int count);
void GC_WaitForPass();
// Runs job(argument) on the thread as its next pass, beside the caller;
// GC_WaitForPass waits for it. False (nothing run) when the thread is not
// running or a pass is open.
[[nodiscard]] bool GC_RunOnThread(void (*job)(void*), void* argument);
void GC_ProcessDecRefList();
// Deletes the doomed arrays, for up to timeLimit microseconds (below 0: all).
void GC_DeleteDoomedArrays(int64_t timeLimit);
// Zeroes up to `bytes` more of the spare blocks, the remembered set's first
// (the GC thread, inside a pass; or the game's thread while none is open).
void GC_TouchSpareBlocks(size_t bytes);

// ---- statistics -----------------------------------------------------------
struct GCStats {
  int32_t objectsTouched;
  int32_t objectsCollected;
  int64_t traversalTime;
  int64_t collectionTime;
  int32_t gcFrame;
  int32_t generationCollected;
  int32_t numGenerations;
  int32_t numObjectsInGeneration[4];
};
void GC_GetStats(GCStats* out);

// ---- testing aids ---------------------------------------------------------
// The generation of an object (-1 when it is not registered).
int GC_GetGeneration(const KXObjectBase* obj);
// Checks the invariants above; returns the number of violations and writes
// the first few to the main console (and into text when given).
int GC_VerifyHeap(char* text = nullptr, int textSize = 0);
// Collect at every allocation (cycling generations 0..3).
void GC_SetStressMode(bool on);
// A check run by every collection once its marking is done, before anything
// it found unreachable is unlinked, with the generation collected; and
// before its marking begins, with -1 (none: no check). GC_SurvivesCollection
// answers, while the check after the marking runs, whether a registered
// object outlives the collection (before the marking: always true): a
// reference checker compares that with what it finds reachable from the
// roots, and finds references to objects already freed.
using GCMarkCheck = void (*)(int generation);
void GC_SetMarkCheck(GCMarkCheck check);
bool GC_SurvivesCollection(const KXObjectBase* obj);

// Shutdown: forgets the global object and the root container (as
// GC_ReleaseGlobals) and frees both; the next GC_CollectAll frees the rest.
void GC_ReleaseGlobalObject();
