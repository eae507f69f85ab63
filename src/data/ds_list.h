// CDS_List: the growable array of script values behind a ds_list index.
// Values are stored by copy (strings and arrays shared by count, objects by
// reference under the write barrier); an entry may own a nested ds_map or
// ds_list through the flags of data/ds_nesting.h.
//
// Invariants: 0 <= count <= capacity; spare cells (count .. capacity - 1)
// hold no references: a never-used cell reads as real 0, a cell vacated by
// Delete is real 0, cells left by Clear are undefined. Clear leaves the reals
// it finds where they are: spare cells below m_clearedTo read as undefined
// whatever they hold, and are made so before anything takes them in as they
// stand (Set past the end, Delete, Assign).
#pragma once
#include <cstdint>

#include "value/rvalue.h"

class DS_GCProxy;

// The comparison of the list sort: two cells times the direction.
int DS_ListSortCompare(const void* x, const void* y);

class CDS_List {
 public:
  CDS_List() = default;
  virtual ~CDS_List();
  CDS_List(const CDS_List&) = delete;
  CDS_List& operator=(const CDS_List&) = delete;

  // Appends a copy. Growth: max(16, capacity / 8) cells at a time.
  void Add(const RValue* v);
  // Appends a value by moving it in (the caller's cell is dead after) when
  // the list has room and the value is a real, bool, int64, undefined or
  // string: what a copy and the release of the original come to. False,
  // with nothing changed, otherwise.
  bool TryTake(RValue* value) {
    constexpr uint32_t kMovable =
        1u << KIND_REAL | 1u << KIND_STRING | 1u << KIND_UNDEFINED | 1u << KIND_BOOL | 1u << KIND_INT64;
    const uint32_t k = value->Kind();
    if (m_count >= m_capacity || k >= 32 || !(kMovable >> k & 1u)) return false;
    if (value->kind != KIND_REAL) m_mayRelease = true;
    // Spare cells hold no references. Field by field: the value was often
    // just written as two 8-byte halves, which one 16-byte read waits for.
    RValue* cell = &m_items[m_count++];
    cell->v64 = value->v64;
    cell->flags = value->flags;
    cell->kind = value->kind;
    return true;
  }
  // Appends a copy of a real when the list has room (true); false, with
  // nothing changed, otherwise.
  bool TryAppendReal(const RValue* value) {
    if (value->kind != KIND_REAL || m_count >= m_capacity) return false;
    RValue* cell = &m_items[m_count++];
    cell->val = value->val;
    cell->flags = value->flags;
    cell->kind = KIND_REAL;
    return true;
  }
  // Inserts a copy before index (0 <= index <= count); others do nothing.
  void Insert(int32_t index, const RValue* v);
  // Stores a copy at index, extending the list when index >= count (cells
  // taken in as they are). The previous content goes to out when given.
  // Returns out; a negative index raises "DS_LIST index is negative (%d)\n"
  // and returns null.
  RValue* Set(int32_t index, const RValue* v, RValue* out);
  // Replaces an existing index's value; others do nothing.
  void Replace(int32_t index, const RValue* v);
  // Removes an existing index and closes the gap; others do nothing.
  void Delete(int32_t index);
  // The cell of an existing index, or null.
  RValue* Get(int32_t index) const { return index >= 0 && index < m_count ? &m_items[index] : nullptr; }
  // The first index whose value compares equal, or -1.
  int32_t FindIndex(const RValue* v) const;
  // Releases every value under the destroy-on-clear rule; count 0, storage
  // kept, proxy released.
  void Clear();
  // Makes this list a copy of the source (flags included); null clears. The
  // nested structures of the old entries are not destroyed.
  void Assign(const CDS_List* source);
  int32_t Size() const { return m_count; }
  bool Empty() const { return m_count == 0; }

  void Sort(bool ascending);
  void Shuffle();

  // The text form (data/ds_text.cpp).
  void WriteText(char** out) const;
  [[nodiscard]] bool ReadText(const char* text, bool legacy);

  // Pushes every collectable value on the collector's mark list.
  void PushMarks() const;
  // Exchanges contents with another list (proxies follow their values).
  void Swap(CDS_List& other);

  int32_t m_count = 0;
  int32_t m_capacity = 0;
  RValue* m_items = nullptr;
  DS_GCProxy* m_proxy = nullptr;
  int32_t m_clearedTo = 0;  // spare cells below: undefined (see above)
  // False while every cell below count holds a real (nothing for Clear to
  // release); whatever stores another kind or flags a cell sets it.
  bool m_mayRelease = true;

 private:
  void Store(RValue* cell, const RValue* v);
  // Makes the spare cells from count up to `to` that Clear left undefined.
  void SettleCleared(int32_t to);
  void Reserve(int32_t capacity);
};
