/*
 * Checks script arrays, which are built from two objects: the array itself, carrying a "length"
 * accessor, and a separate element store holding the cells. Elements arrive through the
 * constructor, by index with JS_PutIndexedSlot or by key with JS_PutMember, and the length
 * accessor reads or changes the store's slot count. Tests look at the raw count, capacity and
 * cells, where a cell below the count that was never written is undefined and a reserved cell past
 * the count is unset.
 */
#include "value/js_array_object.h"

#include <gtest/gtest.h>

#include <cmath>

#include "js_test_support.h"
#include "value/js_array.h"

namespace {

class JSArrays : public JSTest {
 protected:
  KXObjectBase* NewArray(int capacity) {
    RValue v;
    JS_NewArrayObject(&v, nullptr, nullptr, capacity, nullptr);
    return Root(v.pObj);
  }
  KXObjectBase* Construct(int argc, RValue* args) {
    // Starts as a number, so a call that stores no object returns nullptr instead of reading pObj
    // from something else.
    RValue result = RValue_Real(0);
    F_JS_Array_Construct(&result, nullptr, nullptr, argc, args);
    return result.Kind() == KIND_OBJECT ? Root(result.pObj) : nullptr;
  }
};

TEST_F(JSArrays, Layout) {
  KXObjectBase* array = NewArray(8);
  EXPECT_STREQ(array->m_className, "Array");
  RValue length = Own(array, "length");
  ASSERT_EQ(length.Kind(), static_cast<uint32_t>(KIND_OBJECT));
  // The property holds an accessor object, not a number; the number itself comes from
  // JS_Object_Get, which runs the getter.
  EXPECT_EQ(length.pObj->m_objectKind, OBJKIND_ACCESSOR);
  EXPECT_EQ(length.flags, 6u);
  const RValue* cell0 = array->PeekSlot(0);
  ASSERT_TRUE(cell0 && cell0->Kind() == KIND_OBJECT);
  // The object in slot 0 points back to the array, so the two form a cycle.
  EXPECT_EQ(Own(cell0->pObj, "constructor").pObj, array);
  KXObjectBase* store = JS_ArrayElementStore(array);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->m_objectKind, OBJKIND_INSTANCE);
  // Capacity only reserves cells. The count stays 0, and so does the length.
  EXPECT_EQ(store->m_slotCount, 0);
  EXPECT_EQ(store->m_slotCapacity, 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(store->m_slots[i].Kind(), static_cast<uint32_t>(KIND_UNSET));
  RValue got;
  EXPECT_EQ(JS_Object_Get(array, &got, "length"), RESULT_DONE);
  EXPECT_EQ(got.val, 0);
}

TEST_F(JSArrays, IndexedWritesGrowAndFillGaps) {
  KXObjectBase* store = JS_ArrayElementStore(NewArray(0));
  RValue v = RValue_Real(1);
  // Writing index 3 of an empty store makes the count 4 and fills cells 0 to 2 with undefined.
  JS_PutIndexedSlot(store, 3, &v);
  EXPECT_EQ(store->m_slotCount, 4);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(store->m_slots[i].Kind(), static_cast<uint32_t>(KIND_UNDEFINED)) << i;
  EXPECT_EQ(store->m_slots[3].flags, 6u);

  KXObjectBase* store8 = JS_ArrayElementStore(NewArray(8));
  for (uint32_t i = 0; i < 8; ++i) JS_PutIndexedSlot(store8, i, &v);
  EXPECT_EQ(store8->m_slotCapacity, 8);
  // Index 8 is the first that does not fit in 8 cells. The store grows to 12, more than the one
  // cell needed, while the count rises only to 9.
  JS_PutIndexedSlot(store8, 8, &v);
  EXPECT_EQ(store8->m_slotCapacity, 12);
  EXPECT_EQ(store8->m_slotCount, 9);
  EXPECT_EQ(store8->m_slots[9].Kind(), static_cast<uint32_t>(KIND_UNSET)) << "cells past the count stay unset";

  // A string stored over itself survives.
  RValue text = Text("same");
  JS_PutIndexedSlot(store8, 0, &text);
  RValue_Free(&text);
  // Source and target are now the same string. Releasing the old value before taking the new one
  // would lose the text.
  RValue view = store8->m_slots[0];
  JS_PutIndexedSlot(store8, 0, &view);
  EXPECT_EQ(StringOf(store8->m_slots[0]), "same");

  // A store that would outgrow the largest element store is the allocator's error.
  EXPECT_NE(ErrorOf([&] { JS_PutIndexedSlot(store8, 2147483647u, &v); }).find("Memory allocation failed"),
            std::string::npos);
  EXPECT_EQ(store8->m_slotCount, 9);
}

TEST_F(JSArrays, MemberAccess) {
  KXObjectBase* array = NewArray(0);
  RValue object = ObjectValue(array), out;
  RValue key = RValue_Real(2), value = RValue_Real(5);
  EXPECT_TRUE(JS_PutMember(&object, &key, &value));
  RValue read = RValue_Real(2.9);
  ASSERT_TRUE(JS_GetMember(&object, &read, &out));
  EXPECT_EQ(out.val, 5) << "a real key is truncated toward zero";
  // One below the start, one just past the three elements, and one too large for an integer index.
  // Each is handled, giving undefined rather than a false return.
  for (double index : {-1.0, 3.0, 1e30}) {
    RValue k = RValue_Real(index);
    ASSERT_TRUE(JS_GetMember(&object, &k, &out));
    EXPECT_EQ(out.Kind(), static_cast<uint32_t>(KIND_UNDEFINED)) << index;
  }
  // An undefined key on an array also counts as handled and reads as undefined.
  RValue undef = RValue_OfKind(KIND_UNDEFINED);
  ASSERT_TRUE(JS_GetMember(&object, &undef, &out));
  EXPECT_EQ(out.Kind(), static_cast<uint32_t>(KIND_UNDEFINED));
  RValue i32 = RValue_Int32(2);
  ASSERT_TRUE(JS_GetMember(&object, &i32, &out));
  EXPECT_EQ(out.val, 5);

  // Plain objects: a known name reads its cell, an unknown one is not handled.
  KXObjectBase* plain = NewObject();
  plain->AddReal("field", 3, 7);
  RValue po = ObjectValue(plain), name = Text("field"), unknown = Text("never_named_anywhere");
  ASSERT_TRUE(JS_GetMember(&po, &name, &out));
  EXPECT_EQ(out.val, 3);
  EXPECT_FALSE(JS_GetMember(&po, &unknown, &out));
  // A number is not an object, so both the read and the write report false.
  RValue number = RValue_Real(1);
  EXPECT_FALSE(JS_GetMember(&number, &name, &out));
  EXPECT_FALSE(JS_PutMember(&number, &name, &value));
  RValue_Free(&name);
  RValue_Free(&unknown);
}

TEST_F(JSArrays, Constructor) {
  RValue five = RValue_Real(5);
  KXObjectBase* a = Construct(1, &five);
  ASSERT_NE(a, nullptr);
  // These five cells are undefined because they lie below the count, unlike the unset cells of an
  // array that only reserved capacity.
  EXPECT_EQ(JS_ArrayElementStore(a)->m_slotCount, 5) << "one number is the length";
  EXPECT_EQ(JS_ArrayElementStore(a)->m_slotCapacity, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(JS_ArrayElementStore(a)->m_slots[i].Kind(), static_cast<uint32_t>(KIND_UNDEFINED));
  // A length beyond the largest element store is the allocator's error,
  // raised before anything is reserved.
  RValue huge = RValue_Real(4294967295.0);
  // 4294967295 is 2^32 - 1, the largest valid length, so it passes the range check that rejects
  // 4294967296 below and fails only when cells are requested.
  EXPECT_NE(ErrorOf([&] { Construct(1, &huge); }).find("Memory allocation failed"), std::string::npos);

  // None of these is a whole number from 0 to 4294967295, so each raises a RangeError.
  for (double bad : {-1.0, 1.5, 4294967296.0, std::nan("")}) {
    RValue arg = RValue_Real(bad);
    // Clears the exception of the previous round; otherwise an old error object could satisfy the
    // checks for this value.
    RValue_Free(&g_ScriptException.value);
    g_ScriptException = ScriptExceptionState();
    EXPECT_EQ(Uncaught([&] { return Construct(1, &arg); }), nullptr) << bad;
    ASSERT_EQ(g_ScriptException.value.Kind(), static_cast<uint32_t>(KIND_OBJECT)) << bad;
    EXPECT_EQ(StringOf(Own(g_ScriptException.value.pObj, "name")), "RangeError");
    EXPECT_EQ(StringOf(Own(g_ScriptException.value.pObj, "message")), "NoMessage");
  }
  // A single argument that is not a number becomes the first element, not a length.
  RValue text = Text("a");
  text.flags = 5;
  KXObjectBase* one = Construct(1, &text);
  ASSERT_NE(one, nullptr);
  KXObjectBase* store = JS_ArrayElementStore(one);
  EXPECT_EQ(store->m_slotCount, 1);
  EXPECT_EQ(StringOf(store->m_slots[0]), "a");
  EXPECT_EQ(store->m_slots[0].flags, 5u) << "flags copied as they are";
  RValue_Free(&text);

  // With two arguments even numbers are elements: only a lone number is taken as the length.
  RValue two[2] = {RValue_Real(1), RValue_Real(2)};
  KXObjectBase* pair = Construct(2, two);
  store = JS_ArrayElementStore(pair);
  EXPECT_EQ(store->m_slotCount, 2);
  EXPECT_EQ(store->m_slots[1].val, 2);
  EXPECT_EQ(store->m_slots[1].flags, 6u);
}

TEST_F(JSArrays, TheLengthSetterReleasesAndExtends) {
  KXObjectBase* array = NewArray(0);
  KXObjectBase* store = JS_ArrayElementStore(array);
  RValue text = Text("kept until shortened");
  for (uint32_t i = 0; i < 3; ++i) JS_PutIndexedSlot(store, i, &text);
  // The cells keep the text alive on their own, so the local value can be released.
  RValue_Free(&text);
  const RValue one = RValue_Real(1), five = RValue_Real(5), zero = RValue_Real(0);
  EXPECT_EQ(JS_Object_Put(array, &one, "length", false), RESULT_DONE);
  EXPECT_EQ(store->m_slotCount, 1);
  EXPECT_EQ(store->m_slotCapacity, 1) << "the cells past the new length are released";
  // Growing from 1 to 5 adds cells 1 to 4 as undefined; the loop skips cell 0, which held a value
  // before.
  EXPECT_EQ(JS_Object_Put(array, &five, "length", false), RESULT_DONE);
  EXPECT_EQ(store->m_slotCount, 5);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(store->m_slots[i].Kind(), static_cast<uint32_t>(KIND_UNDEFINED)) << i;
  RValue got;
  EXPECT_EQ(JS_Object_Get(array, &got, "length"), RESULT_DONE);
  EXPECT_EQ(got.val, 5);
  EXPECT_EQ(JS_Object_Put(array, &zero, "length", false), RESULT_DONE);
  EXPECT_EQ(store->m_slotCount, 0);
  // Length 0 gives up the whole block of cells, while the store object stays the same and can be
  // used again.
  EXPECT_EQ(store->m_slots, nullptr);
  // A length the store cannot hold is the allocator's error; nothing changes.
  const RValue huge = RValue_Real(4294967295.0);
  EXPECT_NE(ErrorOf([&] { (void)JS_Object_Put(array, &huge, "length", false); }).find("Memory allocation failed"),
            std::string::npos);
  EXPECT_EQ(store->m_slotCount, 0);
  // The getter of another object's "length" pair gives 0.
  KXObjectBase* plain = NewObject();
  // Starts at -1 so that the 0 is known to have been written by the getter.
  RValue length = RValue_Real(-1);
  JS_Array_GetLength(&length, plain, plain, 0, nullptr);
  EXPECT_EQ(length.val, 0);
}

}  // namespace
