#include "lib/random_functions.h"

#include <algorithm>
#include <cmath>

#include "base/random.h"
#include "base/saturate.h"
#include "base/timing.h"
#include "lib/builtin_support.h"
#include "value/arg_readers.h"

namespace {

// The 63-bit draw: the first word low, the second (top bit cleared) high.
uint64_t Draw63() {
  const uint64_t low = Random_Next();
  const uint64_t high = Random_Next() & 0x7FFFFFFFu;
  return (high << 32) | low;
}

// A draw in [0, magnitude - 1]; a magnitude of 0 stands for 2^64 (every
// 63-bit draw fits), so no range divides by zero.
uint64_t DrawBelow(uint64_t magnitude) {
  const uint64_t r = Draw63();
  return magnitude ? r % magnitude : r;
}

// A bound of irandom and irandom_range: a real beyond int64 stops at its
// ends (NaN reads as 0), so a huge bound draws from the largest range
// instead of wrapping to the processor's INT64_MIN.
int64_t Bound(RValue* args, int index) {
  return args[index].Kind() == KIND_REAL ? Saturate_ToInt64(args[index].val) : KXGetInt64(args, index);
}

}  // namespace

int64_t Random_Int64Below(int64_t m) {
  if (m == 0) return 0;
  const uint64_t magnitude = m < 0 ? 0 - uint64_t(m) : uint64_t(m);
  const uint64_t r = DrawBelow(magnitude);  // below 2^63
  return m < 0 ? -int64_t(r) : int64_t(r);
}

void F_Random(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  const double n = KXGetReal(a, 0);
  Builtin_SetReal(result, Random_Real(1.0) * n);
}

void F_RandomRange(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<2> a(args, argc);
  const double x = KXGetReal(a, 0), y = KXGetReal(a, 1);
  Builtin_SetReal(result, std::min(x, y) + Random_Real(1.0) * std::fabs(y - x));
}

// Both ends are included: the magnitude is |n| + 1, worked out without
// overflow (for n = INT64_MAX it is 2^63).
void F_Irandom(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  const int64_t n = Bound(a, 0);
  const uint64_t magnitude = (n < 0 ? 0 - uint64_t(n) : uint64_t(n)) + 1;
  const uint64_t r = DrawBelow(magnitude);
  Builtin_SetReal(result, double(n < 0 ? -int64_t(r) : int64_t(r)));
}

void F_IrandomRange(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<2> a(args, argc);
  const int64_t x = Bound(a, 0), y = Bound(a, 1);
  const int64_t low = std::min(x, y), high = std::max(x, y);
  const uint64_t r = DrawBelow(uint64_t(high) - uint64_t(low) + 1);
  Builtin_SetReal(result, double(int64_t(uint64_t(low) + r)));
}

void F_Choose(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  if (argc <= 0) {
    Builtin_SetReal(result, 0);
    return;
  }
  int k = int(std::floor(float(Random_Int(argc))));
  if (k >= argc) k = argc - 1;
  RValue_Free(result);
  RValue_Copy(result, &args[k]);
}

void F_RandomSetSeed(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  Random_SetSeed(int32_t(KXGetUint32(a, 0)));
  Builtin_SetReal(result, 0);
}

void F_RandomGetSeed(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  Builtin_SetReal(result, double(uint32_t(Random_GetSeed())));
}

void F_Randomize(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  const uint64_t t = Timing_Time() + Timing_StartCount();
  const uint32_t low = uint32_t(t), high = uint32_t(t >> 32);
  const uint32_t seed = (low + high) ^ (low >> 16) ^ (low << 16);
  Random_SetSeed(int32_t(seed));
  Builtin_SetReal(result, double(seed));
}

void F_RandomUseOldVersion(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  Random_UseOldVersion(KXGetInt32Sat(a, 0) > 0);
  Builtin_SetReal(result, 0);
}
