// The Math object of the script object model: the ECMAScript 5.1 constants
// and functions, apart from the script language's own maths built-ins.
#include <bit>
#include <cmath>

#include "base/random.h"
#include "lib/js_object_builder.h"
#include "lib/js_standard_objects.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "vm/code_function.h"

namespace {

#define JS_ROUTINE(name) void name(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args)

void SetReal(RValue* result, double d) {
  RValue_Free(result);
  *result = RValue_Real(d);
}

// Argument i as a number; false when the conversion failed (TypeError
// "NoMessage" raised) or a called method raised.
bool NumberArgument(RValue* args, int i, double* out) {
  if (args[i].Kind() == KIND_REAL) {  // a real is its own number
    *out = args[i].val;
    return true;
  }
  RValue n;
  const int rc = F_JS_ToNumber(&n, &args[i], false);
  if (rc == RESULT_DONE) *out = JS_NumberOf(&n);
  RValue_Free(&n);
  if (rc == RESULT_FAILED) JS_ThrowTypeError("NoMessage");
  return rc == RESULT_DONE;
}

template <double (*F)(double)>
JS_ROUTINE(Unary) {
  double x = NAN;
  if (argc > 0 && !NumberArgument(args, 0, &x)) return;
  SetReal(result, argc > 0 ? F(x) : NAN);
}

double Abs(double x) { return std::fabs(x); }
double Acos(double x) { return std::acos(x); }
double Asin(double x) { return std::asin(x); }
double Atan(double x) { return std::atan(x); }
double Ceil(double x) { return std::ceil(x); }
double Cos(double x) { return std::cos(x); }
double Exp(double x) { return std::exp(x); }
double Floor(double x) { return std::floor(x); }
double Log(double x) { return std::log(x); }
double Sin(double x) { return std::sin(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Tan(double x) { return std::tan(x); }

// Rounds halves up towards +Infinity; NaN, infinities and zeros stay, and a
// value in [-0.5, 0) gives -0.
double Round(double x) {
  if (std::isnan(x) || std::isinf(x) || x == 0) return x;
  if (x < 0 && x >= -0.5) return -0.0;
  const double f = std::floor(x);
  return x - f >= 0.5 ? f + 1 : f;
}

// The special cases of ECMAScript 5.1 (15.8.2.13); whether an exponent is
// a whole number, and whether it is odd, is read from its value whatever
// its size.
double Pow(double x, double y) {
  if (std::isnan(y)) return NAN;
  if (y == 0) return 1;
  if (std::isnan(x)) return NAN;
  const double ax = std::fabs(x);
  if (std::isinf(y)) {
    if (ax == 1) return NAN;
    return (ax > 1) == (y > 0) ? INFINITY : 0;
  }
  const bool whole = std::floor(y) == y;
  const bool odd = whole && std::fmod(std::fabs(y), 2.0) == 1.0;
  if (std::isinf(x)) {
    if (x > 0) return y > 0 ? INFINITY : 0;
    if (y > 0) return odd ? -INFINITY : INFINITY;
    return odd ? -0.0 : 0.0;
  }
  if (x == 0) {
    if (std::signbit(x)) {
      if (y > 0) return odd ? -0.0 : 0.0;
      return odd ? -INFINITY : INFINITY;
    }
    return y > 0 ? 0 : INFINITY;
  }
  if (x < 0 && !whole) return NAN;
  return std::pow(x, y);
}

JS_ROUTINE(F_JS_Math_Round) { Unary<Round>(result, self, other, argc, args); }

// Functions of two numbers: NaN with fewer than two arguments.
template <double (*F)(double, double)>
JS_ROUTINE(Binary) {
  double x, y;
  if (argc < 2) {
    SetReal(result, NAN);
    return;
  }
  if (!NumberArgument(args, 0, &x) || !NumberArgument(args, 1, &y)) return;
  SetReal(result, F(x, y));
}

double Atan2(double y, double x) { return std::atan2(y, x); }

template <bool Max>
JS_ROUTINE(Extreme) {
  double best = Max ? -INFINITY : INFINITY;
  for (int i = 0; i < argc; ++i) {
    double x;
    if (!NumberArgument(args, i, &x)) return;
    if (std::isnan(best)) continue;
    if (std::isnan(x) || (Max ? x > best : x < best)) best = x;
  }
  SetReal(result, best);
}

// Its answering form over reals (at most three; a null one is no argument),
// the same steps; declined for any other argument, which converts.
template <bool Max>
BuiltinAnswer ExtremeAnswer(const RValue* arg0, const RValue* arg1, const RValue* arg2) {
  const RValue* const args[3] = {arg0, arg1, arg2};
  double best = Max ? -INFINITY : INFINITY;
  for (const RValue* a : args) {
    if (!a) break;
    if (a->Kind() != KIND_REAL) return BUILTIN_ANSWER_DECLINED;
    const double x = a->val;
    if (std::isnan(best)) continue;
    if (std::isnan(x) || (Max ? x > best : x < best)) best = x;
  }
  return {std::bit_cast<uint64_t>(best), 0, KIND_REAL};
}

JS_ROUTINE(F_JS_Math_Random) { SetReal(result, Random_Real(1)); }

#undef JS_ROUTINE

}  // namespace

void JS_Math_Init() {
  KXObjectBase* math = JSBuild_Prototype("Math", g_JSObjectModel.objectPrototype);
  const struct {
    const char* name;
    double value;
  } constants[] = {
      {"E", 2.718281828459045},       {"LN10", 2.302585092994046},  {"LN2", 0.6931471805599453},
      {"LOG2E", 1.4426950408889634},  {"LOG10E", 0.4342944819032518}, {"PI", 3.141592653589793},
      {"SQRT1_2", 0.7071067811865476}, {"SQRT2", 1.4142135623730951},
  };
  for (const auto& c : constants) math->AddReal(c.name, c.value, kJSFlagsHidden);
  // Every function reports "length" 0.
  const JSMethodSpec functions[] = {
      {"abs", Unary<Abs>, 0},       {"acos", Unary<Acos>, 0},     {"asin", Unary<Asin>, 0},
      {"atan", Unary<Atan>, 0},     {"atan2", Binary<Atan2>, 0}, {"ceil", Unary<Ceil>, 0},
      {"cos", Unary<Cos>, 0},       {"exp", Unary<Exp>, 0},       {"floor", Unary<Floor>, 0},
      {"log", Unary<Log>, 0},       {"max", Extreme<true>, 0},    {"min", Extreme<false>, 0},
      {"pow", Binary<Pow>, 0},    {"random", F_JS_Math_Random, 0}, {"round", F_JS_Math_Round, 0},
      {"sin", Unary<Sin>, 0},       {"sqrt", Unary<Sqrt>, 0},     {"tan", Unary<Tan>, 0},
  };
  JSBuild_Methods(math, functions, kJSFlagsHidden);
  Code_Function_AddRoutineAnswer(Extreme<true>, ExtremeAnswer<true>);
  Code_Function_AddRoutineAnswer(Extreme<false>, ExtremeAnswer<false>);
  JSBuild_AddGlobal("Math", math, kJSFlagsHidden);
}
