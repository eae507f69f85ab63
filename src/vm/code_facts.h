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
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

struct VMCodeFacts {
  // Offsets of the instructions whose instance code or with-target the
  // stack gives without the code giving it as a constant; ascending.
  std::vector<int32_t> computedCodes;

  bool ComputedCodeAt(int32_t offset) const {
    return std::binary_search(computedCodes.begin(), computedCodes.end(), offset);
  }
};
