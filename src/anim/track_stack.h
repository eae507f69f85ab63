// The track stack and track paths. The per-frame update and the drawing of
// sequence elements walk a sequence's tracks, and the sequences nested in
// them, in the same order; the stack records the objects being walked (the
// sequence, each track, and for nested sequences the keyframe, key and
// sequence of each level). A copy of it is a track path: it tells apart the
// occurrences of one track reached through different nesting, and keys the
// maps in which a sequence instance keeps the voices and game instances of
// its audio and instance tracks. Paths hold object identities only; they
// own nothing they name.
//
// Two paths are the same path when their words are the same; a map compares
// the whole path, not only its hash, so paths whose hashes collide keep
// their own entries.
#pragma once
#include <cstdint>

#include "base/hash_map.h"

struct TrackPath {
  int32_t count = 0;
  const void** words = nullptr;
};
bool operator==(const TrackPath& a, const TrackPath& b);

// The stack never shrinks its storage. Entries are pushed and popped only by
// scopes, so a walk that unwinds (a script error, a conversion restarting a
// built-in) leaves the stack as it found it.
class TrackStackEntry {
 public:
  explicit TrackStackEntry(const void* object);
  ~TrackStackEntry();
  TrackStackEntry(const TrackStackEntry&) = delete;
  TrackStackEntry& operator=(const TrackStackEntry&) = delete;
};
int32_t TrackStack_Depth();
// Whether the object is on the stack.
bool TrackStack_Contains(const void* object);
// A view of the stack as it stands (valid until the next push or pop).
TrackPath TrackStack_View();
// A copy of the stack that the caller owns (free with TrackPath_Free).
TrackPath TrackStack_Copy();
TrackPath TrackPath_Clone(const TrackPath& path);
void TrackPath_Free(TrackPath* path);
// The path's hash: each word (folded to 32 bits) rotated by (i + 7) mod 32
// and xor-ed in. The map masks it to 31 bits.
uint32_t TrackPath_Hash(int32_t count, const void* const* words);
inline uint32_t CHashMap_HashKey(const TrackPath& path) { return TrackPath_Hash(path.count, path.words); }

// Nested walks stop descending when the stack is this deep: a sequence that
// nests itself, or a chain of them, ends.
constexpr int32_t kTrackStackLimit = 1024;

// A map from track path to a value; every entry owns a copy of its path.
template <typename V>
class TrackPathMap {
 public:
  explicit TrackPathMap(int32_t slots) : m_map(slots) {}
  ~TrackPathMap() { Free(); }
  TrackPathMap(const TrackPathMap&) = delete;
  TrackPathMap& operator=(const TrackPathMap&) = delete;

  // The slot of the path's entry, or -1.
  int32_t Find(const TrackPath& path) const { return m_map.FindIndex(path); }
  V* FindValue(const TrackPath& path) {
    int32_t slot = Find(path);
    return slot < 0 ? nullptr : &At(slot);
  }
  // Adds an entry under a copy of the path, or replaces the value of the
  // path's entry.
  void Insert(const TrackPath& path, const V& value) {
    if (V* old = FindValue(path)) {
      *old = value;
      return;
    }
    m_map.Insert(TrackPath_Clone(path), value);
  }
  void RemoveAt(int32_t slot) {
    TrackPath key = m_map.EntryAt(slot).key;
    m_map.RemoveAt(slot);
    TrackPath_Free(&key);
  }
  // The next live entry at or after the cursor (moved past it), or null.
  typename CHashMap<TrackPath, V>::Entry* Next(int32_t& cursor) { return m_map.NextEntry(cursor); }
  V& At(int32_t slot) { return const_cast<typename CHashMap<TrackPath, V>::Entry&>(m_map.EntryAt(slot)).value; }
  int32_t Count() const { return m_map.Count(); }
  // Frees every entry's path and the entries.
  void Free() {
    int32_t cursor = 0;
    while (auto* e = m_map.NextEntry(cursor)) TrackPath_Free(&e->key);
    m_map.Free();
  }

 private:
  CHashMap<TrackPath, V> m_map;
};
