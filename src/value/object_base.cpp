/*
 * Implements the base of the script objects: named values live in pool cells reached through a map
 * from variable id to cell, beside an optional slot array and a prototype link. Alloc takes an
 * object from its kind's free list or makes one, then registers it with the collector; marking
 * walks prototype, cells and slots; freeing releases the contents and returns plain objects of the
 * pooled kinds to their list. The layout stamp is renewed when cells, hooks, class name or
 * prototype change. Containers hold counted references, and the root container among them backs
 * GCRoots_Add and RootedValue. The pools are plain globals without a lock.
 */
#include "value/object_base.h"

#include <pcre.h>

#include <atomic>
#include <cstring>
#include <typeinfo>

#include "base/error_place.h"
#include "base/memory_manager.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "value/script_ref.h"
#include "value/code_variable.h"
#include "value/script_error.h"
#include "value/js_function.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KX_ASAN 1
#endif

// ---- cell pool --------------------------------------------------------------
//
// Cells are 16-byte values handed out from chunks and recycled through a
// free chain linked through their payload. Under AddressSanitizer every cell
// is its own block, so a cell used after it was given back is reported.

namespace {

// 65536 cells of 16 bytes take 1048576 bytes; the other 24 leave room for the up to 15 bytes lost
// in aligning the first cell.
constexpr size_t kCellChunkBytes = 1048600;
constexpr int kCellsPerChunk = 65536;

struct CellPoolState {
  RValue* recycled = nullptr;  // cells given back by released objects
  RValue* fresh = nullptr;     // the newest chunk's cells never handed out: fresh up to freshEnd
  RValue* freshEnd = nullptr;
  void** chunks = nullptr;     // every chunk, for shutdown
  int chunkCount = 0;
};
CellPoolState g_CellPool;

// The link overwrites the payload, so whatever the cell refers to has to be released before the
// cell joins a chain.
RValue*& NextCell(RValue* cell) { return *reinterpret_cast<RValue**>(&cell->ptr); }

// A chunk's cells are handed out in address order as they are first needed,
// so its pages are touched only as they are used.
[[maybe_unused]] void AddChunk() {
  // The address as allocated is what goes into chunks, since the aligned one may lie past the
  // start of the block.
  auto* raw = static_cast<uint8_t*>(MemoryManager::Alloc(kCellChunkBytes, __FILE__, __LINE__, false));
  auto* cells = reinterpret_cast<RValue*>((reinterpret_cast<uintptr_t>(raw) + 15) & ~uintptr_t{15});
  // The old range is simply replaced; nothing is lost because CellPool_Alloc calls this when the
  // range is used up.
  g_CellPool.fresh = cells;
  g_CellPool.freshEnd = cells + kCellsPerChunk;
  g_CellPool.chunks = static_cast<void**>(KX_REALLOC(g_CellPool.chunks, sizeof(void*) * (g_CellPool.chunkCount + 1)));
  g_CellPool.chunks[g_CellPool.chunkCount++] = raw;
}

// Free lists of pooled objects (kinds 0, 2 and 4), linked through m_link.
struct ObjectPoolState {
  KXObjectBase* head[OBJKIND_COUNT] = {};
};
ObjectPoolState g_ObjectPool;

void PoisonPooled(KXObjectBase* obj) {
#ifdef KX_ASAN
  // The pool reads the link; the undefined-behaviour checks read the vtable.
  ASAN_POISON_MEMORY_REGION(obj, sizeof(KXObjectBase));
  ASAN_UNPOISON_MEMORY_REGION(obj, reinterpret_cast<char*>(&obj->m_link + 1) - reinterpret_cast<char*>(obj));
#else
  (void)obj;
#endif
}

void UnpoisonPooled(KXObjectBase* obj) {
#ifdef KX_ASAN
  ASAN_UNPOISON_MEMORY_REGION(obj, sizeof(KXObjectBase));
#else
  (void)obj;
#endif
}

// Plain objects of these kinds go back to a free list when freed; plain objects of other kinds are
// deleted.
bool IsPooledKind(int kind) { return kind == OBJKIND_OBJECT || kind == OBJKIND_ACCESSOR || kind == OBJKIND_PROPERTY; }

}  // namespace

// Recycled cells are used before fresh ones. The contents are not ready for use: a recycled cell
// still has the chain link in its payload and old flags and kind, so the caller sets payload,
// flags and kind itself.
RValue* CellPool_Alloc() {
#ifdef KX_ASAN
  auto* cell = static_cast<RValue*>(MemoryManager::AllocAligned(sizeof(RValue), 16, __FILE__, __LINE__, true));
  return cell;
#else
  RValue* cell = g_CellPool.recycled;
  if (cell) {
    g_CellPool.recycled = NextCell(cell);
    return cell;
  }
  if (g_CellPool.fresh == g_CellPool.freshEnd) AddChunk();
  cell = g_CellPool.fresh++;
  std::memset(static_cast<void*>(cell), 0x78, sizeof(RValue));  // a never-used cell reads as such
  return cell;
#endif
}

void CellPool_Free(RValue* cell) {
#ifdef KX_ASAN
  KX_FREE(cell);
#else
  NextCell(cell) = g_CellPool.recycled;
  g_CellPool.recycled = cell;
#endif
}

// Takes a whole chain back in one step: tail must be the last cell reachable from head, as its
// link is overwritten to point at the old free chain. With single-block cells the chain is walked
// instead, reading each link before its cell is freed.
void CellPool_FreeChain(RValue* head, RValue* tail) {
  if (!head) return;
#ifdef KX_ASAN
  (void)tail;
  while (head) {
    RValue* next = NextCell(head);
    KX_FREE(head);
    head = next;
  }
#else
  NextCell(tail) = g_CellPool.recycled;
  g_CellPool.recycled = head;
#endif
}

// Joins a chain of pooled objects (linked through m_link) to a kind's pool.
void ObjectPool_Join(int kind, KXObjectBase* head, KXObjectBase* tail) {
  if (!head) return;
  tail->m_link = g_ObjectPool.head[kind];
  g_ObjectPool.head[kind] = head;
  // Poisoning leaves m_link readable, so the walk can still step on from an object it has just
  // poisoned. The walk stops at tail, since beyond it lie objects that were in the pool before.
  for (KXObjectBase* o = head;; o = o->m_link) {
    PoisonPooled(o);
    if (o == tail) break;
  }
}

// The kind stored in the object picks the list, so m_objectKind must still be valid here and must
// not change while the object is pooled.
void ObjectPool_Put(KXObjectBase* obj) {
  obj->m_link = g_ObjectPool.head[obj->m_objectKind];
  obj->m_parent = nullptr;
  g_ObjectPool.head[obj->m_objectKind] = obj;
  PoisonPooled(obj);
}

// Walks the free lists link by link, so the cost grows with the number of pooled objects.
bool ObjectPool_Contains(const KXObjectBase* obj) {
  for (int k = 0; k < OBJKIND_COUNT; ++k)
    for (KXObjectBase* o = g_ObjectPool.head[k]; o; o = o->m_link)
      if (o == obj) return true;
  return false;
}

void ObjectPool_FreeAll() {
  for (int k = 0; k < OBJKIND_COUNT; ++k) {
    KXObjectBase* o = g_ObjectPool.head[k];
    g_ObjectPool.head[k] = nullptr;
    while (o) {
      KXObjectBase* next = o->m_link;
      // The destructor reads the map, slots and regex fields, which poisoning had closed; the next
      // link is read first because the object is gone after the delete.
      UnpoisonPooled(o);
      o->m_link = nullptr;
      delete o;
      o = next;
    }
  }
}

// ---- layout stamps ------------------------------------------------------------
//
// Stamps are handed out in blocks of 4096 per thread from one shared counter
// of blocks, so a stamp is never given twice and the common case touches
// only the thread's own counter. Block 0 is never handed out: no stamp is 0.

namespace {
constexpr int kLayoutBlockBits = 12;
std::atomic<uint64_t> g_LayoutBlocks{1};
// Both start equal, so a thread's first request takes a block. Block 1, for example, covers stamps
// 4096 to 8191.
thread_local uint64_t t_LayoutNext = 0;
thread_local uint64_t t_LayoutEnd = 0;
}  // namespace

uint64_t Object_NewLayoutStamp() {
  if (__builtin_expect(t_LayoutNext == t_LayoutEnd, 0)) {
    // Relaxed order is enough: the atomic add alone gives each caller a different block, and no
    // other data is published through the counter.
    t_LayoutNext = g_LayoutBlocks.fetch_add(1, std::memory_order_relaxed) << kLayoutBlockBits;
    t_LayoutEnd = t_LayoutNext + (uint64_t{1} << kLayoutBlockBits);
  }
  return t_LayoutNext++;
}

// Renewing the stamp means that one remembered from before the change no longer matches.
void KXObjectBase::SetClassName(const char* name) {
  m_className = name;
  RenewLayout();
}

void KXObjectBase::SetHooks(JSGetOwnPropertyHook getOwn, JSDeletePropertyHook deleteHook,
                            JSDefineOwnPropertyHook defineOwn) {
  m_getOwnProperty = getOwn;
  m_deleteProperty = deleteHook;
  m_defineOwnProperty = defineOwn;
  RenewLayout();
}

// ---- construction and destruction ------------------------------------------

KXObjectBase::KXObjectBase(int slotCount, uint32_t defaultCellKind)
    : m_slotCount(slotCount),
      m_slotCapacity(slotCount),
      m_markStamp(g_GC.counter),
      m_creationStamp(g_GC.counter),
      m_defaultCellKind(defaultCellKind) {}

// Values are released before their cells go back to the pool, because the pool link overwrites the
// payload. An object coming from a free list may still own an emptied map, which is deleted here
// too.
KXObjectBase::~KXObjectBase() {
  if (m_yyvarsMap) {
    int32_t cursor = 0;
    while (PropertyMap::Entry* e = m_yyvarsMap->NextEntry(cursor)) {
      RValue_Free(e->value);
      CellPool_Free(e->value);
    }
    delete m_yyvarsMap;
    m_yyvarsMap = nullptr;
  }
  if (m_slots) {
    for (int i = 0; i < m_slotCapacity; ++i) RValue_Free(&m_slots[i]);
    KX_FREE(m_slots);
    m_slots = nullptr;
  }
  m_prototype = nullptr;
  m_slotCount = 0;
  if (m_regex) pcre_free(m_regex);
  if (m_regexExtra) pcre_free(m_regexExtra);
  m_regex = m_regexExtra = nullptr;
}

// The slot number has to be known before the youngest generation's slot range can be extended to
// cover it. With generations on, the object starts in generation 0 whatever its last life left
// behind.
void KXObjectBase::RegisterWithCollector(uint8_t slotKind) {
  m_gcSlot = GC_RegisterObject(this, static_cast<GCSlotKind>(slotKind));
  if (g_GC.generational) {
    m_generation = 0;
    m_creationStamp = g_GC.counter;
    g_GC.generations[0].ExtendSlotRange(m_gcSlot);
  }
}

// Reuses the head of the kind's free list when there is one, else constructs a new object; both
// paths end with the same slot array, registration and flag steps. A kind outside the valid range
// skips the pool test, which would otherwise index past the list heads.
KXObjectBase* KXObjectBase::Alloc(int slotCount, uint32_t defaultCellKind, int objectKind, bool withSlotArray) {
  KXObjectBase* obj = nullptr;
  if (objectKind >= 0 && objectKind < OBJKIND_COUNT && g_ObjectPool.head[objectKind]) {
    obj = g_ObjectPool.head[objectKind];
    // Has to come before fields other than the link are touched, as a pooled object is poisoned
    // beyond it.
    UnpoisonPooled(obj);
    g_ObjectPool.head[objectKind] = obj->m_link;
    // Reallocation leaves the added entries uninitialised, so they are constructed one by one.
    // Without an array the capacity is still raised, so a capacity above zero does not mean that
    // m_slots exists.
    if (obj->m_slotCapacity < slotCount) {
      if (obj->m_slots) {
        obj->m_slots =
            static_cast<RValue*>(KX_REALLOC(obj->m_slots, sizeof(RValue) * static_cast<size_t>(slotCount)));
        for (int i = obj->m_slotCapacity; i < slotCount; ++i) obj->m_slots[i] = RValue();
      }
      obj->m_slotCapacity = slotCount;
    }
    obj->m_slotCount = slotCount;
    obj->m_defaultCellKind = defaultCellKind;
    obj->m_objectKind = objectKind;
    obj->m_link = nullptr;
    obj->m_prototype = nullptr;
    // A reused object starts as a plain object: no hooks or scope of its last life.
    obj->m_parent = nullptr;
    obj->m_className = nullptr;
    obj->m_getOwnProperty = nullptr;
    obj->m_deleteProperty = nullptr;
    obj->m_defineOwnProperty = nullptr;
    obj->m_textStamp = 0;
    obj->RenewLayout();
    if (obj->m_slots && defaultCellKind != KIND_UNDEFINED)
      for (int i = 0; i < obj->m_slotCapacity; ++i) obj->m_slots[i].kind = defaultCellKind;
  } else {
    obj = new KXObjectBase(slotCount, defaultCellKind);
    obj->m_objectKind = objectKind;
  }
  if (withSlotArray && !obj->m_slots && slotCount > 0) {
    obj->m_slots = static_cast<RValue*>(KX_ALLOC(sizeof(RValue) * static_cast<size_t>(slotCount)));
    obj->m_slotCapacity = slotCount;
    for (int i = 0; i < slotCount; ++i) obj->m_slots[i].kind = defaultCellKind;
  }
  obj->RegisterWithCollector(kSlotPlainStruct);
  // An assignment, not an or: flags such as OBJFLAG_DISPOSED from an earlier life are dropped.
  obj->m_flags = OBJFLAG_EXTENSIBLE;
  return obj;
}

// Empties an object but leaves the object itself to the caller. With a record, cells holding
// strings and arrays are handed over unreleased, while other values are released here and their
// cells passed to the record; the cell pool is then not touched. Without a record both value and
// cell are given back at once. Slot array values are released at once in either case.
void KXObjectBase::ReleaseContents(KXObjectBase* obj, bool keepMap, DeferralRecord* record) {
  if (obj->m_slots) {
    for (int i = 0; i < obj->m_slotCapacity; ++i) RValue_Free(&obj->m_slots[i]);
    KX_FREE(obj->m_slots);
    obj->m_slots = nullptr;
    obj->m_slotCount = obj->m_slotCapacity = 0;
  }
  if (PropertyMap* map = obj->m_yyvarsMap) {
    int32_t cursor = 0;
    while (PropertyMap::Entry* e = map->NextEntry(cursor)) {
      RValue* cell = e->value;
      uint32_t k = cell->Kind();
      if (record && (k == KIND_STRING || k == KIND_ARRAY)) {
        record->PushValue(cell, 1);
      } else {
        RValue_Free(cell);
        if (record)
          record->PushFreedCell(cell);
        else
          CellPool_Free(cell);
      }
    }
    // Only a map at the smallest capacity is kept for the next life, so a once large object does
    // not hold on to its big table.
    if (keepMap && map->Capacity() == 8) {
      map->Clear();
    } else {
      delete map;
      obj->m_yyvarsMap = nullptr;
    }
  }
  if (obj->m_regex) pcre_free(obj->m_regex);
  if (obj->m_regexExtra) pcre_free(obj->m_regexExtra);
  // The destructor frees these as well, so they must be null once freed here.
  obj->m_regex = obj->m_regexExtra = nullptr;
  obj->m_prototype = nullptr;
  obj->RenewLayout();  // its cells are gone
}

// ---- virtual operations ------------------------------------------------------

RValue* KXObjectBase::FindOrAllocSlot(int id) {
  // Looks in the object, then in its direct prototype and no further up the chain, and creates an
  // own cell when neither has the id. The result may therefore be the prototype's cell, and a
  // write through it changes the prototype.
  if (m_yyvarsMap)
    if (RValue** cell = m_yyvarsMap->Find(id)) return *cell;
  if (m_prototype && m_prototype->m_yyvarsMap)
    if (RValue** cell = m_prototype->m_yyvarsMap->Find(id)) return *cell;
  return FindOrAllocOwnSlot(id);
}

// Queues what the object refers to instead of descending into it, so deep structures do not deepen
// the call stack here.
void KXObjectBase::PushChildren() {
  if (m_prototype) GC_PushMarkList(m_prototype, false);
  if (m_yyvarsMap) {
    int32_t cursor = 0;
    while (PropertyMap::Entry* e = m_yyvarsMap->NextEntry(cursor)) GC_PushRValueMarkList(e->value);
  }
  if (m_slots)
    for (int i = 0; i < m_slotCapacity; ++i) GC_PushRValueMarkList(&m_slots[i]);
}

bool KXObjectBase::Mark(uint32_t* bitmap, int bitCount) {
  // The request to mark regardless of generation is good for one object: it is cleared at once,
  // before the children are queued.
  bool forced = g_GC.forceMark;
  g_GC.forceMark = false;
  if (!forced && m_generation > g_GC.collectingGeneration) return false;
  // Already reached in this collection. This ends cycles, and the false result tells
  // GCObjectContainer::Mark not to queue its held objects again.
  if (m_markStamp == g_GC.counter) return false;
  m_markStamp = g_GC.counter;
  ++g_GC.reachedCount;
  m_flags &= ~OBJFLAG_DISPOSED;
  // One bit for each collector slot, 32 to a word: slot 37 sets bit 5 of word 1.
  if (m_gcSlot >= 0 && m_gcSlot < bitCount) bitmap[m_gcSlot >> 5] |= 1u << (m_gcSlot & 31);
  PushChildren();
  return true;
}

// Stamps the object without a generation test, a count or a look at its children. A later Mark in
// the same collection sees the stamp and returns false, so the children have to be reached some
// other way, as with MarkChildren.
bool KXObjectBase::MarkOnlyThis(uint32_t* bitmap, int bitCount) {
  if (m_markStamp == g_GC.counter) return false;
  m_markStamp = g_GC.counter;
  if (m_gcSlot >= 0 && m_gcSlot < bitCount) bitmap[m_gcSlot >> 5] |= 1u << (m_gcSlot & 31);
  return true;
}

// Goes one level down and stamps direct references. Only object and accessor values count here;
// arrays are passed over.
bool KXObjectBase::MarkChildren(uint32_t* bitmap, int bitCount) {
  if (m_prototype) m_prototype->MarkOnlyThis(bitmap, bitCount);
  auto markValue = [&](const RValue* v) {
    uint32_t k = v->Kind();
    if ((k == KIND_OBJECT || k == KIND_ACCESSOR) && v->pObj) v->pObj->MarkOnlyThis(bitmap, bitCount);
  };
  if (m_yyvarsMap) {
    int32_t cursor = 0;
    while (PropertyMap::Entry* e = m_yyvarsMap->NextEntry(cursor)) markValue(e->value);
  }
  if (m_slots)
    for (int i = 0; i < m_slotCapacity; ++i) markValue(&m_slots[i]);
  return true;
}

// The base version leaves the emptied object alive for GC_FreeObject to pool or delete, whereas
// the container's version deletes itself.
void KXObjectBase::Free(bool keepMap) { ReleaseContents(this, keepMap, nullptr); }

void KXObjectBase::FreeDeferred(bool keepMap, DeferralRecord* record) { ReleaseContents(this, keepMap, record); }

void KXObjectBase::PreFree() {}

// ---- cells ----------------------------------------------------------------

RValue* KXObjectBase::FindOrAllocOwnSlot(int id) {
  // Returns the existing cell or adds one of the object's default kind. The payload, flags and
  // kind are all written because pool cells come with old contents, and the stamp is renewed only
  // when a cell was really added.
  if (!m_yyvarsMap) m_yyvarsMap = new PropertyMap(8);
  if (RValue** cell = m_yyvarsMap->Find(id)) return *cell;
  RValue* cell = CellPool_Alloc();
  cell->v64 = 0;
  cell->flags = 0;
  cell->kind = m_defaultCellKind;
  m_yyvarsMap->Insert(id, cell);
  RenewLayout();
  return cell;
}

// Gives this object its own cells with the source's values. It installs a new map without looking
// at an existing one, so it is meant for an object that has none yet. Strings and arrays are
// shared by raising their counts, not duplicated.
void KXObjectBase::CopyVariables(const KXObjectBase* source) {
  if (!source->m_yyvarsMap) return;
  m_yyvarsMap = new PropertyMap(8);
  int32_t cursor = 0;
  while (PropertyMap::Entry* e = source->m_yyvarsMap->NextEntry(cursor)) {
    const RValue* from = e->value;
    RValue* cell = CellPool_Alloc();
    cell->v64 = 0;
    cell->kind = from->kind;
    cell->flags = from->flags;
    switch (from->kind & KIND_MASK) {
      case KIND_REAL:
      case KIND_UNDEFINED:
      case KIND_BOOL:
      case KIND_INT64:
        cell->v64 = from->v64;
        break;
      case KIND_STRING:
        cell->pRefString = from->pRefString;
        if (cell->pRefString) cell->pRefString->Inc();
        break;
      case KIND_ARRAY:
        cell->pArray = from->pArray;
        if (cell->pArray) {
          cell->pArray->IncRef();
          cell->pArray->SetOwnerIfUnset();
          // The barrier names the current write target, not this object, so the caller has to have
          // set the target before copying.
          GC_WriteBarrier(WriteTarget_Top(), cell->pArray);
        }
        break;
      case KIND_PTR:
      case KIND_ITERATOR:
        cell->ptr = from->ptr;  // pointer-sized: the low half alone would be a wild pointer
        break;
      case KIND_INT32:
        cell->v32 = from->v32;
        break;
      case KIND_OBJECT:
        cell->pObj = from->pObj;
        if (cell->pObj) GC_WriteBarrier(WriteTarget_Top(), cell->pObj);
        break;
      default:  // vec3, vec4, vec44, accessor, null and unknown kinds: the words only
        break;
    }
    m_yyvarsMap->Insert(e->key, cell);
  }
  RenewLayout();
}

// Returns null for a missing id and adds no cell, though an object without a map gets an empty
// one.
RValue* KXObjectBase::FindOwnSlot(int id) {
  if (!m_yyvarsMap) m_yyvarsMap = new PropertyMap(8);
  RValue** cell = m_yyvarsMap->Find(id);
  return cell ? *cell : nullptr;
}

// An index inside the array gives that entry; any other number is taken as a variable id in the
// map. With an array of capacity 4, 2 is an entry and 4 is a map key. The array is tested as well
// as the capacity because the capacity can be set without one.
RValue* KXObjectBase::GetSlot(int n) {
  if (m_slots && n >= 0 && n < m_slotCapacity) return &m_slots[n];
  return FindOrAllocOwnSlot(n);
}

// A name with no variable id gives null and changes nothing; a known name that this object lacks
// gets a new cell.
RValue* KXObjectBase::FindSlotByName(const char* name) {
  int id = Code_Variable_Find(name);
  if (id < 0) return nullptr;
  return FindOrAllocOwnSlot(id);
}

RValue* KXObjectBase::GetOrAddByName(const char* name) { return FindOrAllocOwnSlot(Code_Variable_IdOf(name)); }

// A cell of kind KIND_UNSET counts as absent: lookups that create cells can leave such a cell
// behind when that is the default kind.
bool KXObjectBase::HasOwnProperty(const char* name) {
  int id = Code_Variable_Find(name);
  if (id < 0) return false;
  RValue* cell = PeekSlot(id);
  return cell && cell->Kind() != KIND_UNSET;
}

// ---- property setters --------------------------------------------------------

namespace {
// The cell for a new property value: its old value freed, its flags set.
RValue* PrepareCell(KXObjectBase* obj, const char* name, uint32_t flags, int id = -1) {
  // A non-extensible object refuses the store even for a name it already has, and callers skip
  // their write on null. Otherwise the old value is released before the new payload overwrites it.
  // An id of 0 or more saves the lookup by name.
  if (!obj->IsExtensible()) return nullptr;
  RValue* cell = obj->FindOrAllocOwnSlot(id >= 0 ? id : Code_Variable_IdOf(name));
  RValue_Free(cell);
  cell->flags = flags;
  return cell;
}
}  // namespace

// Replaces a cell's value by way of a temporary copy. For an owned pointer, ownership moves from
// the given value to the cell: if the cell already holds the same pointer, its owned flag is
// cleared first, so releasing the cell leaves the pointee alive and the cell then becomes its one
// owner.
void KXObjectBase::StoreCell(RValue* cell, RValue* value, uint32_t flags) {
  const bool owned = value->Kind() == KIND_PTR && (value->flags & FLAG_OWNED) && value->ptr;
  RValue copy;
  RValue_Copy(&copy, value);  // the value may be a view of the cell being replaced
  if (owned) {
    // The pointee changes hands, never dies here: the copy and the given
    // value become views, and a cell that already holds it lets go first.
    copy.flags &= ~FLAG_OWNED;
    value->flags &= ~FLAG_OWNED;
    if (cell->Kind() == KIND_PTR && cell->ptr == copy.ptr) cell->flags &= ~FLAG_OWNED;
  }
  RValue_Free(cell);
  {
    // RValue_Copy takes its barrier's container from the current write target, so this object is
    // made the target for the second copy. The first copy is a local that no object holds.
    WriteTargetScope target(this);
    RValue_Copy(cell, &copy);
  }
  // Set after the copy, so the cell ends up with the caller's flags. The owned bit comes from the
  // value alone; one passed in flags is ignored.
  cell->flags = (flags & ~FLAG_OWNED) | (owned ? uint32_t(FLAG_OWNED) : 0u);
  RValue_Free(&copy);
}

void KXObjectBase::Add(const char* name, RValue* value, uint32_t flags) {
  if (!IsExtensible()) return;
  StoreCell(FindOrAllocOwnSlot(Code_Variable_IdOf(name)), value, flags);
}

void KXObjectBase::AddString(const char* name, const char* text, uint32_t flags) {
  if (RValue* cell = PrepareCell(this, name, flags)) cell->InitString(text);
}

// Stored as a real, which holds any int32 exactly; AddInt64 is the one that keeps an integer kind.
void KXObjectBase::AddInt(const char* name, int32_t i, uint32_t flags) { AddReal(name, i, flags); }

void KXObjectBase::AddReal(const char* name, double d, uint32_t flags) {
  if (RValue* cell = PrepareCell(this, name, flags)) {
    cell->val = d;
    cell->kind = KIND_REAL;
  }
}

void KXObjectBase::AddInt64(const char* name, int64_t i, uint32_t flags) {
  if (RValue* cell = PrepareCell(this, name, flags)) {
    cell->v64 = i;
    cell->kind = KIND_INT64;
  }
}

// The payload is the real 1.0 or 0.0, not an integer, so readers of a boolean cell use val.
void KXObjectBase::AddBool(const char* name, bool b, uint32_t flags) {
  if (RValue* cell = PrepareCell(this, name, flags)) {
    cell->val = b ? 1.0 : 0.0;
    cell->kind = KIND_BOOL;
  }
}

void KXObjectBase::AddObject(const char* name, KXObjectBase* obj, uint32_t flags) {
  if (RValue* cell = PrepareCell(this, name, flags)) {
    cell->pObj = obj;
    cell->kind = KIND_OBJECT;
    GC_WriteBarrier(this, obj);
  }
}

void KXObjectBase::AddPtr(const char* name, void* p, uint32_t flags) {
  if (RValue* cell = PrepareCell(this, name, flags)) {
    cell->ptr = p;
    cell->kind = KIND_PTR;
  }
}

void KXObjectBase::AddNull(const char* name, uint32_t flags) {
  if (RValue* cell = PrepareCell(this, name, flags)) cell->kind = KIND_NULL;
}

void KXObjectBase::AddProperty(const char* name, NativeRoutine getter, NativeRoutine setter, uint32_t flags) {
  // Tested here as well as in PrepareCell, so that a refused member does not cost a property
  // object.
  if (!IsExtensible()) return;
  // The member's writable bit says whether a store reaches its setter: set
  // for a member with one, and cleared by a freeze or a definition, after
  // which RValue_SetIndexed refuses the store as it does a read-only one's.
  flags = setter ? flags | FLAG_WRITABLE : flags & ~uint32_t(FLAG_WRITABLE);
  KXObjectBase* prop = Code_NewPropertyObject(this, getter, setter);
  // A name of a built-in variable uses the built-in's id; otherwise -1 makes PrepareCell look the
  // name up.
  int builtin = Variable_BuiltIn_Find(name);
  if (RValue* cell = PrepareCell(this, name, flags, builtin >= 0 ? builtin : -1)) {
    cell->pObj = prop;
    cell->kind = KIND_OBJECT;
    GC_WriteBarrier(this, prop);
  }
}

void KXObjectBase::SetRunnerPrototype(KXObjectBase* proto) {
  if (!SetPrototype(proto)) VM_Error("internal error: a prototype the runner chose was refused");
}

// Refuses a prototype whose chain leads back to this object or would grow too long. The count
// starts at 1 for this object, so a chain of n objects from proto gives n + 1, which may equal
// kMaxPrototypeChain but not pass it. A null proto skips the loop and is accepted. Objects that
// already inherit from this one are not counted.
bool KXObjectBase::SetPrototype(KXObjectBase* proto) {
  int length = 1;
  for (KXObjectBase* o = proto; o; o = o->m_prototype)
    if (o == this || ++length > kMaxPrototypeChain) return false;
  m_prototype = proto;
  RenewLayout();
  GC_WriteBarrier(this, proto);
  return true;
}

// ---- containers and roots ---------------------------------------------------

namespace {

// Shrinks a container's map after a removal when it is under a quarter full.
void ShrinkAfterRemove(GCObjectContainer::HoldMap* map) {
  // With 10 entries in a capacity of 64, 40 is below 64 and the new capacity doubles from 8 until
  // it reaches 16.67, giving 32. At capacity 8 nothing is rebuilt, since 8 is the smallest size.
  if (map->Count() * 4 >= map->Capacity()) return;
  int capacity = 8;
  while (capacity < map->Count() * 1.6667) capacity *= 2;
  if (capacity < map->Capacity()) map->Rebuild(capacity);
}

int64_t g_unheldReleases = 0;

}  // namespace

// Containers do not come from Alloc, so they register themselves, and the hold map is made first
// because marking walks it.
GCObjectContainer::GCObjectContainer() : KXObjectBase(0, KIND_UNSET) {
  m_objectKind = OBJKIND_CONTAINER;
  m_objects = new HoldMap(8);
  RegisterWithCollector();
}

GCObjectContainer::~GCObjectContainer() {
  delete m_objects;
  m_objects = nullptr;
}

bool GCObjectContainer::Mark(uint32_t* bitmap, int bitCount) {
  if (!KXObjectBase::Mark(bitmap, bitCount)) return false;
  ForEachHeld([](KXObjectBase* obj) { GC_PushMarkList(obj, false); });
  return true;
}

// Deletes the container, so a caller must read whatever it still needs, such as kind and type,
// before the call.
void GCObjectContainer::Free(bool keepMap) {
  ReleaseContents(this, keepMap, nullptr);
  delete this;
}

void GCObjectContainer::FreeDeferred(bool keepMap, DeferralRecord* record) {
  ReleaseContents(this, keepMap, record);
  delete this;
}

// Holds are counted, so an object added twice has to be removed twice. The barrier is needed for
// the first hold only, when the reference comes into being.
void GCObjectContainer::AddObject(KXObjectBase* obj) {
  if (!obj) return;
  if (int32_t* holds = m_objects->Find(obj)) {
    ++*holds;
    return;
  }
  m_objects->Insert(obj, 1);
  GC_WriteBarrier(this, obj);
}

// True means that the object was held, not that it is gone: after two adds, two removals return
// true and a third returns false.
bool GCObjectContainer::RemoveObject(KXObjectBase* obj) {
  int32_t* holds = m_objects->Find(obj);
  if (!holds) return false;
  if (--*holds > 0) return true;
  m_objects->Delete(obj);
  ShrinkAfterRemove(m_objects);
  return true;
}

// Drops the entry whatever its count, unlike RemoveObject, which gives up one hold.
void GCObjectContainer::ForgetObject(const KXObjectBase* obj) {
  if (m_objects->Delete(obj)) ShrinkAfterRemove(m_objects);
}

int32_t GCObjectContainer::Holds(const KXObjectBase* obj) const {
  const int i = m_objects ? m_objects->FindIndex(obj) : -1;
  return i < 0 ? 0 : m_objects->EntryAt(i).value;
}

// Rooting takes the write barrier: the root container is old once promoted,
// and a young object added to it must stay reachable by young collections.
void GCRoots_Add(KXObjectBase* obj) {
  if (g_GC.rootContainer) g_GC.rootContainer->AddObject(obj);
}

void GCRoots_Remove(KXObjectBase* obj) {
  // A null object or an absent root container is not counted; the counter records releases of
  // objects that were not in the container.
  if (obj && g_GC.rootContainer && !g_GC.rootContainer->RemoveObject(obj)) ++g_unheldReleases;
}

void GCRoots_Forget(const KXObjectBase* obj) {
  if (g_GC.rootContainer) g_GC.rootContainer->ForgetObject(obj);
}

int32_t GCRoots_Holds(const KXObjectBase* obj) { return g_GC.rootContainer ? g_GC.rootContainer->Holds(obj) : 0; }

int64_t GCRoots_UnheldReleases() { return g_unheldReleases; }

// The new value is copied and rooted before the old one is released. Setting the same object again
// therefore takes its hold from 1 to 2 and back to 1, never through 0. A null value stores m_empty
// and holds nothing.
void RootedValue::Set(const RValue* value) {
  RValue fresh = m_empty;
  KXObjectBase* held = nullptr;
  if (value) {
    WriteTargetScope none(nullptr);  // no object holds the copy: no barrier
    RValue_Copy(&fresh, value);
    const uint32_t k = fresh.Kind();
    // A negative slot marks an object that is not registered with the collector, and such an
    // object is not rooted.
    if ((k == KIND_OBJECT || k == KIND_ARRAY || k == KIND_ACCESSOR) && fresh.pObj && fresh.pObj->m_gcSlot >= 0) {
      held = fresh.pObj;
      GCRoots_Add(held);
    }
  }
  RValue old = m_value;
  KXObjectBase* oldHeld = m_held;
  m_value = fresh;
  m_held = held;
  RValue_Free(&old);
  if (oldHeld) GCRoots_Remove(oldHeld);
}

// The hold in the root container passes over with the value, so its count stays as it is and the
// source must forget it. A move onto itself returns early, because Clear would otherwise drop the
// value being moved.
void RootedValue::operator=(RootedValue&& other) noexcept {
  if (this == &other) return;
  Clear();
  m_value = other.m_value;
  m_empty = other.m_empty;
  m_held = other.m_held;
  other.m_value = other.m_empty;
  other.m_held = nullptr;
}

// ---- Property and static objects ---------------------------------------------

KXObjectBase* Code_NewPropertyObject(KXObjectBase* context, NativeRoutine getter, NativeRoutine setter) {
  if (!context) {
    VM_Error("Unable to create property with NULL context");
    return nullptr;
  }
  KXObjectBase* prop = KXObjectBase::Alloc(3, KIND_UNSET, OBJKIND_PROPERTY, false);
  prop->SetClassName("Property");
  JS_SetDefaultHooks(prop);
  // The three cells have ids 0, 1 and 2, for context, getter and setter, and live in the map
  // because no slot array was asked for.
  void* routines[3] = {context, reinterpret_cast<void*>(getter), reinterpret_cast<void*>(setter)};
  for (int i = 0; i < 3; ++i) {
    RValue* cell = prop->FindOrAllocOwnSlot(i);
    cell->ptr = routines[i];
    cell->flags = 0;
    cell->kind = KIND_PTR;
  }
  return prop;
}

// Overwrites v without releasing what it held, so v must not own anything at this point.
void RValue_SetNewProperty(RValue* v, KXObjectBase* context, NativeRoutine getter, NativeRoutine setter) {
  v->pObj = Code_NewPropertyObject(context, getter, setter);
  v->flags = setter ? uint32_t(FLAG_WRITABLE) : 0u;  // (as AddProperty's member)
  v->kind = KIND_OBJECT;
}

KXObjectBase* Code_NewStaticObject() {
  RValue v;
  v.SetNewObject();
  KXObjectBase* obj = v.pObj;
  GCRoots_Add(obj);  // rooted before anything else is allocated
  obj->m_flags |= OBJFLAG_EXTENSIBLE;
  obj->SetClassName("[[Method]]");
  obj->SetGetOwnHook(JS_Object_GetOwnProperty);
  if (KXObjectBase* fn = JS_CreateBuiltinFunction(F_StructToString, 0, false)) obj->AddObject("toString", fn, 6);
  return obj;
}

// ---- mark helpers -------------------------------------------------------------

void GC_PushValue(const RValue* v) { GC_PushRValueMarkList(v); }

// Lists direct object and accessor references only; an array value adds nothing.
void GC_AppendValueObject(const RValue* v, GCPointerList* list) {
  uint32_t k = v->Kind();
  if ((k == KIND_OBJECT || k == KIND_ACCESSOR) && v->pObj) list->Push(v->pObj);
}

// True only when this call was the first to stamp the object in this collection.
bool GC_MarkValueOnly(const RValue* v, uint32_t* bitmap, int bitCount) {
  uint32_t k = v->Kind();
  if ((k == KIND_OBJECT || k == KIND_ACCESSOR) && v->pObj) return v->pObj->MarkOnlyThis(bitmap, bitCount);
  return false;
}

// ---- freeing one object ---------------------------------------------------------

void GC_GetDisposeMember(KXObjectBase* obj, RValue* out) {
  *out = RValue();
  if (!g_JSObjectModel.enabled) return;
  // Objects with a slot array or marked as disposed have no dispose member to report. Mark clears
  // the disposed flag, so an object reached again can be reported again.
  if (obj->m_objectKind != OBJKIND_OBJECT || obj->m_slots || (obj->m_flags & OBJFLAG_DISPOSED)) return;
  RValue member;
  JS_Object_GetProperty(obj, &member, "dispose");
  if (JS_IsCallable(&member)) *out = member;
}

void GC_CallDispose(KXObjectBase* obj) {
  RValue dispose;
  JS_Object_GetProperty(obj, &dispose, "dispose");
  // The looked-up value is a view of the cell: it holds no reference.
  if (!JS_IsCallable(&dispose)) return;
  const ErrorPlaceScope place("the dispose function of a struct");
  RValue result;
  (void)JS_CallValue(obj, &result, &dispose);  // (its last work: a throw passes on)
  RValue_Free(&result);
}

// Takes the object out of the collector's records, runs its dispose function, then empties it and
// pools or deletes it. Dispose has to run while the cells and the prototype are still in place,
// because the function is looked up through them. Script references skip all that and are deleted
// directly.
void GC_FreeObject(KXObjectBase* obj, bool keepMap) {
  if (obj->m_objectKind == OBJKIND_SCRIPTREF) {
    GC_RemoveFromGenerations(obj);
    GC_UnregisterObject(obj);
    delete obj;
    return;
  }
  GC_RemoveFromGenerations(obj);
  GC_UnregisterObject(obj);
  obj->m_generation = 0;
  if (obj->m_objectKind == OBJKIND_OBJECT && !obj->m_slots) GC_CallDispose(obj);
  obj->SetClassName(nullptr);
  obj->m_prototype = nullptr;
  obj->m_flags = OBJFLAG_EXTENSIBLE;
  // Exact type and kind are read before Free, since a derived class may delete itself there and
  // leave obj dangling.
  const bool plain = typeid(*obj) == typeid(KXObjectBase);
  const int kind = obj->m_objectKind;
  obj->Free(keepMap);  // classes that are not pooled delete themselves here
  if (!plain) return;
  if (IsPooledKind(kind))
    ObjectPool_Put(obj);
  else
    delete obj;
}

// Neither unregisters the object nor calls dispose, so both are left to the caller. Emptied plain
// objects of pooled kinds are appended to a chain per kind instead of entering the pool; its head
// and tail are what ObjectPool_Join takes to add them in one go.
void GC_FreeObjectDeferred(KXObjectBase* obj, bool keepMap, DeferralRecord* record) {
  const bool plain = typeid(*obj) == typeid(KXObjectBase);
  const int kind = obj->m_objectKind;
  obj->FreeDeferred(keepMap, record);
  if (!plain) return;
  if (IsPooledKind(kind)) {
    // The object becomes the chain's tail, so a leftover link must not lead anywhere.
    obj->m_link = nullptr;
    if (g_GC.deferredPoolTail[kind])
      g_GC.deferredPoolTail[kind]->m_link = obj;
    else
      g_GC.deferredPoolHead[kind] = obj;
    g_GC.deferredPoolTail[kind] = obj;
  } else {
    delete obj;
  }
}

// Returns a copy of the ids, so the caller can add or remove properties while going through them.
std::vector<int32_t> Object_PropertyIds(const KXObjectBase* obj) {
  std::vector<int32_t> ids;
  if (!obj || !obj->m_yyvarsMap) return ids;
  ids.reserve(size_t(obj->m_yyvarsMap->Count()));
  int32_t cursor = 0;
  while (PropertyMap::Entry* e = obj->m_yyvarsMap->NextEntry(cursor)) ids.push_back(e->key);
  return ids;
}

// A pure lookup, unlike FindOwnSlot and FindOrAllocOwnSlot: it creates neither map nor cell and
// does not ask the prototype. A null object gives null.
const RValue* Object_PropertyCell(const KXObjectBase* obj, int32_t id) {
  RValue** found = obj && obj->m_yyvarsMap ? obj->m_yyvarsMap->Find(id) : nullptr;
  return found ? *found : nullptr;
}
