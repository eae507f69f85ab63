/*
 * Implements the numeric built-ins of the script language and registers them together with type,
 * array, random and string built-ins whose handlers live elsewhere. A handler reads its arguments
 * through the KXGet readers, computes, and writes one value to result; most arithmetic is in
 * double, while the geometry part mostly works in float. The trigonometric handlers share
 * g_VMCompareEpsilon, which scripts can change, as the bound below which a result becomes 0. One
 * table of names, handlers and counts drives the registration, so a built-in is reachable from
 * scripts only once it has a row there.
 */
#include "lib/math_functions.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lib/array_functions.h"
#include "lib/builtin_support.h"
#include "lib/function_method.h"
#include "lib/random_functions.h"
#include "lib/string_functions.h"
#include "lib/type_functions.h"
#include "value/arg_readers.h"
#include "value/script_error.h"
#include "vm/code_function.h"
#include "vm/vm_compare.h"

namespace {

// Used by the float geometry below. The double-precision handlers use kMathSinglePi instead, so
// the two groups can differ in the last digits.
constexpr float kSinglePi = 3.1415927f;

// Results of the trigonometric built-ins below the epsilon become 0.
inline double Flush(double r) { return std::fabs(r) < g_VMCompareEpsilon ? 0.0 : r; }

// The two object parameters stay unnamed because no handler here uses them. The expansion also
// works after a template header, as with Extreme.
#define MATH_HANDLER(name) void name(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args)

// One-argument functions of a double.
#define UNARY(name, expr)            \
  MATH_HANDLER(name) {               \
    BuiltinArgs<1> a(args, argc);    \
    const double x = KXGetReal(a, 0); \
    Builtin_SetReal(result, (expr));  \
  }

// The expressions see the argument as x. Sign gives -1 for NaN, not 0. Cos narrows both its
// argument and its result to float, while Sin and Tan stay in double, so they don't match in
// precision. The degree forms flush after conversion, so Darctan compares degrees, not radians,
// with the epsilon. Ln, Log2 and Log10 raise no error for zero or negative input and pass on the
// infinity or NaN of the C library.
UNARY(F_Abs, std::fabs(x))
UNARY(F_Floor, std::floor(x))
UNARY(F_Ceil, std::ceil(x))
UNARY(F_Sign, (x < 0 || std::isnan(x)) ? -1.0 : (x == 0 ? 0.0 : 1.0))
UNARY(F_Sqr, x * x)
UNARY(F_Exp, std::exp(x))
UNARY(F_Ln, std::log(x))
UNARY(F_Log2, std::log(x) / std::log(2.0))
UNARY(F_Log10, std::log10(x))
UNARY(F_Sin, Flush(std::sin(x)))
UNARY(F_Cos, Flush(double(float(std::cos(double(float(x)))))))
UNARY(F_Tan, Flush(std::tan(x)))
UNARY(F_Arctan, Flush(std::atan(x)))
UNARY(F_Dsin, Flush(std::sin(x * kMathSinglePi / 180.0)))
UNARY(F_Dcos, Flush(std::cos(x * kMathSinglePi / 180.0)))
UNARY(F_Dtan, Flush(std::tan(x * kMathSinglePi / 180.0)))
UNARY(F_Darctan, Flush(std::atan(x) * 180.0 / kMathSinglePi))
UNARY(F_Degtorad, x * kMathSinglePi / 180.0)
UNARY(F_Radtodeg, x * 180.0 / kMathSinglePi)
#undef UNARY

MATH_HANDLER(F_Round) {
  BuiltinArgs<1> a(args, argc);
  // 2.5 gives 2 and 3.5 gives 4. The range test must come before llrint, whose result is
  // unspecified for values that don't fit. The upper bound is strict because 2^63 is one more than
  // the largest int64.
  const double x = KXGetReal(a, 0);
  // Ties to even; NaN, the infinities and values beyond 64 bits give 0
  // (-2^63 is the lowest int64 itself).
  Builtin_SetReal(result, x >= -0x1p63 && x < 0x1p63 ? double(std::llrint(x)) : 0.0);
}

// The fraction keeps the sign of the argument: -1.25 gives -0.25, not 0.75.
MATH_HANDLER(F_Frac) {
  BuiltinArgs<1> a(args, argc);
  double whole;
  Builtin_SetReal(result, std::modf(KXGetReal(a, 0), &whole));
}

MATH_HANDLER(F_Sqrt) {
  BuiltinArgs<1> a(args, argc);
  const double x = KXGetReal(a, 0);
  // NaN needs its own test, since x < 0 is false for it. It gets the same message as a negative
  // number.
  if (x < 0 || std::isnan(x)) {
    // Stored before the error is raised, so the result is valid even if VM_Error does not return
    // here.
    Builtin_SetReal(result, 0);
    VM_Error("Cannot apply sqrt to negative number.");
    return;
  }
  Builtin_SetReal(result, std::sqrt(x));
}

// arcsin reads its argument in single precision, arccos in double; both
// (and their degree forms) refuse values outside -1..1.
template <bool kSingle, bool kSine, bool kDegrees>
MATH_HANDLER(InverseSineCosine) {
  BuiltinArgs<1> a(args, argc);
  // Rounding to float can bring a value back into range: 1.00000001 becomes 1 and passes for
  // arcsin, while arccos sees the double and refuses it.
  const double x = kSingle ? double(KXGetFloat(a, 0)) : KXGetReal(a, 0);
  Builtin_SetReal(result, 0);
  // Negated so that NaN, which fails both comparisons, is refused as well.
  if (!(x >= -1.0 && x <= 1.0)) {
    VM_Error(kSine ? "Error in function arcsin()." : "Error in function arccos().");
    return;
  }
  double r = kSine ? std::asin(x) : std::acos(x);
  // Converted before the flush, so the epsilon applies to the value the script receives, in
  // degrees for the degree forms.
  if (kDegrees) r = r * 180.0 / kMathSinglePi;
  Builtin_SetReal(result, Flush(r));
}

// The arguments are y, then x, as for atan2. The signs of both pick the quadrant, and (0, 0) gives
// 0 without an error.
MATH_HANDLER(F_Arctan2) {
  BuiltinArgs<2> a(args, argc);
  Builtin_SetReal(result, Flush(std::atan2(KXGetReal(a, 0), KXGetReal(a, 1))));
}

// The result runs from -180 to 180 and is positive for positive y. F_PointDirection differs: it
// answers without negative angles and turns the other way.
MATH_HANDLER(F_Darctan2) {
  BuiltinArgs<2> a(args, argc);
  Builtin_SetReal(result, Flush(std::atan2(KXGetReal(a, 0), KXGetReal(a, 1)) * 180.0 / kMathSinglePi));
}

// Follows pow without checks: a negative base with a fractional exponent gives NaN and no error.
MATH_HANDLER(F_Power) {
  BuiltinArgs<2> a(args, argc);
  Builtin_SetReal(result, std::pow(KXGetReal(a, 0), KXGetReal(a, 1)));
}

// The base comes first: logn(2, 8) is ln 8 / ln 2, about 3. Being a quotient of two rounded
// logarithms, it may miss a whole number by a tiny amount.
MATH_HANDLER(F_Logn) {
  BuiltinArgs<2> a(args, argc);
  const double base = KXGetReal(a, 0);
  Builtin_SetReal(result, std::log(KXGetReal(a, 1)) / std::log(base));
}

// min and max give the first argument whose real value is strictly beyond
// every earlier one, as the value it was passed (any kind); NaN never wins
// over a candidate.
template <bool kMax>
MATH_HANDLER(Extreme) {
  if (argc <= 0) {
    Builtin_SetReal(result, 0);
    return;
  }
  // Tracks the position, not just the number, because the argument itself is returned. Equal
  // values don't replace the best, so max(3, 5, 5) returns the second argument. A NaN in first
  // place stays the best, since no comparison with it holds.
  int best = 0;
  double bestValue = KXGetReal(args, 0);
  for (int i = 1; i < argc; ++i) {
    const double v = KXGetReal(args, i);
    if (kMax ? v > bestValue : v < bestValue) {
      best = i;
      bestValue = v;
    }
  }
  // The old value of result is released before the copy. Copying the whole argument keeps its
  // kind, so an int64 that wins stays an int64.
  RValue_Free(result);
  RValue_Copy(result, &args[best]);
}

// mean(2, 3, 7) is 12 / 3 = 4. One NaN argument makes the whole result NaN, and no arguments give
// 0.
MATH_HANDLER(F_Mean) {
  double sum = 0;
  for (int i = 0; i < argc; ++i) sum += KXGetReal(args, i);
  Builtin_SetReal(result, argc > 0 ? sum / argc : 0.0);
}

MATH_HANDLER(F_Median) {
  // Without this exit the vector would be empty and reading the middle element would go past its
  // end.
  if (argc <= 0) {
    Builtin_SetReal(result, 0);
    return;
  }
  // A copy as doubles, because the selection below reorders its input and the script's arguments
  // must stay in place.
  std::vector<double> values(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) values[size_t(i)] = KXGetReal(args, i);
  // NaN sorts after every number, so the order is a strict weak one.
  auto less = [](double x, double y) { return std::isnan(y) ? !std::isnan(x) : x < y; };
  // For an even count this is the upper of the two middle values, not their average: median(1, 2,
  // 3, 4) takes index 2 and gives 3.
  auto middle = values.begin() + argc / 2;
  // Puts just the middle element where a full sort would put it, which is all that is needed. The
  // rest stays in no particular order.
  std::nth_element(values.begin(), middle, values.end(), less);
  Builtin_SetReal(result, *middle);
}

MATH_HANDLER(F_Clamp) {
  BuiltinArgs<3> a(args, argc);
  const double x = KXGetReal(a, 0), low = KXGetReal(a, 1), high = KXGetReal(a, 2);
  // The lower bound is applied first and the upper one last, so the upper wins if they are
  // swapped: clamp(5, 10, 3) goes to 10 and then to 3. A NaN x passes through both tests
  // unchanged.
  const double m = x < low ? low : x;
  Builtin_SetReal(result, high < m ? high : m);
}

// t is not limited to 0..1, so values outside extrapolate: lerp(10, 20, 1.5) is 10 * 1.5 + 10 =
// 25.
MATH_HANDLER(F_Lerp) {
  BuiltinArgs<3> a(args, argc);
  const double from = KXGetReal(a, 0), to = KXGetReal(a, 1), t = KXGetReal(a, 2);
  Builtin_SetReal(result, (to - from) * t + from);
}

// ---- geometry, in single precision ----

MATH_HANDLER(F_PointDistance) {
  BuiltinArgs<4> a(args, argc);
  // The arguments are x1, y1, x2, y2. From (1, 1) to (4, 5) the differences are 3 and 4, which
  // gives 5. Coordinates are rounded to float before the subtraction, so small distances between
  // very large coordinates lose digits.
  const float dx = KXGetFloat(a, 2) - KXGetFloat(a, 0);
  const float dy = KXGetFloat(a, 3) - KXGetFloat(a, 1);
  Builtin_SetReal(result, std::sqrt(dx * dx + dy * dy));
}

MATH_HANDLER(F_PointDistance3D) {
  BuiltinArgs<6> a(args, argc);
  // The points come one after the other, x1, y1, z1, x2, y2, z2, so partners lie three arguments
  // apart.
  const float dx = KXGetFloat(a, 3) - KXGetFloat(a, 0);
  const float dy = KXGetFloat(a, 4) - KXGetFloat(a, 1);
  const float dz = KXGetFloat(a, 5) - KXGetFloat(a, 2);
  Builtin_SetReal(result, std::sqrt(dx * dx + dy * dy + dz * dz));
}

MATH_HANDLER(F_PointDirection) {
  BuiltinArgs<4> a(args, argc);
  const float dx = KXGetFloat(a, 2) - KXGetFloat(a, 0);
  const float dy = KXGetFloat(a, 3) - KXGetFloat(a, 1);
  float r;
  // Straight up and down get exact answers instead of a rounded arctangent. Two equal points also
  // land here and give 0.
  if (dx == 0) {
    r = dy > 0 ? 270.0f : (dy < 0 ? 90.0f : 0.0f);
  } else {
    const float angle = std::atan2(dy, dx) * 180.0f / kSinglePi;
    // Angles turn counter-clockwise on a screen whose y grows downwards, so the sign of atan2 is
    // reversed and negative results are lifted by 360. Towards (1, 1) the arctangent is 45 and the
    // answer 315; towards (1, -1) it is -45 and the answer 45.
    r = angle > 0 ? 360.0f - angle : -angle;
  }
  Builtin_SetReal(result, r);
}

// A component that lies within 0.0001 beyond a whole number snaps to it.
double SnapToWhole(float r) {
  float whole;
  // modf cuts towards zero, so only values just past a whole number in that sense snap: 5.00005
  // becomes 5, but 4.99995 has a fraction near 1 and stays.
  const float fraction = std::modf(r, &whole);
  return std::fabs(fraction) < 0.0001f ? whole : r;
}

MATH_HANDLER(F_LengthdirX) {
  BuiltinArgs<2> a(args, argc);
  const float length = KXGetFloat(a, 0);
  const float angle = KXGetFloat(a, 1) * kSinglePi / 180.0f;
  // The snap comes after the multiplication, so its 0.0001 is measured in the final length. For
  // length 10 at 90 degrees the float cosine leaves about -0.0000004, which becomes 0.
  Builtin_SetReal(result, SnapToWhole(float(std::cos(double(angle))) * length));
}

MATH_HANDLER(F_LengthdirY) {
  BuiltinArgs<2> a(args, argc);
  const float length = KXGetFloat(a, 0);
  const float angle = KXGetFloat(a, 1) * kSinglePi / 180.0f;
  // Negated because y grows downwards: length 10 at 90 degrees gives -10. This matches
  // F_PointDirection, which answers 90 for a target straight above.
  Builtin_SetReal(result, SnapToWhole(-(float(std::sin(double(angle))) * length)));
}

MATH_HANDLER(F_AngleDifference) {
  BuiltinArgs<2> a(args, argc);
  const float d = KXGetFloat(a, 0) - KXGetFloat(a, 1);
  // The inner fmod brings the difference between -360 and 360, and adding 540 makes it positive,
  // so that the outer one yields 0 up to 360; taking off 180 leaves -180 up to but not including
  // 180. For 10 and 350: -340, 200, 200, then 20. A difference of exactly 180 comes out as -180.
  Builtin_SetReal(result, std::fmod(std::fmod(d, 360.0f) + 540.0f, 360.0f) - 180.0f);
}

// Computed in double, unlike the normalised form, which reads floats. The vectors are (0, 1) and
// (2, 3) by argument position.
MATH_HANDLER(F_DotProduct) {
  BuiltinArgs<4> a(args, argc);
  Builtin_SetReal(result, KXGetReal(a, 0) * KXGetReal(a, 2) + KXGetReal(a, 1) * KXGetReal(a, 3));
}

// The vectors are arguments 0 to 2 and 3 to 5, again in double.
MATH_HANDLER(F_DotProduct3D) {
  BuiltinArgs<6> a(args, argc);
  Builtin_SetReal(result, KXGetReal(a, 0) * KXGetReal(a, 3) + KXGetReal(a, 1) * KXGetReal(a, 4) +
                              KXGetReal(a, 2) * KXGetReal(a, 5));
}

MATH_HANDLER(F_DotProductNormalised) {
  BuiltinArgs<4> a(args, argc);
  const float x1 = KXGetFloat(a, 0), y1 = KXGetFloat(a, 1), x2 = KXGetFloat(a, 2), y2 = KXGetFloat(a, 3);
  // The dot product divided by both lengths, which is the cosine of the angle between the vectors:
  // (3, 4) and (4, 3) give 24 / 25 = 0.96. A vector of length zero makes this 0 / 0, and the
  // script receives NaN.
  Builtin_SetReal(result, (x1 * x2 + y1 * y2) / (std::sqrt(x2 * x2 + y2 * y2) * std::sqrt(x1 * x1 + y1 * y1)));
}

MATH_HANDLER(F_DotProduct3DNormalised) {
  BuiltinArgs<6> a(args, argc);
  const float x1 = KXGetFloat(a, 0), y1 = KXGetFloat(a, 1), z1 = KXGetFloat(a, 2);
  const float x2 = KXGetFloat(a, 3), y2 = KXGetFloat(a, 4), z2 = KXGetFloat(a, 5);
  // The same quotient with a third component: (1, 2, 2) and (2, 1, 2) give 8 / (3 * 3), about
  // 0.889.
  Builtin_SetReal(result, (x1 * x2 + y1 * y2 + z1 * z2) /
                              (std::sqrt(x2 * x2 + y2 * y2 + z2 * z2) * std::sqrt(x1 * x1 + y1 * y1 + z1 * z1)));
}

MATH_HANDLER(F_MathSetEpsilon) {
  BuiltinArgs<1> a(args, argc);
  const double e = KXGetReal(a, 0);
  // Values outside 0 up to 1, and NaN, are ignored and leave the old epsilon in force. Zero is
  // replaced by 1e-11, so the epsilon set here is never 0. The setting is global and also feeds
  // Flush: with 0.01, sin(0.005) becomes 0. Nothing is written to result.
  if (e >= 0 && e < 1) g_VMCompareEpsilon = e == 0 ? 0.00000000001 : e;
}

// After math_set_epsilon(0) this reports 1e-11, the value in use, and not the 0 that was passed.
MATH_HANDLER(F_MathGetEpsilon) { Builtin_SetReal(result, g_VMCompareEpsilon); }

#undef MATH_HANDLER

// The family's names in registration order with their handlers and
// registered argument counts (-1: any).
#define MATH_FUNCTIONS(X)                                        \
  X("is_bool", F_IsKind<KIND_BOOL>, 1)                                \
  X("is_real", F_IsKind<KIND_REAL>, 1)                                \
  X("is_numeric", F_IsNumeric, 1)                             \
  X("is_string", F_IsKind<KIND_STRING>, 1)                              \
  X("is_array", F_IsKind<KIND_ARRAY>, 1)                               \
  X("is_undefined", F_IsKind<KIND_UNDEFINED>, 1)                           \
  X("is_int32", F_IsKind<KIND_INT32>, 1)                               \
  X("is_int64", F_IsKind<KIND_INT64>, 1)                               \
  X("is_ptr", F_IsKind<KIND_PTR>, 1)                                 \
  X("is_vec3", F_IsKind<KIND_VEC3>, 1)                                \
  X("is_vec4", F_IsKind<KIND_VEC4>, 1)                                \
  X("is_matrix", F_IsMatrix, 1)                              \
  X("is_struct", F_IsStruct, 1)                              \
  X("kxAsm", F_KxAsm, 1)                                  \
  X("method", F_Method, 2)                                       \
  X("method_get_index", F_MethodGetIndex, 1)                       \
  X("method_get_self", F_MethodGetSelf, 1)                        \
  X("is_method", F_IsMethod, 1)                              \
  X("is_nan", F_IsNan, 1)                                 \
  X("is_infinity", F_IsInfinity, 1)                            \
  X("typeof", F_TypeofName, 1)                                 \
  X("instanceof", F_InstanceofName, 1)                             \
  X("array_length", F_ArrayLength, 1)                            \
  X("array_length_1d", F_ArrayLength, 1)                         \
  X("array_length_2d", F_ArrayLength2D, 2)                       \
  X("array_height_2d", F_ArrayHeight2D, 1)                       \
  X("array_get", F_ArrayGet, 2)                                  \
  X("array_set", F_ArraySet, 3)                                  \
  X("array_set_pre", F_ArraySetPre, 3)                           \
  X("array_set_post", F_ArraySetPost, 3)                         \
  X("array_get_2D", F_ArrayGet2D, 2)                             \
  X("array_set_2D", F_ArraySet2D, 3)                             \
  X("array_set_2D_pre", F_ArraySet2DPre, 3)                      \
  X("array_set_2D_post", F_ArraySet2DPost, 3)                    \
  X("array_equals", F_ArrayEquals, 2)                            \
  X("array_create", F_ArrayCreate, -1)                           \
  X("array_copy", F_ArrayCopy, 5)                                \
  X("array_resize", F_ArrayResize, 2)                            \
  X("@@array_set_owner@@", F_ArraySetOwner, 1)                   \
  X("random", F_Random, 1)                                       \
  X("random_range", F_RandomRange, 2)                            \
  X("irandom", F_Irandom, 1)                                     \
  X("irandom_range", F_IrandomRange, 2)                          \
  X("random_use_old_version", F_RandomUseOldVersion, 1)          \
  X("random_set_seed", F_RandomSetSeed, 1)                       \
  X("random_get_seed", F_RandomGetSeed, 0)                       \
  X("randomize", F_Randomize, 0)                                 \
  X("randomise", F_Randomize, 0)                                 \
  X("abs", F_Abs, 1)                                             \
  X("round", F_Round, 1)                                         \
  X("floor", F_Floor, 1)                                         \
  X("ceil", F_Ceil, 1)                                           \
  X("sign", F_Sign, 1)                                           \
  X("frac", F_Frac, 1)                                           \
  X("sqrt", F_Sqrt, 1)                                           \
  X("sqr", F_Sqr, 1)                                             \
  X("exp", F_Exp, 1)                                             \
  X("ln", F_Ln, 1)                                               \
  X("log2", F_Log2, 1)                                           \
  X("log10", F_Log10, 1)                                         \
  X("sin", F_Sin, 1)                                             \
  X("cos", F_Cos, 1)                                             \
  X("tan", F_Tan, 1)                                             \
  X("arcsin", (InverseSineCosine<true, true, false>), 1)         \
  X("arccos", (InverseSineCosine<false, false, false>), 1)       \
  X("arctan", F_Arctan, 1)                                       \
  X("arctan2", F_Arctan2, 2)                                     \
  X("dsin", F_Dsin, 1)                                           \
  X("dcos", F_Dcos, 1)                                           \
  X("dtan", F_Dtan, 1)                                           \
  X("darcsin", (InverseSineCosine<true, true, true>), 1)         \
  X("darccos", (InverseSineCosine<false, false, true>), 1)       \
  X("darctan", F_Darctan, 1)                                     \
  X("darctan2", F_Darctan2, 2)                                   \
  X("degtorad", F_Degtorad, 1)                                   \
  X("radtodeg", F_Radtodeg, 1)                                   \
  X("power", F_Power, 2)                                         \
  X("logn", F_Logn, 2)                                           \
  X("min", Extreme<false>, -1)                                   \
  X("max", Extreme<true>, -1)                                    \
  X("min3", Extreme<false>, 3)                                   \
  X("max3", Extreme<true>, 3)                                    \
  X("mean", F_Mean, -1)                                          \
  X("median", F_Median, -1)                                      \
  X("choose", F_Choose, -1)                                      \
  X("clamp", F_Clamp, 3)                                         \
  X("lerp", F_Lerp, 3)                                           \
  X("real", F_Real, 1)                                   \
  X("bool", F_Bool, 1)                                   \
  X("string", F_String, 1)                                       \
  X("int64", F_Int64, 1)                                  \
  X("ptr", F_Ptr, 1)                                    \
  X("string_format", F_StringFormat, 3)                          \
  X("chr", F_Chr, 1)                                             \
  X("ansi_char", F_AnsiChar, 1)                                  \
  X("ord", F_Ord, 1)                                             \
  X("string_length", F_StringLength, 1)                          \
  X("string_pos", F_StringPos, 2)                                \
  X("string_pos_ext", F_StringPosExt, 3)                         \
  X("string_last_pos", F_StringLastPos, 2)                       \
  X("string_last_pos_ext", F_StringLastPosExt, 3)                \
  X("string_copy", F_StringCopy, 3)                              \
  X("string_char_at", F_StringCharAt, 2)                         \
  X("string_ord_at", F_StringOrdAt, 2)                           \
  X("string_byte_length", F_StringByteLength, 1)                 \
  X("string_byte_at", F_StringByteAt, 2)                         \
  X("string_set_byte_at", F_StringSetByteAt, 3)                  \
  X("string_delete", F_StringDelete, 3)                          \
  X("string_insert", F_StringInsert, 3)                          \
  X("string_lower", F_StringLower, 1)                            \
  X("string_upper", F_StringUpper, 1)                            \
  X("string_repeat", F_StringRepeat, 2)                          \
  X("string_letters", F_StringLetters, 1)                        \
  X("string_digits", F_StringDigits, 1)                          \
  X("string_lettersdigits", F_StringLettersDigits, 1)            \
  X("string_replace", F_StringReplace, 3)                        \
  X("string_replace_all", F_StringReplaceAll, 3)                 \
  X("string_count", F_StringCount, 2)                            \
  X("string_hash_to_newline", F_StringHashToNewline, 1)          \
  X("point_distance", F_PointDistance, 4)                        \
  X("point_direction", F_PointDirection, 4)                      \
  X("lengthdir_x", F_LengthdirX, 2)                              \
  X("lengthdir_y", F_LengthdirY, 2)                              \
  X("point_distance_3d", F_PointDistance3D, 6)                   \
  X("dot_product", F_DotProduct, 4)                              \
  X("dot_product_normalised", F_DotProductNormalised, 4)         \
  X("dot_product_normalized", F_DotProductNormalised, 4)         \
  X("dot_product_3d", F_DotProduct3D, 6)                         \
  X("dot_product_3d_normalised", F_DotProduct3DNormalised, 6)    \
  X("dot_product_3d_normalized", F_DotProduct3DNormalised, 6)    \
  X("math_set_epsilon", F_MathSetEpsilon, 1)                     \
  X("math_get_epsilon", F_MathGetEpsilon, 0)                     \
  X("angle_difference", F_AngleDifference, 1)

}  // namespace

// Adds each row of the table in its written order. Several names may share a handler, such as min
// and min3, which differ only in the registered count.
void InitMathFunctions() {
#define REGISTER(name, handler, count) Code_Function_Add(name, handler, count);
  // The InverseSineCosine rows need their parentheses: without them the preprocessor would split
  // the template arguments at the commas and pass too many arguments to REGISTER.
  MATH_FUNCTIONS(REGISTER)
#undef REGISTER
}
