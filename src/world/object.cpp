#include "world/object.h"

#include <cstdio>
#include <algorithm>
#include <string>
#include <cstring>
#include <memory>
#include <vector>

#include "base/console.h"
#include "base/hash_table.h"
#include "base/memory_manager.h"
#include "base/text_conversions.h"
#include "base/timing.h"
#include "base/game_data.h"
#include "base/game_header.h"
#include "vm/code_entry.h"
#include "value/instance.h"

namespace {

constexpr int32_t kObjectBuckets = 512;

struct ObjectState {
  CHash<CObject>* table = nullptr;  // object index -> object
  // The table's answer for each index 0 .. byIndexLength - 1, kept beside
  // it so that a lookup does not walk a bucket: loading resolves every
  // parent and every collision subtype, and the event passes look up every
  // listed object each step.
  CObject** byIndex = nullptr;
  int32_t byIndexLength = 0;
  int32_t count = 0;
  int32_t internalIndex = 0;
  uint32_t globalMarker = 0;
  // Every event record, owned here: inherited entries share their ancestor's
  // record, so no single object can free them.
  CEvent** events = nullptr;
  int32_t eventCount = 0;
  int32_t eventCapacity = 0;
};
ObjectState g_Objects;

CHash<CObject>& Table() {
  if (!g_Objects.table) g_Objects.table = new CHash<CObject>(kObjectBuckets);
  return *g_Objects.table;
}

// The lookup's slot of an index (0 or more), grown to hold it.
CObject*& LookupSlot(int32_t index) {
  ObjectState& s = g_Objects;
  if (index >= s.byIndexLength) {
    int32_t length = s.byIndexLength ? s.byIndexLength : 64;
    while (length <= index) length *= 2;
    s.byIndex = static_cast<CObject**>(KX_REALLOC(s.byIndex, sizeof(CObject*) * size_t(length)));
    std::memset(s.byIndex + s.byIndexLength, 0, sizeof(CObject*) * size_t(length - s.byIndexLength));
    s.byIndexLength = length;
  }
  return s.byIndex[index];
}

// Adds an object to the table under its index (a later object with the same
// index stays behind the first, as in the table).
void Insert(CObject* obj) {
  Table().Insert(obj->m_index, obj);
  if (obj->m_index < 0) return;
  CObject*& slot = LookupSlot(obj->m_index);
  if (!slot) slot = obj;
}

// The table's events own the code objects they made while loading. The
// newest go first: a code object leaves the code list, which holds the
// newest first, at once.
void FreeEvents() {
  for (int32_t i = g_Objects.eventCount - 1; i >= 0; --i) {
    CEvent* e = g_Objects.events[i];
    if (e->m_ownsCode) delete e->m_code;
    delete e;
  }
  KX_FREE(g_Objects.events);
  g_Objects.events = nullptr;
  g_Objects.eventCount = g_Objects.eventCapacity = 0;
}

// The name an object is shown by in a report.
const char* ShownName(const CObject* obj) { return obj->m_pName ? obj->m_pName : "<unnamed>"; }

// Every object with its parents before it. A parent cycle (which the tool
// never writes, and object_set_parent refuses) is damage: the file is
// refused with the cycle named, rather than loaded with a parent dropped.
// Each object is walked over once, so a chain of any depth costs its length
// and no stack.
std::vector<CObject*> ParentsFirst() {
  std::vector<CObject*> table;  // table order
  table.reserve(size_t(g_Objects.count));
  Object_ForEach([&](CObject* obj) { table.push_back(obj); });
  // A parent is the table's answer for its index; its place in table order.
  std::vector<int32_t> placeOfIndex;
  for (size_t k = 0; k < table.size(); ++k) {
    const int32_t index = table[k]->m_index;
    if (index < 0) continue;
    if (size_t(index) >= placeOfIndex.size()) placeOfIndex.resize(size_t(index) + 1, -1);
    if (placeOfIndex[size_t(index)] < 0) placeOfIndex[size_t(index)] = int32_t(k);
  }
  enum : int8_t { kNew, kOnPath, kDone };
  std::vector<int8_t> state(table.size(), kNew);
  std::vector<int32_t> path;  // places, child first
  std::vector<int32_t> placeOnPath(table.size(), -1);
  std::vector<CObject*> order;
  order.reserve(table.size());
  for (size_t start = 0; start < table.size(); ++start) {
    if (state[start] != kNew) continue;
    path.clear();
    int32_t place = int32_t(start);
    while (place >= 0 && state[size_t(place)] != kDone) {
      if (state[size_t(place)] == kOnPath) {
        // The path from place onward is a cycle.
        std::string cycle;
        for (size_t k = size_t(placeOnPath[size_t(place)]); k < path.size(); ++k)
          cycle += std::string(ShownName(table[size_t(path[k])])) + " -> ";
        cycle += ShownName(table[size_t(place)]);
        const CObject* last = table[size_t(path.back())];
        GameData_Damaged("object %d: parent index %d makes it its own ancestor: its parents form a cycle (%s)",
                         last->m_index, last->m_parentIndex, cycle.c_str());
      }
      state[size_t(place)] = kOnPath;
      placeOnPath[size_t(place)] = int32_t(path.size());
      path.push_back(place);
      const CObject* parent = table[size_t(place)]->m_pParent;
      place = parent ? placeOfIndex[size_t(parent->m_index)] : -1;
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      state[size_t(*it)] = kDone;
      order.push_back(table[size_t(*it)]);
    }
  }
  return order;
}

void ResolveParents() {
  Object_ForEach([](CObject* obj) {
    if (obj->m_parentIndex < 0 || obj->m_parentIndex > 99999) return;
    CObject* parent = Object_FindByIndex(obj->m_parentIndex);
    if (!parent) return;
    obj->m_pParent = parent;
    parent->m_children.Insert(obj->m_index, obj);
  });
  const std::vector<CObject*> order = ParentsFirst();
  uint64_t start = Timing_Time();
  // A parent's table already holds everything its own ancestors give, the
  // nearest first, so each object needs only its parent's.
  for (CObject* obj : order)
    if (obj->m_pParent) obj->InheritFrom(obj->m_pParent);
  Object_ForEach([](CObject* obj) { obj->ExpandCollisionEvents(); });
  DebugConsole->Output("Collision Event time(microsecs)=%ld\n", static_cast<long>(Timing_Time() - start));
}

// Gives the children of x (in children-table order, depth first) the
// collision event, skipping every child, and its subtree, that already has
// one. The walk keeps its own stack: a chain of descendants may be deeper
// than the native stack allows.
void WidenToChildren(CObject* obj, CObject* x, CEvent* event) {
  struct Level {
    CObject* object;
    int32_t cursor;
  };
  std::vector<Level> levels{{x, 0}};
  while (!levels.empty()) {
    auto* e = levels.back().object->m_children.NextEntry(levels.back().cursor);
    if (!e) {
      levels.pop_back();
      continue;
    }
    CObject* child = e->value;
    if (obj->HasEvent(EVENT_COLLISION, child->m_index)) continue;
    obj->AddEvent(EVENT_COLLISION, child->m_index, event);
    levels.push_back({child, 0});
  }
}

}  // namespace

// ---- CEvent ---------------------------------------------------------------------

void CEvent::Load(uint32_t entryOffset) {
  const uint8_t* entry = GameData_At(entryOffset, 12, "event entry");
  uint32_t action = GameData_U32(entry + 8);
  if (action) m_codeIndex = GameData_I32(GameData_At(action + 32, 4, "event action"));
  if (g_GameData.hasCode && m_codeIndex >= 0) {
    m_code = new CCode(m_codeIndex, false);
    m_ownsCode = true;
  }
}

// ---- CObject ---------------------------------------------------------------------

CObject::CObject(int32_t index) : m_index(index) {}

CObject::~CObject() {
  Reset();
  m_events.Free();
  m_children.Free();
}

void CObject::Reset() {
  m_spriteIndex = -1;
  m_flags = OBJECT_VISIBLE | OBJECT_COLLISIONS;
  m_depth = 0;
  m_parentIndex = -1;
  m_pParent = nullptr;
  m_maskIndex = -1;
  SetName(nullptr);
  KX_FREE(m_vertices);
  m_vertices = nullptr;
  m_vertexCount = 0;
  m_instances.Clear();
  m_instancesWithDescendants.Clear();
  m_events.Clear();
}

void CObject::SetName(const char* name) {
  KX_FREE(m_pName);
  m_pName = name && *name ? Common_CopyText(name) : nullptr;
}

void CObject::Load(uint32_t recordOffset) {
  const uint8_t* r = GameData_At(recordOffset, 32, "object record");
  Reset();
  uint32_t spriteWord = GameData_U32(r + 4);
  if ((spriteWord & 0x70000000u) == 0) {
    g_Objects.globalMarker |= spriteWord & 0x80000000u;
    m_spriteIndex = int32_t(spriteWord & 0x7FFFFFFFu);
  } else {
    m_spriteIndex = int32_t(spriteWord);
  }
  if (GameData_U32(r + 8)) m_flags |= OBJECT_VISIBLE; else m_flags &= ~OBJECT_VISIBLE;
  if (GameData_U32(r + 12)) m_flags |= OBJECT_SOLID;
  m_depth = GameData_I32(r + 16);
  if (GameData_U32(r + 20)) m_flags |= OBJECT_PERSISTENT;
  m_parentIndex = GameData_I32(r + 24);
  m_maskIndex = GameData_I32(r + 28);

  uint32_t pos = recordOffset + 32;
  const int version = g_GameHeader.version;
  if (version >= 6) {
    const uint8_t* p = GameData_At(pos, 36, "object physics");
    m_usesPhysics = GameData_U32(p) != 0;
    m_sensor = GameData_U32(p + 4) != 0;
    m_shape = GameData_I32(p + 8);
    if (m_shape < 0 || m_shape > 2)
      GameData_Damaged("object %d: physics shape %d is not 0 (circle), 1 or 2 (polygon)", m_index, m_shape);
    m_density = GameData_F32(p + 12);
    m_restitution = GameData_F32(p + 16);
    m_group = GameData_I32(p + 20);
    m_linearDamping = GameData_F32(p + 24);
    m_angularDamping = GameData_F32(p + 28);
    int32_t vertexCount = GameData_I32(p + 32);
    pos += 36;
    if (version >= 9) {
      p = GameData_At(pos, 12, "object physics");
      m_friction = GameData_F32(p);
      m_awake = GameData_U32(p + 4) != 0;
      m_kinematic = GameData_U32(p + 8) != 0;
      pos += 12;
    } else {
      m_friction = 0.2f;
      m_awake = true;
      m_kinematic = false;
    }
    if (vertexCount < 0) GameData_Damaged("object %d has %d physics vertices", m_index, vertexCount);
    const uint8_t* v = GameData_At(pos, size_t(vertexCount) * 8, "object vertices");
    if (vertexCount > 0) {
      m_vertices = static_cast<float*>(KX_ALLOC(size_t(vertexCount) * 8));
      std::memcpy(m_vertices, v, size_t(vertexCount) * 8);
    }
    m_vertexCount = vertexCount;
    pos += uint32_t(vertexCount) * 8;
  }

  const uint8_t* block = GameData_At(pos, 4, "object event block");
  int32_t types = GameData_I32(block);
  if (types < 0) GameData_Damaged("object %d has %d event types", m_index, types);
  const uint8_t* lists = GameData_At(pos + 4, size_t(types) * 4, "object event lists");
  for (int32_t t = 0; t < types; ++t) {
    uint32_t listOffset = GameData_U32(lists + 4 * t);
    if (!listOffset) continue;
    GameDataList entries = GameData_List(GameData_At(listOffset, 4, "event list"), "event list");
    // Lists past the last event type may be there, but empty.
    if (t >= EVENT_TYPE_COUNT && entries.count > 0)
      GameData_Damaged("object %d: event type %d is outside 0 to %d", m_index, t, EVENT_TYPE_COUNT - 1);
    for (int32_t k = 0; k < entries.count; ++k) {
      uint32_t entryOffset = entries.Word(k);
      int32_t subtype = GameData_I32(GameData_At(entryOffset, 4, "event entry"));
      CEvent* event = Object_NewEvent(m_index);
      event->Load(entryOffset);
      AddEvent(t, subtype, event);
    }
  }
  SetName(GameData_Text(GameData_U32(r), "object name"));
}

CEvent* CObject::FindOwnEvent(int32_t type, int32_t subtype) const {
  CEvent* e = FindEvent(type, subtype);
  return e && e->m_owner == m_index ? e : nullptr;
}

void CObject::InheritEvents() {
  int32_t steps = 0;
  for (CObject* a = Object_FindByIndex(m_parentIndex); a && a != this && steps <= g_Objects.count;
       a = Object_FindByIndex(a->m_parentIndex), ++steps)
    InheritFrom(a);
}

void CObject::InheritFrom(CObject* ancestor) {
  int32_t cursor = 0;
  while (auto* e = ancestor->m_events.NextEntry(cursor)) {
    if (!m_events.Contains(e->key)) m_events.Insert(e->key, e->value);
  }
}

void CObject::RemoveInheritedEvents() {
  // Removal shifts later entries back into the freed slot, so the slot is
  // looked at again before moving on.
  int32_t slot = 0;
  while (slot < m_events.Capacity()) {
    const auto& e = m_events.EntryAt(slot);
    if (e.hash != 0 && e.value->m_owner != m_index)
      m_events.RemoveAt(slot);
    else
      ++slot;
  }
}

void CObject::ExpandCollisionEvents() {
  if (m_flags & OBJECT_EVENTS_WIDENED) return;
  if (!m_pParent || (m_pParent->m_flags & OBJECT_EVENTS_WIDENED)) {
    WidenCollisionEvents();
    return;
  }
  // The ancestors not widened yet go first, the farthest first, without
  // recursion (a parent chain may be deeper than the native stack allows).
  std::vector<CObject*> pending;
  for (CObject* o = this; o && !(o->m_flags & OBJECT_EVENTS_WIDENED) && int32_t(pending.size()) <= g_Objects.count;
       o = o->m_pParent)
    pending.push_back(o);
  for (auto it = pending.rbegin(); it != pending.rend(); ++it)
    if (!((*it)->m_flags & OBJECT_EVENTS_WIDENED)) (*it)->WidenCollisionEvents();
}

void CObject::WidenCollisionEvents() {
  struct Widening {
    CEvent* event;
    CObject* other;
  };
  std::vector<Widening> found;
  int32_t cursor = 0;
  while (auto* e = m_events.NextEntry(cursor)) {
    if (int32_t(uint64_t(e->key) >> 32) != EVENT_COLLISION) continue;
    CObject* x = Object_FindByIndex(int32_t(uint32_t(e->key)));
    if (x && x->m_children.Count() > 0) found.push_back({e->value, x});
  }
  for (const Widening& w : found) WidenToChildren(this, w.other, w.event);

  if (m_pParent) {
    cursor = 0;
    while (auto* e = m_pParent->m_events.NextEntry(cursor)) {
      if (int32_t(uint64_t(e->key) >> 32) != EVENT_COLLISION) continue;
      if (!Object_Exists(int32_t(uint32_t(e->key))) || m_events.Contains(e->key)) continue;
      m_events.Insert(e->key, e->value);
    }
  }
  m_flags |= OBJECT_EVENTS_WIDENED;
}

bool CObject::IsDescendantOf(int32_t objectIndex) const {
  int32_t steps = 0;
  for (CObject* a = Object_FindByIndex(m_parentIndex); a && steps <= g_Objects.count;
       a = Object_FindByIndex(a->m_parentIndex), ++steps) {
    if (a->m_index == objectIndex) return true;
  }
  return false;
}

void CObject::SetParentIndex(int32_t parentIndex) {
  m_parentIndex = parentIndex;
  if (parentIndex > 999999) return;
  CObject* parent = parentIndex < 0 ? nullptr : Object_FindByIndex(parentIndex);
  if (parent == m_pParent) return;
  for (auto* n = m_instancesWithDescendants.First(); n; n = n->next)
    for (CObject* a = m_pParent; a; a = a->m_pParent) a->m_instancesWithDescendants.Remove(n->item);
  if (m_pParent) m_pParent->m_children.Delete(m_index);
  m_pParent = parent;
  if (!parent) return;
  parent->m_children.Insert(m_index, this);
  for (auto* n = m_instancesWithDescendants.First(); n; n = n->next)
    for (CObject* a = parent; a; a = a->m_pParent) a->m_instancesWithDescendants.Append(n->item);
}

void CObject::MarkTreeTracked() {
  // Descendants are walked with a stack of our own: the tree of children
  // may be deeper than the native stack allows.
  std::vector<CObject*> pending{this};
  while (!pending.empty()) {
    CObject* o = pending.back();
    pending.pop_back();
    if (o->m_flags & (OBJECT_COLLISION_INTEREST | OBJECT_TREE_TRACKED)) continue;
    o->m_flags |= OBJECT_TREE_TRACKED;
    int32_t cursor = 0;
    while (auto* e = o->m_children.NextEntry(cursor)) pending.push_back(e->value);
  }
}

void CObject::AddInstance(CObject* obj, CInstance* inst) {
  if (!obj) return;
  obj->m_instances.Append(inst);
  for (CObject* o = obj; o; o = o->m_pParent) o->m_instancesWithDescendants.Append(inst);
}

void CObject::RemoveInstance(CObject* obj, CInstance* inst) {
  if (!obj) return;
  obj->m_instances.Remove(inst);
  for (CObject* o = obj; o; o = o->m_pParent) o->m_instancesWithDescendants.Remove(inst);
}

void CObject::ClearInstanceLists() {
  m_instances.Clear();
  m_instancesWithDescendants.Clear();
}

// ---- the object table -------------------------------------------------------------

void Object_Init() {
  Object_FreeAll();
  Table();
}

void Object_Add(CObject* obj) {
  Insert(obj);
  if (obj->m_index >= g_Objects.count) g_Objects.count = obj->m_index + 1;
}

CEvent* Object_NewEvent(int32_t owner) {
  ObjectState& s = g_Objects;
  if (s.eventCount == s.eventCapacity) {
    s.eventCapacity = s.eventCapacity ? s.eventCapacity * 2 : 64;
    s.events = static_cast<CEvent**>(KX_REALLOC(s.events, sizeof(CEvent*) * size_t(s.eventCapacity)));
  }
  auto* e = new CEvent();
  e->m_owner = owner;
  s.events[s.eventCount++] = e;
  return e;
}

void Object_Load(const uint8_t* body, uint32_t length, uint8_t*) {
  GameDataList list = GameData_ChunkList(body, length, "object list");
  g_Objects.count = list.count;
  for (int32_t i = 0; i < list.count; ++i) {
    uint32_t offset = list.Word(i);
    if (!offset) continue;
    auto obj = std::make_unique<CObject>(i);
    obj->Load(offset);
    Insert(obj.release());
  }
  ResolveParents();
  g_Objects.internalIndex = Object_AddInternal();
}

bool Object_Prepare() {
  ReleaseConsole->Output("Preparing %d objects:\n", g_Objects.count);
  return true;
}

bool Object_Exists(int32_t index) { return Object_FindByIndex(index) != nullptr; }

CObject* Object_FindByIndex(int index) {
  return index >= 0 && index < g_Objects.byIndexLength ? g_Objects.byIndex[index] : nullptr;
}

const char* Object_GetName(int index) {
  CObject* obj = Object_FindByIndex(index);
  return obj ? obj->m_pName : "<undefined>";
}

int32_t Object_FindByName(const char* name) {
  int32_t found = -1;
  if (!name) return -1;
  Object_ForEach([&](CObject* obj) {
    if (found < 0 && obj->m_pName && std::strcmp(obj->m_pName, name) == 0) found = obj->m_index;
  });
  return found;
}

int32_t Object_AddInternal() {
  int32_t index = g_Objects.count;
  auto* obj = new CObject(index);
  char name[64];
  std::snprintf(name, sizeof name, "__KXInternalObject__%d", index);
  obj->SetName(name);
  Insert(obj);
  ++g_Objects.count;
  return index;
}

void Object_Delete(int32_t index) {
  CObject* obj = Object_FindByIndex(index);
  if (!obj) return;
  // Nothing may keep pointing at the destroyed record.
  int32_t cursor = 0;
  while (auto* e = obj->m_children.NextEntry(cursor)) e->value->m_pParent = nullptr;
  if (obj->m_pParent) obj->m_pParent->m_children.Delete(index);
  while (auto* n = obj->m_instances.First()) {
    CInstance* inst = n->item;
    CObject::RemoveInstance(obj, inst);
    inst->m_pObject = nullptr;
  }
  g_Objects.table->Delete(index);
  LookupSlot(index) = g_Objects.table->Find(index);
  delete obj;
}

void Object_ClearAllInstanceLists() {
  Object_ForEach([](CObject* obj) { obj->ClearInstanceLists(); });
}

void Object_FreeAll() {
  if (g_Objects.table) {
    g_Objects.table->Clear(1);
    delete g_Objects.table;
    g_Objects.table = nullptr;
  }
  KX_FREE(g_Objects.byIndex);
  g_Objects.byIndex = nullptr;
  g_Objects.byIndexLength = 0;
  FreeEvents();
  g_Objects.count = 0;
  g_Objects.internalIndex = 0;
  g_Objects.globalMarker = 0;
}

int32_t Object_Count() { return g_Objects.count; }
int32_t Object_InternalIndex() { return g_Objects.internalIndex; }
uint32_t Object_GlobalMarker() { return g_Objects.globalMarker; }

void Object_ForEachImpl(void (*visit)(CObject*, void*), void* context) {
  if (!g_Objects.table) return;
  g_Objects.table->ForEach([&](int32_t, CObject* obj) { visit(obj, context); });
}
