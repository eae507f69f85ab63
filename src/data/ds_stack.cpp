/*
 * Stores stack values in one growable cell array, where m_count marks the top and m_capacity the
 * cells that exist. Cells between the two may still hold popped values, so clearing, copying and
 * marking work by capacity, not by count.
 */
#include "data/ds_stack.h"

#include <utility>

#include "base/memory_manager.h"
#include "data/ds_cells.h"
#include "data/ds_gc_proxy.h"
#include "value/gc.h"

CDS_Stack::~CDS_Stack() { Clear(); }

void CDS_Stack::Push(const RValue* v) {
  // The sum is widened to 64 bits so it cannot overflow near the int32 limit. If the cells cannot
  // be grown, the value is dropped and the stack stays unchanged.
  if (m_count >= m_capacity && !DS_ReserveCells(&m_items, &m_capacity, int64_t(m_count) + 16)) return;
  DS_StoreCell(&m_proxy, DS_GCPROXY_STACK, this, &m_items[m_count], v);
  ++m_count;
}

RValue* CDS_Stack::Pop() {
  if (m_count == 0) return nullptr;
  return &m_items[--m_count];
}

RValue* CDS_Stack::Top() const { return m_count > 0 ? &m_items[m_count - 1] : nullptr; }

void CDS_Stack::Clear() {
  DS_ReleaseCells(m_items, 0, m_capacity);
  KX_FREE(m_items);
  m_items = nullptr;
  m_count = m_capacity = 0;
  DS_GCProxy::Release(&m_proxy);
}

void CDS_Stack::Assign(const CDS_Stack* source) {
  if (!source) {
    Clear();
    return;
  }
  // Assigning a stack to itself must stop here, before its cells serve as both source and
  // destination.
  if (source == this) return;
  DS_AssignCells(&m_proxy, DS_GCPROXY_STACK, this, &m_items, &m_capacity, source->m_items, source->m_capacity,
                 source->m_proxy != nullptr);
  m_count = source->m_count;
}

// Popped values stay in their cells until a push overwrites them (a pop's
// answer is read from there), so every cell is marked.
void CDS_Stack::PushMarks() const {
  for (int32_t i = 0; i < m_capacity; ++i) GC_PushRValueMarkList(&m_items[i]);
}

void CDS_Stack::Swap(CDS_Stack& other) {
  std::swap(m_count, other.m_count);
  std::swap(m_capacity, other.m_capacity);
  std::swap(m_items, other.m_items);
  DS_GCProxy::Swap(&m_proxy, this, &other.m_proxy, &other);
}
