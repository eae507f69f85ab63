// A reference to an entry of the sequence table or the curve table that its
// holder keeps across any call: the slot and the generation the entry took
// when it was placed. Each table's generation advances whenever an entry
// leaves it (and once after the game file's entries were read), so an entry
// placed later in the same slot carries another generation: a reference to a
// destroyed entry names nothing, never the entry that reuses the slot.
// Entries read from the game file, and the file's references to them, carry
// generation 0.
#pragma once
#include <cstdint>

struct SlotRef {
  int32_t index = -1;
  uint64_t generation = 0;
  // A reference the game file gave: the slot, generation 0.
  static SlotRef Loaded(int32_t index) { return SlotRef{index, 0}; }
};

// The reference to an entry (none for null).
template <typename T>
SlotRef SlotRef_To(const T* entry) {
  return entry ? SlotRef{entry->index, entry->generation} : SlotRef{};
}

// The entry a reference names, given what its slot holds now: null when the
// slot is empty or holds a later entry.
template <typename T>
T* SlotRef_Check(T* occupant, SlotRef ref) {
  return occupant && occupant->generation == ref.generation ? occupant : nullptr;
}
