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
  EXPECT_EQ(3, KXGetInt32(r, 0));
  EXPECT_EQ(-3, KXGetInt32(r, 1));
  EXPECT_EQ(1, KXGetInt32(r, 2));
  EXPECT_EQ(-5, KXGetInt32(r, 3));
  EXPECT_EQ(0, KXGetInt32(r, 4));  // low 32 bits
  // Reals past the ends stop there (4294967297 does not wrap to handle 1);
  // NaN reads as 0.
  RValue far[] = {RValue_Real(4294967297.0), RValue_Real(-1e300), RValue_Real(INFINITY), RValue_Real(NAN),
                  RValue_Real(2147483647.9)};
  EXPECT_EQ(INT32_MAX, KXGetInt32(far, 0));
  EXPECT_EQ(INT32_MIN, KXGetInt32(far, 1));
  EXPECT_EQ(INT32_MAX, KXGetInt32(far, 2));
  EXPECT_EQ(0, KXGetInt32(far, 3));
  EXPECT_EQ(INT32_MAX, KXGetInt32(far, 4));
  // Inside the unsigned 32-bit range a real keeps its bits: colours with
  // their top byte set.
  RValue colours[] = {RValue_Real(2852126975.0), RValue_Real(4294967295.0), RValue_Real(-4294967295.0)};
  EXPECT_EQ(int32_t(0xAA0000FFu), KXGetInt32(colours, 0));
  EXPECT_EQ(-1, KXGetInt32(colours, 1));
  EXPECT_EQ(1, KXGetInt32(colours, 2));
  EXPECT_EQ(1LL << 40, KXGetInt64(r, 4));
  EXPECT_EQ(-5, KXGetInt64(r, 3));
  EXPECT_FLOAT_EQ(3.99f, KXGetFloat(r, 0));
  EXPECT_DOUBLE_EQ(-3.99, KXGetReal(r, 1));
  RValue minus = RValue_Real(-1.0);
  EXPECT_EQ(4294967295u, KXGetUint32(&minus, 0));
  RValue big = RValue_Real(3e10);
  EXPECT_EQ(INT32_MIN, KXGetPtrOrInt(&big, 0));
  // A pointer value (a texture-page entry) comes back whole, high bits too.
  RValue pointer = RValue_OfKind(KIND_PTR);
  pointer.ptr = reinterpret_cast<void*>(intptr_t(0x7F1234567890));
  EXPECT_EQ(intptr_t(0x7F1234567890), KXGetPtrOrInt(&pointer, 0));

  EXPECT_EQ(42, KXGetInt32(Str("42"), 0));
  EXPECT_FLOAT_EQ(-1.5f, KXGetFloat(Str("-1.5"), 0));
  EXPECT_EQ(int64_t{0x80000000}, KXGetInt64(Str("0x80000000"), 0));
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
      {[&] { KXGetInt32(args, 1); }, "draw_sprite argument 2 incorrect type (string) expecting a Number (KXGI32)"},
      {[&] { KXGetReal(Str("-1.5"), 0); }, "draw_sprite argument 1 incorrect type (string) expecting a Number (KXGR)"},
      {[&] { KXGetBool(args, 2); }, "draw_sprite argument 3 incorrect type (string) expecting a Boolean (KXGB)"},
      {[&] { KXGetFloat(args, 3); }, "draw_sprite argument 4 incorrect type (undefined) expecting a Number (KXGF)"},
      {[&] { KXGetUint32(args, 3); }, "draw_sprite argument 4 incorrect type (undefined) expecting a Number (KXGU32)"},
      {[&] { KXGetInt64(args, 3); }, "draw_sprite argument 4 incorrect type (undefined) expecting a Number"},
      {[&] { KXGetPtr(args, 4); }, "draw_sprite argument 5 incorrect type (number) expecting a Pointer"},
      {[&] { KXGetPtrOrInt(args, 2); },
       "draw_sprite argument 3 incorrect type (string) expecting a Number or Pointer"},
      {[&] { KXGetInt32(Str("12abc"), 0); },
       "draw_sprite argument 1 unable to convert to integer from provided string (12abc), result is nan"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, ErrorOf(c.read));

  // Quiet errors: the readers return their defaults.
  g_VMError.quietErrors = true;
  EXPECT_EQ(-1, KXGetPtrOrInt(args, 2));
  EXPECT_STREQ("", KXGetString(args, 3));
  EXPECT_EQ(0, KXGetInt32(Str("12abc"), 0));  // a NaN reads as 0
}

}  // namespace
