/*
 * Holds the value-side half of instances: the table from id to instance, the prototype they share,
 * their hand-over to the collector, and the fields that touch nothing outside the record. Lookups
 * and id changes go through one table that is made on first insertion, so readers have to accept
 * that it may not exist yet. At shutdown CInstance_DeleteAll empties that table by sending each
 * instance through CInstance_LeaveToCollector. Room lists are intrusive: the links and the sort
 * key sit in the instance itself.
 */
#include "value/instance.h"

#include "value/gc.h"

namespace {

using InstanceIdTable = CHashMap<int32_t, CInstance*>;

struct InstanceState {
  InstanceIdTable* ids = nullptr;           // instance id -> instance
  KXObjectBase* instancePrototype = nullptr;  // the shared "[[Instance]]" object
};
InstanceState g_Instances;

InstanceIdTable& Ids() {
  if (!g_Instances.ids) g_Instances.ids = new InstanceIdTable(512);
  return *g_Instances.ids;
}

// Compares the stored pointer as well as the id, so an instance that has since taken over the same
// id keeps its entry.
void RemoveIdEntry(CInstance* inst) {
  if (!g_Instances.ids) return;
  int i = g_Instances.ids->FindIndex(inst->i_id);
  if (i >= 0 && g_Instances.ids->EntryAt(i).value == inst) g_Instances.ids->RemoveAt(i);
}

}  // namespace

KXObjectBase* CInstance_SharedPrototype() {
  if (!g_Instances.instancePrototype) {
    g_Instances.instancePrototype = Code_NewStaticObject();
    g_Instances.instancePrototype->SetClassName("[[Instance]]");
  }
  return g_Instances.instancePrototype;
}

void CInstance_ForgetSharedObjects() { g_Instances.instancePrototype = nullptr; }

CInstance* CInstance_From(KXObjectBase* obj) {
  return obj && obj->m_objectKind == OBJKIND_INSTANCE ? dynamic_cast<CInstance*>(obj) : nullptr;
}

void CInstance_DeleteAll() {
  // The shared prototype goes with the collector's objects; the next game (or
  // the next turn of the restart loop) makes a new one.
  g_Instances.instancePrototype = nullptr;
  // The prototype is forgotten before this return, so that also happens when no instance was ever
  // entered.
  if (!g_Instances.ids) return;
  // Collect first: leaving the world removes an instance from the table.
  GCPointerList all;
  int32_t cursor = 0;
  while (auto* e = g_Instances.ids->NextEntry(cursor)) all.Push(e->value);
  for (int i = 0; i < all.count; ++i) CInstance_LeaveToCollector(static_cast<CInstance*>(all.items[i]));
  all.Free();
  // CInstance_LeaveToCollector returns early for an instance without a slot, so its entry can
  // still be here; clearing drops it.
  g_Instances.ids->Clear();
}

void CInstance_LeaveToCollector(CInstance* inst) {
  if (!inst) return;
  if (!g_GC.generational) {
    delete inst;
    return;
  }
  if (inst->m_gcSlot < 0) return;
  inst->PreFree();
}

// ---- collector operations ---------------------------------------------------

bool CInstance::Mark(uint32_t* bitmap, int bitCount) {
  if (!KXObjectBase::Mark(bitmap, bitCount)) return false;
  // This field lies outside the property map and the slots, so it has to be pushed here to stay
  // alive. The heap verifier's ForEachReference follows the same field; a new object reference
  // needs both places.
  if (m_pSequenceInstance) GC_PushMarkList(m_pSequenceInstance, false);
  return true;
}

// ---- id table ------------------------------------------------------------------

CInstance* CInstance::Find(int id) {
  if (id < 0 || !g_Instances.ids) return nullptr;
  CInstance** found = g_Instances.ids->Find(id);
  return found ? *found : nullptr;
}

void CInstance_ForgetId(CInstance* inst) { RemoveIdEntry(inst); }

void CInstance::SetId(int id, bool moveInTable) {
  if (moveInTable) {
    // Must run while i_id still holds the old id, because the entry is looked up by it.
    RemoveIdEntry(this);
    Ids().Insert(id, this);
  }
  i_id = id;
}

// ---- fields without world effects ------------------------------------------------

void CInstance::UpdatePlainDraw() {
  // The comparisons are exact: a scale of 1.001 already clears the flag.
  bool plain = i_imagescalex == 1.0f && i_imagescaley == 1.0f && i_imageangle == 0.0f &&
               i_imageblend == 0xFFFFFF && i_imagealpha == 1.0f;
  if (plain)
    m_instFlags |= INSTFLAG_PLAIN_DRAW;
  else
    m_instFlags &= ~INSTFLAG_PLAIN_DRAW;
}

void CInstance::SetAlarm(int n, int value) {
  if (n >= 0 && n < 12) i_timer[n] = value;
}

int CInstance::GetAlarm(int n) const { return n >= 0 && n < 12 ? i_timer[n] : -1; }

// ---- path record --------------------------------------------------------------

CPathTimelineState* CInstance::PathTimeline() {
  if (!m_pPathAndTimeline) m_pPathAndTimeline = new CPathTimelineState();
  return m_pPathAndTimeline;
}

// 1.25 gives 1 and -0.5 gives 0; a NaN fails both tests and passes through unchanged.
static float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

void CInstance::SetPathIndex(int index) { PathTimeline()->pathIndex = index; }
void CInstance::SetTimelineIndex(int index) { PathTimeline()->timelineIndex = index; }
void CInstance::SetPathPosition(float value) { PathTimeline()->pathPosition = Clamp01(value); }
void CInstance::SetPathPositionPrevious(float value) { PathTimeline()->pathPositionPrevious = Clamp01(value); }
void CInstance::SetPathSpeed(float value) { PathTimeline()->pathSpeed = value; }
void CInstance::SetPathScale(float value) { PathTimeline()->pathScale = value; }
void CInstance::SetPathOrientation(float value) { PathTimeline()->pathOrientation = value; }
void CInstance::SetPathXStart(float value) { PathTimeline()->pathXStart = value; }
void CInstance::SetPathYStart(float value) { PathTimeline()->pathYStart = value; }

// ---- room lists -----------------------------------------------------------------

void CInstanceList::InsertByDepth(CInstanceList* list, CInstance* inst) {
  // The sort key is a copy, so a later change of i_depth leaves the list in order until the
  // instance is inserted again.
  inst->m_listDepth = inst->i_depth;
  // Equal depths keep insertion order: adding 20 to 10, 20, 30 steps back over 30 and stops at the
  // existing 20. Running off the front leaves after null, and the instance becomes the head.
  CInstance* after = list->tail;
  while (after && after->m_listDepth > inst->m_listDepth) after = after->m_pPrevDepth;
  inst->m_pPrevDepth = after;
  inst->m_pNextDepth = after ? after->m_pNextDepth : list->head;
  if (inst->m_pNextDepth)
    inst->m_pNextDepth->m_pPrevDepth = inst;
  else
    list->tail = inst;
  if (after)
    after->m_pNextDepth = inst;
  else
    list->head = inst;
  ++list->count;
}

void CInstanceList::Remove(CInstanceList* list, CInstance* inst) {
  // A sole member has no neighbours, hence the extra test of the head. Links do not say which list
  // they belong to, so the caller must pass the right one.
  bool member = inst->m_pPrevDepth || inst->m_pNextDepth || list->head == inst;
  if (!member) return;
  if (inst->m_pPrevDepth)
    inst->m_pPrevDepth->m_pNextDepth = inst->m_pNextDepth;
  else
    list->head = inst->m_pNextDepth;
  if (inst->m_pNextDepth)
    inst->m_pNextDepth->m_pPrevDepth = inst->m_pPrevDepth;
  else
    list->tail = inst->m_pPrevDepth;
  // Null links let a second Remove find no membership and leave the count alone.
  inst->m_pPrevDepth = inst->m_pNextDepth = nullptr;
  --list->count;
}
