/*
 * Pins down the conversions between script values: to number, string, primitive, integer, object
 * and property descriptor. Most tests run a table of inputs through one F_JS_ function and compare
 * both the status and the kind or value written to the out parameter. Objects take a longer path,
 * in which their toString and valueOf methods are called in an order set by the hint, and the
 * small routines at the top play those methods. An object that yields no primitive makes the
 * conversion return RESULT_FAILED, while kinds that a conversion does not handle either raise a
 * script error or leave the output untouched, depending on the function.
 */
#include "value/js_conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "js_test_support.h"
#include "value/ref_array.h"

namespace {

using JSConversions = JSTest;

// NaN is unequal to itself, so the tables below test for it with std::isnan before they compare
// numbers.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Routines standing in for toString and valueOf methods.
void ReturnsText(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) { result->SetString("from toString"); }
void ReturnsSeven(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) { *result = RValue_Real(7); }
// Hands back an object where a primitive is wanted, which makes F_JS_ToPrimitive go on to the next
// method.
void ReturnsSelf(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
  result->pObj = self;
  result->kind = KIND_OBJECT;
}

TEST_F(JSConversions, ToNumberOfTexts) {
  // The whole text must form one number once white space, Unicode spaces included, is trimmed from
  // both ends; blank text gives 0. Hexadecimal takes no sign, so "-0x10" is NaN, and "Infinity"
  // must match in case. Sixteen f digits set all 64 bits, which read as a signed number are -1.
  const struct {
    const char* text;
    double number;
  } cases[] = {
      {" 12 ", 12},       {"12abc", kNaN},   {"0x1F", 31},         {"0X1f", 31},         {"0x", kNaN},
      {"0xg", kNaN},      {"-Infinity", -INFINITY}, {"+Infinity", INFINITY}, {"Infinity", INFINITY},
      {"infinity", kNaN}, {"1e3", 1000},     {".5", 0.5},          {"", 0},              {"   ", 0},
      {"-0x10", kNaN},    {"+5", 5},         {"1e", kNaN},         {"abc", kNaN},        {".", kNaN},
      {"\xC2\xA0" "7\xE2\x80\xA8", 7},  // no-break space before, line separator after
      {"0xffffffffffffffff", -1},      {"-nan", kNaN},   {"5 5", kNaN},
  };
  for (const auto& c : cases) {
    RValue in = Text(c.text), out;
    ASSERT_EQ(F_JS_ToNumber(&out, &in, false), RESULT_DONE) << c.text;
    // Hexadecimal texts in the table end up as reals too, since their values, -1 included, fit in
    // 32 signed bits.
    ASSERT_EQ(out.Kind(), static_cast<uint32_t>(KIND_REAL)) << c.text;
    if (std::isnan(c.number))
      EXPECT_TRUE(std::isnan(out.val)) << c.text << " gave " << out.val;
    else
      EXPECT_EQ(out.val, c.number) << c.text;
    RValue_Free(&in);
  }
  // 0x80000000 is 2147483648, one more than the largest signed 32-bit integer, so the result stays
  // a 64-bit integer instead of becoming a real.
  RValue wide = Text("0x80000000"), out;
  EXPECT_EQ(F_JS_ToNumber(&out, &wide, false), RESULT_DONE);
  EXPECT_EQ(out.Kind(), static_cast<uint32_t>(KIND_INT64));
  EXPECT_EQ(out.v64, 2147483648LL);
  RValue small = Text("0x10");
  // With the last argument true even 16, which would fit a real under the other setting, is
  // returned as KIND_INT64.
  EXPECT_EQ(F_JS_ToNumber(&out, &small, true), RESULT_DONE);
  EXPECT_EQ(out.Kind(), static_cast<uint32_t>(KIND_INT64)) << "the 64-bit reader keeps every hexadecimal text whole";
  RValue_Free(&wide);
  RValue_Free(&small);
}

TEST_F(JSConversions, ToNumberOfOtherKinds) {
  RValue out;
  // 1 shifted left by 40 is 1099511627776, which a double holds exactly, so the comparison needs
  // no tolerance.
  const struct {
    RValue in;
    double number;
  } cases[] = {
      {RValue_Real(2.5), 2.5},      {RValue_Int32(-3), -3},       {RValue_Int64(1LL << 40), 1099511627776.0},
      {RValue_Bool(true), 1},       {RValue_OfKind(KIND_NULL), 0}, {RValue_OfKind(KIND_UNDEFINED), kNaN},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(F_JS_ToNumber(&out, &c.in, false), RESULT_DONE);
    if (std::isnan(c.number))
      EXPECT_TRUE(std::isnan(out.val));
    else
      EXPECT_EQ(out.val, c.number);
  }
  // Undefined converts to whatever undefinedNumber holds, so setting it to 0 turns the NaN seen in
  // the table into 0.
  g_JSObjectModel.undefinedNumber = 0;  // standard objects not built
  RValue undefined = RValue_OfKind(KIND_UNDEFINED);
  EXPECT_EQ(F_JS_ToNumber(&out, &undefined, false), RESULT_DONE);
  EXPECT_EQ(out.val, 0);

  KXObjectBase* obj = NewObject();
  AddMethod(obj, "valueOf", ReturnsSeven);
  RValue v = ObjectValue(obj);
  ASSERT_EQ(F_JS_ToNumber(&out, &v, false), RESULT_DONE);
  EXPECT_EQ(out.val, 7);
  RValue instance = ObjectValue(Root(CInstance_New(0, 0, 100042, -1, false)));
  ASSERT_EQ(F_JS_ToNumber(&out, &instance, false), RESULT_DONE);
  EXPECT_EQ(out.val, 100042) << "an instance converts to its id";
  KXObjectBase* bare = NewObject();
  RValue b = ObjectValue(bare);
  EXPECT_EQ(F_JS_ToNumber(&out, &b, false), RESULT_FAILED) << "no toString or valueOf";

  // The output is preset to 123 because RESULT_DONE alone does not say whether a number was
  // written: an array reports success and leaves the old value in place.
  RValue before = RValue_Real(123);
  RValue array;
  RValue_SetNewArray(&array);
  out = before;
  EXPECT_EQ(F_JS_ToNumber(&out, &array, false), RESULT_DONE);
  EXPECT_EQ(out.val, 123) << "kinds without a number leave out alone";
  RValue_Free(&array);
}

TEST_F(JSConversions, ToStringOfEveryKind) {
  KXObjectBase* obj = NewObject();
  AddMethod(obj, "toString", ReturnsText);
  RValue array;
  RValue_SetNewArray(&array);
  // A bool that holds NaN is still "true" as text, although a real NaN prints as "NaN" and counts
  // as false in JS_ToBoolean.
  RValue nanBool = RValue_Bool(true);
  nanBool.val = kNaN;
  RValue ptr;
  ptr.ptr = &array;
  ptr.kind = KIND_PTR;
  // Negative zero prints without its sign, and 1e21 switches to exponent form. Arrays, raw
  // pointers and unset values have no text of their own and share one placeholder instead of
  // raising an error.
  const struct {
    RValue in;
    const char* text;
  } cases[] = {
      {RValue_Real(-0.0), "0"},           {RValue_Real(0.1), "0.1"},         {RValue_Int32(5), "5"},
      {RValue_Int64(-7), "-7"},           {RValue_Real(kNaN), "NaN"},        {RValue_Real(INFINITY), "Infinity"},
      {RValue_Real(-INFINITY), "-Infinity"}, {RValue_Real(1e21), "1e+21"},   {RValue_Bool(false), "false"},
      {nanBool, "true"},                  {RValue_OfKind(KIND_UNDEFINED), "undefined"},
      {RValue_OfKind(KIND_NULL), "null"}, {array, "[[unknown]]"},            {ptr, "[[unknown]]"},
      {RValue_OfKind(KIND_UNSET), "[[unknown]]"}, {ObjectValue(obj), "from toString"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToText(c.in), c.text) << c.text;
  RValue s = Text("abc");
  EXPECT_EQ(ToText(s), "abc");
  RValue copy;
  EXPECT_EQ(F_JS_ToString(&copy, &s), RESULT_DONE);
  // Compares pointers, not characters: converting a string makes no second copy of the text. Both
  // values are still released below, because the result holds its own reference.
  EXPECT_EQ(copy.pRefString, s.pRefString) << "a string shares its holder";
  RValue_Free(&copy);
  RValue_Free(&s);
  RValue_Free(&array);
}

TEST_F(JSConversions, ToPrimitiveOrderAndFailures) {
  KXObjectBase* plain = NewObject();
  AddMethod(plain, "toString", ReturnsText);
  AddMethod(plain, "valueOf", ReturnsSeven);
  KXObjectBase* date = NewObject();
  // The class name alone changes the default order. With KIND_UNSET as hint a "Date" is asked for
  // toString first, any other object for valueOf; an explicit hint overrides this, so the date
  // gives 7 for KIND_REAL.
  date->SetClassName("Date");
  AddMethod(date, "toString", ReturnsText);
  AddMethod(date, "valueOf", ReturnsSeven);
  const struct {
    KXObjectBase* obj;
    uint32_t hint;
    bool expectText;
  } cases[] = {
      {plain, KIND_STRING, true}, {plain, KIND_REAL, false}, {plain, KIND_INT64, false},
      {plain, KIND_UNSET, false}, {date, KIND_UNSET, true},  {date, KIND_REAL, false},
  };
  for (const auto& c : cases) {
    RValue in = ObjectValue(c.obj), out;
    ASSERT_EQ(F_JS_ToPrimitive(&out, &in, c.hint), RESULT_DONE);
    if (c.expectText)
      EXPECT_EQ(StringOf(out), "from toString") << c.obj->m_className << " " << c.hint;
    else
      EXPECT_EQ(out.val, 7) << c.obj->m_className << " " << c.hint;
    RValue_Free(&out);
  }
  // A method that gives an object is passed over for the next one.
  KXObjectBase* selfish = NewObject();
  AddMethod(selfish, "valueOf", ReturnsSelf);
  AddMethod(selfish, "toString", ReturnsText);
  RValue in = ObjectValue(selfish), out;
  ASSERT_EQ(F_JS_ToPrimitive(&out, &in, KIND_REAL), RESULT_DONE);
  EXPECT_EQ(StringOf(out), "from toString");
  RValue_Free(&out);
  // Methods found along the prototype chain; a non-callable one is skipped.
  KXObjectBase* proto = NewObject();
  AddMethod(proto, "valueOf", ReturnsSeven);
  KXObjectBase* child = NewObject(proto);
  // The child's own toString is the number 3 and hides nothing useful: the string hint tries it
  // first, finds it is not callable, and moves on to the inherited valueOf, which gives 7.
  child->AddReal("toString", 3, 7);
  in = ObjectValue(child);
  ASSERT_EQ(F_JS_ToPrimitive(&out, &in, KIND_STRING), RESULT_DONE);
  EXPECT_EQ(out.val, 7);
  // Primitives pass through; other kinds are script errors.
  RValue five = RValue_Int32(5);
  ASSERT_EQ(F_JS_ToPrimitive(&out, &five, KIND_STRING), RESULT_DONE);
  // The string hint does not turn 5 into text; the hint matters just for objects.
  EXPECT_EQ(out.Kind(), static_cast<uint32_t>(KIND_INT32));
  RValue array;
  RValue_SetNewArray(&array);
  EXPECT_EQ(ErrorOf([&] { (void)F_JS_ToPrimitive(&out, &array, KIND_REAL); }), "unhandled type for F_JS_ToPrimitive (2)");
  RValue_Free(&array);
}

TEST_F(JSConversions, IntegerConversions) {
  // Both 32-bit forms drop the fraction and then wrap modulo 2^32. For -2.5 that is -2, or
  // 4294967296 - 2 = 4294967294 unsigned; 4294967297 is 2^32 + 1 and becomes 1. 1e300 is a
  // multiple of 2^32 and gives 0, as NaN and infinity do.
  const struct {
    double in;
    double int32;
    double uint32;
    double integer;
  } cases[] = {
      {2147483648.0, -2147483648.0, 2147483648.0, 2147483648.0},
      {-1.5, -1, 4294967295.0, -1},
      {4294967297.0, 1, 1, 4294967297.0},
      {-1, -1, 4294967295.0, -1},
      {kNaN, 0, 0, 0},
      {INFINITY, 0, 0, INFINITY},
      {1e300, 0, 0, 1e300},
      {-2.5, -2, 4294967294.0, -2},
  };
  for (const auto& c : cases) {
    RValue in = RValue_Real(c.in), out;
    ASSERT_EQ(F_JS_ToInt32(&out, &in), RESULT_DONE);
    EXPECT_EQ(out.val, c.int32) << c.in;
    ASSERT_EQ(F_JS_ToUint32(&out, &in), RESULT_DONE);
    EXPECT_EQ(out.val, c.uint32) << c.in;
    // F_JS_ToInteger truncates without wrapping and returns a double directly, which lets it keep
    // infinity and 1e300; NaN becomes 0.
    EXPECT_EQ(F_JS_ToInteger(&in), c.integer) << c.in;
  }
  RValue text = Text("0x10"), out;
  EXPECT_EQ(F_JS_ToInt32(&out, &text), RESULT_DONE);
  EXPECT_EQ(out.val, 16);
  RValue_Free(&text);
  KXObjectBase* bare = NewObject();
  RValue b = ObjectValue(bare);
  // The failure of the inner conversion to a number is passed on, so callers must check the status
  // before they use the output.
  EXPECT_EQ(F_JS_ToInt32(&out, &b), RESULT_FAILED);
}

TEST_F(JSConversions, ToObject) {
  KXObjectBase* obj = NewObject();
  RValue in = ObjectValue(obj), out;
  ASSERT_EQ(F_JS_ToObject(&out, &in), RESULT_DONE);
  EXPECT_EQ(out.pObj, obj);
  for (uint32_t kind : {uint32_t{KIND_NULL}, uint32_t{KIND_UNDEFINED}}) {
    RValue none = RValue_OfKind(kind);
    // The marker 42 shows that a refused conversion leaves the output unwritten.
    RValue result = RValue_Real(42);
    EXPECT_EQ(F_JS_ToObject(&result, &none), RESULT_FAILED);
    EXPECT_EQ(result.val, 42) << "nothing made";
  }
  RValue truth = RValue_Bool(true);
  // A primitive is wrapped in a new object of class "Boolean" that keeps the original value, still
  // of kind bool, under "[[PrimitiveValue]]". Cell 0 of the wrapper holds an object whose
  // "constructor" leads back to the wrapper.
  ASSERT_EQ(F_JS_ToObject(&out, &truth), RESULT_DONE);
  ASSERT_EQ(out.Kind(), static_cast<uint32_t>(KIND_OBJECT));
  EXPECT_STREQ(out.pObj->m_className, "Boolean");
  EXPECT_EQ(Own(out.pObj, "[[PrimitiveValue]]").Kind(), static_cast<uint32_t>(KIND_BOOL));
  const RValue* cell0 = out.pObj->PeekSlot(0);
  ASSERT_NE(cell0, nullptr);
  EXPECT_EQ(cell0->flags, 6u);
  EXPECT_EQ(Own(cell0->pObj, "constructor").pObj, out.pObj);

  RValue array;
  RValue_SetNewArray(&array);
  // The same unhandled array is reported in different words by the two entry points, so each
  // message is checked separately.
  EXPECT_EQ(ErrorOf([&] { (void)F_JS_ToObject(&out, &array); }), "unhandled type (2) for F_JS_ToObject");
  EXPECT_EQ(ErrorOf([&] { (void)JS_ToObjectForCall(&out, nullptr, nullptr, 1, &array); }),
            "Calling ToObject on an unhandled type 2");
  RValue_Free(&array);
}

TEST_F(JSConversions, PropertyDescriptors) {
  KXObjectBase* fn = NewFunction(ReturnsSeven, 0);
  RValue fnValue = ObjectValue(fn);
  // {value: 1, enumerable: true, writable: 0}
  KXObjectBase* d1 = NewObject();
  d1->AddReal("value", 1, 7);
  d1->AddBool("enumerable", true, 7);
  // The writable field is the real 0 and is read for its truth, so the result carries just the
  // enumerable bit. The 7 on each field here belongs to the field itself and does not reach the
  // descriptor.
  d1->AddReal("writable", 0, 7);
  RValue in = ObjectValue(d1), desc;
  ASSERT_EQ(JS_ToPropertyDescriptor(&desc, &in), RESULT_DONE);
  EXPECT_EQ(desc.val, 1);
  EXPECT_EQ(desc.flags, static_cast<uint32_t>(FLAG_ENUMERABLE));
  EXPECT_TRUE(JS_IsDataDescriptor(&desc));

  // {get: fn}: a pair whose setter cell stays unset.
  KXObjectBase* d2 = NewObject();
  d2->Add("get", &fnValue, 7);
  in = ObjectValue(d2);
  ASSERT_EQ(JS_ToPropertyDescriptor(&desc, &in), RESULT_DONE);
  ASSERT_TRUE(JS_IsAccessorDescriptor(&desc));
  EXPECT_EQ(desc.pObj->PeekSlot(0)->Kind(), static_cast<uint32_t>(KIND_ACCESSOR));
  EXPECT_EQ(desc.pObj->PeekSlot(1), nullptr);

  // Contradictions and a getter that cannot be called.
  KXObjectBase* both = NewObject();
  // A value and a getter exclude each other: a property is either data or an accessor pair.
  both->AddReal("value", 1, 7);
  both->Add("get", &fnValue, 7);
  KXObjectBase* writableSet = NewObject();
  // Writable is false here and still clashes with the setter, because the presence of the field
  // decides and not its value.
  writableSet->AddBool("writable", false, 7);
  writableSet->Add("set", &fnValue, 7);
  KXObjectBase* numberGetter = NewObject();
  numberGetter->AddReal("get", 3, 7);
  for (KXObjectBase* bad : {both, writableSet, numberGetter}) {
    in = ObjectValue(bad);
    EXPECT_EQ(JS_ToPropertyDescriptor(&desc, &in), RESULT_FAILED);
  }
  RValue number = RValue_Real(1);
  EXPECT_EQ(JS_ToPropertyDescriptor(&desc, &number), RESULT_FAILED);
}

TEST_F(JSConversions, KindsAndWrappersCalledAsFunctions) {
  // Numbers and bools form one group whose members do not differ; outside it the kinds must be
  // equal.
  EXPECT_FALSE(JS_KindsDiffer(KIND_INT32, KIND_REAL));
  EXPECT_FALSE(JS_KindsDiffer(KIND_BOOL, KIND_INT64));
  EXPECT_TRUE(JS_KindsDiffer(KIND_STRING, KIND_REAL));
  EXPECT_TRUE(JS_KindsDiffer(KIND_ITERATOR, KIND_REAL));
  EXPECT_FALSE(JS_KindsDiffer(KIND_ITERATOR, KIND_ITERATOR));

  // Starting from a real makes the kind check meaningful: with no argument the call must write a
  // bool, not just leave a 0 behind.
  RValue result = RValue_Real(0);
  F_JS_Boolean_Call(&result, nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(result.Kind(), static_cast<uint32_t>(KIND_BOOL));
  EXPECT_EQ(result.val, 0);
  RValue text = Text("x");
  F_JS_Boolean_Call(&result, nullptr, nullptr, 1, &text);
  EXPECT_EQ(result.val, 1);
  F_JS_String_Call(&result, nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(StringOf(result), "");
  RValue number = RValue_Real(2.5);
  F_JS_String_Call(&result, nullptr, nullptr, 1, &number);
  EXPECT_EQ(StringOf(result), "2.5");
  // The result holds a string at this point, which is released before the next call overwrites the
  // value with an object.
  RValue_Free(&result);
  F_JS_Object_Call(&result, nullptr, nullptr, 0, nullptr);
  ASSERT_EQ(result.Kind(), static_cast<uint32_t>(KIND_OBJECT));
  EXPECT_STREQ(result.pObj->m_className, "Object");
  // The argument is a separate copy, so writing the result cannot disturb the input while it is
  // being read.
  RValue same = result;
  F_JS_Object_Construct(&result, nullptr, nullptr, 1, &same);
  EXPECT_EQ(result.pObj, same.pObj) << "an object argument is the result";
  RValue_Free(&text);
}

TEST_F(JSConversions, GlobalBuiltinNames) {
  // The lookup is exact in case, takes numbered names such as argument15, and accepts a null name,
  // for which it answers false.
  EXPECT_TRUE(Variable_IsGlobalBuiltinName("room_speed"));
  EXPECT_TRUE(Variable_IsGlobalBuiltinName("argument15"));
  EXPECT_FALSE(Variable_IsGlobalBuiltinName("Room_Speed"));
  EXPECT_FALSE(Variable_IsGlobalBuiltinName("x"));
  EXPECT_FALSE(Variable_IsGlobalBuiltinName(nullptr));
}

}  // namespace
