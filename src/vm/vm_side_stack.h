// What the interpreter must trust about things it left on a run's value
// stack, kept beside the stack: the with-statements being run (the self and
// other to restore, the instances still to visit) and the element cells
// that element accesses for writing handed out. The stack's bytes are
// whatever the code pushed, so they only stand for a record here: a
// with-statement leaves a token word, an element cell a reference value
// whose address and flags must match a live record's (a reference made of
// pushed integers names no record, or one that exists anyway).
//
// A record belongs to a run, to the frame of the code that made it and to
// the place of its stack slot (distances from the high end of the run's
// block, which survive a move of the stack). It ends once its place is given
// up, and goes when that is seen: a record made or looked for at or above a
// place drops those deeper in the same run, the end of a call drops the
// callee's, a script exception resuming at a try handler drops those its
// stack gives up (a with-statement of the running code entered after the
// try and left that way restores the self and other it saved), and the end
// of a run drops the run's.
//
// Records are in the order of runs, then of places within a run, newest on
// top. Main thread only.
#pragma once
#include <cstdint>

class CInstance;
class KXObjectBase;
class RefDynamicArrayOfRValue;
struct RValue;
struct VMExecState;

enum VMSideKind : uint8_t { VM_SIDE_WITH, VM_SIDE_CELL };

struct VMSideRecord {
  const VMExecState* run;
  int32_t position;       // its slot's distance from the high end of the run's block
  int32_t framePosition;  // the same for the frame of the code that made it
  uint32_t serial;
  VMSideKind kind;
  // A with-statement: what its end restores, and the instances still to
  // visit: `pending` first, then the block (entry 0 null, taken from the
  // cursor backwards; allocated, null when there is none).
  KXObjectBase* savedSelf;
  KXObjectBase* savedOther;
  CInstance* pending;
  CInstance** block;
  CInstance** cursor;
  // An element cell: element `index` of the array (counted while the record
  // lives), and the cell address the reference was given (compared, never
  // followed: the array may have moved its elements since).
  RefDynamicArrayOfRValue* array;
  int32_t index;
  const RValue* handed;
};

// A new record of the run for the stack slot at `slot` (records of the run
// at that place or deeper are dropped first); valid until the next record
// is made or dropped.
VMSideRecord* VM_Side_Push(VMExecState* s, const uint8_t* slot, VMSideKind kind);
// The run's newest record once those deeper than `top` are dropped; null
// when the run has none.
VMSideRecord* VM_Side_TopAt(VMExecState* s, const uint8_t* top);
// Drops the newest record (it must exist).
void VM_Side_Pop();
// A script exception resumes in the run with the stack at `resumeTop`, at
// the running frame's newest try handler: the records it gives up are
// dropped, and the outermost with-statement of the running code that the
// resume leaves, entered after that handler was set, restores self and
// other.
void VM_Side_Resume(VMExecState* s, const uint8_t* resumeTop);
// Drops the run's records below the frame (the end of its call).
void VM_Side_EndFrame(const VMExecState* s, const void* frame);
// Drops every record of the run (its end).
void VM_Side_EndRun(const VMExecState* s);
// The records, newest last.
struct VMSideStack {
  VMSideRecord* records = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  uint32_t serial = 0;  // of the newest record made
};
extern VMSideStack g_VMSide;

// Whether any record exists.
inline bool VM_Side_Any() { return g_VMSide.count != 0; }

// Element cells. A reference value for element `index` of `array` (the
// element's cell now at `cell`), kept for the slot at `slot`.
RValue VM_Side_CellReference(VMExecState* s, const uint8_t* slot, RefDynamicArrayOfRValue* array, int32_t index,
                             const RValue* cell);
// The record a reference value names, or null (no reference, or none that
// a live record made).
const VMSideRecord* VM_Side_FindCell(const RValue& reference);
// The cell a record names now; null when the element is gone (the array
// was made shorter).
RValue* VM_Side_Cell(const VMSideRecord* record);
