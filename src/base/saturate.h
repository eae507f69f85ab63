// The one conversion of a real from a script or a file into an integer
// where the value goes on to size, index or position something: truncation
// toward zero that stops at the integer type's ends instead of wrapping or
// trapping. NaN reads as `nanValue` (0 unless the caller's rule says
// otherwise). Every such cast goes through here: a plain cast of a real out
// of range is undefined.
#pragma once
#include <cstdint>
#include <limits>

template <class Int>
inline Int Saturate_ToInt(double d, Int nanValue = 0) {
  static_assert(std::numeric_limits<Int>::is_integer, "an integer type");
  if (d != d) return nanValue;
  // The bounds as doubles: the upper one is 2^bits exactly, one past the
  // largest value, so the test is ">=".
  constexpr double kMax = double(std::numeric_limits<Int>::max()) + 1.0;
  constexpr double kMin = double(std::numeric_limits<Int>::min());
  if (d >= kMax) return std::numeric_limits<Int>::max();
  if (d <= kMin) return std::numeric_limits<Int>::min();
  return static_cast<Int>(d);
}

inline int32_t Saturate_ToInt32(double d) { return Saturate_ToInt<int32_t>(d); }
inline int64_t Saturate_ToInt64(double d) { return Saturate_ToInt<int64_t>(d); }

// An int64 (a script's int64 value) as an int32, stopping at int32's ends.
inline int32_t Saturate_Int64ToInt32(int64_t i) {
  if (i > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (i < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(i);
}

// A 32-bit word (a colour 0xAABBGGRR, a mask, a seed, a state word) from a
// number: within [-2^31, 2^32), where the signed and the unsigned reading of
// 32 bits both lie, a number gives its bits ($FF0000FF and -1 keep theirs);
// past that range it stops at the end on its side (0x80000000 below,
// 0xFFFFFFFF above); NaN reads as 0.
inline uint32_t Saturate_Int64ToWord32(int64_t i) {
  if (i >= int64_t(0x100000000)) return 0xFFFFFFFFu;
  if (i <= int64_t(std::numeric_limits<int32_t>::min())) return 0x80000000u;
  return uint32_t(uint64_t(i));
}
inline uint32_t Saturate_ToWord32(double d) { return Saturate_Int64ToWord32(Saturate_ToInt64(d)); }

// The sum of two int32 values stopping at int32's ends: an edge from a
// corner and a size, either of which a script or a file may put at the
// ends of the integers.
inline int32_t Saturate_AddInt32(int32_t a, int32_t b) {
  const int64_t sum = int64_t(a) + int64_t(b);
  if (sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(sum);
}

// The product of two int32 values as 32-bit arithmetic gives it: past the
// ends it wraps (a plain product there is undefined). For sizes the runner
// computes in 32 bits on purpose, from numbers a file or a script gives.
inline int32_t Wrap_MulInt32(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
