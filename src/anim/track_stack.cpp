/*
 * Keeps one module-wide stack of object pointers, pushed and popped by TrackStackEntry scopes, and
 * turns it into paths. TrackStack_View lends the stack's own storage, while TrackStack_Copy clones
 * that view into a block the caller owns. Comparison and hashing work on the pointer values alone.
 */
#include "anim/track_stack.h"

#include <cstring>

#include "base/memory_manager.h"

namespace {

// Module state: the stack (capacity doubling from 1, never shrinking).
struct TrackStackState {
  const void** items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
};
TrackStackState g_stack;

}  // namespace

bool operator==(const TrackPath& a, const TrackPath& b) {
  // An empty path may have null words, so memcmp is not reached for it.
  return a.count == b.count &&
         (a.count == 0 || std::memcmp(a.words, b.words, sizeof(const void*) * size_t(a.count)) == 0);
}

TrackStackEntry::TrackStackEntry(const void* object) {
  TrackStackState& s = g_stack;
  if (s.count >= s.capacity) {
    // Capacity runs 1, 2, 4, 8: the fifth push finds 4 slots full and grows to 8.
    const int32_t grown = s.capacity ? s.capacity * 2 : 1;
    s.items = static_cast<const void**>(KX_REALLOC(s.items, sizeof(const void*) * size_t(grown)));
    s.capacity = grown;
  }
  s.items[s.count++] = object;
}

TrackStackEntry::~TrackStackEntry() {
  // Drops the top whatever this entry pushed, so entries must end in reverse order of creation.
  if (g_stack.count > 0) --g_stack.count;
}

int32_t TrackStack_Depth() { return g_stack.count; }

bool TrackStack_Contains(const void* object) {
  for (int32_t i = 0; i < g_stack.count; ++i)
    if (g_stack.items[i] == object) return true;
  return false;
}

TrackPath TrackStack_View() { return TrackPath{g_stack.count, g_stack.items}; }

TrackPath TrackPath_Clone(const TrackPath& path) {
  TrackPath copy;
  copy.count = path.count;
  // An empty path gets no block and keeps null words.
  if (path.count > 0) {
    copy.words = static_cast<const void**>(KX_ALLOC(sizeof(const void*) * size_t(path.count)));
    std::memcpy(copy.words, path.words, sizeof(const void*) * size_t(path.count));
  }
  return copy;
}

TrackPath TrackStack_Copy() { return TrackPath_Clone(TrackStack_View()); }

void TrackPath_Free(TrackPath* path) {
  KX_FREE(path->words);
  path->words = nullptr;
  path->count = 0;
}

uint32_t TrackPath_Hash(int32_t count, const void* const* words) {
  uint32_t hash = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint64_t p = uint64_t(reinterpret_cast<uintptr_t>(words[i]));
    // Both halves of a 64-bit address count: 0x0000000100000010 folds to 0x11.
    const uint32_t w = uint32_t(p) ^ uint32_t(p >> 32);
    const uint32_t s = uint32_t(i + 7) % 32;
    hash ^= (w << (31 - s)) | (w >> s);
  }
  return hash;
}
