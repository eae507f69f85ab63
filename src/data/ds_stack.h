// CDS_Stack: last in, first out, behind a ds_stack index. The top is cell
// count - 1; cells grow 16 at a time; a popped value stays in its cell until
// the next push overwrites it.
#pragma once
#include <cstdint>

#include "value/rvalue.h"

class DS_GCProxy;

class CDS_Stack {
 public:
  CDS_Stack() = default;
  virtual ~CDS_Stack();
  CDS_Stack(const CDS_Stack&) = delete;
  CDS_Stack& operator=(const CDS_Stack&) = delete;

  void Push(const RValue* v);
  // The former top cell (count lowered), or null when empty.
  RValue* Pop();
  RValue* Top() const;
  int32_t Size() const { return m_count; }
  bool Empty() const { return m_count == 0; }
  // Releases the values and the storage; proxy released.
  void Clear();
  void Assign(const CDS_Stack* source);

  void WriteText(char** out) const;
  [[nodiscard]] bool ReadText(const char* text, bool legacy);

  void PushMarks() const;
  void Swap(CDS_Stack& other);

  int32_t m_count = 0;
  int32_t m_capacity = 0;
  RValue* m_items = nullptr;
  DS_GCProxy* m_proxy = nullptr;
};
