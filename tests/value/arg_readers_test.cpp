#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <string>

#include "value/arg_readers.h"
#include "value/script_error.h"
#include "value/script_ref.h"
#include "value_test_env.h"

namespace {

class ArgReadersTest : public ValueTest {
 protected:
  void SetUp() override {
    ValueTest::SetUp();
    g_ArgReaders.currentBuiltinName = "draw_sprite";
  }
  void TearDown() override {
    for (RValue& v : owned_) RValue_Free(&v);
    Code_ResetScratch();
    ValueTest::TearDown();
  }
  RValue* Str(const char* s) {
    owned_.emplace_back();
    owned_.back().InitString(s);
    return &owned_.back();
  }
  std::deque<RValue> owned_;
};

TEST_F(ArgReadersTest, NumbersFromEveryAcceptedKind) {
  RValue r[] = {RValue_Real(3.99), RValue_Real(-3.99), RValue_Bool(true), RValue_Int32(-5), RValue_Int64(1LL << 40)};
  EXPECT_EQ(3, KXGetInt32Sat(r, 0));
  EXPECT_EQ(-3, KXGetInt32Sat(r, 1));
  EXPECT_EQ(1, KXGetInt32Sat(r, 2));
  EXPECT_EQ(-5, KXGetInt32Sat(r, 3));
  EXPECT_EQ(INT32_MAX, KXGetInt32Sat(r, 4));  // an int64 stops at the end too
  EXPECT_EQ(1LL << 40, KXGetInt64(r, 4));
  EXPECT_EQ(-5, KXGetInt64(r, 3));
  EXPECT_FLOAT_EQ(3.99f, KXGetFloat(r, 0));
  EXPECT_DOUBLE_EQ(-3.99, KXGetReal(r, 1));
  // A pointer value (a texture-page entry) comes back whole, high bits too.
  RValue pointer = RValue_OfKind(KIND_PTR);
  pointer.ptr = reinterpret_cast<void*>(intptr_t(0x7F1234567890));
  EXPECT_EQ(intptr_t(0x7F1234567890), KXGetPtrOrInt(&pointer, 0));

  EXPECT_EQ(42, KXGetInt32Sat(Str("42"), 0));
  EXPECT_FLOAT_EQ(-1.5f, KXGetFloat(Str("-1.5"), 0));
  EXPECT_EQ(int64_t{0x80000000}, KXGetInt64(Str("0x80000000"), 0));
}

// Every integer reader at and past the ends of its type: a number stops at
// the end on its side, never wraps (2^31 is not a negative depth, 2^32 + 1
// not handle 1); a 32-bit word keeps the bits of any number that either
// reading of 32 bits holds (colours with their top byte, -1) and stops
// past that; NaN reads as 0 (the texture reader's -2147483648).
TEST_F(ArgReadersTest, IntegersStopAtTheEndsOfTheirType) {
  const double inf = INFINITY;
  struct Row {
    double in;
    int32_t int32;
    uint32_t word;
    int64_t int64;
    intptr_t ptrOrInt;
  };
  const Row rows[] = {
      {2147483647.0, INT32_MAX, 0x7FFFFFFFu, 2147483647, INT32_MAX},
      {2147483647.9, INT32_MAX, 0x7FFFFFFFu, 2147483647, INT32_MAX},
      {2147483648.0, INT32_MAX, 0x80000000u, 2147483648LL, INT32_MAX},
      {2852126975.0, INT32_MAX, 0xAA0000FFu, 2852126975LL, INT32_MAX},
      {4294967295.0, INT32_MAX, 0xFFFFFFFFu, 4294967295LL, INT32_MAX},
      {4294967296.0, INT32_MAX, 0xFFFFFFFFu, 4294967296LL, INT32_MAX},
      {4294967297.0, INT32_MAX, 0xFFFFFFFFu, 4294967297LL, INT32_MAX},
      {9007199254740992.0, INT32_MAX, 0xFFFFFFFFu, 9007199254740992LL, INT32_MAX},
      {9223372036854775808.0, INT32_MAX, 0xFFFFFFFFu, INT64_MAX, INT32_MAX},
      {inf, INT32_MAX, 0xFFFFFFFFu, INT64_MAX, INT32_MAX},
      {-1.0, -1, 0xFFFFFFFFu, -1, -1},
      {-2147483648.0, INT32_MIN, 0x80000000u, INT32_MIN, INT32_MIN},
      {-2147483649.0, INT32_MIN, 0x80000000u, -2147483649LL, INT32_MIN},
      {-4294967295.0, INT32_MIN, 0x80000000u, -4294967295LL, INT32_MIN},
      {-1e300, INT32_MIN, 0x80000000u, INT64_MIN, INT32_MIN},
      {-inf, INT32_MIN, 0x80000000u, INT64_MIN, INT32_MIN},
      {NAN, 0, 0, 0, INT32_MIN},
  };
  for (const Row& row : rows) {
    RValue v = RValue_Real(row.in);
    EXPECT_EQ(row.int32, KXGetInt32Sat(&v, 0)) << row.in;
    EXPECT_EQ(row.word, KXGetUint32(&v, 0)) << row.in;
    EXPECT_EQ(row.int64, KXGetInt64(&v, 0)) << row.in;
    EXPECT_EQ(row.ptrOrInt, KXGetPtrOrInt(&v, 0)) << row.in;
  }
  // An int64 value the same way.
  const int64_t int64s[] = {INT64_MAX, int64_t(1) << 32, int64_t(1) << 31, -(int64_t(1) << 31) - 1, INT64_MIN};
  const int32_t asInt32[] = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  const uint32_t asWord[] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0x80000000u, 0x80000000u, 0x80000000u};
  for (size_t i = 0; i < std::size(int64s); ++i) {
    RValue v = RValue_Int64(int64s[i]);
    EXPECT_EQ(asInt32[i], KXGetInt32Sat(&v, 0)) << int64s[i];
    EXPECT_EQ(asWord[i], KXGetUint32(&v, 0)) << int64s[i];
    EXPECT_EQ(asInt32[i], KXGetPtrOrInt(&v, 0)) << int64s[i];
  }
  // A string or a struct converts first, then stops the same way.
  EXPECT_EQ(INT32_MAX, KXGetInt32Sat(Str("2147483648"), 0));
  EXPECT_EQ(0xFFFFFFFFu, KXGetUint32(Str("4294967295"), 0));
}

TEST_F(ArgReadersTest, BooleansAndStrings) {
  RValue v[] = {RValue_Real(0.5), RValue_Real(0.6), RValue_OfKind(KIND_UNDEFINED), RValue_Int64(2)};
  EXPECT_FALSE(KXGetBool(v, 0));
  EXPECT_TRUE(KXGetBool(v, 1));
  EXPECT_FALSE(KXGetBool(v, 2));
  EXPECT_TRUE(KXGetBool(v, 3));

  RValue n[] = {RValue_Real(3), RValue_Real(3.25)};
  EXPECT_STREQ("3", KXGetString(n, 0));
  const char* first = KXGetString(n, 0);
  // Texts handed out earlier stay valid while the arena grows.
  for (int i = 0; i < 2000; ++i) KXGetString(n, 1);
  EXPECT_STREQ("3", first);
  EXPECT_STREQ("3.25", KXGetString(n, 1));
  RValue* arr = global_->GetOrAddByName("arr");
  RValue one = RValue_Real(1), two = RValue_Real(2);
  RValue_AssignIndexed(arr, &one, 0);
  RValue_AssignIndexed(arr, &two, 1);
  EXPECT_EQ("draw_sprite argument 1 incorrect type (array) expecting a String (KXGS)",
            ErrorOf([&] { KXGetString(arr, 0); }));
  EXPECT_STREQ("hi", KXGetString(Str("hi"), 0));
}

// A struct's toString that runs a built-in: the built-in reads a converted
// argument of its own and the arena is reset after it, as every built-in call
// does.
void ToStringRunningABuiltin(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  RValue inner = RValue_Real(98765.5);
  KXGetString(&inner, 0);
  Code_ResetScratch();
  RValue_Free(result);
  result->InitString("struct text");
}

TEST_F(ArgReadersTest, ConvertingAStructArgumentKeepsEarlierTextsValid) {
  auto* fn = new CScriptRef(0, KIND_UNSET);
  fn->m_callBuiltin = ToStringRunningABuiltin;
  Root(fn);
  RValue made;
  made.SetNewObject();
  Root(made.pObj)->AddObject("toString", fn, 0);

  RValue args[] = {RValue_Real(3.25), made, RValue_Real(7.5)};
  const char* first = KXGetString(args, 0);
  EXPECT_STREQ("struct text", KXGetString(args, 1));
  EXPECT_STREQ("3.25", first) << "the text of the first argument is still whole";
  EXPECT_STREQ("7.50", KXGetString(args, 2));
  EXPECT_STREQ("3.25", first);

  // An error raised inside the conversion leaves the arena as it was.
  fn->m_callBuiltin = [](RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) { VM_Error("toString fails"); };
  EXPECT_EQ("toString fails", ErrorOf([&] { KXGetString(args, 1); }));
  EXPECT_STREQ("3.25", first);
  Code_ResetScratch();  // the outermost reset still clears everything
  const char* again = KXGetString(args, 2);
  EXPECT_EQ(first, again) << "the arena starts over after a full reset";
}

TEST_F(ArgReadersTest, WrongKindsNameTheBuiltinThePositionAndTheKind) {
  RValue args[] = {RValue_Real(0), Str(" 42")[0], Str("true")[0], RValue_OfKind(KIND_UNDEFINED), RValue_Real(1)};
  struct Case {
    std::function<void()> read;
    const char* text;
  } cases[] = {
      {[&] { KXGetInt32Sat(args, 1); }, "draw_sprite argument 2 incorrect type (string) expecting a Number (KXGI32)"},
      {[&] { KXGetReal(Str("-1.5"), 0); }, "draw_sprite argument 1 incorrect type (string) expecting a Number (KXGR)"},
      {[&] { KXGetBool(args, 2); }, "draw_sprite argument 3 incorrect type (string) expecting a Boolean (KXGB)"},
      {[&] { KXGetFloat(args, 3); }, "draw_sprite argument 4 incorrect type (undefined) expecting a Number (KXGF)"},
      {[&] { KXGetUint32(args, 3); }, "draw_sprite argument 4 incorrect type (undefined) expecting a Number (KXGU32)"},
      {[&] { KXGetInt64(args, 3); }, "draw_sprite argument 4 incorrect type (undefined) expecting a Number"},
      {[&] { KXGetPtr(args, 4); }, "draw_sprite argument 5 incorrect type (number) expecting a Pointer"},
      {[&] { KXGetPtrOrInt(args, 2); },
       "draw_sprite argument 3 incorrect type (string) expecting a Number or Pointer"},
      {[&] { KXGetInt32Sat(Str("12abc"), 0); },
       "draw_sprite argument 1 unable to convert to integer from provided string (12abc), result is nan"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, ErrorOf(c.read));

  // Quiet errors: the readers return their defaults.
  g_VMError.quietErrors = true;
  EXPECT_EQ(-1, KXGetPtrOrInt(args, 2));
  EXPECT_STREQ("", KXGetString(args, 3));
  EXPECT_EQ(0, KXGetInt32Sat(Str("12abc"), 0));  // a NaN reads as 0
}

}  // namespace
