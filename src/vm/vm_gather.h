// The with-gathering list: the instances a with-statement over an object
// (or over all) visits, gathered once each. Instances are appended in the
// order their lists give them; one gathered again (from a pending list) is
// moved to the end instead of being listed twice. A with-statement gathers
// into a list of its own (the walks that fill it run no script code), and
// the list holds two instances without allocating.
#pragma once
#include <cstddef>

class CInstance;
struct VMExecState;

struct VMGatherList {
  CInstance* inline2[2] = {};
  CInstance** items = inline2;
  int count = 0;
  int capacity = 2;
  int objectIndex = 0;  // the object whose pending instances are gathered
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
// Empties the list into a with-statement's block of `list.count` entries:
// entry 0 null, entries 1 to n - 1 the first n - 1 instances in order; the
// last becomes the state's self. Returns the position after the last entry.
CInstance** VM_GatherDrain(VMGatherList& list, CInstance** block, VMExecState* state);
// Empties the list.
void VM_GatherClear(VMGatherList& list);
