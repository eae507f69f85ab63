// The random-number built-ins. Every draw comes from the one process-wide
// generator (base/random), so they share a single sequence with every other
// random decision of the runner. Registered by InitMathFunctions.
#pragma once
#include <cstdint>

struct RValue;
class KXObjectBase;

// A value drawn from two generator words (low word first, the second's top
// bit cleared): (r modulo |m|) with the sign of m, so in [0, m - 1] for a
// positive m and [m + 1, 0] for a negative one; 0 for m = 0.
int64_t Random_Int64Below(int64_t m);

#define RANDOM_FUNCTION_HANDLERS(X)                                                                   \
  X(F_Random) X(F_RandomRange) X(F_Irandom) X(F_IrandomRange) X(F_Choose) X(F_RandomSetSeed)         \
  X(F_RandomGetSeed) X(F_Randomize) X(F_RandomUseOldVersion)

#define DECLARE_RANDOM_HANDLER(name) \
  void name(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
RANDOM_FUNCTION_HANDLERS(DECLARE_RANDOM_HANDLER)
#undef DECLARE_RANDOM_HANDLER
