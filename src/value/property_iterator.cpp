/*
 * Lists the property names of an object, and optionally of its prototype chain, one name per Next
 * call, and offers this to for-in loops through three built-ins. RawStep advances through phases:
 * 0 reads the variables map, 1 the string units or array elements, 2 is the end. Next filters what
 * RawStep finds, then turns to a nested iterator over the prototype. Live iterators are linked in
 * a global list from which the collector is given the objects being walked. F_ForInIterator makes
 * the iterator, F_ForInIteratorGetNext steps it and F_ForInIteratorDelete destroys it.
 */
#include "value/property_iterator.h"

#include <cstdio>
#include <cstring>

#include "value/gc.h"
#include "value/js_array_object.h"
#include "value/js_conversions.h"
#include "value/script_exception.h"
#include "value/js_object.h"
#include "value/js_primitive_wrappers.h"
#include "value/object_base.h"
#include "value/code_variable.h"
#include "value/script_error.h"

namespace {

// An object made for no variables lists none; a native object is made so,
// yet its members are in its map.
bool StartsDone(const KXObjectBase* object) {
  return !object || !object->m_yyvarsMap || (object->m_slotCount == 0 && !Object_IsNative(object));
}

// The newest live iterator (main thread only, as the collector).
CPropertyIterator* g_liveIterators = nullptr;

}  // namespace

CPropertyIterator::CPropertyIterator(KXObjectBase* object) : CPropertyIterator(object, FLAG_ENUMERABLE) {}

// A filter of 0 switches off the attribute test in Next. Starting in phase 2 skips only the
// object's own names; inherited ones can still be listed.
CPropertyIterator::CPropertyIterator(KXObjectBase* object, uint32_t filter) : m_object(object), m_filter(filter) {
  if (StartsDone(object)) m_phase = 2;
  m_indexName[0] = '\0';
  m_liveNext = g_liveIterators;
  if (g_liveIterators) g_liveIterators->m_livePrev = this;
  g_liveIterators = this;
}

CPropertyIterator::~CPropertyIterator() {
  // The nested iterator deletes its own nested one in turn, each unlinking itself. An iterator
  // left in the list would be read after its release by PropertyIterator_PushRoots.
  delete m_nested;
  if (m_livePrev)
    m_livePrev->m_liveNext = m_liveNext;
  else
    g_liveIterators = m_liveNext;
  if (m_liveNext) m_liveNext->m_livePrev = m_livePrev;
}

// An iterator holds its object by bare pointer, so the object must be pushed here to count as
// reachable. Nested iterators are in the same list, which covers the prototypes being walked.
void PropertyIterator_PushRoots() {
  for (CPropertyIterator* it = g_liveIterators; it; it = it->m_liveNext) GC_PushMarkList(it->m_object, false);
}

// False means that this step gave no name, not that the walk is over; the caller goes on until
// m_phase is 2.
bool CPropertyIterator::RawStep(const char** name, const RValue** cell) {
  if (m_phase == 0) {
    PropertyMap* map = m_object->m_yyvarsMap;
    const int32_t count = map ? map->Count() : 0;
    if (m_index >= count) {
      m_phase = m_object->m_slotCount >= 2 ? 1 : 2;
      // Phase 1 counts units or elements with the same index, from 0 again.
      m_index = 0;
      return false;
    }
    // The index-th live entry; continuing from the last position gives the
    // same entry as long as no entry was added since (cells are never
    // removed from a live object's map, only unset).
    PropertyMap::Entry* e;
    if (map->Capacity() == m_mapCapacity && count == m_mapCount) {
      e = map->NextEntry(m_cursor);
    } else {
      // The map has changed, so the old cursor may point anywhere. Counting restarts from the
      // front: with m_index 3, four NextEntry calls lead to the fourth entry.
      m_cursor = 0;
      e = nullptr;
      for (int32_t i = 0; i <= m_index; ++i)
        if (!(e = map->NextEntry(m_cursor))) break;
    }
    m_mapCapacity = map->Capacity();
    m_mapCount = count;
    // Advanced before the early returns below, or Next would meet the same skipped entry forever.
    ++m_index;
    if (!e) return false;
    // Keys 0 and 1 are the object model's numbered cells (the prototype
    // holder and the element store), not named properties.
    if (e->key < 2) return false;
    *name = Code_Variable_Name(nullptr, -1, e->key);
    *cell = e->value;
    return true;
  }
  if (m_phase == 1) {
    if (JSStringUnits* units = JS_StringUnitsOf(m_object)) {
      // A String object's index properties: one per UTF-16 unit, enumerable.
      if (m_index >= units->m_length) {
        m_phase = 2;
        return false;
      }
      std::snprintf(m_indexName, sizeof m_indexName, "%d", m_index++);
      // String units have no cells of their own, so all share this one for its flags. Its kind is
      // undefined because Next drops unset cells.
      static const RValue kIndexCell = [] {
        RValue v = RValue_OfKind(KIND_UNDEFINED);
        v.flags = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;
        return v;
      }();
      *name = m_indexName;
      *cell = &kIndexCell;
      return true;
    }
    KXObjectBase* store = JS_ArrayElementStore(m_object);
    if (m_object->m_slotCount > 1 && store && m_index < store->m_slotCount) {
      // The name lives in the iterator's own buffer and is overwritten by the next indexed step.
      std::snprintf(m_indexName, sizeof m_indexName, "%d", m_index);
      *name = m_indexName;
      *cell = JS_ElementCell(store, static_cast<uint32_t>(m_index));
      // The phase ends together with the last element: with two elements, the step for index 1
      // sets phase 2 and still hands out "1". An element without a cell returns false and is
      // skipped.
      if (++m_index >= store->m_slotCount) m_phase = 2;
      return *cell != nullptr;
    }
    m_phase = 2;
    return false;
  }
  return false;
}

// Asks each object from m_root up to, but not including, m_object whether it has the name itself.
// Attributes are not looked at, so a nearer property that is not enumerable still hides an
// inherited one.
bool CPropertyIterator::HiddenByNearerObject(const char* name) const {
  bool hidden = false;
  Prototype_Find(m_root, [&](KXObjectBase* o) {
    if (o == m_object) return true;
    RValue own;
    JS_GetOwnProperty(o, &own, name);
    hidden = own.Kind() != KIND_UNSET;
    return hidden;
  });
  return hidden;
}

bool CPropertyIterator::Next(RValue* out) {
  while (m_phase != 2) {
    const char* name = nullptr;
    const RValue* cell = nullptr;
    if (!RawStep(&name, &cell)) continue;
    if (!m_includeInternal && std::strlen(name) > 2 && name[0] == '[' && name[1] == '[') continue;
    if (m_filter != 0 && !(cell->flags & m_filter)) continue;
    if (cell->Kind() == KIND_UNSET) continue;
    // m_root is set only on nested iterators, so the starting object's own names skip this lookup.
    if (m_root && HiddenByNearerObject(name)) continue;
    out->InitString(name);
    return true;
  }
  if (!m_walkPrototypes) return false;
  if (!m_nested) {
    KXObjectBase* proto = m_object ? m_object->m_prototype : nullptr;
    // The depth limit matches the bound of Prototype_Find and also ends the walk should the chain
    // form a cycle.
    if (!proto || m_depth + 1 >= kMaxPrototypeChain) return false;
    m_nested = new CPropertyIterator(proto, m_filter);
    m_nested->m_walkPrototypes = true;
    m_nested->m_root = m_root ? m_root : m_object;
    m_nested->m_depth = m_depth + 1;
  }
  if (m_nested->Next(out)) return true;
  delete m_nested;
  m_nested = nullptr;
  return false;
}

// ---- for-in built-ins --------------------------------------------------------

void F_ForInIterator(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  RValue_Free(result);
  *result = RValue_OfKind(KIND_UNDEFINED);
  const uint32_t k = argc > 0 ? args[0].Kind() : KIND_UNSET;
  // Undefined, null or a missing argument leaves the result undefined without an error, and
  // F_ForInIteratorDelete accepts that value quietly.
  if (k == KIND_UNDEFINED || k == KIND_NULL || k == KIND_UNSET) return;
  RValue object;
  if (F_JS_ToObject(&object, &args[0]) != RESULT_DONE) {
    JS_ThrowTypeError("Cannot convert argument of for-in loop to an object");
    return;
  }
  auto* iterator = new CPropertyIterator(object.pObj);
  iterator->m_walkPrototypes = true;
  // From here on the iterator has only its bare pointer, and its place in the live list makes the
  // object known to the collector.
  RValue_Free(&object);
  result->ptr = iterator;
  result->kind = KIND_ITERATOR;
}

void F_ForInIteratorGetNext(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  if (argc < 1 || args[0].Kind() != KIND_ITERATOR) {
    VM_Error("For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point");
    return;
  }
  RValue_Free(result);
  auto* iterator = static_cast<CPropertyIterator*>(args[0].ptr);
  RValue name;
  // Undefined marks the end of the loop; it cannot be mistaken for a name, since names are given
  // as strings.
  if (iterator && iterator->Next(&name)) {
    *result = name;
  } else {
    *result = RValue_OfKind(KIND_UNDEFINED);
  }
}

void F_ForInIteratorDelete(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  if (argc < 1 || args[0].Kind() == KIND_UNDEFINED) return;
  if (args[0].Kind() != KIND_ITERATOR) {
    VM_Error("For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point");
    return;
  }
  delete static_cast<CPropertyIterator*>(args[0].ptr);
  // Clearing the pointer and kind makes a second delete through the same value return early.
  args[0].ptr = nullptr;
  args[0].kind = KIND_UNDEFINED;
}
