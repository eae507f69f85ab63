// The instance iterator: turns a target value into a sequence of candidate
// instances. -1 self, -2 other, -5 the global object, -3 every instance of
// the current room's active list, 100000 and above one instance by id, any
// other value an object index standing for the instances of that object and
// its descendants. An object target yields the object's with-descendants
// list, then the instances waiting in the object-change and activation lists
// whose object index is exactly the target, then (when asked) the room's
// deactivated instances of the object or its descendants.
//
// Callers skip the destroyed and deactivated candidates they do not want:
//   for (it.Init(...); KXObjectBase* o = it.Current(); it.Next()) ...
#pragma once
#include <cstdint>

#include "base/linked_list.h"

class CInstance;
class CObject;
class KXObjectBase;

class CInstanceIterator {
 public:
  void Init(int32_t target, KXObjectBase* self, KXObjectBase* other, bool includeDeactivated);
  // The current candidate, advancing over entries that do not match; null
  // at the end.
  KXObjectBase* Current();
  void Next();

 private:
  enum State : int32_t { kAll = -2, kSingle = -1, kObjectList = 0, kObjectChange = 1, kActivation = 2,
                         kDeactivated = 3 };

  SLinkedList<CInstance>::Node* m_node = nullptr;
  CInstance* m_allCursor = nullptr;
  CInstance* m_deactivatedCursor = nullptr;
  CObject* m_targetObject = nullptr;
  KXObjectBase* m_single = nullptr;
  int32_t m_target = 0;
  int32_t m_state = kSingle;
  int32_t m_index = 0;
  bool m_includeDeactivated = false;
};

// Whether an instance is neither destroyed nor deactivated.
bool Instance_IsLive(const CInstance* inst);
