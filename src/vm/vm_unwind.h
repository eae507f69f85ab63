// Giving back what a frame's stack still holds when its code is left in the
// middle: a script error ending the run or passing to a try/catch further
// out, and ret or exit with values of an unfinished expression (a switch
// value, a with-statement) still pushed.
//
// The code tells the layout of the stack before each instruction (the walk
// of vm/code_walk). Nothing is released wherever the walk cannot be sure:
// paths that meet with different layouts, raw copies of held values, a
// break word, an instruction that cuts a held value in two. A layout is only
// used when its size is the frame's actual depth, and only when every value
// it would release still reads as one.
//
// What the instruction itself has taken (its operands) stays its own: it
// releases them as it unwinds. Only the values below them are given back.
// Released slots are left inert (values undefined, string handles 0).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vm/code_walk.h"

class VMBuffer;
struct VMExecState;
struct TryHandler;

// The layout of the stack of code starting at `start` just before the
// instruction at `at` (bottom first), and the bytes of it that instruction
// reads (`operandBytes`). False when the walk cannot be sure.
bool VM_StackLayoutAt(const VMBuffer* buffer, int32_t start, int32_t at, std::vector<VMStackSlot>* layout,
                      int32_t* operandBytes);

// Releases the values of the running frame of `s` that lie below the
// operands of the instruction at `s->curOffset` (the stack stood at
// `s->opTop` before it) and above `limit` (the frame's floor, or a try
// handler's resume position in the frame). Nothing when `s->opTop` is null
// or the walk is unsure.
void VM_ReleaseFrameValues(VMExecState* s, const uint8_t* limit);

// Prepares the running frame of `s` to resume at the try handler `h` of
// that frame: true when its stack still holds, below the resume position,
// the slots the handler's target code was checked with, in kind, size and
// any constant the check knew (nothing the code pushed before the handler
// was set has been taken off since, and the instruction where the frame
// stands took nothing from there); then the values pushed since are given
// back. False, with nothing released, when
// it does not, or the walk cannot tell: the handler cannot take the throw.
[[nodiscard]] bool VM_PrepareResume(VMExecState* s, const TryHandler* h);

// Leaves the newest frame of `s` (a script call's) whose code was abandoned:
// its values are released, the frame popped, and the caller stands at its
// call instruction (curOffset and opTop). Returns the address above the
// callee's arguments.
uint8_t* VM_AbandonCall(VMExecState* s);
