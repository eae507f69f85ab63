// CPropertyIterator: lists the property names of a script object for for-in
// loops, the Object functions (keys, property definition from a descriptor
// map) and the JSON writer.
//
// Order: the object's own properties in property-map order, then the
// elements of the element store in cell 1 ("Array", "Arguments") by index,
// or a String object's index properties,
// then, when asked, each prototype's properties that nothing nearer hides
// (nearest prototype first). Names beginning with "[[" (unless asked for)
// and unset cells are never listed; with a filter, a property is listed only
// when its flags share a bit with it.
//
// The iterator keeps a plain pointer to its object, and the collector keeps
// the object of every live iterator alive (PropertyIterator_PushRoots): the
// object a for-in loop made for a primitive value has no other holder.
// Properties added during the listing shift the map positions; each step
// follows the map in its current state.
#pragma once
#include <cstdint>

#include "value/rvalue.h"

class KXObjectBase;

class CPropertyIterator {
 public:
  // Enumerable properties (filter FLAG_ENUMERABLE).
  explicit CPropertyIterator(KXObjectBase* object);
  CPropertyIterator(KXObjectBase* object, uint32_t filter);
  ~CPropertyIterator();
  CPropertyIterator(const CPropertyIterator&) = delete;
  CPropertyIterator& operator=(const CPropertyIterator&) = delete;

  // The next listed name as a new string value and true; false at the end.
  bool Next(RValue* out);

  KXObjectBase* m_object;
  int32_t m_phase = 0;  // 0 the property map, 1 the elements of cell 1, 2 done
  int32_t m_index = 0;
  uint32_t m_filter;
  bool m_walkPrototypes = false;
  bool m_includeInternal = false;
  KXObjectBase* m_root = nullptr;  // the object the listing started from (prototype iterators)
  CPropertyIterator* m_nested = nullptr;
  int32_t m_depth = 0;  // prototypes between the root and this iterator's object

 private:
  // The next entry of the current phase, unfiltered: its name (valid until
  // the next step) and cell. False when the phase gave nothing.
  bool RawStep(const char** name, const RValue** cell);
  bool HiddenByNearerObject(const char* name) const;

  // The list of live iterators whose objects the collector marks.
  CPropertyIterator* m_livePrev = nullptr;
  CPropertyIterator* m_liveNext = nullptr;
  friend void PropertyIterator_PushRoots();

  char m_indexName[64];
  // Position of the last map step, so a walk over an unchanged map does not
  // count entries from the start at every step.
  int32_t m_cursor = 0;
  int32_t m_mapCapacity = -1;
  int32_t m_mapCount = -1;
};

// Pushes the object of every live iterator on the collector's mark list.
void PropertyIterator_PushRoots();

// The for-in helper built-ins.
void F_ForInIterator(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_ForInIteratorGetNext(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_ForInIteratorDelete(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
