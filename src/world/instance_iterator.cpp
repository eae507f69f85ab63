/*
 * Works as a small state machine: Init picks the starting state and loads its cursor, Current
 * reports the candidate, and Next steps past it. For an object target the state moves one way,
 * from the object's own list through the two pending lists to the room's deactivated list. Pending
 * entries that do not match are skipped in Current, not in Next, so the two calls have to
 * alternate as in the usual for loop.
 */
#include "world/instance_iterator.h"

#include "world/deferred_lists.h"
#include "value/gc.h"
#include "value/instance.h"
#include "world/object.h"
#include "world/room.h"

bool Instance_IsLive(const CInstance* inst) {
  return !(inst->m_instFlags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED));
}

void CInstanceIterator::Init(int32_t target, KXObjectBase* self, KXObjectBase* other, bool includeDeactivated) {
  m_node = nullptr;
  m_allCursor = m_deactivatedCursor = nullptr;
  m_targetObject = nullptr;
  m_single = nullptr;
  m_index = 0;
  m_state = kSingle;
  m_target = target;
  m_includeDeactivated = includeDeactivated;
  switch (target) {
    case -1:
      m_single = self;
      return;
    case -2:
      m_single = other;
      return;
    case -5:
      m_single = g_GC.globalObject;
      return;
    case -3:
      // With no current room the state stays kSingle and m_single null, so the walk is empty.
      if (CRoom* room = Room_Current()) {
        m_allCursor = room->m_active.head;
        m_state = kAll;
      }
      return;
    default:
      break;
  }
  if (target >= 100000) {
    m_single = CInstance::Find(target);
    return;
  }
  m_targetObject = Object_FindByIndex(target);
  if (!m_targetObject) return;  // single, null: nothing
  m_state = kObjectList;
  m_node = m_targetObject->m_instancesWithDescendants.First();
  // An empty object list must start in the next state: Current would return null from kObjectList
  // and the caller would stop before the pending lists were looked at.
  if (!m_node || !m_node->item) {
    m_state = kObjectChange;
    m_index = 0;
  }
}

KXObjectBase* CInstanceIterator::Current() {
  switch (m_state) {
    case kAll:
      return m_allCursor;
    case kSingle:
      return m_single;
    case kObjectList:
      return m_node ? m_node->item : nullptr;
    default:
      break;
  }
  if (m_state == kObjectChange) {
    const PendingList& list = Run_PendingObjectChanges();
    // m_index stays on the match, so calling Current again gives the same instance until Next
    // moves on.
    for (; m_index < list.count; ++m_index)
      if (list.items[m_index]->i_objindex == m_target) return list.items[m_index];
    m_state = kActivation;
    m_index = 0;
  }
  if (m_state == kActivation) {
    // Only instances still in the room's deactivated list are missing from
    // the object's lists; each is yielded once, however often it is listed.
    const PendingList& list = Run_PendingActivationChanges();
    for (; m_index < list.count; ++m_index) {
      CInstance* inst = list.items[m_index];
      if (inst->i_objindex != m_target || !(inst->m_instFlags & INSTFLAG_IN_DEACTIVATED_LIST)) continue;
      bool seen = false;
      for (int32_t k = 0; k < m_index && !seen; ++k) seen = list.items[k] == inst;
      if (!seen) return inst;
    }
    m_state = kDeactivated;
    m_index = 0;
    CRoom* room = Room_Current();
    if (!m_includeDeactivated || !room) return nullptr;
    // The deactivated cursor is loaded only here, so Current has to run for the walk to reach this
    // list.
    m_deactivatedCursor = room->m_deactivated.head;
  }
  for (; m_deactivatedCursor; m_deactivatedCursor = m_deactivatedCursor->m_pNextDepth) {
    CInstance* inst = m_deactivatedCursor;
    if (inst->i_objindex == m_target || (inst->m_pObject && inst->m_pObject->IsDescendantOf(m_target))) return inst;
  }
  return nullptr;
}

// The list states read the successor from the current candidate or node, which therefore must
// still be linked when this is called.
void CInstanceIterator::Next() {
  switch (m_state) {
    case kAll:
      if (m_allCursor) m_allCursor = m_allCursor->m_pNextDepth;
      break;
    case kSingle:
      m_single = nullptr;
      break;
    case kObjectList:
      m_node = m_node ? m_node->next : nullptr;
      if (!m_node || !m_node->item) {
        m_state = kObjectChange;
        m_index = 0;
      }
      break;
    case kObjectChange:
      if (m_index < Run_PendingObjectChanges().count) {
        ++m_index;
      } else {
        m_state = kActivation;
        m_index = 0;
      }
      break;
    case kActivation:
      if (m_index < Run_PendingActivationChanges().count) {
        ++m_index;
      } else {
        m_state = kDeactivated;
        m_index = 0;
      }
      break;
    case kDeactivated:
      if (m_deactivatedCursor) m_deactivatedCursor = m_deactivatedCursor->m_pNextDepth;
      break;
  }
}
