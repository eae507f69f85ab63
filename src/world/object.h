// Objects: the templates of game instances, their event tables and parents,
// the object table and its OBJT chunk reader.
//
// An object's event table holds its own events and, after loading, every
// event it inherits from its ancestors (the nearest ancestor wins, its own
// events are never replaced) and the collision events widened to the
// descendants of the other object. Dispatch therefore needs one lookup.
// CEvent records belong to the object table (an inherited entry refers to the
// ancestor's record), and are freed with the table.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/hash_map.h"
#include "base/linked_list.h"

class CCode;
class CInstance;

// Object flags.
enum : uint32_t {
  OBJECT_SOLID = 0x1,
  OBJECT_VISIBLE = 0x2,
  OBJECT_PERSISTENT = 0x4,
  OBJECT_COLLISION_INTEREST = 0x8,  // has a collision event, or is the other object of one
  OBJECT_COLLISIONS = 0x10,         // collisions enabled (object_set_collisions)
  OBJECT_TREE_TRACKED = 0x20,       // entered in the collision tree on behalf of a query
  OBJECT_EVENTS_WIDENED = 0x40,     // collision events widened to the other object's descendants
  // Older names of the two bits that keep an object's instances in the tree.
  OBJECT_IN_TREE = OBJECT_COLLISION_INTEREST,
  OBJECT_IN_TREE2 = OBJECT_TREE_TRACKED,
};

// Event types.
enum : int32_t {
  EVENT_CREATE = 0,
  EVENT_DESTROY = 1,
  EVENT_ALARM = 2,
  EVENT_STEP = 3,
  EVENT_COLLISION = 4,
  EVENT_KEYBOARD = 5,
  EVENT_MOUSE = 6,
  EVENT_OTHER = 7,
  EVENT_DRAW = 8,
  EVENT_KEYPRESS = 9,
  EVENT_KEYRELEASE = 10,
  EVENT_TRIGGER = 11,
  EVENT_CLEAN_UP = 12,
  EVENT_GESTURE = 13,
  EVENT_PRE_CREATE = 14,
  EVENT_TYPE_COUNT = 15,
};

// One event: a piece of code and the index of the object that defines it.
class CEvent {
 public:
  CEvent() = default;
  // Reads an event entry at a file offset of the loaded game data: the code
  // index of the entry's first action (a code object when the game has code).
  void Load(uint32_t entryOffset);
  bool Prepare() { return true; }
  // Nothing to clear (object_event_clear leaves the record as it is).
  void Clear() {}
  // Runs the event's code on self with other (event dispatch).
  static void Execute(CEvent* event, CInstance* self, CInstance* other);

  CCode* m_code = nullptr;
  int32_t m_owner = -1;
  int32_t m_codeIndex = -1;
  bool m_ownsCode = false;  // made by Load; freed with the object table
};

// The event key: type in the high 32 bits, subtype in the low 32 bits.
inline int64_t Event_Key(int32_t type, int32_t subtype) {
  return int64_t((uint64_t(uint32_t(type)) << 32) | uint32_t(subtype));
}

class CObject {
 public:
  explicit CObject(int32_t index);
  ~CObject();
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;

  // Reset values; name freed; instance lists and event table emptied (the
  // children table stays).
  void Reset();
  // Reads an object record at a file offset of the loaded game data.
  void Load(uint32_t recordOffset);
  // Keeps a copy of a non-empty text, none for an empty or absent one.
  void SetName(const char* name);

  CEvent* FindEvent(int32_t type, int32_t subtype) const {
    int32_t slot = m_events.FindIndex(Event_Key(type, subtype));
    return slot < 0 ? nullptr : m_events.EntryAt(slot).value;
  }
  // Only an event this object defines itself.
  CEvent* FindOwnEvent(int32_t type, int32_t subtype) const;
  bool HasEvent(int32_t type, int32_t subtype) const { return m_events.Contains(Event_Key(type, subtype)); }
  void AddEvent(int32_t type, int32_t subtype, CEvent* event) { m_events.Insert(Event_Key(type, subtype), event); }
  // Every ancestor's events that this object lacks (the nearest ancestor wins).
  void InheritEvents();
  // The entries of one ancestor's table that this object lacks.
  void InheritFrom(CObject* ancestor);
  void RemoveInheritedEvents();
  // A collision event with X also serves X's descendants that have none of
  // their own; runs parents first, once per object.
  void ExpandCollisionEvents();
  // True for the parent, grandparent and further ancestors (not itself).
  bool IsDescendantOf(int32_t objectIndex) const;
  // Stores the parent index; up to 999999 the parent becomes the object of
  // that index (none for a negative index or when there is none), larger
  // values keep the parent record. The children tables follow, and so do the with-descendants
  // lists: the instances of this object and its descendants leave the old
  // ancestors' lists and join the new ones'.
  void SetParentIndex(int32_t parentIndex);
  // Marks this object and its children tracked by the collision tree, unless
  // already interesting or tracked.
  void MarkTreeTracked();

  // Instance lists: appends to the own list and to the with-descendants list
  // of this object and every ancestor; removal unlinks the first node of each.
  static void AddInstance(CObject* obj, CInstance* inst);
  static void RemoveInstance(CObject* obj, CInstance* inst);
  void ClearInstanceLists();

  using EventTable = CHashMap<int64_t, CEvent*>;
  using ChildTable = CHashMap<int32_t, CObject*>;

  // Fields.
  char* m_pName = nullptr;
  CObject* m_pParent = nullptr;
  ChildTable m_children{4};
  EventTable m_events{8};
  float* m_vertices = nullptr;  // vertex count pairs (x, y)
  bool m_usesPhysics = false;
  bool m_sensor = false;
  bool m_awake = false;
  bool m_kinematic = false;
  int32_t m_shape = 0;
  int32_t m_group = 0;
  float m_density = 0, m_restitution = 0, m_linearDamping = 0, m_angularDamping = 0, m_friction = 0;
  int32_t m_vertexCount = 0;
  SLinkedList<CInstance> m_instances;                 // live instances of exactly this object
  SLinkedList<CInstance> m_instancesWithDescendants;  // this object's and every descendant's
  uint32_t m_flags = OBJECT_VISIBLE | OBJECT_COLLISIONS;
  int32_t m_spriteIndex = -1;
  int32_t m_depth = 0;
  int32_t m_parentIndex = -1;
  int32_t m_maskIndex = -1;
  int32_t m_index = 0;

 private:
  // This object's own widening, once its parent is widened.
  void WidenCollisionEvents();
};

// ---- the object table ------------------------------------------------------
void Object_Init();
// OBJT reader; resolves parents, inherits and widens events, adds the
// internal object.
void Object_Load(const uint8_t* body, uint32_t length, uint8_t* base);
bool Object_Prepare();
bool Object_Exists(int32_t index);
// The object record of an index, null when absent.
CObject* Object_FindByIndex(int index);
// The object's name, "<undefined>" when there is none, null when it has no name.
const char* Object_GetName(int index);
// The first object in table order with exactly that name, or -1.
int32_t Object_FindByName(const char* name);
// A new object with the reset values named "__KXInternalObject__<index>".
int32_t Object_AddInternal();
// Removes and destroys the object; the count stays.
void Object_Delete(int32_t index);
// Empties both instance lists of every object.
void Object_ClearAllInstanceLists();
// Destroys every object, event record and the table (shutdown).
void Object_FreeAll();
// The object count (indices 0 .. count - 1, some may be empty).
int32_t Object_Count();
// The index of the internal object.
int32_t Object_InternalIndex();
// Calls visit for every object in table order (bucket by bucket, each
// bucket in insertion order).
template <typename F>
void Object_ForEach(F&& visit);
// Adds an object made in memory under its index (the count grows to cover
// it); used by tests and run-time additions. The table owns it.
void Object_Add(CObject* obj);
// A new event record owned by the table.
CEvent* Object_NewEvent(int32_t owner);
// Set when a sprite word's bit 31 carried the marker the debug overlay shows.
uint32_t Object_GlobalMarker();

// ---- implementation detail of Object_ForEach ---------------------------------
void Object_ForEachImpl(void (*visit)(CObject*, void*), void* context);
template <typename F>
void Object_ForEach(F&& visit) {
  Object_ForEachImpl([](CObject* o, void* c) { (*static_cast<F*>(c))(o); }, &visit);
}
