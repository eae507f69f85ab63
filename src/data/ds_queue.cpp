/*
 * Runs a growing array as a queue through two positions: Enqueue writes at m_tail, and Dequeue
 * advances m_head and now and then slides the waiting values down. Dequeued values stay in their
 * cells, so clearing, copying and marking cover the whole capacity, not just head to tail.
 */
#include "data/ds_queue.h"

#include <utility>

#include "data/ds_cells.h"
#include "data/ds_gc_proxy.h"
#include "base/memory_manager.h"
#include "value/gc.h"

CDS_Queue::~CDS_Queue() {
  Clear();
  // Clear keeps the block, so it has to be freed here.
  KX_FREE(m_items);
  m_items = nullptr;
}

void CDS_Queue::Enqueue(const RValue* v) {
  // After Clear the capacity is 0, so the next value comes through DS_ReserveCells even if a block
  // exists.
  if (m_tail >= m_capacity && !DS_ReserveCells(&m_items, &m_capacity, int64_t(m_tail) + 16)) return;
  DS_StoreCell(&m_proxy, DS_GCPROXY_QUEUE, this, &m_items[m_tail], v);
  ++m_tail;
}

RValue* CDS_Queue::Dequeue() {
  if (m_head == m_tail) return nullptr;
  RValue* taken = &m_items[m_head++];
  if (m_head > 16 && m_head > m_tail / 2) {
    // head > tail / 2: the cells written stay below the one just taken.
    DSWriteScope target(m_proxy);
    // Head 17 and tail 33 pass the test: 16 values move to cells 0 to 15, and the returned cell 16
    // stays untouched.
    const int32_t n = m_tail - m_head;
    for (int32_t i = 0; i < n; ++i) RValue_Assign(&m_items[i], &m_items[m_head + i]);
    m_tail = n;
    m_head = 0;
  }
  return taken;
}

RValue* CDS_Queue::Head() const { return m_head < m_tail ? &m_items[m_head] : nullptr; }

RValue* CDS_Queue::Tail() const { return m_head < m_tail ? &m_items[m_tail - 1] : nullptr; }

void CDS_Queue::Clear() {
  for (int32_t i = 0; i < m_capacity; ++i) RValue_Free(&m_items[i]);
  m_head = m_tail = m_capacity = 0;
  DS_GCProxy::Release(&m_proxy);
}

void CDS_Queue::Assign(const CDS_Queue* source) {
  if (!source) {
    Clear();
    return;
  }
  if (source == this) return;
  DS_AssignCells(&m_proxy, DS_GCPROXY_QUEUE, this, &m_items, &m_capacity, source->m_items, source->m_capacity,
                 source->m_proxy != nullptr);
  // The cells were copied position for position, so the source's head and tail fit unchanged.
  m_head = source->m_head;
  m_tail = source->m_tail;
}

void CDS_Queue::PushMarks() const {
  for (int32_t i = 0; i < m_capacity; ++i) GC_PushRValueMarkList(&m_items[i]);
}

void CDS_Queue::Swap(CDS_Queue& other) {
  std::swap(m_tail, other.m_tail);
  std::swap(m_head, other.m_head);
  std::swap(m_capacity, other.m_capacity);
  std::swap(m_items, other.m_items);
  DS_GCProxy::Swap(&m_proxy, this, &other.m_proxy, &other);
}
