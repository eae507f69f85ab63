// Nested data structures: a value stored in a ds_list or ds_map may carry a
// flag in the upper byte of its kind word saying that the entry owns the
// ds_map or ds_list whose index the value holds. Clearing or destroying the
// container destroys what its entries own (the destroy-on-clear rule).
//
// Invariant: ownership never forms a cycle. Every operation that adds an
// owning entry (the mark, add and replace built-ins, container copies, the
// native builders) asks DS_NestingCycles first and refuses a structure
// inside itself; destruction runs from a work list, not by recursion, so
// deep chains cannot exhaust the stack.
#pragma once
#include <cstdint>

struct RValue;

constexpr uint32_t DS_NESTED_MAP = 0x80000000u;   // the value is the index of an owned ds_map
constexpr uint32_t DS_NESTED_LIST = 0x40000000u;  // the value is the index of an owned ds_list
constexpr uint32_t DS_NESTED_FLAGS = DS_NESTED_MAP | DS_NESTED_LIST;

// The two kinds of structure that nest.
enum DsNestKind : int32_t { DS_NEST_MAP = 1, DS_NEST_LIST = 2 };

// The index a flagged value names (numbers only; anything else -1).
int32_t DS_NestedIndex(const RValue* v);

// Applies the destroy-on-clear rule to one stored value, then releases it
// (it reads undefined): an owned map or list still in its table is taken
// out of its slot and queued for destruction. Call with "DsMutex" held.
void DS_ReleaseNested(RValue* v);
// Destroys the queued structures (and what they own in turn), unless an
// outer call is already doing so. Call with "DsMutex" held.
void DS_DestroyQueued();

// True when making the structure (childKind, childIndex) an entry of the
// structure (ownerKind, ownerIndex) would put a structure inside itself:
// the two are the same, or the owner is already owned, directly or further
// down, by the child.
bool DS_NestingCycles(int32_t ownerKind, int32_t ownerIndex, int32_t childKind, int32_t childIndex);
// The script error of a refused nesting.
void DS_NestingError();
