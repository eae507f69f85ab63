// KXObjectBase: the garbage-collected script object. Structs, instances,
// arrays, function objects, Property objects, accessor pairs, the collector's
// root containers and other subsystems' proxies all derive from it.
//
// An object keeps its variables as 16-byte value cells keyed by variable id
// in its property map (script variables from 100000, built-in indexes below
// 10000, the numbers 0-2 for a Property object's cells). Cells come from the
// cell pool and go back to it when the object is released.
//
// Collector contract (see value/gc.h for the invariants):
// - every object is registered with the collector from construction
//   (GC slot >= 0) until it is found unreachable or deleted;
// - a store of an array or object reference into an object runs the write
//   barrier (RValue_Copy with the object as write target, AddObject, ...);
// - Mark stamps the object and pushes everything it references on the mark
//   work list; Free/FreeDeferred release what it holds.
#pragma once
#include <vector>
#include <cstdint>

#include "base/hash_map.h"
#include "value/rvalue.h"

class CInstance;
struct DeferralRecord;

enum ObjectKind : int32_t {
  OBJKIND_OBJECT = 0,     // script struct
  OBJKIND_INSTANCE = 1,   // CInstance, also the script Array object
  OBJKIND_ACCESSOR = 2,   // accessor pair
  OBJKIND_SCRIPTREF = 3,  // CScriptRef
  OBJKIND_PROPERTY = 4,   // Property object
  OBJKIND_ARRAY = 5,      // RefDynamicArrayOfRValue
  OBJKIND_CONTAINER = 6,  // GCObjectContainer and the proxies
  // 7 to 17: the sequence classes, the native objects scripts see
  OBJKIND_NATIVE_FIRST = 7,
  OBJKIND_NATIVE_LAST = 17,
  OBJKIND_COUNT = 19,
};

// Object flags.
enum : uint32_t {
  OBJFLAG_EXTENSIBLE = 1,   // properties may be added
  OBJFLAG_DISPOSED = 2,     // its "dispose" has run; freed when found unreachable again
  OBJFLAG_CONSTRUCTOR = 4,  // a constructor function
  // A definition left one of its members read-only: a direct store into it
  // asks the member's attributes (as one into an object that is not
  // extensible does).
  OBJFLAG_RESTRICTED = 8,
  // An accessor pair serving a built-in variable of an instance: its setter
  // takes a store only while its cell is writable (freezing the instance
  // makes it read-only, as it does a native object's member).
  OBJFLAG_VARIABLE_ACCESSOR = 16,
};

// Hooks of the object protocol.
using JSGetOwnPropertyHook = void (*)(KXObjectBase* obj, RValue* out, const char* name);
using JSDeletePropertyHook = void (*)(KXObjectBase* obj, RValue* out, const char* name, bool strict);
using JSDefineOwnPropertyHook = int (*)(KXObjectBase* obj, const char* name, RValue* desc, bool throwFlag);

// The one signature of every built-in: result, self, other, argument count,
// arguments. Self and other may be instances or plain objects.
using BuiltinFunctionHandler = void (*)(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc,
                                        RValue* args);
// Native routines of function and Property objects: arguments by pointer.
using NativeRoutine = void (*)(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc, RValue** args);

using PropertyMap = CHashMap<int32_t, RValue*>;
using ObjectSet = CHashMap<const void*, KXObjectBase*>;

// A field of an object that decides how its properties are found (its class
// name and its property hooks): read as a plain value anywhere, written only
// through KXObjectBase's setters, which renew the object's layout stamp.
template <typename T>
class LayoutField {
 public:
  operator T() const { return m_value; }

 private:
  friend class KXObjectBase;
  LayoutField& operator=(T value) {
    m_value = value;
    return *this;
  }
  T m_value = nullptr;
};

// A new layout stamp: never 0, never handed out twice in the process (each
// thread takes its stamps from blocks of its own).
uint64_t Object_NewLayoutStamp();

// Abstract root: the deleting destructor and the cell lookup by id.
class CInstanceBase {
 public:
  virtual ~CInstanceBase() = default;
  virtual RValue* FindOrAllocSlot(int id) = 0;
};

class KXObjectBase : public CInstanceBase {
 public:
  KXObjectBase(int slotCount, uint32_t defaultCellKind);
  ~KXObjectBase() override;
  KXObjectBase(const KXObjectBase&) = delete;
  KXObjectBase& operator=(const KXObjectBase&) = delete;

  // ---- virtual operations, in slot order after the destructor ----
  // Own cell, else the direct prototype's own cell (shared), else a new own cell.
  RValue* FindOrAllocSlot(int id) override;
  // Marks for the collector; true when newly marked.
  virtual bool Mark(uint32_t* bitmap, int bitCount);
  virtual bool MarkOnlyThis(uint32_t* bitmap, int bitCount);
  virtual bool MarkChildren(uint32_t* bitmap, int bitCount);
  // Releases the contents (and, for classes that are not pooled, deletes the object).
  virtual void Free(bool keepMap);
  // The same on the collector's thread: strings and arrays go to the record.
  virtual void FreeDeferred(bool keepMap, DeferralRecord* record);
  // Run before an unreachable object is handed over for freeing.
  virtual void PreFree();

  // ---- cells ----
  RValue* FindOrAllocOwnSlot(int id);
  // Own cell or null (the map is made when missing).
  RValue* FindOwnSlot(int id);
  // Own cell or null; never allocates.
  RValue* PeekSlot(int id) const {
    if (!m_yyvarsMap) return nullptr;
    RValue** cell = m_yyvarsMap->Find(id);
    return cell ? *cell : nullptr;
  }
  // PeekSlot through a remembered position of the map: `slot` is where the
  // id was found last time (any value at first); a position that no longer
  // holds the id is looked up anew and remembered.
  RValue* PeekSlotAt(int id, int32_t& slot) const {
    if (!m_yyvarsMap) return nullptr;
    if (uint32_t(slot) < uint32_t(m_yyvarsMap->Capacity())) {
      const auto& e = m_yyvarsMap->EntryAt(slot);
      if (e.hash != 0 && e.key == id) return e.value;
    }
    slot = m_yyvarsMap->FindIndex(id);
    return slot >= 0 ? m_yyvarsMap->EntryAt(slot).value : nullptr;
  }
  // Cell n: the slot array's when there is one, else the own map cell (added when absent).
  RValue* GetSlot(int n);
  RValue* FindSlotByName(const char* name);
  RValue* GetOrAddByName(const char* name);
  bool HasOwnProperty(const char* name);
  bool IsExtensible() const { return (m_flags & OBJFLAG_EXTENSIBLE) != 0; }
  // Whether a direct store must ask its member's attributes: the object is
  // not extensible (frozen, sealed) or a definition made a member read-only.
  bool IsGuarded() const { return (m_flags & (OBJFLAG_EXTENSIBLE | OBJFLAG_RESTRICTED)) != OBJFLAG_EXTENSIBLE; }

  // Stores a copy of the value into one of this object's cells, with the
  // given attribute flags (the value may be a view of that very cell). An
  // owned pointer value (FLAG_OWNED) moves into the cell instead: the cell
  // deletes the pointee when it is released, and the given value keeps a
  // view without ownership. Such a value must be the pointee's owner, not a
  // view of another cell that owns it.
  void StoreCell(RValue* cell, RValue* value, uint32_t flags);

  // ---- property setters (nothing happens on a non-extensible object) ----
  // Add stores through StoreCell: an owned pointer value moves.
  void Add(const char* name, RValue* value, uint32_t flags);
  void AddString(const char* name, const char* text, uint32_t flags);
  void AddInt(const char* name, int32_t i, uint32_t flags);
  void AddReal(const char* name, double d, uint32_t flags);
  void AddInt64(const char* name, int64_t i, uint32_t flags);
  void AddBool(const char* name, bool b, uint32_t flags);
  void AddObject(const char* name, KXObjectBase* obj, uint32_t flags);
  void AddPtr(const char* name, void* p, uint32_t flags);
  void AddNull(const char* name, uint32_t flags);
  void AddProperty(const char* name, NativeRoutine getter, NativeRoutine setter, uint32_t flags);

  // Sets the prototype, with the write barrier. Refused (false, nothing
  // changes) when the prototype's chain leads back to this object or would
  // make the chain longer than kMaxPrototypeChain.
  [[nodiscard]] bool SetPrototype(KXObjectBase* proto);
  // The same for a prototype the runner chooses for an object of its own
  // (a standard or shared prototype, or none): such a chain is short and
  // never leads back, so a refusal is the runner's own fault, raised as an
  // internal error.
  void SetRunnerPrototype(KXObjectBase* proto);

  // ---- layout ----
  // The layout stamp names this object as it is now: the cells its map holds
  // (each id's cell), its class name, its property hooks and its prototype.
  // Every change of one of them, and every new life of the object (made,
  // reused from the pool, its contents released), gives it a new stamp, so a
  // reader that remembered (stamp, cell) may use the cell while the object's
  // stamp is the one it remembered (the interpreter's member caches). A
  // stamp is never 0.
  uint64_t Layout() const { return m_layout; }
  void SetClassName(const char* name);
  void SetHooks(JSGetOwnPropertyHook getOwn, JSDeletePropertyHook deleteHook, JSDefineOwnPropertyHook defineOwn);
  // The get-own hook alone (the others kept).
  void SetGetOwnHook(JSGetOwnPropertyHook getOwn) { SetHooks(getOwn, m_deleteProperty, m_defineOwnProperty); }
  // A new stamp, the object otherwise unchanged.
  void RenewLayout() { m_layout = Object_NewLayoutStamp(); }
  // Gives this object (which has no variables map) a new map of capacity 8
  // holding a cell of its own for every variable of the source: the kind
  // and flags words copied whole, strings and arrays shared at a raised
  // count, objects shared (with the write barrier). A source without a map
  // leaves this object without one.
  void CopyVariables(const KXObjectBase* source);

  // ---- allocation and release ----
  // Factory of plain objects, accessor pairs, Property objects and the global
  // object; kinds 0, 2 and 4 come back from their pool when one is there.
  static KXObjectBase* Alloc(int slotCount, uint32_t defaultCellKind, int objectKind, bool withSlotArray);
  // The body of the Free operations.
  static void ReleaseContents(KXObjectBase* obj, bool keepMap, DeferralRecord* record);
  // Registers with the collector as a new object of generation 0; the kind
  // (a GCSlotKind) says whether it is a plain struct or array.
  void RegisterWithCollector(uint8_t slotKind = 0);

  // Fields, in order.
  RValue* m_slots = nullptr;             // optional fixed cell array (never made by this runner)
  KXObjectBase* m_link = nullptr;        // pool / deferred-list link; null while live
  KXObjectBase* m_parent = nullptr;      // enclosing scope of a locals object
  KXObjectBase* m_prototype = nullptr;
  void* m_regex = nullptr;               // compiled pattern of a RegExp object
  void* m_regexExtra = nullptr;          // its study data
  LayoutField<const char*> m_className;
  LayoutField<JSGetOwnPropertyHook> m_getOwnProperty;
  LayoutField<JSDeletePropertyHook> m_deleteProperty;
  LayoutField<JSDefineOwnPropertyHook> m_defineOwnProperty;
  PropertyMap* m_yyvarsMap = nullptr;    // property map: id -> cell
  int32_t m_slotCount = 0;
  uint32_t m_flags = OBJFLAG_EXTENSIBLE;
  int32_t m_slotCapacity = 0;
  uint32_t m_textStamp = 0;              // recursion stamp of the display text
  uint32_t m_markStamp = 0;              // collector counter at the last mark
  int32_t m_generation = 0;
  uint32_t m_creationStamp = 0;
  int32_t m_gcSlot = -1;                 // index in the collector's slot table
  int32_t m_objectKind = OBJKIND_OBJECT;
  uint32_t m_defaultCellKind = KIND_UNSET;

 private:
  uint64_t m_layout = Object_NewLayoutStamp();

 protected:
  // Pushes the prototype, every cell's object and every slot's object on the
  // mark work list.
  void PushChildren();
};

// Prototype chains are walked at most this many objects deep. SetPrototype
// makes no longer chain and no cycle; the walks stop at the bound all the
// same, should a cycle appear some other way.
constexpr int kMaxPrototypeChain = 1000;

// The first object of the chain from `obj` (itself included) for which
// `found` holds, or null.
template <typename F>
KXObjectBase* Prototype_Find(KXObjectBase* obj, F&& found) {
  int steps = 0;
  for (KXObjectBase* o = obj; o && steps < kMaxPrototypeChain; o = o->m_prototype, ++steps)
    if (found(o)) return o;
  return nullptr;
}

// GCObjectContainer: an object that keeps objects alive, each by a count of
// holds. The root container is the collector's own root
// (g_GC.rootContainer), no member of any object: script code never holds
// it. Every holder outside the object graph (a room's instance list, a
// camera's script, a table of sequences...) takes one hold on what it keeps
// and lets go of its own hold only, so an object two holders keep stays
// while either still holds it.
class GCObjectContainer : public KXObjectBase {
 public:
  // Object address -> its count of holds (1 or more).
  using HoldMap = CHashMap<const void*, int32_t>;

  GCObjectContainer();
  ~GCObjectContainer() override;
  bool Mark(uint32_t* bitmap, int bitCount) override;
  void Free(bool keepMap) override;
  void FreeDeferred(bool keepMap, DeferralRecord* record) override;

  // Takes a hold, with the write barrier (container -> object).
  void AddObject(KXObjectBase* obj);
  // Lets go of one hold; the object leaves with its last. False when it had
  // none (its caller let go of a hold it never took).
  bool RemoveObject(KXObjectBase* obj);
  // Drops every hold: the object itself is going.
  void ForgetObject(const KXObjectBase* obj);
  int32_t Holds(const KXObjectBase* obj) const;
  bool Contains(const KXObjectBase* obj) const { return Holds(obj) > 0; }
  // Calls fn(object) for each object held.
  template <typename F>
  void ForEachHeld(F&& fn) const {
    int32_t cursor = 0;
    while (HoldMap::Entry* e = m_objects->NextEntry(cursor))
      fn(static_cast<KXObjectBase*>(const_cast<void*>(e->key)));
  }

  HoldMap* m_objects = nullptr;
};

// ---- root set ---------------------------------------------------------
// Holds on the root container (above): each holder outside the object graph
// takes one and lets go of its own. A release without a hold is counted
// (GCRoots_UnheldReleases): it would have taken another holder's.
void GCRoots_Add(KXObjectBase* obj);
void GCRoots_Remove(KXObjectBase* obj);
// Drops every hold on an object deleted outside a collection.
void GCRoots_Forget(const KXObjectBase* obj);
int32_t GCRoots_Holds(const KXObjectBase* obj);
int64_t GCRoots_UnheldReleases();

// ---- Property objects and static objects --------------------------------

// A Property object: cells 0, 1, 2 hold the context, getter and setter as
// pointer values. A null context raises "Unable to create property with NULL
// context".
KXObjectBase* Code_NewPropertyObject(KXObjectBase* context, NativeRoutine getter, NativeRoutine setter);
// Makes the value an object value holding a new Property object (flags:
// writable when there is a setter, as a member's cell).
void RValue_SetNewProperty(RValue* v, KXObjectBase* context, NativeRoutine getter, NativeRoutine setter);
bool Object_IsProperty(const RValue* v);
// Whether the object is one of the native objects scripts see (sequences,
// tracks, curves and their kin): its members are Property objects in its
// cells, some keyed by a built-in variable's index.
inline bool Object_IsNative(const KXObjectBase* obj) {
  return obj->m_objectKind >= OBJKIND_NATIVE_FIRST && obj->m_objectKind <= OBJKIND_NATIVE_LAST;
}
// The ids of an object's properties in its map's order: what a walk that
// may run script code per property (a member's toString adding or removing
// members, which moves the map's entries) goes over, looking each cell up
// again (Object_PropertyCell).
std::vector<int32_t> Object_PropertyIds(const KXObjectBase* obj);
// The cell of a property id now, or null when the object has none.
const RValue* Object_PropertyCell(const KXObjectBase* obj, int32_t id);
// A rooted "[[Method]]" object with an own "toString".
KXObjectBase* Code_NewStaticObject();

// ---- mark helpers for values --------------------------------------------

// Pushes the object of an array, object or accessor value on the mark list.
void GC_PushValue(const RValue* v);
// Appends the object of an object or accessor value to a pointer list.
struct GCPointerList;
void GC_AppendValueObject(const RValue* v, GCPointerList* list);
// Marks the object of an object or accessor value alone.
bool GC_MarkValueOnly(const RValue* v, uint32_t* bitmap, int bitCount);

// ---- object pool (kinds 0, 2 and 4) ------------------------------------------
// Puts a released plain object on its kind's free list.
void ObjectPool_Put(KXObjectBase* obj);
// Joins a chain (linked through m_link) to a kind's free list.
void ObjectPool_Join(int kind, KXObjectBase* head, KXObjectBase* tail);
bool ObjectPool_Contains(const KXObjectBase* obj);
// Deletes every pooled object (shutdown).
void ObjectPool_FreeAll();

// ---- cell pool --------------------------------------------------------

RValue* CellPool_Alloc();
void CellPool_Free(RValue* cell);
// Hands a chain of freed cells (linked through their payload) back to the pool.
void CellPool_FreeChain(RValue* head, RValue* tail);
