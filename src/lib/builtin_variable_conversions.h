// How built-in variable setters read their values, and how array variables
// pick their element. Numbers become integers by rounding to the nearest
// integer with halves to even; values with no real form raise the
// conversion's own error.
#pragma once
#include <cmath>
#include <cstdint>

#include "value/rvalue.h"

// R: the real form.
inline double BV_Real(const RValue* v) { return v->Kind() == KIND_REAL ? v->val : RValue_ToReal(v); }

// Rounds to the nearest integer, halves to even; 0 when not finite or
// outside 32 bits.
inline int32_t BV_RoundInt(double d) {
  if (!std::isfinite(d)) return 0;
  const double r = std::nearbyint(d);
  return r >= -2147483648.0 && r <= 2147483647.0 ? static_cast<int32_t>(r) : 0;
}

// I: R rounded.
inline int32_t BV_Int(const RValue* v) { return BV_RoundInt(BV_Real(v)); }
// Ifl: R narrowed to a float, then rounded.
inline int32_t BV_IntFloat(const RValue* v) { return BV_RoundInt(static_cast<float>(BV_Real(v))); }
// T: R truncated toward zero (0 when not finite or outside 32 bits).
inline int32_t BV_Trunc(const RValue* v) {
  const double d = std::trunc(BV_Real(v));
  return std::isfinite(d) && d >= -2147483648.0 && d <= 2147483647.0 ? static_cast<int32_t>(d) : 0;
}
// F: R narrowed to a float.
inline float BV_Float(const RValue* v) { return static_cast<float>(BV_Real(v)); }
// B: I at least 1 (0.5 is false, 0.51 true, negatives false).
inline bool BV_Bool(const RValue* v) { return BV_Int(v) >= 1; }
// Bfl: Ifl not 0 (-0.6 is true, 0.5 false).
inline bool BV_BoolFloat(const RValue* v) { return BV_IntFloat(v) != 0; }

// An element index of an array variable: outside 0 .. count - 1 (an access
// without index included) it is 0.
inline int BV_Index(int32_t index, int count) { return index >= 0 && index < count ? index : 0; }

inline void BV_SetReal(RValue* out, double d) { *out = RValue_Real(d); }
