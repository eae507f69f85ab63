// CDS_Priority: values with priorities behind a ds_priority index, in two
// parallel unsorted arrays (entry i is values[i] with priorities[i]).
// Priorities are any values, ordered by DS_CompareValues; among equal
// priorities the lowest position wins. Every removal moves the last entry
// into the freed position, so positions stop following insertion order
// after the first removal.
#pragma once
#include <cstdint>

#include "value/rvalue.h"

class DS_GCProxy;

class CDS_Priority {
 public:
  CDS_Priority() = default;
  virtual ~CDS_Priority();
  CDS_Priority(const CDS_Priority&) = delete;
  CDS_Priority& operator=(const CDS_Priority&) = delete;

  void Add(const RValue* value, const RValue* priority);
  // The first entry whose value compares equal gets the new priority.
  void ChangePriority(const RValue* value, const RValue* priority);
  void DeleteValue(const RValue* value);
  // Removes the entry of highest / lowest priority into out (real 0 when empty).
  void DeleteMax(RValue* out);
  void DeleteMin(RValue* out);
  // The value of highest / lowest priority, or null when empty.
  RValue* FindMax() const;
  RValue* FindMin() const;
  // The priority of the first entry whose value compares equal, or null.
  RValue* FindPriority(const RValue* value) const;
  int32_t Size() const { return m_count; }
  bool Empty() const { return m_count == 0; }
  void Clear();
  void Assign(const CDS_Priority* source);

  void WriteText(char** out) const;
  [[nodiscard]] bool ReadText(const char* text, bool legacy);

  void PushMarks() const;
  void Swap(CDS_Priority& other);

  int32_t m_count = 0;
  int32_t m_capacity = 0;
  RValue* m_values = nullptr;
  int32_t m_priorityCapacity = 0;
  RValue* m_priorities = nullptr;
  DS_GCProxy* m_proxy = nullptr;

 private:
  // Position of the highest (sign 1) or lowest (sign -1) priority; -1 when empty.
  int32_t Select(int sign) const;
  int32_t IndexOf(const RValue* value) const;
  void DeleteAt(int32_t position, RValue* out);
};
