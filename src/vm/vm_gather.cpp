#include "vm/vm_gather.h"

#include <cstring>

#include "base/memory_manager.h"
#include "value/instance.h"
#include "vm/vm_exec.h"

VMGatherList::~VMGatherList() { VM_GatherClear(*this); }

void VM_GatherAppend(VMGatherList& list, CInstance* inst) {
  if (list.count == list.capacity) {
    auto* grown = static_cast<CInstance**>(KX_ALLOC(sizeof(CInstance*) * size_t(list.capacity) * 2));
    std::memcpy(grown, list.items, sizeof(CInstance*) * size_t(list.count));
    if (list.items != list.inline2) KX_FREE(list.items);
    list.items = grown;
    list.capacity *= 2;
  }
  list.items[list.count++] = inst;
}

bool VM_GatherAdd(VMGatherList& list, CInstance* inst) {
  for (int i = 0; i < list.count; ++i) {
    if (list.items[i] != inst) continue;
    std::memmove(list.items + i, list.items + i + 1, sizeof(CInstance*) * size_t(list.count - i - 1));
    list.items[list.count - 1] = inst;
    return true;
  }
  VM_GatherAppend(list, inst);
  return false;
}

CInstance** VM_GatherDrain(VMGatherList& list, CInstance** block, VMExecState* state) {
  const int n = list.count;
  if (n == 0) return block;
  block[0] = nullptr;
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
}
