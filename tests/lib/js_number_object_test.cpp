// The Number constructor and prototype: radix output (fractions that end and
// fractions cut short), toFixed / toExponential / toPrecision with the C
// library's layout, the class tests and the constructor's constants.
#include <cmath>
#include <limits>

#include "js_fixture.h"

namespace {

using JSNumber = JSLibTest;

// Wraps the value with the Number constructor, calls the named method on that object and turns the
// outcome into one string. A thrown error comes back in angle brackets, so a table row can expect
// a normal text or an error in the same column. The optional out pointer receives the bare error
// text, which is empty on success.
std::string NumberMethod(double value, const char* method, std::vector<RValue> args, std::string* thrown = nullptr) {
  auto made = JSLibTest::New("Number", {RValue_Real(value)});
  auto o = JSLibTest::Call(made.value, method, std::move(args));
  if (thrown) *thrown = o.thrown;
  if (!o.thrown.empty()) return "<" + o.thrown + ">";
  return JSLibTest::Str(o.value);
}

TEST_F(JSNumber, Texts) {
  // The digits follow the stored double, not the decimal literal: 1.005 is held slightly below
  // 1.005, so two digits give "1.00". 2.5 is held exactly, and with no digits asked for the tie
  // goes to the even neighbour, "2".
  const struct {
    double value;
    const char* method;
    std::vector<RValue> args;
    const char* want;
  } cases[] = {
      {255, "toString", {Number(16)}, "ff"},
      {-255, "toString", {Number(2)}, "-11111111"},
      {0.5, "toString", {Number(2)}, "0.1"},
      {3, "toString", {Number(1)}, "<RangeError: Number.prototype.toString radix must be between 2 and 36 inclusive.>"},
      {3, "toString", {Number(16), Number(0)}, "3"},
      {255, "toString", {Number(10)}, "255"},
      {1.5, "toString", {}, "1.5"},
      {NAN, "toString", {Number(2)}, "NaN"},
      {-INFINITY, "toString", {Number(2)}, "-Infinity"},
      {1.005, "toFixed", {Number(2)}, "1.00"},
      {1e21, "toFixed", {Number(2)}, "1e+21"},
      {-1e21, "toFixed", {Number(2)}, "-1e+21"},
      {1, "toFixed", {Number(21)}, "<RangeError: Number.prototype.toFixed fraction digits should be >= 1 and <= 20>"},
      {2.5, "toFixed", {}, "2"},
      {-INFINITY, "toExponential", {Number(2)}, "-Infinity"},
      {123.456, "toExponential", {}, "1.23456e+02"},
      {0, "toExponential", {Number(2)}, "0.00e+00"},
      {5, "toPrecision", {Number(3)}, "5.00"},
      {-5, "toPrecision", {Number(3)}, "-5.0"},
      {123, "toPrecision", {Number(2)}, "1.2e+02"},
      {0.5, "toPrecision", {Number(3)}, "0.5"},
      {7, "toPrecision", {Number(0)}, "<RangeError: Number.prototype.toPrecision fraction digits should be > 1 and <= 20>"},
      {7.25, "toPrecision", {}, "7.25"},
      {NAN, "toPrecision", {Number(3)}, "NaN"},
      {12, "toLocaleString", {}, "12"},
  };
  // EXPECT lets the loop go on after a mismatch; the streamed value and method tell which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(NumberMethod(c.value, c.method, c.args), c.want) << c.value << " " << c.method;
}

TEST_F(JSNumber, RadixFractionsEnd) {
  // 0.5 has no ending expansion in radix 3: the digits stop.
  const std::string third = NumberMethod(0.5, "toString", {Number(3)});
  // Must stop the test on failure: the loop below calls substr(2), which throws on a string
  // shorter than two characters.
  ASSERT_EQ(third.substr(0, 3), "0.1");
  // In radix 3 one half is 0.111... without end, so a bounded length shows that the digits were
  // cut short.
  EXPECT_LT(third.size(), 60u);
  for (char c : third.substr(2)) EXPECT_TRUE(c == '0' || c == '1' || c == '2') << third;
  // A power-of-two radix writes the whole exact expansion.
  EXPECT_EQ(NumberMethod(0.1, "toString", {Number(2)}).size(), 2u + 55u);
  // The smallest denormal is 2^-1074, so its one set bit is the 1074th binary digit after "0.".
  EXPECT_EQ(NumberMethod(std::numeric_limits<double>::denorm_min(), "toString", {Number(2)}).size(), 2u + 1074u);
  // 300 / log10(36) is about 192.8, hence 193 digits before the point and no fraction.
  EXPECT_EQ(NumberMethod(1e300, "toString", {Number(36)}).size(), 193u);
}

TEST_F(JSNumber, CallConstructAndConstants) {
  RValue number = Global("Number");
  // A plain call converts and returns a primitive, so val can be read directly; New below gives an
  // object instead.
  EXPECT_EQ(CallFunction(number, Undefined(), {Text("12")}).value.val, 12);
  EXPECT_EQ(CallFunction(number, Undefined(), {}).value.val, 0);
  auto seven = New("Number", {Number(7)});
  EXPECT_STREQ(seven.value.pObj->m_className, "Number");
  EXPECT_EQ(Call(seven.value, "valueOf").value.val, 7);
  // This is the smallest denormal, not the smallest normal double.
  EXPECT_EQ(Get(number, "MIN_VALUE").val, 4.9406564584124654e-324);
  EXPECT_EQ(Get(number, "MAX_VALUE").val, 1.7976931348623157e308);
  // NaN compares unequal to itself, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(Get(number, "NaN").val));
  EXPECT_EQ(Get(number, "NEGATIVE_INFINITY").val, -INFINITY);
  EXPECT_EQ(number.pObj->m_prototype, g_JSObjectModel.objectPrototype);
  // Cell 0 holds the prototype, with the methods.
  RValue prototype = *number.pObj->PeekSlot(0);
  EXPECT_EQ(prototype.pObj, g_JSObjectModel.numberPrototype);
  EXPECT_EQ(Get(Get(prototype, "toFixed"), "length").val, 1);
}

TEST_F(JSNumber, MethodsOnOtherObjects) {
  // Inherits the Number methods without having been made by the constructor, so it has neither the
  // class nor a primitive value.
  RValue plain = ObjectValue(NewObject(g_JSObjectModel.numberPrototype));
  EXPECT_EQ(Call(plain, "toString").thrown,
            "TypeError: Cannot use Number.prototype.toString on an object which is not of type Number.");
  EXPECT_EQ(Call(plain, "valueOf").thrown, "TypeError: NoMessage");
  // toFixed reads the own value with no class test, and nothing at all when
  // there is none.
  EXPECT_EQ(Call(plain, "toFixed", {Number(1)}).thrown, "TypeError: NoMessage");
  // Supplying the own value by hand is enough for toFixed to work, although the object's class is
  // unchanged. 2.25 is an exact tie at one digit, and rounding to even gives 2.2.
  plain.pObj->AddReal("[[PrimitiveValue]]", 2.25, 0);
  EXPECT_EQ(Str(Call(plain, "toFixed", {Number(1)}).value), "2.2");
}

}  // namespace
