// CHashMap: the program's open-addressing hash map (Robin Hood probing with
// backward-shift removal). Used for property maps (integer keys), object sets
// (address keys) and name tables (text keys).
//
// Contract:
// - capacity is a power of two; the map doubles before an insertion that finds
//   more than 0.6 x capacity entries stored;
// - a stored hash is the key's hash with bit 31 cleared, never 0 (0 marks an
//   empty entry; a key hashing to 0 is stored as 1);
// - lookups compare the stored hash and then the key itself, so two keys
//   whose hashes agree are still told apart.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/memory_manager.h"

// Integer keys: key x 2654435761 + 1 (mod 2^32).
struct CHashMapIntHash {
  static uint32_t Hash(int32_t key) { return static_cast<uint32_t>(key) * 2654435761u + 1u; }
  static bool Equal(int32_t a, int32_t b) { return a == b; }
};

// MurmurHash3 (x86, 32-bit) with seed 0 over the text's bytes.
uint32_t CHashMap_HashString(const char* text);

// Text keys: the map keeps the caller's pointer; texts compare by content.
struct CHashMapStringHash {
  static uint32_t Hash(const char* key) { return CHashMap_HashString(key); }
  static bool Equal(const char* a, const char* b) { return a == b || (a && b && std::strcmp(a, b) == 0); }
};

// Object-address keys: (address >> 6) x 7 + 1, modulo 2^31.
struct CHashMapAddressHash {
  static uint32_t Hash(const void* key) {
    return static_cast<uint32_t>(((reinterpret_cast<uintptr_t>(key) >> 6) * 7u + 1u) & 0x7FFFFFFFu);
  }
  static bool Equal(const void* a, const void* b) { return a == b; }
};

template <typename K, typename V, typename H>
class CHashMap {
 public:
  struct Element {
    V v;
    K k;
    uint32_t hash;  // 0 = empty
  };

  explicit CHashMap(int capacity = 8) { Init(capacity); }
  ~CHashMap() { Free(); }
  CHashMap(const CHashMap&) = delete;
  CHashMap& operator=(const CHashMap&) = delete;

  int Capacity() const { return m_curSize; }
  int Count() const { return m_numUsed; }

  // Replaces the contents by an empty table of the given capacity (a power of two).
  void Init(int capacity) {
    m_curSize = capacity < 1 ? 1 : capacity;
    m_numUsed = 0;
    m_curMask = m_curSize - 1;
    m_growThreshold = static_cast<int>(m_curSize * 0.6f);
    m_elements = static_cast<Element*>(KX_ALLOC(sizeof(Element) * m_curSize));
  }

  void Free() {
    KX_FREE(m_elements);
    m_elements = nullptr;
    m_curSize = m_numUsed = 0;
    m_curMask = -1;
    m_growThreshold = 0;
  }

  // Empties the table, keeping its capacity.
  void Clear() {
    if (m_elements) std::memset(static_cast<void*>(m_elements), 0, sizeof(Element) * m_curSize);
    m_numUsed = 0;
  }

  static uint32_t StoredHash(K key) {
    uint32_t h = H::Hash(key) & 0x7FFFFFFFu;
    return h ? h : 1u;
  }

  // Inserts or replaces the value under the key.
  void Insert(K key, V value) {
    if (!m_elements) Init(8);
    if (m_numUsed > m_growThreshold) Grow();
    ++m_numUsed;
    InsertHashed(key, value, StoredHash(key));
  }

  // Slot of the key, or -1.
  int FindIndex(K key) const {
    if (!m_elements) return -1;
    uint32_t h = StoredHash(key);
    int slot = static_cast<int>(h & m_curMask);
    for (int dist = 0;; ++dist) {
      const Element& e = m_elements[slot];
      if (e.hash == 0) return -1;
      if (Distance(e.hash, slot) < dist) return -1;
      if (e.hash == h && H::Equal(e.k, key)) return slot;
      slot = (slot + 1) & m_curMask;
    }
  }

  // Pointer to the value under the key, or null.
  V* Find(K key) {
    int i = FindIndex(key);
    return i < 0 ? nullptr : &m_elements[i].v;
  }
  bool Contains(K key) const { return FindIndex(key) >= 0; }

  // Removes the entry at a slot, shifting the following cluster back.
  void RemoveAt(int slot) {
    int next = (slot + 1) & m_curMask;
    while (m_elements[next].hash != 0 && Distance(m_elements[next].hash, next) != 0) {
      m_elements[slot] = m_elements[next];
      slot = next;
      next = (next + 1) & m_curMask;
    }
    std::memset(static_cast<void*>(&m_elements[slot]), 0, sizeof(Element));
    --m_numUsed;
  }

  bool Delete(K key) {
    int i = FindIndex(key);
    if (i < 0) return false;
    RemoveAt(i);
    return true;
  }

  // Doubles the capacity, re-inserting every entry.
  void Grow() { Rebuild(m_curSize * 2); }

  // Rebuilds the table with a new capacity (a power of two that holds every entry).
  void Rebuild(int capacity) {
    Element* old = m_elements;
    int oldSize = m_curSize;
    int count = m_numUsed;
    Init(capacity);
    for (int i = 0; i < oldSize; ++i)
      if (old && old[i].hash != 0) InsertHashed(old[i].k, old[i].v, old[i].hash);
    m_numUsed = count;
    KX_FREE(old);
  }

  // The next live entry at or after *cursor (advancing the cursor past it), or null.
  Element* NextEntry(int* cursor) {
    for (int i = *cursor; i < m_curSize; ++i) {
      if (m_elements[i].hash != 0) {
        *cursor = i + 1;
        return &m_elements[i];
      }
    }
    *cursor = m_curSize;
    return nullptr;
  }

  // The n-th live entry in slot order, or null.
  Element* GetNth(int n) {
    for (int i = 0; i < m_curSize; ++i)
      if (m_elements[i].hash != 0 && n-- == 0) return &m_elements[i];
    return nullptr;
  }

  Element* Elements() { return m_elements; }

 private:
  int Distance(uint32_t hash, int slot) const {
    return static_cast<int>((static_cast<uint32_t>(m_curSize) + slot - (hash & m_curMask)) & m_curMask);
  }

  void InsertHashed(K key, V value, uint32_t h) {
    Element carried{value, key, h};
    int slot = static_cast<int>(h & m_curMask);
    int dist = 0;
    for (;;) {
      Element& e = m_elements[slot];
      if (e.hash == 0) {
        e = carried;
        return;
      }
      int resident = Distance(e.hash, slot);
      if (resident < dist) {
        Element tmp = e;
        e = carried;
        carried = tmp;
        dist = resident;
      } else if (resident == dist && e.hash == carried.hash && H::Equal(e.k, carried.k)) {
        e.v = carried.v;
        --m_numUsed;
        return;
      }
      slot = (slot + 1) & m_curMask;
      ++dist;
    }
  }

  int m_curSize = 0;        // capacity
  int m_numUsed = 0;        // count
  int m_curMask = -1;       // capacity - 1
  int m_growThreshold = 0;  // int(capacity x 0.6)
  Element* m_elements = nullptr;
};
