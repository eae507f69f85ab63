/*
 * Keeps instances in a growable array, with a hash index from instance to array position so that a
 * repeat is found without a scan. A repeat leaves null at its old position and is written again at
 * the end. Settling closes those gaps and drops the index, since its positions no longer hold;
 * draining settles first, then copies out and clears.
 */
#include "vm/vm_gather.h"

#include <cstring>

#include "base/memory_manager.h"
#include "value/instance.h"
#include "vm/vm_exec.h"

namespace {

size_t SlotOf(const VMGatherList& list, const CInstance* inst) {
  const uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(inst) >> 4) * 0x9E3779B97F4A7C15ull;
  return size_t(h >> 32) & size_t(list.indexCapacity - 1);
}

// The slot of the instance, or the empty slot where it would go.
VMGatherSlot& Find(VMGatherList& list, const CInstance* inst) {
  // Linear probing ends because at least half the slots stay empty.
  size_t i = SlotOf(list, inst);
  while (list.index[i].inst && list.index[i].inst != inst) i = (i + 1) & size_t(list.indexCapacity - 1);
  return list.index[i];
}

void FreeIndex(VMGatherList& list) {
  KX_FREE(list.index);
  list.index = nullptr;
  list.indexCapacity = 0;
}

// An index of every listed instance, with room for the list to double
// (at most half the slots in use).
void MakeIndex(VMGatherList& list, int entries) {
  FreeIndex(list);
  // Nine entries need 18 slots, so 16 doubles to 32; the mask in SlotOf needs a power of two.
  int capacity = 16;
  while (capacity < entries * 2) capacity *= 2;
  list.index = static_cast<VMGatherSlot*>(KX_ALLOC(sizeof(VMGatherSlot) * size_t(capacity)));
  list.indexCapacity = capacity;
  for (int i = 0; i < list.count; ++i)
    if (CInstance* inst = list.items[i]) Find(list, inst) = VMGatherSlot{inst, i};
}

void Grow(VMGatherList& list) {
  auto* grown = static_cast<CInstance**>(KX_ALLOC(sizeof(CInstance*) * size_t(list.capacity) * 2));
  std::memcpy(grown, list.items, sizeof(CInstance*) * size_t(list.count));
  // The first two entries live inside the list itself and must not be freed.
  if (list.items != list.inline2) KX_FREE(list.items);
  list.items = grown;
  list.capacity *= 2;
}

}  // namespace

VMGatherList::~VMGatherList() { VM_GatherClear(*this); }

void VM_GatherAppend(VMGatherList& list, CInstance* inst) {
  if (list.count == list.capacity) Grow(list);
  if (list.index) {
    if ((list.count + 1) * 2 > list.indexCapacity) MakeIndex(list, list.count + 1);
    Find(list, inst) = VMGatherSlot{inst, list.count};
  }
  list.items[list.count++] = inst;
}

bool VM_GatherAdd(VMGatherList& list, CInstance* inst) {
  if (!list.index) MakeIndex(list, list.count + 1);
  VMGatherSlot& slot = Find(list, inst);
  if (!slot.inst) {
    // The append looks the slot up again, because it may rebuild the index and leave this
    // reference dangling.
    VM_GatherAppend(list, inst);
    return false;
  }
  if (slot.at == list.count - 1) return true;  // the last already
  // Adding A to [A, B] gives [null, B, A] with one hole and A at 2. Grow leaves the index alone,
  // so slot stays valid.
  list.items[slot.at] = nullptr;
  ++list.holes;
  if (list.count == list.capacity) Grow(list);
  slot.at = list.count;
  list.items[list.count++] = inst;
  return true;
}

int VM_GatherSettle(VMGatherList& list) {
  if (list.holes > 0) {
    int n = 0;
    for (int i = 0; i < list.count; ++i)
      if (list.items[i]) list.items[n++] = list.items[i];
    list.count = n;
    list.holes = 0;
    FreeIndex(list);  // (its places are stale)
  }
  return list.count;
}

CInstance** VM_GatherDrain(VMGatherList& list, CInstance** block, VMExecState* state) {
  const int n = VM_GatherSettle(list);
  if (n == 0) return block;
  block[0] = nullptr;
  // For A, B, C the block becomes null, A, B and self becomes C.
  for (int i = 1; i < n; ++i) block[i] = list.items[i - 1];
  state->pSelf = list.items[n - 1];
  VM_GatherClear(list);
  return block + n;
}

void VM_GatherClear(VMGatherList& list) {
  if (list.items != list.inline2) KX_FREE(list.items);
  list.items = list.inline2;
  list.count = 0;
  list.capacity = 2;
  list.holes = 0;
  FreeIndex(list);
}
