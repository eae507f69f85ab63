// Giving back what a frame's stack still holds when its code is left in the
// middle: a script error ending the run or passing to a try/catch further
// out, and ret or exit with values of an unfinished expression (a switch
// value, a with-statement) still pushed.
//
// Stack slots carry no types; the code says them. Every instruction word
// carries the types of what it takes and pushes, so walking the code from
// the entry to an instruction, along every branch, gives the layout of the
// stack before it (`VM_StackLayoutAt`). The walk gives up, and nothing is
// released, wherever it cannot be sure: paths that meet with different
// layouts, an instance code or with-target taken from the stack that is not
// a constant, raw copies of held values, a break word, an instruction that
// cuts a held value in two. A layout is only used when its size is the
// frame's actual depth, and only when every value it would release still
// reads as one.
//
// What the instruction itself has taken (its operands) stays its own: it
// releases them as it unwinds. Only the values below them are given back.
// Released slots are left inert (values undefined, string handles 0).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class VMBuffer;
struct VMExecState;

enum VMSlotKind : uint8_t {
  VM_SLOT_RAW,     // a number, bool or unknown bytes: nothing to release
  VM_SLOT_STRING,  // a ".s" handle
  VM_SLOT_VALUE,   // a ".v" value
  VM_SLOT_TOKEN,   // a with-statement's token (its record is beside the stack)
};

struct VMStackSlot {
  int32_t size;
  VMSlotKind kind;
  bool known;     // a constant whose value the code gives (instance codes, try targets)
  int32_t value;
};

// The layout of the stack of code starting at `start` just before the
// instruction at `at` (bottom first), and the bytes of it that instruction
// reads (`operandBytes`). False when the walk cannot be sure.
bool VM_StackLayoutAt(const VMBuffer* buffer, int32_t start, int32_t at, std::vector<VMStackSlot>* layout,
                      int32_t* operandBytes);

// The rules a walk of every path checks besides the layouts themselves (the
// code verifier's). `Before` sees each instruction reached with the layout
// before it, `AtEnd` the layout where a path runs off the end of the code;
// each answers null, or why the code is refused.
class VMCodeRules {
 public:
  virtual const char* Before(int32_t at, uint32_t word, const std::vector<VMStackSlot>& layout) = 0;
  virtual const char* AtEnd(const std::vector<VMStackSlot>& layout) = 0;

 protected:
  ~VMCodeRules() = default;
};

// Walks every path of `size` bytes of code from each of the `count` entries
// `starts` (each with an empty stack) with `rules`: true when every
// instruction reached satisfies them, every path's layout is known, paths
// meet with the same layout (paths of different entries too) and every
// branch lands on an instruction start. Otherwise false, with the offset of
// the instruction refused and why in `at` and `why`, and in `entry` the
// place among `starts` of the entry whose path was refused. The code is
// walked once, however many entries it has.
bool VM_WalkCodePaths(const uint8_t* code, int32_t size, const int32_t* starts, size_t count, VMCodeRules* rules,
                      int32_t* at, const char** why, size_t* entry);

// Releases the values of the running frame of `s` that lie below the
// operands of the instruction at `s->curOffset` (the stack stood at
// `s->opTop` before it) and above `limit` (the frame's floor, or a try
// handler's resume position in the frame). Nothing when `s->opTop` is null
// or the walk is unsure.
void VM_ReleaseFrameValues(VMExecState* s, const uint8_t* limit);

// Leaves the newest frame of `s` (a script call's) whose code was abandoned:
// its values are released, the frame popped, and the caller stands at its
// call instruction (curOffset and opTop). Returns the address above the
// callee's arguments.
uint8_t* VM_AbandonCall(VMExecState* s);
