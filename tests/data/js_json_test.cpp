/*
 * Checks the conversion between json-c trees and script objects in both directions. Parse takes
 * text through JS_JsonToValue to a value, and Write takes an object through JS_ObjectToJson to
 * compact text, so a test can build objects by hand, write them and compare what reads back.
 * Objects that come out of Parse are made GC roots at once, because the tests hold them in local
 * values. The cases cover member flags, arrays, scalars, absent input, a nested round trip and a
 * cycle.
 */
#include "data/js_json.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <string>

#include "value/js_test_support.h"
#include "value/js_array_object.h"
#include "value/property_iterator.h"

namespace {

using JSJson = JSTest;

RValue Parse(const char* text) {
  json_object* json = json_tokener_parse(text);
  RValue out;
  JS_JsonToValue(json, &out);
  // This drops the test's reference to the tree, so the value must not point into it from here on.
  json_object_put(json);
  // Rooting the outer object is enough for what hangs below it. A string result is not rooted; the
  // caller frees it.
  if (out.Kind() == KIND_OBJECT) GCRoots_Add(out.pObj);
  return out;
}

std::string Write(KXObjectBase* obj) {
  json_object* json = JS_ObjectToJson(obj);
  // json-c keeps the returned text inside the tree, so it is copied into the string before the
  // tree is released.
  std::string text = json_object_to_json_string_ext(json, JSON_C_TO_STRING_PLAIN);
  json_object_put(json);
  return text;
}

// Gives -1 when there is no element store, so a value that is no array cannot pass for an empty
// one, which gives 0.
int ElementCount(KXObjectBase* array) {
  KXObjectBase* store = JS_ArrayElementStore(array);
  return store ? store->m_slotCount : -1;
}

TEST_F(JSJson, ParsedObjectsAndArrays) {
  RValue v = Parse("{\"a\":[1,2],\"b\":null}");
  ASSERT_EQ(v.Kind(), static_cast<uint32_t>(KIND_OBJECT));
  EXPECT_STREQ(v.pObj->m_className, "Object");
  RValue a = Own(v.pObj, "a");
  ASSERT_EQ(a.Kind(), static_cast<uint32_t>(KIND_OBJECT));
  EXPECT_STREQ(a.pObj->m_className, "Array");
  ASSERT_EQ(ElementCount(a.pObj), 2);
  KXObjectBase* store = JS_ArrayElementStore(a.pObj);
  EXPECT_EQ(store->m_slots[0].val, 1);
  EXPECT_EQ(store->m_slots[1].val, 2);
  // Elements carry flags 6 and members flags 7. The lowest bit is the difference, and the iterator
  // checks below show that names without it are passed over.
  EXPECT_EQ(store->m_slots[1].flags, 6u);
  // A JSON null stays a member whose value is undefined; it is not dropped, and the listing below
  // counts it.
  EXPECT_EQ(Own(v.pObj, "b").Kind(), static_cast<uint32_t>(KIND_UNDEFINED));
  EXPECT_EQ(Own(v.pObj, "b").flags, 7u);

  CPropertyIterator objectNames(v.pObj);
  RValue name;
  int listed = 0;
  while (objectNames.Next(&name)) {
    ++listed;
    RValue_Free(&name);
  }
  EXPECT_EQ(listed, 2) << "a and b";
  CPropertyIterator arrayNames(a.pObj);
  EXPECT_FALSE(arrayNames.Next(&name)) << "elements with flags 6 are not listed";

  RValue empty = Parse("[]");
  ASSERT_EQ(empty.Kind(), static_cast<uint32_t>(KIND_OBJECT));
  EXPECT_EQ(ElementCount(empty.pObj), 0);
  RValue scalar = Parse("\"text\"");
  EXPECT_EQ(StringOf(scalar), "text");
  RValue_Free(&scalar);
  RValue none;
  JS_JsonToValue(nullptr, &none);
  EXPECT_EQ(none.Kind(), static_cast<uint32_t>(KIND_UNDEFINED));
}

TEST_F(JSJson, NestedStructsRoundTrip) {
  // { name: "box", size: { w: 2.5, h: 4 }, tags: ["x", { deep: true }], on: true }
  KXObjectBase* root = NewObject();
  RValue name = Text("box");
  root->Add("name", &name, 7);
  // Freed straight after Add, so the object has to hold the string in its own right.
  RValue_Free(&name);
  KXObjectBase* size = NewObject();
  size->AddReal("w", 2.5, 7);
  size->AddReal("h", 4, 7);
  root->AddObject("size", size, 7);
  RValue tags = Parse("[\"x\", {\"deep\": true}]");
  root->Add("tags", &tags, 7);
  RValue list;  // a script array inside the struct
  MakeRealArray(&list, 3, 1.0, 2.0, 3.0);
  root->Add("list", &list, 7);
  RValue_Free(&list);
  root->AddBool("on", true, 7);
  root->AddReal("hidden", 1, FLAG_WRITABLE);  // not enumerable: not written

  const std::string text = Write(root);
  EXPECT_EQ(text.find("hidden"), std::string::npos) << text;
  RValue back = Parse(text.c_str());
  ASSERT_EQ(back.Kind(), static_cast<uint32_t>(KIND_OBJECT)) << text;
  EXPECT_EQ(StringOf(Own(back.pObj, "name")), "box");
  RValue s = Own(back.pObj, "size");
  ASSERT_EQ(s.Kind(), static_cast<uint32_t>(KIND_OBJECT));
  EXPECT_EQ(Own(s.pObj, "w").val, 2.5);
  EXPECT_EQ(Own(s.pObj, "h").val, 4);
  EXPECT_EQ(Own(back.pObj, "on").val, 1) << "JSON booleans read back as reals";
  RValue t = Own(back.pObj, "tags");
  ASSERT_EQ(t.Kind(), static_cast<uint32_t>(KIND_OBJECT));
  ASSERT_EQ(ElementCount(t.pObj), 2);
  KXObjectBase* store = JS_ArrayElementStore(t.pObj);
  EXPECT_EQ(StringOf(store->m_slots[0]), "x");
  ASSERT_EQ(store->m_slots[1].Kind(), static_cast<uint32_t>(KIND_OBJECT));
  EXPECT_EQ(Own(store->m_slots[1].pObj, "deep").val, 1);
  RValue l = Own(back.pObj, "list");
  ASSERT_EQ(l.Kind(), static_cast<uint32_t>(KIND_OBJECT)) << "a script array reads back as an Array object";
  ASSERT_EQ(ElementCount(l.pObj), 3);
  EXPECT_EQ(JS_ArrayElementStore(l.pObj)->m_slots[2].val, 3);
  // Booleans come back as reals, so from the second round on the text is stable.
  const std::string second = Write(back.pObj);
  RValue again = Parse(second.c_str());
  // The texts are parsed again and compared as trees, so the order of members does not matter.
  json_object* first = json_tokener_parse(second.c_str());
  json_object* third = json_tokener_parse(Write(again.pObj).c_str());
  EXPECT_TRUE(json_object_equal(first, third)) << second;
  json_object_put(first);
  json_object_put(third);
}

TEST_F(JSJson, CyclesAreWrittenAsNull) {
  KXObjectBase* a = NewObject();
  KXObjectBase* b = NewObject();
  // The two objects point at each other. Writing a reaches b, whose "parent" leads back to a and
  // is written as null; "n", added after it, must still be written.
  a->AddObject("child", b, 7);
  b->AddObject("parent", a, 7);
  b->AddReal("n", 1, 7);
  const std::string text = Write(a);
  RValue back = Parse(text.c_str());
  RValue child = Own(back.pObj, "child");
  ASSERT_EQ(child.Kind(), static_cast<uint32_t>(KIND_OBJECT)) << text;
  EXPECT_EQ(Own(child.pObj, "parent").Kind(), static_cast<uint32_t>(KIND_UNDEFINED)) << text;
  EXPECT_EQ(Own(child.pObj, "n").val, 1);
}

}  // namespace
