// The Number and String wrappers ToObject makes, the String object's index
// properties (answered by its hook, listed by the property iterator) and
// the one-unit texts it hands out.
#include "value/js_primitive_wrappers.h"

#include <gtest/gtest.h>

#include "js_test_support.h"
#include "value/property_iterator.h"

namespace {

using JSWrappers = JSTest;

// A result that is not an object comes back as null, so callers check with ASSERT_NE before using
// it. The object is added to the GC roots because a local RValue is all that refers to it here.
KXObjectBase* Wrap(const RValue& v) {
  RValue object;
  EXPECT_EQ(F_JS_ToObject(&object, &v), RESULT_DONE);
  if (object.Kind() != KIND_OBJECT) return nullptr;
  GCRoots_Add(object.pObj);
  return object.pObj;
}

TEST_F(JSWrappers, NumberObjects) {
  KXObjectBase* proto = NewObject();
  g_JSObjectModel.numberPrototype = proto;
  KXObjectBase* n = Wrap(RValue_Real(7.5));
  ASSERT_NE(n, nullptr);
  EXPECT_STREQ(n->m_className, "Number");
  EXPECT_EQ(n->m_prototype, proto);
  RValue primitive = Own(n, "[[PrimitiveValue]]");
  EXPECT_EQ(primitive.val, 7.5);
  EXPECT_EQ(primitive.flags, 0u);
  RValue text = Text("12");
  RValue made = RValue_Real(0);
  // The text argument goes through number conversion: "12" must be stored as the number 12, not as
  // text.
  F_JS_Number_Construct(&made, nullptr, nullptr, 1, &text);
  Root(made.pObj);
  EXPECT_EQ(Own(made.pObj, "[[PrimitiveValue]]").val, 12);
  RValue_Free(&text);
}

TEST_F(JSWrappers, StringObjectsAnswerTheirIndexes) {
  RValue text = Text("a\xC3\xA9\xF0\x9F\x98\x80");  // a, e-acute, and one character of two units
  KXObjectBase* s = Wrap(text);
  // The source text is released before any check, so the wrapper has to keep its own hold on the
  // characters.
  RValue_Free(&text);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->m_className, "String");
  // Length counts UTF-16 units, not bytes or characters: 1 for a, 1 for e-acute and 2 for the
  // surrogate pair make 4, from 7 bytes of UTF-8.
  EXPECT_EQ(Own(s, "length").val, 4);
  EXPECT_EQ(Own(s, "length").flags, 0u);
  RValue cell;
  JS_GetOwnProperty(s, &cell, "1");
  EXPECT_EQ(StringOf(cell), "\xC3\xA9");
  EXPECT_EQ(cell.flags, uint32_t(FLAG_ENUMERABLE));
  RValue again;
  JS_GetOwnProperty(s, &again, "1");
  EXPECT_EQ(again.pRefString, cell.pRefString) << "the unit's text is made once and kept";
  JS_GetOwnProperty(s, &cell, "2");
  EXPECT_EQ(StringOf(cell), "\xED\xA0\xBD") << "half of a pair: the lone surrogate's three bytes";
  JS_GetOwnProperty(s, &cell, "4");
  EXPECT_EQ(cell.Kind(), uint32_t(KIND_UNDEFINED)) << "past the end";
  // Too large for 32 bits, yet it still has to read as an index past the end and must not wrap
  // round to a valid one.
  JS_GetOwnProperty(s, &cell, "99999999999999");
  EXPECT_EQ(cell.Kind(), uint32_t(KIND_UNDEFINED));
  // Names that are not a plain decimal index stay unset, which differs from the undefined given
  // for an index out of range.
  for (const char* other : {"01", "-1", "1.0", "x"}) {
    JS_GetOwnProperty(s, &cell, other);
    EXPECT_EQ(cell.Kind(), uint32_t(KIND_UNSET)) << other;
  }
  // An own property of that name hides the unit.
  s->AddReal("0", 5, 7);
  JS_GetOwnProperty(s, &cell, "0");
  EXPECT_EQ(cell.val, 5);

  CPropertyIterator all(s);
  std::string names;
  RValue name;
  while (all.Next(&name)) {
    names += StringOf(name) + " ";
    RValue_Free(&name);
  }
  // The iterator does not merge duplicates, so 0 appears twice.
  EXPECT_EQ(names, "0 0 1 2 3 ") << "the own 0, then the four units";
  EXPECT_EQ(JS_StringUnitsOf(NewObject()), nullptr);
}

TEST_F(JSWrappers, ConstructionErrors) {
  KXObjectBase* plain = NewObject();  // no toString, no valueOf
  RValue value = ObjectValue(plain);
  RValue made = RValue_Real(0);
  Uncaught([&] { F_JS_String_Construct(&made, nullptr, nullptr, 1, &value); });
  EXPECT_EQ(StringOf(Own(g_ScriptException.value.pObj, "message")),
            "Could not convert argument to a string in new String");
  RValue empty = RValue_Real(0);
  // With argc 0 the argument pointer is null and must not be read; the result is an empty string
  // object.
  F_JS_String_Construct(&empty, nullptr, nullptr, 0, nullptr);
  Root(empty.pObj);
  EXPECT_EQ(Own(empty.pObj, "length").val, 0);
}

}  // namespace
