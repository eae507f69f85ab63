/*
 * Ties a container's lifetime to the collector's. A container's first collectable store makes a
 * proxy, which registers itself and joins the root set; from then on each collection calls Mark,
 * which hands the work to the container's own PushMarks. Release cuts that link when the container
 * lets go, and the collector later frees the proxy alone. Stores go through DS_StoreCell or a
 * DSWriteScope, with the proxy made first.
 */
#include "data/ds_gc_proxy.h"

#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_priority.h"
#include "data/ds_queue.h"
#include "data/ds_stack.h"
#include "data/ds_tables.h"
#include "value/gc.h"

DS_GCProxy::DS_GCProxy(int32_t kind, void* container)
    : KXObjectBase(0, KIND_UNSET), m_kind(kind), m_container(container) {
  m_objectKind = OBJKIND_CONTAINER;
  RegisterWithCollector();
  GCRoots_Add(this);
}

bool DS_GCProxy::Mark(uint32_t* bitmap, int bitCount) {
  // The container's values are pushed only when the base class's Mark returns true.
  if (!KXObjectBase::Mark(bitmap, bitCount)) return false;
  switch (m_kind) {
    case DS_GCPROXY_MAP: {
      DSLock lock;  // other threads fill maps under the lock
      static_cast<const CDS_Map*>(m_container)->PushMarks();
      break;
    }
    case DS_GCPROXY_LIST: static_cast<const CDS_List*>(m_container)->PushMarks(); break;
    case DS_GCPROXY_STACK: static_cast<const CDS_Stack*>(m_container)->PushMarks(); break;
    case DS_GCPROXY_QUEUE: static_cast<const CDS_Queue*>(m_container)->PushMarks(); break;
    case DS_GCPROXY_GRID: static_cast<const CDS_Grid*>(m_container)->PushMarks(); break;
    case DS_GCPROXY_PRIORITY: static_cast<const CDS_Priority*>(m_container)->PushMarks(); break;
    default: break;  // released
  }
  return true;
}

void DS_GCProxy::Free(bool keepMap) {
  ReleaseContents(this, keepMap, nullptr);
  delete this;
}

void DS_GCProxy::FreeDeferred(bool keepMap, DeferralRecord* record) {
  ReleaseContents(this, keepMap, record);
  delete this;
}

void DS_GCProxy::Release(DS_GCProxy** proxy) {
  DS_GCProxy* p = *proxy;
  if (!p) return;
  *proxy = nullptr;
  // With this kind Mark takes its default branch and never reads m_container, so the container's
  // memory may go away before the proxy does.
  p->m_kind = DS_GCPROXY_RELEASED;
  p->m_container = nullptr;
  GCRoots_Remove(p);
}

// Each proxy follows its contents and is then pointed at the container now holding them. m_kind is
// not exchanged, so both containers must be of one kind.
void DS_GCProxy::Swap(DS_GCProxy** a, void* containerA, DS_GCProxy** b, void* containerB) {
  DS_GCProxy* held = *a;
  *a = *b;
  *b = held;
  if (*a) (*a)->m_container = containerA;
  if (*b) (*b)->m_container = containerB;
}

void DS_MakeProxy(DS_GCProxy** proxy, int32_t kind, void* container, const RValue* a, const RValue* b) {
  const bool ca = DS_IsCollectable(a), cb = b && DS_IsCollectable(b);
  // Registering the proxy may run a collection; the values to be stored are
  // not reachable from anything yet.
  WriteTargetScope keepA(ca ? a->pObj : nullptr);
  WriteTargetScope keepB(cb ? b->pObj : nullptr);
  *proxy = new DS_GCProxy(kind, container);
}

DSWriteScope::DSWriteScope(DS_GCProxy* proxy) {
  if (proxy) m_target.Add(proxy);
}

DSWriteScope::~DSWriteScope() = default;

void DS_StoreCell(DS_GCProxy** proxy, int32_t kind, void* container, RValue* cell, const RValue* v) {
  if (!DS_IsCollectable(v)) {
    // Nothing the collector follows: no proxy to make, no write to record.
    RValue_Assign(cell, v);
    return;
  }
  DS_EnsureProxy(proxy, kind, container, v);
  DSWriteScope target(*proxy);
  // Storing a cell into itself must stop here: the free below would release the value before it is
  // copied.
  if (cell == v) return;
  RValue_Free(cell);
  RValue_Copy(cell, v);
}
