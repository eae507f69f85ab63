// CHashMap: an open-addressing hash map with Robin Hood probing. Capacity is
// a power of two; an entry is {value, key, hash}, hash 0 marks an empty slot
// and a live entry holds its key's hash with bit 31 cleared. An entry's home
// slot is hash & mask; its probe distance is how far past home it sits.
// Keys are int32 (hashed by CHashMap_HashInt), int64 (CHashMap_HashInt64), pointers (CHashMap_HashPointer)
// or zero-terminated texts (CHashMap_HashString, MurmurHash3 with seed 0,
// compared byte for byte; the map keeps the caller's text pointer).
// Lookups compare hashes and then keys. The entry array is an allocator block.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "base/memory_manager.h"

// (key x 2654435761 + 1) modulo 2^32. Inline: integer-keyed lookups (script
// variables by id) sit on the interpreter's hot paths.
inline uint32_t CHashMap_HashInt(int32_t key) { return uint32_t(key) * 2654435761u + 1u; }
uint32_t CHashMap_HashString(const char* text);
// The 64-bit MurmurHash3 finaliser mixes every bit of the key down. Inline,
// as the integer hash: the collector's pointer-keyed sets sit on hot paths.
inline uint32_t CHashMap_HashInt64(int64_t key) {
  uint64_t k = uint64_t(key);
  k ^= k >> 33;
  k *= 0xFF51AFD7ED558CCDull;
  k ^= k >> 33;
  k *= 0xC4CEB9FE1A85EC53ull;
  k ^= k >> 33;
  return uint32_t(k);
}
// Pointers keep their alignment in the low bits, which a multiplicative hash
// would keep too.
inline uint32_t CHashMap_HashPointer(const void* p) {
  return CHashMap_HashInt64(int64_t(reinterpret_cast<uintptr_t>(p)));
}

inline uint32_t CHashMap_HashKey(int32_t key) { return CHashMap_HashInt(key); }
inline uint32_t CHashMap_HashKey(int64_t key) { return CHashMap_HashInt64(key); }
inline uint32_t CHashMap_HashKey(const char* key) { return CHashMap_HashString(key); }
inline uint32_t CHashMap_HashKey(const void* key) { return CHashMap_HashPointer(key); }

template <typename K, typename V>
class CHashMap {
  static_assert(!std::is_same_v<K, char*>, "text keys are const char*");

 public:
  struct Entry {
    V value;
    K key;
    uint32_t hash;
  };

  static uint32_t HashInt(int32_t key) { return CHashMap_HashInt(key); }
  static uint32_t HashString(const char* text) { return CHashMap_HashString(text); }

  CHashMap() = default;
  explicit CHashMap(int32_t capacity) { Init(capacity); }
  ~CHashMap() { Free(); }
  CHashMap(const CHashMap&) = delete;
  CHashMap& operator=(const CHashMap&) = delete;

  // A fresh, empty entry array of capacity slots (a power of two, at least 1);
  // any earlier array is forgotten, not freed. False when out of memory.
  bool Init(int32_t capacity) {
    int32_t n = 1;
    while (n < capacity) n <<= 1;
    m_entries = static_cast<Entry*>(MemoryManager::Alloc(sizeof(Entry) * size_t(n), __FILE__, __LINE__, true));
    m_capacity = m_entries ? n : 0;
    m_mask = m_capacity - 1;
    m_count = 0;
    m_growLimit = int32_t(m_capacity * 0.6);
    return m_entries != nullptr;
  }

  // Adds the key, or replaces the value of an equal key (the count unchanged).
  // A map whose count is above its grow limit doubles first.
  void Insert(K key, V value) {
    if (!m_entries && !Init(8)) return;
    if (m_count > m_growLimit && !Grow()) return;
    int32_t slot = FindIndex(key);
    if (slot >= 0) {
      m_entries[slot].value = value;
      return;
    }
    Place(Entry{value, key, StoredHash(key)});
    ++m_count;
  }

  // The slot of the key, or -1.
  int32_t FindIndex(K key) const {
    if (!m_entries) return -1;
    uint32_t h = StoredHash(key);
    int32_t slot = int32_t(h & uint32_t(m_mask));
    for (int32_t d = 0;; ++d) {
      const Entry& e = m_entries[slot];
      if (e.hash == 0 || Distance(e.hash, slot) < d) return -1;
      if (e.hash == h && Same(e.key, key)) return slot;
      slot = (slot + 1) & m_mask;
    }
  }

  // Asks for the key's home slot ahead of a look-up.
  void PrefetchHome(K key) const {
    if (m_entries) __builtin_prefetch(&m_entries[StoredHash(key) & uint32_t(m_mask)]);
  }

  // The value stored under the key, or null.
  V* Find(K key) {
    int32_t slot = FindIndex(key);
    return slot < 0 ? nullptr : &m_entries[slot].value;
  }

  // Empties a live slot by shifting the displaced entries behind it back one
  // slot each (across the end of the array too).
  void RemoveAt(int32_t slot) {
    int32_t next = (slot + 1) & m_mask;
    while (m_entries[next].hash != 0 && Distance(m_entries[next].hash, next) != 0) {
      m_entries[slot] = m_entries[next];
      slot = next;
      next = (slot + 1) & m_mask;
    }
    m_entries[slot].hash = 0;
    --m_count;
  }

  bool Delete(K key) {
    int32_t slot = FindIndex(key);
    if (slot < 0) return false;
    RemoveAt(slot);
    return true;
  }

  // Doubles the capacity and inserts every entry anew.
  bool Grow() { return Rebuild(m_capacity ? m_capacity * 2 : 8); }

  // The first live entry at or after cursor, moving cursor past it; null at the end.
  Entry* NextEntry(int32_t& cursor) {
    for (; cursor >= 0 && cursor < m_capacity; ++cursor) {
      if (m_entries[cursor].hash != 0) return &m_entries[cursor++];
    }
    return nullptr;
  }

  // The n-th live entry in slot order (from 0), or null.
  Entry* GetNth(int32_t n) {
    int32_t cursor = 0;
    for (Entry* e = NextEntry(cursor); e; e = NextEntry(cursor)) {
      if (n-- == 0) return e;
    }
    return nullptr;
  }

  // Frees the entry array; the map is empty and takes inserts again.
  void Free() {
    MemoryManager::Free(m_entries);
    m_entries = nullptr;
    m_capacity = m_count = m_growLimit = 0;
    m_mask = -1;
  }

  bool Contains(K key) const { return FindIndex(key) >= 0; }

  // Empties the map, keeping its capacity.
  void Clear() {
    if (m_entries) std::memset(static_cast<void*>(m_entries), 0, sizeof(Entry) * size_t(m_capacity));
    m_count = 0;
  }

  // Moves every entry into a new array of the given capacity (a power of two
  // that holds them all); used to shrink sparse maps. False when out of memory.
  bool Rebuild(int32_t capacity) {
    int32_t n = 1;
    while (n < capacity) n <<= 1;
    auto* fresh = static_cast<Entry*>(MemoryManager::Alloc(sizeof(Entry) * size_t(n), __FILE__, __LINE__, true));
    if (!fresh) return false;
    RebuildInto(fresh, n);
    return true;
  }

  // Moves every entry into the given array, which the map takes over: an
  // allocator block of capacity zeroed entries, capacity a power of two that
  // holds them all. The old array is freed.
  void RebuildInto(Entry* entries, int32_t capacity) {
    Entry* old = m_entries;
    const int32_t oldCapacity = m_capacity, count = m_count;
    m_entries = entries;
    m_capacity = capacity;
    m_mask = capacity - 1;
    m_growLimit = int32_t(capacity * 0.6);
    for (int32_t i = 0; i < oldCapacity; ++i) {
      if (old[i].hash != 0) Place(old[i]);
    }
    m_count = count;
    MemoryManager::Free(old);
  }

  // Exchanges the contents of two maps (no entry is moved).
  void Swap(CHashMap& other) {
    std::swap(m_capacity, other.m_capacity);
    std::swap(m_count, other.m_count);
    std::swap(m_mask, other.m_mask);
    std::swap(m_growLimit, other.m_growLimit);
    std::swap(m_entries, other.m_entries);
  }

  int32_t Count() const { return m_count; }
  int32_t Capacity() const { return m_capacity; }
  int32_t GrowLimit() const { return m_growLimit; }
  const Entry& EntryAt(int32_t slot) const { return m_entries[slot]; }

 private:
  // The stored hash never reads as empty: a key whose hash has only bit 31
  // (or nothing) set is stored as 1.
  static uint32_t StoredHash(K key) {
    uint32_t h = CHashMap_HashKey(key) & 0x7FFFFFFFu;
    return h ? h : 1;
  }
  static bool Same(K a, K b) {
    if constexpr (std::is_same_v<K, const char*>) {
      return a == b || (a && b && std::strcmp(a, b) == 0);
    } else {
      return a == b;
    }
  }
  int32_t Distance(uint32_t hash, int32_t slot) const {
    return (m_capacity + slot - int32_t(hash & uint32_t(m_mask))) & m_mask;
  }
  // Puts an entry whose key is absent: a resident nearer its home than the
  // carried entry is to its own gives up its slot and is carried on.
  void Place(Entry carried) {
    int32_t slot = int32_t(carried.hash & uint32_t(m_mask));
    for (int32_t d = 0;; ++d) {
      Entry& e = m_entries[slot];
      if (e.hash == 0) {
        e = carried;
        return;
      }
      int32_t r = Distance(e.hash, slot);
      if (r < d) {
        Entry resident = e;
        e = carried;
        carried = resident;
        d = r;
      }
      slot = (slot + 1) & m_mask;
    }
  }

  int32_t m_capacity = 0;
  int32_t m_count = 0;
  int32_t m_mask = -1;
  int32_t m_growLimit = 0;
  Entry* m_entries = nullptr;
};
