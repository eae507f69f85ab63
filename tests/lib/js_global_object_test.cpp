// The global object: its values and functions (parseInt without a 32-bit
// wrap, parseFloat's prefix, isNaN, isFinite, the unimplemented URI
// functions) and the built-ins object "qv" with its place in the global
// scope chain.
#include <cmath>

#include <cstring>

#include "game/code_constant.h"
#include "js_fixture.h"
#include "value/builtin_variables.h"
#include "value/property_iterator.h"
#include "vm/variable_targets.h"

namespace {

using JSGlobal = JSLibTest;

// Checks the global object's functions and values, and the "qv" object that continues its scope
// chain. GlobalCall looks a function up by name, calls it with an undefined this, requires that
// nothing was thrown and reduces the answer to a double, which lets one table cover number and
// boolean results. The later tests read properties directly to see flags, argument counts and live
// accessors, and one runs the set-up again after registering names of its own.
double GlobalCall(const char* name, std::vector<RValue> args) {
  auto o = JSLibTest::CallFunction(JSLibTest::Global(name), JSLibTest::Undefined(), std::move(args));
  EXPECT_EQ(o.thrown, "") << name;
  // Booleans count as 0 or 1. No row wants -12345, so an answer of another kind fails its row.
  return o.value.Kind() == KIND_REAL || o.value.Kind() == KIND_BOOL ? o.value.val : -12345;
}

TEST_F(JSGlobal, ParseIntAndParseFloat) {
  // A radix outside 2 to 36 gives NaN, and a vertical tab is not skipped as leading space. The
  // number 15.9 is read as text up to its point. 9007199254740993 is 2^53 + 1, which a double
  // cannot hold, so the result ends in 2. For parseFloat, overflow gives NaN but underflow gives
  // 0.
  const struct {
    const char* name;
    std::vector<RValue> args;
    double want;
  } cases[] = {
      {"parseInt", {Text("  -0x1A")}, -26},
      {"parseInt", {Text("12px")}, 12},
      {"parseInt", {Text("z")}, NAN},
      {"parseInt", {Text("11"), Number(2)}, 3},
      {"parseInt", {Text("11"), Number(1)}, NAN},
      {"parseInt", {Text("11"), Number(37)}, NAN},
      {"parseInt", {Text("ff"), Number(16)}, 255},
      {"parseInt", {Text("0x10"), Number(16)}, 16},
      {"parseInt", {Text("\v5")}, NAN},
      {"parseInt", {}, NAN},
      // Digits are summed without wrapping at 32 bits.
      {"parseInt", {Text("4294967297")}, 4294967297.0},
      {"parseInt", {Text("-9007199254740993")}, -9007199254740992.0},
      {"parseInt", {Number(15.9)}, 15},
      {"parseFloat", {Text(" 3.5e2xyz")}, 350},
      {"parseFloat", {Text("1e999")}, NAN},
      {"parseFloat", {Text("abc")}, NAN},
      {"parseFloat", {Text(".5.")}, 0.5},
      {"parseFloat", {Text("-.25e-1")}, -0.025},
      {"parseFloat", {Text("1e")}, 1},
      {"parseFloat", {}, NAN},
      // The longest prefix the C library's conversion takes: the infinities
      // by name, in any case; a hexadecimal text is read up to its 0.
      {"parseFloat", {Text("Infinity")}, INFINITY},
      {"parseFloat", {Text("  -Infinityx")}, -INFINITY},
      {"parseFloat", {Text("+inf")}, INFINITY},
      {"parseFloat", {Text("nan")}, NAN},
      {"parseFloat", {Text("-0x1A")}, 0},
      {"parseFloat", {Text("1e-400")}, 0},
      {"isFinite", {Text("12")}, 1},
      {"isFinite", {Number(INFINITY)}, 0},
      {"isNaN", {Text("abc")}, 1},
      {"isNaN", {Number(1)}, 0},
      {"isNaN", {}, 1},
  };
  for (const auto& c : cases) {
    const double got = GlobalCall(c.name, c.args);
    // NaN is unequal to itself, so those rows need a test of their own.
    if (std::isnan(c.want))
      EXPECT_TRUE(std::isnan(got)) << c.name << " gave " << got;
    else
      EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST_F(JSGlobal, ValuesAndUnimplementedFunctions) {
  EXPECT_EQ(Global("undefined").Kind(), uint32_t(KIND_UNDEFINED));
  const double nan = Global("NaN").val;
  uint64_t bits;
  // Compares the bit pattern, since isnan would accept any NaN and this one must have every bit
  // but the sign set.
  std::memcpy(&bits, &nan, sizeof bits);
  EXPECT_EQ(bits, 0x7FFFFFFFFFFFFFFFull);
  EXPECT_EQ(Global("Infinity").val, INFINITY);
  EXPECT_EQ(Global("global").pObj, g_GC.globalObject);
  for (const char* name : {"encodeURI", "decodeURI", "encodeURIComponent", "decodeURIComponent"})
    EXPECT_EQ(CallFunction(Global(name), Undefined(), {Text("a b")}).thrown, "ReferenceError: unimplemented function")
        << name;
  RValue parseInt;
  // Read as an own property to get at the flags stored with it.
  JS_Object_GetOwnProperty(g_GC.globalObject, &parseInt, "parseInt");
  EXPECT_EQ(parseInt.flags, 6u);
  EXPECT_EQ(Get(parseInt, "length").val, 0);
  // A plain object has no conversion to text here, and parseInt names the problem in its own
  // message.
  EXPECT_EQ(CallFunction(parseInt, Undefined(), {ObjectValue(NewObject())}).thrown,
            "TypeError: parseInt expects a string as the first argument");
}

TEST_F(JSGlobal, BuiltinsObjectAndScopeChain) {
  RValue qv = Global("qv");
  ASSERT_EQ(qv.Kind(), uint32_t(KIND_OBJECT));
  EXPECT_EQ(g_GC.globalObject->m_parent, qv.pObj) << "the global scope chain goes on to the built-ins";
  RValue power = Get(qv, "power");
  ASSERT_TRUE(JS_IsCallable(&power));
  EXPECT_EQ(Get(power, "length").val, 2) << "the registered argument count";
  EXPECT_EQ(Get(Get(qv, "choose"), "length").val, -1) << "any number";
  EXPECT_EQ(CallFunction(power, Undefined(), {Number(2), Number(10)}).value.val, 1024);
  // Every built-in is listed.
  CPropertyIterator it(qv.pObj);
  // The iterator hands out each name as a value that the loop has to free.
  int listed = 0;
  RValue name;
  while (it.Next(&name)) {
    ++listed;
    RValue_Free(&name);
  }
  // A lower bound, because the object also carries entries that are not functions, such as
  // constants and built-in variables.
  EXPECT_GE(listed, g_BuiltinFunctions.count);
  // An unqualified name that only the built-ins object holds resolves.
  RValue found;
  // Looks the name up by its variable id through the scope chain, the way unqualified code would.
  // The result is not held by the fixture, so it is freed below.
  ASSERT_TRUE(Variable_ScopeChain_GetValue(Code_Variable_Find("power"), ARRAY_NO_INDEX, &found));
  EXPECT_EQ(found.pObj, power.pObj);
  RValue_Free(&found);
}

TEST_F(JSGlobal, ConstantsAndGlobalBuiltinVariablesOnTheBuiltinsObject) {
  // A constant and a global built-in variable registered before the set-up.
  Code_Constant_AddReal("js_test_constant", 42);
  // Static because the accessors below capture nothing, so they could not reach an ordinary local.
  static double s_value = 5;
  Variable_BuiltIn_Add("score", [](CInstance*, int32_t, RValue* out) {
    *out = RValue_Real(s_value);
    return true;
  }, [](CInstance*, int32_t, RValue* value) {
    s_value = value->val;
    return true;
  });
  // The fixture's SetUp has already run this once, before the two names existed; the second run
  // puts them on the built-ins object. "qv" is fetched only afterwards.
  JS_Setup();
  RValue qv = Global("qv");
  EXPECT_EQ(Get(qv, "js_test_constant").val, 42);
  EXPECT_EQ(Get(qv, "score").val, 5) << "read live through the accessor";
  const RValue nine = Number(9);
  // The write goes through the registered setter, so it shows up in s_value itself.
  EXPECT_EQ(JS_Object_Put(qv.pObj, &nine, "score", false), RESULT_DONE);
  EXPECT_EQ(s_value, 9);
  // Removes what this test registered, so that later tests do not see it.
  Code_Constant_Free();
  Variable_BuiltIn_Shutdown();
}

}  // namespace
