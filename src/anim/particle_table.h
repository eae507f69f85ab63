// The slot tables of particle types and systems: a growable array of owned
// records in which a null slot is free. A new record takes the lowest free
// slot, or one new slot at the end when none is free; a slot's position is
// the handle scripts hold.
#pragma once
#include <cstdint>

#include "base/memory_manager.h"

template <typename T>
struct ParticleSlotTable {
  T** slots = nullptr;
  int32_t count = 0;

  T* At(int32_t index) const { return index >= 0 && index < count ? slots[index] : nullptr; }
  // The slot a new record would take (the table is not changed).
  int32_t NextFree() const {
    for (int32_t i = 0; i < count; ++i)
      if (!slots[i]) return i;
    return count;
  }
  // Puts a record in the lowest free slot, growing the table by one when
  // every slot is taken; its index.
  int32_t Put(T* record) {
    const int32_t index = NextFree();
    if (index == count) {
      slots = static_cast<T**>(KX_REALLOC(slots, sizeof(T*) * size_t(count + 1)));
      slots[count++] = nullptr;
    }
    slots[index] = record;
    return index;
  }
  int32_t Used() const {
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) n += slots[i] != nullptr;
    return n;
  }
  // Empties the table; the records must have been freed.
  void Release() {
    KX_FREE(slots);
    slots = nullptr;
    count = 0;
  }
};
