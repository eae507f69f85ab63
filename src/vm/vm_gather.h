// The with-gathering list: the instances a with-statement over an object
// (or over all) visits, gathered once each. Instances are appended in the
// order their lists give them; one gathered again (from a pending list) is
// moved to the end instead of being listed twice. A with-statement gathers
// into a list of its own (the walks that fill it run no script code), and
// the list holds two instances without allocating.
//
// Gathering is linear in the instances: the first instance that may be
// listed already makes an index of where each one stands, and one moved to
// the end leaves a hole behind, which settling the list closes.
#pragma once
#include <cstddef>
#include <cstdint>

class CInstance;
struct VMExecState;

struct VMGatherSlot {
  CInstance* inst;
  int32_t at;
};

struct VMGatherList {
  CInstance* inline2[2] = {};
  // The instances in order; after a move, null where one stood before
  // (`holes` of them) until the list is settled.
  CInstance** items = inline2;
  int count = 0;  // entries of items in use, holes included
  int capacity = 2;
  int holes = 0;
  // Where each listed instance stands (open addressing; null until an
  // instance is added that may be listed already, and after settling).
  VMGatherSlot* index = nullptr;
  int indexCapacity = 0;  // a power of two
  int objectIndex = 0;    // the object whose pending instances are gathered
  VMGatherList() = default;
  VMGatherList(const VMGatherList&) = delete;
  VMGatherList& operator=(const VMGatherList&) = delete;
  ~VMGatherList();
};

// Appends an instance not gathered yet (the walk of an object's or the
// room's own list, which gives each instance once, comes first).
void VM_GatherAppend(VMGatherList& list, CInstance* inst);
// Appends the instance, or moves it to the end when it was gathered
// already; true then.
bool VM_GatherAdd(VMGatherList& list, CInstance* inst);
// Closes the holes that moves left: the first n entries of items are then
// the instances in order. Returns n.
int VM_GatherSettle(VMGatherList& list);
// Empties the list into a with-statement's block of one entry per instance:
// entry 0 null, entries 1 to n - 1 the first n - 1 instances in order; the
// last becomes the state's self. Returns the position after the last entry.
CInstance** VM_GatherDrain(VMGatherList& list, CInstance** block, VMExecState* state);
// Empties the list.
void VM_GatherClear(VMGatherList& list);
