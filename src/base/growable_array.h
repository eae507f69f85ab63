// The program's growable arrays. Each keeps {length, elements} and grows its
// block with MemoryManager::ReAlloc, so a block never shrinks; slots past a
// shortened length are cleared, so a later growth never brings back what the
// owner let go.
//   cARRAY_CLASS<T>           owned object pointers: length 0 deletes them
//   cARRAY_CLASS_NO_DELETE<T> object pointers owned elsewhere
//   cARRAY_MEMORY<T>          allocator blocks: length 0 frees those the
//                             allocator recognises (texts inside the game
//                             image are left alone)
//   cARRAY_STRUCTURE<T>       plain records
//   cARRAY_SLOTS<T>           {capacity, count, grow step}: AddFirstFree
//                             reuses the first empty slot
#pragma once
#include <cstdint>
#include <cstring>

#include "base/memory_manager.h"

enum class cARRAY_Release { Delete, Keep, FreeBlock };

template <typename T, cARRAY_Release Release>
class cARRAY_POINTERS {
 public:
  cARRAY_POINTERS() = default;
  ~cARRAY_POINTERS() { ReleaseAll(); }
  cARRAY_POINTERS(const cARRAY_POINTERS&) = delete;
  cARRAY_POINTERS& operator=(const cARRAY_POINTERS&) = delete;

  // n equal to the length does nothing; n = 0 releases every element (as the
  // kind says) and frees the block; otherwise the block is reallocated to n
  // pointers. Negative lengths are ignored. False when out of memory (the
  // array is then unchanged).
  [[nodiscard]] bool SetLength(int32_t n) {
    if (n == m_length || n < 0) return true;
    if (n == 0) {
      ReleaseAll();
      return true;
    }
    auto* grown = static_cast<T**>(MemoryManager::ReAlloc(m_elements, sizeof(T*) * size_t(n), __FILE__, __LINE__));
    if (!grown) return false;
    m_elements = grown;
    for (int32_t i = n; i < m_length; ++i) m_elements[i] = nullptr;
    m_length = n;
    return true;
  }

  // Frees every element the allocator recognises and the block (allocator
  // blocks only).
  void Clear() requires(Release == cARRAY_Release::FreeBlock) { ReleaseAll(); }

  int32_t Length() const { return m_length; }
  T*& operator[](int32_t i) { return m_elements[i]; }
  T* operator[](int32_t i) const { return m_elements[i]; }
  T** Data() { return m_elements; }

 private:
  // Length 0: every element released as the kind says, the block freed.
  void ReleaseAll() {
    for (int32_t i = 0; i < m_length; ++i) ReleaseElement(m_elements[i]);
    MemoryManager::Free(m_elements);
    m_elements = nullptr;
    m_length = 0;
  }
  static void ReleaseElement(T* e) {
    if (!e) return;
    if constexpr (Release == cARRAY_Release::Delete) {
      delete e;
    } else if constexpr (Release == cARRAY_Release::FreeBlock) {
      if (MemoryManager::IsAllocated(e)) MemoryManager::Free(e);
    }
  }

  int32_t m_length = 0;
  T** m_elements = nullptr;
};

template <typename T>
using cARRAY_CLASS = cARRAY_POINTERS<T, cARRAY_Release::Delete>;
template <typename T>
using cARRAY_CLASS_NO_DELETE = cARRAY_POINTERS<T, cARRAY_Release::Keep>;
template <typename T>
using cARRAY_MEMORY = cARRAY_POINTERS<T, cARRAY_Release::FreeBlock>;

template <typename T>
class cARRAY_STRUCTURE {
 public:
  cARRAY_STRUCTURE() = default;
  ~cARRAY_STRUCTURE() { MemoryManager::Free(m_elements); }
  cARRAY_STRUCTURE(const cARRAY_STRUCTURE&) = delete;
  cARRAY_STRUCTURE& operator=(const cARRAY_STRUCTURE&) = delete;

  // Reallocates to n records (new ones zeroed), or frees at 0. False when
  // out of memory (the array is then unchanged).
  [[nodiscard]] bool SetLength(int32_t n) {
    if (n == m_length || n < 0) return true;
    if (n == 0) {
      MemoryManager::Free(m_elements);
      m_elements = nullptr;
      m_length = 0;
      return true;
    }
    auto* grown = static_cast<T*>(MemoryManager::ReAlloc(m_elements, sizeof(T) * size_t(n), __FILE__, __LINE__));
    if (!grown) return false;
    m_elements = grown;
    if (n < m_length) std::memset(static_cast<void*>(m_elements + n), 0, sizeof(T) * size_t(m_length - n));
    m_length = n;
    return true;
  }

  int32_t Length() const { return m_length; }
  T& operator[](int32_t i) { return m_elements[i]; }
  const T& operator[](int32_t i) const { return m_elements[i]; }
  T* Data() { return m_elements; }

 private:
  int32_t m_length = 0;
  T* m_elements = nullptr;
};

template <typename T>
class cARRAY_SLOTS {
 public:
  // An array of capacity slots that grows by growStep when full; a step of 0
  // never grows.
  cARRAY_SLOTS(int32_t capacity, int32_t growStep) : m_growStep(growStep) {
    if (capacity > 0) {
      m_elements = static_cast<T**>(MemoryManager::Alloc(sizeof(T*) * size_t(capacity), __FILE__, __LINE__, true));
      m_capacity = m_elements ? capacity : 0;
    }
  }
  ~cARRAY_SLOTS() { MemoryManager::Free(m_elements); }
  cARRAY_SLOTS(const cARRAY_SLOTS&) = delete;
  cARRAY_SLOTS& operator=(const cARRAY_SLOTS&) = delete;

  // Stores p in the first empty slot below the count, else appends it,
  // growing by the step when full. The slot index, or -1 when the array is
  // full and may not (or cannot) grow.
  int32_t AddFirstFree(T* p) {
    for (int32_t i = 0; i < m_count; ++i) {
      if (!m_elements[i]) {
        m_elements[i] = p;
        return i;
      }
    }
    if (m_count == m_capacity) {
      if (m_growStep <= 0) return -1;
      int32_t cap = m_capacity + m_growStep;
      auto* grown = static_cast<T**>(MemoryManager::ReAlloc(m_elements, sizeof(T*) * size_t(cap), __FILE__, __LINE__));
      if (!grown) return -1;
      m_elements = grown;
      m_capacity = cap;
    }
    m_elements[m_count] = p;
    return m_count++;
  }

  int32_t Count() const { return m_count; }
  int32_t Capacity() const { return m_capacity; }
  T*& operator[](int32_t i) { return m_elements[i]; }

 private:
  int32_t m_capacity = 0;
  int32_t m_count = 0;
  int32_t m_growStep;
  T** m_elements = nullptr;
};

template <typename T>
int32_t cARRAY_AddFirstFree(cARRAY_SLOTS<T>& array, T* p) {
  return array.AddFirstFree(p);
}
