// Number conversions shared by the value readers and the interpreter: the
// quiet text-to-number conversions (each true when at least one character was
// used) and the two truncations of a real to int64.
#pragma once
#include <cstdint>

#include "base/saturate.h"
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

bool VM_StringToDouble(const char* text, double* out);
bool VM_StringToInt32(const char* text, int32_t* out);
bool VM_StringToInt64(const char* text, int64_t* out);
// A number > 0.5, else "true" / "false" ignoring case.
bool VM_StringToBool(const char* text, bool* out);

// Truncation to int64 as the processor's conversion gives it: NaN and values
// out of range read as the integer-indefinite value, INT64_MIN.
inline int64_t VM_TruncToInt64(double d) {
#if defined(__x86_64__)
  return _mm_cvttsd_si64(_mm_set_sd(d));  // that conversion itself, without the range test
#else
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(d);
#endif
}
// Truncation to int32 as the processor's conversion gives it: NaN and values
// out of range read as the integer-indefinite value, INT32_MIN. The one rule
// wherever the interpreter converts a real to int32.
// (The 64-bit truncation holds every real in int32's range exactly and
// gives NaN and everything past it as a value outside int32.)
inline int32_t VM_TruncToInt32(double d) {
  const int64_t t = VM_TruncToInt64(d);
  return t == int64_t(int32_t(t)) ? int32_t(t) : INT32_MIN;
}
// Truncation to int64 that saturates at either end (base/saturate); NaN
// reads as INT64_MIN.
inline int64_t VM_SaturateToInt64(double d) { return Saturate_ToInt<int64_t>(d, INT64_MIN); }
