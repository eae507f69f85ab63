#include "data/ds_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/random.h"
#include "data/ds_cells.h"
#include "data/ds_compare.h"
#include "data/ds_gc_proxy.h"
#include "data/ds_nesting.h"
#include "data/ds_tables.h"
#include "value/gc.h"
#include "value/script_error.h"

namespace {

// The direction of the sort in progress (sorts do not nest).
struct DsListSortState {
  int direction = 1;
};
DsListSortState g_DsListSort;

}  // namespace

int DS_ListSortCompare(const void* x, const void* y) {
  return DS_CompareValues(static_cast<const RValue*>(x), static_cast<const RValue*>(y), DS_Precision()) *
         g_DsListSort.direction;
}

CDS_List::~CDS_List() {
  Clear();
  KX_FREE(m_items);
  m_items = nullptr;
  DS_GCProxy::Release(&m_proxy);
}

void CDS_List::Store(RValue* cell, const RValue* v) {
  if (v->kind != KIND_REAL) m_mayRelease = true;
  DS_StoreCell(&m_proxy, DS_GCPROXY_LIST, this, cell, v);
}

void CDS_List::Reserve(int32_t capacity) {
  // (room asked ahead only: a size refused was raised there, and the list grows again as it fills)
  (void)DS_ReserveCells(&m_items, &m_capacity, capacity);
}

void CDS_List::SettleCleared(int32_t to) {
  const RValue undefined = RValue_OfKind(KIND_UNDEFINED);
  for (int32_t i = m_count, end = std::min(to, m_clearedTo); i < end; ++i) m_items[i] = undefined;
}

void CDS_List::Add(const RValue* v) {
  if (m_count >= m_capacity) {
    if (!DS_ReserveCells(&m_items, &m_capacity, int64_t(m_count) + std::max(16, m_capacity / 8))) return;
  }
  Store(&m_items[m_count], v);
  ++m_count;
}

void CDS_List::Insert(int32_t index, const RValue* v) {
  if (index < 0 || index > m_count) return;
  if (m_count >= m_capacity && !DS_ReserveCells(&m_items, &m_capacity, int64_t(m_count) + 16)) return;
  std::memmove(static_cast<void*>(&m_items[index + 1]), &m_items[index], sizeof(RValue) * size_t(m_count - index));
  m_items[index] = RValue_Real(0);
  Store(&m_items[index], v);
  ++m_count;
}

RValue* CDS_List::Set(int32_t index, const RValue* v, RValue* out) {
  if (index < 0) {
    VM_Error("DS_LIST index is negative (%d)\n", index);
    return nullptr;
  }
  if (index >= m_count) {
    // The cells between are taken in as they are.
    const int64_t count = int64_t(index) + 1;
    if (count >= m_capacity && !DS_ReserveCells(&m_items, &m_capacity, count + 16)) return nullptr;
    SettleCleared(index + 1);
    m_count = index + 1;
  }
  if (out) RValue_Assign(out, &m_items[index]);
  Store(&m_items[index], v);
  return out;
}

void CDS_List::Replace(int32_t index, const RValue* v) {
  if (index >= 0 && index < m_count) Store(&m_items[index], v);
}

void CDS_List::Delete(int32_t index) {
  if (index < 0 || index >= m_count) return;
  // The vacated cell below would read as left by Clear.
  SettleCleared(m_clearedTo);
  m_clearedTo = 0;
  RValue_Free(&m_items[index]);
  std::memmove(static_cast<void*>(&m_items[index]), &m_items[index + 1], sizeof(RValue) * size_t(m_count - index - 1));
  m_items[m_count - 1] = RValue_Real(0);
  --m_count;
}

int32_t CDS_List::FindIndex(const RValue* v) const {
  const double eps = DS_Precision();
  for (int32_t i = 0; i < m_count; ++i)
    if (DS_CompareValues(&m_items[i], v, eps) == 0) return i;
  return -1;
}

void CDS_List::Clear() {
  DSLock lock;  // may destroy nested maps
  // Reals are left in place (the cells read as undefined from now on); a
  // list that held nothing else since the last Clear is not walked at all.
  for (int32_t i = 0, n = m_mayRelease ? m_count : 0; i < n; ++i) {
    RValue* v = &m_items[i];
    if (v->kind == KIND_REAL) continue;
    if (v->kind & DS_NESTED_FLAGS)
      DS_ReleaseNested(v);
    else
      RValue_Free(v);  // what the release comes to for a value that owns no structure
  }
  m_mayRelease = false;
  m_clearedTo = std::max(m_clearedTo, m_count);
  m_count = 0;
  DS_GCProxy::Release(&m_proxy);
  DS_DestroyQueued();
}

void CDS_List::Assign(const CDS_List* source) {
  if (!source) {
    Clear();
    return;
  }
  if (source == this) return;
  // The spare cells are copied too: the source's left by Clear stay so.
  SettleCleared(m_clearedTo);
  m_clearedTo = 0;
  DS_AssignCells(&m_proxy, DS_GCPROXY_LIST, this, &m_items, &m_capacity, source->m_items, source->m_capacity,
                 source->m_proxy != nullptr);
  if (m_capacity >= source->m_capacity) m_clearedTo = source->m_clearedTo;
  m_mayRelease = true;
  m_count = std::min(source->m_count, m_capacity);
}

void CDS_List::Sort(bool ascending) {
  if (m_count < 2) return;
  g_DsListSort.direction = ascending ? 1 : -1;
  std::qsort(m_items, size_t(m_count), sizeof(RValue), DS_ListSortCompare);
}

void CDS_List::Shuffle() {
  if (m_count < 1) return;
  const int64_t rounds = int64_t(m_count) * 8;
  for (int64_t n = 0; n < rounds; ++n) {
    const int32_t i = Random_Int(m_count);
    const int32_t j = Random_Int(m_count);
    std::swap(m_items[i], m_items[j]);
  }
}

void CDS_List::PushMarks() const {
  for (int32_t i = 0; i < m_count; ++i) GC_PushRValueMarkList(&m_items[i]);
}

void CDS_List::Swap(CDS_List& other) {
  std::swap(m_count, other.m_count);
  std::swap(m_capacity, other.m_capacity);
  std::swap(m_items, other.m_items);
  std::swap(m_clearedTo, other.m_clearedTo);
  std::swap(m_mayRelease, other.m_mayRelease);
  DS_GCProxy::Swap(&m_proxy, this, &other.m_proxy, &other);
}
