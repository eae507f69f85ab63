// CDS_Queue: first in, first out, behind a ds_queue index. The queue holds
// cells head .. tail - 1; cells below head keep the values already dequeued
// until they are overwritten. A dequeue that leaves more than 16 cells, and
// more than half of the used ones, dequeued below head moves the waiting
// values down to cell 0, so steady use never grows the storage without bound.
#pragma once
#include <cstdint>

#include "value/rvalue.h"

class DS_GCProxy;

class CDS_Queue {
 public:
  CDS_Queue() = default;
  virtual ~CDS_Queue();
  CDS_Queue(const CDS_Queue&) = delete;
  CDS_Queue& operator=(const CDS_Queue&) = delete;

  void Enqueue(const RValue* v);
  // The cell taken from the head (readable until the next operation), or
  // null when empty.
  RValue* Dequeue();
  RValue* Head() const;
  // The cell enqueued last, or null when empty.
  RValue* Tail() const;
  int32_t Size() const { return m_tail - m_head; }
  bool Empty() const { return m_head == m_tail; }
  // Releases every cell; head = tail = capacity = 0 (the block is kept).
  void Clear();
  // A copy including head, tail and every cell up to the source's capacity.
  void Assign(const CDS_Queue* source);

  void WriteText(char** out) const;
  [[nodiscard]] bool ReadText(const char* text, bool legacy);

  void PushMarks() const;
  void Swap(CDS_Queue& other);

  int32_t m_tail = 0;
  int32_t m_head = 0;
  int32_t m_capacity = 0;
  RValue* m_items = nullptr;
  DS_GCProxy* m_proxy = nullptr;
};
