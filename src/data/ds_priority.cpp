/*
 * Keeps entries unsorted and finds the wanted one by scanning, so adding needs no search while
 * lookups and removals pass over the entries. Select and IndexOf supply the positions that the
 * find, change and delete methods act on. Both arrays have to change together, since only the
 * shared position ties a value to its priority. Cells beyond m_count may still hold values, so
 * releasing, copying and marking run to the capacities.
 */
#include "data/ds_priority.h"

#include <cstring>
#include <utility>

#include "base/memory_manager.h"
#include "data/ds_cells.h"
#include "data/ds_compare.h"
#include "data/ds_gc_proxy.h"
#include "value/gc.h"

CDS_Priority::~CDS_Priority() { Clear(); }

void CDS_Priority::Add(const RValue* value, const RValue* priority) {
  if (m_count >= m_capacity) {
    // Summed in 64 bits, so a count near INT32_MAX cannot overflow.
    const int64_t wanted = int64_t(m_count) + 16;
    if (!DS_ReserveCells(&m_values, &m_capacity, wanted)) return;
    if (!DS_ReserveCells(&m_priorities, &m_priorityCapacity, wanted)) return;
  }
  // Comes before the write scope because it may set m_proxy, and the scope is built from that
  // pointer.
  DS_EnsureProxy(&m_proxy, DS_GCPROXY_PRIORITY, this, value, priority);
  DSWriteScope target(m_proxy);
  RValue_Assign(&m_values[m_count], value);
  RValue_Assign(&m_priorities[m_count], priority);
  ++m_count;
}

int32_t CDS_Priority::IndexOf(const RValue* value) const {
  const double eps = DS_Precision();
  for (int32_t i = 0; i < m_count; ++i)
    if (DS_CompareValues(&m_values[i], value, eps) == 0) return i;
  return -1;
}

int32_t CDS_Priority::Select(int sign) const {
  if (m_count == 0) return -1;
  const double eps = DS_Precision();
  int32_t best = 0;
  for (int32_t i = 1; i < m_count; ++i) {
    const int c = DS_CompareValues(&m_priorities[i], &m_priorities[best], eps);
    // The strict comparison keeps the earlier entry on a tie: for priorities 5, 9, 9 and sign 1,
    // best goes from 0 to 1 and stays there.
    if (sign > 0 ? c > 0 : c < 0) best = i;
  }
  return best;
}

void CDS_Priority::ChangePriority(const RValue* value, const RValue* priority) {
  const int32_t i = IndexOf(value);
  if (i < 0) return;
  DS_EnsureProxy(&m_proxy, DS_GCPROXY_PRIORITY, this, value, priority);
  DSWriteScope target(m_proxy);
  RValue_Assign(&m_priorities[i], priority);
}

void CDS_Priority::DeleteValue(const RValue* value) {
  const int32_t i = IndexOf(value);
  if (i < 0) return;
  const int32_t last = m_count - 1;
  DSWriteScope target(m_proxy);
  // Deleting A from A, B, C leaves C, B with a count of 2, while cell 2 still holds C.
  RValue_Assign(&m_values[i], &m_values[last]);  // the last cells keep their values beyond count
  RValue_Assign(&m_priorities[i], &m_priorities[last]);
  --m_count;
}

void CDS_Priority::DeleteAt(int32_t best, RValue* out) {
  RValue_Free(out);
  *out = RValue_Real(0);
  if (best < 0) return;
  RValue_Copy(out, &m_values[best]);
  // By now out has its own copy, so the cells can give up theirs; the raw copy below would
  // overwrite them without releasing anything.
  RValue_Free(&m_values[best]);
  RValue_Free(&m_priorities[best]);
  const int32_t last = m_count - 1;
  // The last entry moves into the freed position as raw bytes.
  std::memcpy(static_cast<void*>(&m_values[best]), &m_values[last], sizeof(RValue));
  std::memcpy(static_cast<void*>(&m_priorities[best]), &m_priorities[last], sizeof(RValue));
  // The moved bytes now belong to position best; resetting the old cells keeps two cells from
  // releasing the same reference later. When best is the last entry, this resets the cells just
  // freed.
  m_values[last] = RValue_Real(0);
  m_priorities[last] = RValue_Real(0);
  --m_count;
}

void CDS_Priority::DeleteMax(RValue* out) { DeleteAt(Select(1), out); }

void CDS_Priority::DeleteMin(RValue* out) { DeleteAt(Select(-1), out); }

RValue* CDS_Priority::FindMax() const {
  const int32_t i = Select(1);
  return i < 0 ? nullptr : &m_values[i];
}

RValue* CDS_Priority::FindMin() const {
  const int32_t i = Select(-1);
  return i < 0 ? nullptr : &m_values[i];
}

RValue* CDS_Priority::FindPriority(const RValue* value) const {
  const int32_t i = IndexOf(value);
  return i < 0 ? nullptr : &m_priorities[i];
}

void CDS_Priority::Clear() {
  // The cells are released while the blocks and capacities still exist, each array by its own
  // capacity.
  DS_ReleaseCells(m_values, 0, m_capacity);
  DS_ReleaseCells(m_priorities, 0, m_priorityCapacity);
  KX_FREE(m_values);
  KX_FREE(m_priorities);
  m_values = m_priorities = nullptr;
  m_count = m_capacity = m_priorityCapacity = 0;
  DS_GCProxy::Release(&m_proxy);
}

void CDS_Priority::Assign(const CDS_Priority* source) {
  if (!source) {
    Clear();
    return;
  }
  if (source == this) return;
  const bool proxied = source->m_proxy != nullptr;
  DS_AssignCells(&m_proxy, DS_GCPROXY_PRIORITY, this, &m_values, &m_capacity, source->m_values, source->m_capacity,
                 proxied);
  DS_AssignCells(&m_proxy, DS_GCPROXY_PRIORITY, this, &m_priorities, &m_priorityCapacity, source->m_priorities,
                 source->m_priorityCapacity, proxied);
  m_count = source->m_count;
}

// DeleteValue leaves references past m_count, and the collector has to see those too.
void CDS_Priority::PushMarks() const {
  for (int32_t i = 0; i < m_capacity; ++i) GC_PushRValueMarkList(&m_values[i]);
  for (int32_t i = 0; i < m_priorityCapacity; ++i) GC_PushRValueMarkList(&m_priorities[i]);
}

void CDS_Priority::Swap(CDS_Priority& other) {
  std::swap(m_count, other.m_count);
  std::swap(m_capacity, other.m_capacity);
  std::swap(m_values, other.m_values);
  std::swap(m_priorityCapacity, other.m_priorityCapacity);
  std::swap(m_priorities, other.m_priorities);
  // A proxy is set up with its container's address, so both addresses go along with the exchange.
  DS_GCProxy::Swap(&m_proxy, this, &other.m_proxy, &other);
}
