#include <gtest/gtest.h>

#include <string>

#include "js_test_support.h"
#include "value/text_buffer.h"

namespace {

using StructText = JSTest;

std::string TextOf(KXObjectBase* self) {
  RValue result = RValue_Real(0);
  F_StructToString(&result, self, nullptr, 0, nullptr);
  std::string s = JSTest::StringOf(result);
  RValue_Free(&result);
  return s;
}

TEST_F(StructText, MembersInMapOrder) {
  KXObjectBase* empty = NewObject();
  EXPECT_EQ(TextOf(empty), "{  }");
  EXPECT_EQ(TextOf(nullptr), "{  }");
  KXObjectBase* one = NewObject();
  one->AddReal("a", 2, 7);
  EXPECT_EQ(TextOf(one), "{ a : 2 }");
  KXObjectBase* undef = NewObject();
  RValue u = RValue_OfKind(KIND_UNDEFINED);
  undef->Add("a", &u, 7);
  EXPECT_EQ(TextOf(undef), "{ a : undefined }");
  KXObjectBase* two = NewObject();
  two->AddReal("a", 1.5, 7);
  two->AddReal("b", 3, 7);
  const std::string text = TextOf(two);
  EXPECT_TRUE(text == "{ a : 1.50, b : 3 }" || text == "{ b : 3, a : 1.50 }") << text;
  RValue out;
  JS_Object_Delete(two, &out, "b", false);
  EXPECT_EQ(TextOf(two), "{ a : 1.50 }") << "unset cells are left out";
}

TEST_F(StructText, AppendingUndefinedIsAnErrorAndAppendsNothing) {
  CTextBuffer b;
  b.Append("x");
  RValue u = RValue_OfKind(KIND_UNDEFINED);
  EXPECT_EQ(ErrorOf([&] { b.AppendValue(&u); }), "unable to add undefined to a string");
  EXPECT_STREQ(b.Text(), "x");
  RValue n = RValue_Int32(7);
  b.AppendValue(&n);
  EXPECT_STREQ(b.Text(), "x7");
}

}  // namespace
