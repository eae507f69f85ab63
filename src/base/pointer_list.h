// List: a simple growable list of pointers {elements, capacity, count}, used
// for the global instance lists that rooms, activation and variable access
// fill and empty every step. Clearing keeps the block for reuse.
#pragma once
#include <cstdint>

#include "base/memory_manager.h"

template <typename T>
class List {
 public:
  explicit List(int32_t capacity = 32) {
    if (capacity > 0) {
      m_elements = static_cast<T**>(MemoryManager::Alloc(sizeof(T*) * size_t(capacity), __FILE__, __LINE__, true));
      m_capacity = m_elements ? capacity : 0;
    }
  }
  ~List() { MemoryManager::Free(m_elements); }
  List(const List&) = delete;
  List& operator=(const List&) = delete;

  // Appends, doubling the block when full; false when out of memory.
  bool Add(T* p) {
    if (m_count == m_capacity) {
      int32_t cap = m_capacity ? m_capacity * 2 : 32;
      auto* grown = static_cast<T**>(MemoryManager::ReAlloc(m_elements, sizeof(T*) * size_t(cap), __FILE__, __LINE__));
      if (!grown) return false;
      m_elements = grown;
      m_capacity = cap;
    }
    m_elements[m_count++] = p;
    return true;
  }

  void Clear() { m_count = 0; }
  int32_t Count() const { return m_count; }
  int32_t Capacity() const { return m_capacity; }
  T* operator[](int32_t i) const { return m_elements[i]; }
  T** begin() const { return m_elements; }
  T** end() const { return m_elements + m_count; }

 private:
  T** m_elements = nullptr;
  int32_t m_capacity = 0;
  int32_t m_count = 0;
};
