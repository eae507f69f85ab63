// The Math object: constants, the ECMAScript special cases of pow, round,
// max and min, argument conversion and missing arguments.
#include <cmath>
#include <cstring>
#include <limits>

#include "js_fixture.h"
#include "value/arg_conversion.h"
#include "value/js_object.h"
#include "value/script_ref.h"
#include "vm/code_function.h"

namespace {

using JSMath = JSLibTest;

// Checks Math against the ECMAScript special cases, where NaN, the infinities and the sign of zero
// matter. MathCall goes through the script-visible object and ExpectSame compares the answer,
// while the fast answers of max and min are compared bit for bit with their routines. The last
// test replaces Math.max by a counting wrapper, which works together with the global counters and
// the numbered valueOf to show how often and in what order arguments are converted.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Only a real is accepted: -12345 is wanted nowhere in the table, so another kind of result fails.
double MathCall(const char* name, std::vector<RValue> args) {
  auto o = JSLibTest::Call(JSLibTest::Global("Math"), name, std::move(args));
  EXPECT_EQ(o.thrown, "") << name;
  return o.value.Kind() == KIND_REAL ? o.value.val : -12345;
}

void ExpectSame(double got, double want, const char* what) {
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << what << " gave " << got;
  } else {
    EXPECT_EQ(got, want) << what;
    // 0.0 == -0.0 holds, so the comparison above cannot tell the zeros apart.
    EXPECT_EQ(std::signbit(got), std::signbit(want)) << what << " sign";
  }
}

TEST_F(JSMath, SpecialCases) {
  const RValue inf = Number(INFINITY), ninf = Number(-INFINITY), nan = Number(kNaN);
  // pow(1, Infinity) is NaN here, where the C library gives 1. In pow(-2, 2^32) the exponent is
  // even and too large for 32 bits; cut to 32 bits it would be 0 and give 1. Halves round upward:
  // 2.5 to 3, but -2.5 to -2, and -0.2 keeps its sign as -0. A missing argument makes the result
  // NaN, except for max and min, which start from the infinities.
  const struct {
    const char* what;
    const char* name;
    std::vector<RValue> args;
    double want;
  } cases[] = {
      {"max()", "max", {}, -INFINITY},
      {"min()", "min", {}, INFINITY},
      {"max(1, NaN, 3)", "max", {Number(1), nan, Number(3)}, kNaN},
      {"min(2, \"1\")", "min", {Number(2), Text("1")}, 1},
      {"pow(NaN, 0)", "pow", {nan, Number(0)}, 1},
      {"pow(-8, 1/3)", "pow", {Number(-8), Number(1.0 / 3)}, kNaN},
      {"pow(2, -Infinity)", "pow", {Number(2), ninf}, 0},
      {"pow(-Infinity, 3)", "pow", {ninf, Number(3)}, -INFINITY},
      {"pow(-2, 2^32)", "pow", {Number(-2), Number(4294967296.0)}, INFINITY},
      {"pow(1, Infinity)", "pow", {Number(1), inf}, kNaN},
      {"pow(-0, -3)", "pow", {Number(-0.0), Number(-3)}, -INFINITY},
      {"pow(2)", "pow", {Number(2)}, kNaN},
      {"round(2.5)", "round", {Number(2.5)}, 3},
      {"round(-2.5)", "round", {Number(-2.5)}, -2},
      {"round(-0.2)", "round", {Number(-0.2)}, -0.0},
      {"round(3000000000.4)", "round", {Number(3000000000.4)}, 3000000000.0},
      {"sin()", "sin", {}, kNaN},
      {"abs(-0)", "abs", {Number(-0.0)}, 0},
      {"sqrt(-1)", "sqrt", {Number(-1)}, kNaN},
      {"atan2(1, 1)", "atan2", {Number(1), Number(1)}, std::atan2(1.0, 1.0)},
      {"atan2(1)", "atan2", {Number(1)}, kNaN},
      {"floor(\"2.7\")", "floor", {Text("2.7")}, 2},
  };
  for (const auto& c : cases) ExpectSame(MathCall(c.name, c.args), c.want, c.what);
}

// max and min answer calls of up to three reals (the interpreter's fast
// call) with the very bits their routines give, NaN, signed zeros and
// infinities included, and decline any other argument.
TEST_F(JSMath, MaxAndMinAnswerAsTheirRoutinesReturn) {
  // Seven values in three places with 0 to 3 arguments give 1,372 comparisons for each function.
  const double values[] = {1, -2.5, 0.0, -0.0, INFINITY, -INFINITY, kNaN};
  for (const char* name : {"max", "min"}) {
    RValue fn;
    JS_Object_GetOwnProperty(JSLibTest::Global("Math").pObj, &fn, name);
    ASSERT_EQ(fn.Kind(), KIND_OBJECT) << name;
    auto* ref = static_cast<CScriptRef*>(fn.pObj);
    // The fast answer is found through the routine's own pointer, so it has to be registered for
    // exactly that routine.
    const BuiltinAnswerHandler answer = Code_Function_RoutineAnswer(ref->m_callBuiltin);
    ASSERT_NE(answer, nullptr) << name;
    for (double a : values)
      for (double b : values)
        for (double c : values)
          for (int n = 0; n <= 3; ++n) {
            RValue args[3] = {RValue_Real(a), RValue_Real(b), RValue_Real(c)};
            // An absent argument is passed as a null pointer; the routine gets the count instead.
            const BuiltinAnswer got = answer(n > 0 ? &args[0] : nullptr, n > 1 ? &args[1] : nullptr,
                                             n > 2 ? &args[2] : nullptr);
            RValue want = RValue_OfKind(KIND_UNDEFINED);
            ref->m_callBuiltin(&want, nullptr, nullptr, n, args);
            ASSERT_EQ(got.kind, uint32_t(KIND_REAL)) << name;
            uint64_t wantBits;
            // Comparing the bits covers NaN and signed zeros, which == would get wrong.
            std::memcpy(&wantBits, &want.val, 8);
            EXPECT_EQ(got.bits, wantBits) << name << "(" << a << ", " << b << ", " << c << ") of " << n;
            EXPECT_EQ(got.flags, want.flags) << name;
          }
    RValue real = RValue_Real(1), text = Text("1");
    EXPECT_EQ(answer(&real, &text, nullptr).kind, BUILTIN_DECLINED) << name;
    // The handler only looks at its arguments, so the text is still the test's to free.
    RValue_Free(&text);
  }
}

TEST_F(JSMath, ConstantsAreFixedAndFunctionsReportLengthZero) {
  RValue math = Global("Math");
  EXPECT_EQ(Get(math, "E").val, 2.718281828459045);
  EXPECT_EQ(Get(math, "PI").val, 3.141592653589793);
  const RValue three = Number(3);
  // Writing to the constant is no error: the call reports RESULT_DONE and the value stays.
  EXPECT_EQ(JS_Object_Put(math.pObj, &three, "E", false), RESULT_DONE);
  EXPECT_EQ(Get(math, "E").val, 2.718281828459045) << "not writable";
  EXPECT_EQ(Get(Get(math, "max"), "length").val, 0);
  EXPECT_EQ(Get(Get(math, "pow"), "length").val, 0);
  EXPECT_STREQ(math.pObj->m_className, "Math");
  EXPECT_EQ(math.pObj->m_prototype, g_JSObjectModel.objectPrototype);
}

TEST_F(JSMath, RandomStaysBelowOne) {
  for (int i = 0; i < 1000; ++i) {
    const double r = MathCall("random", {});
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 1);
  }
}

TEST_F(JSMath, AnArgumentWithoutANumberIsATypeError) {
  RValue plain = ObjectValue(NewObject());  // no valueOf or toString to call
  auto o = Call(Global("Math"), "abs", {plain});
  EXPECT_EQ(o.thrown, "TypeError: NoMessage");
  // max and min convert every argument, also after a NaN has decided the result.
  for (const char* name : {"max", "min"})
    EXPECT_EQ(Call(Global("Math"), name, {Number(1), Number(kNaN), plain}).thrown, "TypeError: NoMessage") << name;
}

// Math.max.apply over 30,000 structs: each valueOf runs once, in argument
// order, and Math.max runs a bounded number of times (counted by a function
// around its routine, which gives up with a RangeError past 64 runs).
int g_maxRuns = 0;
// The real routine of Math.max, saved by the test before CountedMax is called, since CountedMax
// forwards to it.
BuiltinFunctionHandler g_max = nullptr;
std::vector<int> g_valueOfs;
void CountedMax(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {
  if (++g_maxRuns > 64) {
    JS_ThrowRangeError("Math.max ran %d times", g_maxRuns);
    return;
  }
  g_max(result, self, other, argc, args);
}
// Logs the object's own "n" before answering with it, which makes g_valueOfs a record of the
// conversion order.
void NumberedValueOf(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
  RValue n;
  JS_Object_GetOwnProperty(self, &n, "n");
  g_valueOfs.push_back(int(n.val));
  // The result slot may already hold a value, which is released before it is overwritten.
  RValue_Free(result);
  *result = RValue_Real(n.val);
}

TEST_F(JSMath, MaxOverManyStructsRunsABoundedNumberOfTimes) {
  constexpr int kCount = 30000;
  RValue max;
  JS_Object_GetOwnProperty(Global("Math").pObj, &max, "max");
  g_max = static_cast<CScriptRef*>(max.pObj)->m_callBuiltin;
  // These globals outlive the test, so they are reset for a repeated run in the same process.
  g_maxRuns = 0;
  g_valueOfs.clear();
  KXObjectBase* proto = NewObject(g_JSObjectModel.objectPrototype);
  AddMethod(proto, "valueOf", NumberedValueOf);
  RValue array;
  JS_NewArrayObject(&array, nullptr, nullptr, kCount, nullptr);
  // Rooted before the loop creates its 30,000 objects, so that a collection cannot take the array.
  Root(array.pObj);
  for (int i = 0; i < kCount; ++i) {
    KXObjectBase* o = NewObject(proto);
    // 7919 shares no factor with 30,000, so the values are 0 to 29,999 in mixed order, each once.
    // That makes the maximum kCount - 1, and a conversion out of order shows up at once. The
    // largest product, about 238 million, fits in an int.
    o->AddReal("n", (i * 7919) % kCount, FLAG_CONFIGURABLE | FLAG_WRITABLE);
    const RValue item = ObjectValue(o);
    JS_PutIndexedSlot(JS_ArrayElementStore(array.pObj), uint32_t(i), &item);
  }
  const auto o = Call(ObjectValue(NewFunction(CountedMax)), "apply", {Undefined(), array});
  EXPECT_EQ(o.thrown, "");
  EXPECT_EQ(o.value.val, kCount - 1);
  // The number of runs depends on this constant and not on the 30,000 arguments. It has to stay at
  // 63 or below, or CountedMax gives up first.
  EXPECT_EQ(g_maxRuns, kArgConversionsInARow + 1);
  // The exact count rules out a second valueOf for an argument, even though Math.max itself runs
  // several times.
  ASSERT_EQ(g_valueOfs.size(), size_t(kCount));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(g_valueOfs[size_t(i)], (i * 7919) % kCount) << "conversion " << i;
}

}  // namespace
