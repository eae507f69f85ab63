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

// A member's toString that adds members to the struct being written (and
// so moves its map's entries) and removes one: each member the struct had
// when its text began is written once, one removed meanwhile not at all.
KXObjectBase* g_grown = nullptr;
void AddsMembers(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  for (int i = 0; i < 40; ++i) g_grown->AddReal(("added" + std::to_string(i)).c_str(), i, 7);
  RValue out;
  JS_Object_Delete(g_grown, &out, "z", false);
  result->SetString("inner");
}

TEST_F(StructText, EachMemberIsWrittenOnceWhileAToStringChangesTheStruct) {
  KXObjectBase* outer = NewObject();
  g_grown = outer;
  outer->AddReal("a", 1, 7);
  KXObjectBase* inner = NewObject();
  AddMethod(inner, "toString", AddsMembers);
  outer->AddObject("b", inner, 7);
  outer->AddReal("c", 3, 7);
  outer->AddReal("z", 4, 7);
  const std::string text = TextOf(outer);
  for (const char* member : {"a : 1", "b : inner", "c : 3"}) {
    const size_t at = text.find(member);
    EXPECT_NE(at, std::string::npos) << member << " in " << text;
    EXPECT_EQ(text.find(member, at + 1), std::string::npos) << member << " written twice in " << text;
  }
  EXPECT_EQ(text.find("added"), std::string::npos) << text;
  g_grown = nullptr;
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

// A struct that holds itself is written with the recursion warning where it
// would enter itself again; one holding the same struct twice side by side
// writes it in full both times.
TEST_F(StructText, RecursiveStructsAreWrittenWithAWarning) {
  // The structs' toString comes from their prototype, as a constructor's
  // statics give it, so it is not one of their own members.
  KXObjectBase* statics = NewObject();
  AddMethod(statics, "toString", F_StructToString);
  KXObjectBase* self = NewObject(statics);
  self->AddObject("me", self, 7);
  CTextBuffer b;
  RValue v = ObjectValue(self);
  b.AppendValue(&v);
  EXPECT_STREQ(b.Text(), "{ me : \"Warning: recursive struct found\" }");
  CTextBuffer again;
  again.AppendValue(&v);
  EXPECT_STREQ(again.Text(), b.Text()) << "the guard resets after the text";

  KXObjectBase* inner = NewObject(statics);
  inner->AddReal("x", 1, 7);
  KXObjectBase* outer = NewObject(statics);
  outer->AddObject("a", inner, 7);
  outer->AddObject("b", inner, 7);
  CTextBuffer twice;
  RValue o = ObjectValue(outer);
  twice.AppendValue(&o);
  const std::string text = twice.Text();
  EXPECT_TRUE(text == "{ a : { x : 1 }, b : { x : 1 } }" || text == "{ b : { x : 1 }, a : { x : 1 } }") << text;
}

}  // namespace
