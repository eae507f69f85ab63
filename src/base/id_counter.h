// Id counters. Ids of instances, tiles, layers, elements and the like come
// from counters that a game file or a saved game may start anywhere in
// int32 and that every creation advances. Past the largest int32 a counter
// starts again at the first id of its kind instead of overflowing (a plain
// wrap would go on into the negative ids, which name nothing or mean
// "none"); where ids are looked up, the caller skips those still in use.
#pragma once
#include <cstdint>
#include <limits>

// The id that follows `id`: id + 1, or `first` after the largest int32.
inline int32_t IdCounter_After(int32_t id, int32_t first) {
  return id < std::numeric_limits<int32_t>::max() ? id + 1 : first;
}

// Hands out the counter's value and advances it (a counter that holds the
// next id to give).
inline int32_t IdCounter_Take(int32_t& next, int32_t first) {
  const int32_t id = next;
  next = IdCounter_After(next, first);
  return id;
}
