// What the check of a code block found that the interpreter must know to
// run the block as it was checked.
//
// An instance code (or a with-statement's target) that an instruction takes
// from the stack decides how many values that instruction takes: codes -9
// and -10 take a target value (and a key) from under it. Where the code
// gives the code as a constant, the check follows it; where the code
// computes it, the check took it for one that takes nothing more, and the
// interpreter refuses -9 and -10 at those instructions, so that the stack
// stays as it was checked.
//
// A copy of slots by a number type ("dup" of d, f, i, l or b) copies bytes,
// and the bytes may hold values and texts (a compound assignment copies a
// target value and its instance code -9 with "dup.i 4"). Where the check
// found such slots among the bytes copied, it records them, and the
// interpreter copies each as the copy of its own type does, so that every
// slot of the copy holds its own count.
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

class VMCodeLayouts;

// A value or text slot among the bytes a copy copies: its distance from the
// top of the bytes copied.
struct VMHeldSlot {
  int32_t offset;
  bool text;  // a ".s" handle; else a ".v" value
};

// A copy by a number type of bytes that hold values or texts.
struct VMHeldCopy {
  int32_t at;  // the offset of the instruction
  std::vector<VMHeldSlot> slots;
};

struct VMCodeFacts {
  // Offsets of the instructions whose instance code or with-target the
  // stack gives without the code giving it as a constant; ascending.
  std::vector<int32_t> computedCodes;

  // The copies by a number type of bytes that hold values or texts, by
  // their offsets, ascending.
  std::vector<VMHeldCopy> heldCopies;

  // The stack layouts the check's walk learnt (vm/code_walk.h), from which
  // unwinding finds a frame's layout without walking the block again.
  std::shared_ptr<const VMCodeLayouts> layouts;

  bool ComputedCodeAt(int32_t offset) const {
    return std::binary_search(computedCodes.begin(), computedCodes.end(), offset);
  }
  // The held slots a copy at the offset copies, or null.
  const VMHeldCopy* HeldCopyAt(int32_t offset) const {
    auto it = std::lower_bound(heldCopies.begin(), heldCopies.end(), offset,
                               [](const VMHeldCopy& c, int32_t at) { return c.at < at; });
    return it != heldCopies.end() && it->at == offset ? &*it : nullptr;
  }
};
