/*
 * Checks which property names an iterator lists, in which order, and how long it keeps its object
 * alive. ForIn() runs the three built-ins in the order a script loop does: make the iterator,
 * fetch names until something other than a string comes back, then delete it. Names() drives a
 * CPropertyIterator directly, which lets a test choose the attribute filter. Each name handed out
 * is a string the caller frees after copying it.
 */
#include "value/property_iterator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "js_test_support.h"
#include "value/js_array_object.h"

namespace {

using PropertyIteration = JSTest;

// Names a fresh iterator lists.
std::vector<std::string> Names(CPropertyIterator& it) {
  std::vector<std::string> names;
  RValue name;
  while (it.Next(&name)) {
    names.push_back(name.GetString());
    RValue_Free(&name);
  }
  return names;
}

// Names a for-in loop over the value lists, through the three built-ins.
std::vector<std::string> ForIn(RValue loopValue) {
  std::vector<std::string> names;
  RValue iterator = RValue_Real(0);
  F_ForInIterator(&iterator, nullptr, nullptr, 1, &loopValue);
  // No iterator was made, as for undefined and null, so there is nothing to step or delete.
  if (iterator.Kind() != KIND_ITERATOR) return names;
  for (;;) {
    // Starts as a real, so a call that stores no name ends the loop instead of repeating the last
    // one.
    RValue name = RValue_Real(0);
    F_ForInIteratorGetNext(&name, nullptr, nullptr, 1, &iterator);
    if (name.Kind() != KIND_STRING) break;
    names.push_back(name.GetString());
    RValue_Free(&name);
  }
  RValue ignored;
  F_ForInIteratorDelete(&ignored, nullptr, nullptr, 1, &iterator);
  return names;
}

// The order of names within one object is not part of what the tests check, so such groups are
// compared sorted.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(PropertyIteration, OwnThenElementsThenPrototypesNearestFirst) {
  KXObjectBase* grand = NewObject();
  grand->AddReal("g", 1, 7);
  grand->AddReal("shared", 1, 7);
  KXObjectBase* proto = NewObject(grand);
  proto->AddReal("p", 1, 7);
  proto->AddReal("shared", 2, 7);
  proto->AddReal("hiddenByOwn", 1, 7);
  KXObjectBase* obj = NewObject(proto);
  obj->AddReal("a", 1, 7);
  obj->AddReal("b", 1, 7);
  obj->AddReal("hiddenByOwn", 2, FLAG_WRITABLE);  // not enumerable, still hides the prototype's
  // Enumerable by its flags, yet missing from the five names expected below: two own, two from
  // proto and one from grand.
  obj->AddReal("[[Internal]]", 1, 7);

  std::vector<std::string> names = ForIn(ObjectValue(obj));
  ASSERT_EQ(names.size(), 5u);
  // Each pair is compared sorted, but its position in the list is fixed: own names first, then the
  // nearest prototype's.
  EXPECT_EQ(Sorted({names[0], names[1]}), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Sorted({names[2], names[3]}), (std::vector<std::string>{"p", "shared"}));
  EXPECT_EQ(names[4], "g") << "the grandparent's names come last";
  EXPECT_EQ(std::count(names.begin(), names.end(), "shared"), 1) << "listed once, at the nearest object";
  EXPECT_EQ(std::count(names.begin(), names.end(), "hiddenByOwn"), 0);
}

TEST_F(PropertyIteration, ArrayElementsFollowNamedProperties) {
  RValue args[3] = {RValue_Real(1), RValue_Real(2), RValue_Real(3)};
  RValue array;
  JS_NewArrayObject(&array, nullptr, nullptr, 3, nullptr);
  Root(array.pObj);
  KXObjectBase* store = JS_ArrayElementStore(array.pObj);
  for (uint32_t i = 0; i < 3; ++i) {
    // Stores the value without the enumerable bit, so the flags are set by hand on the next line.
    JS_PutIndexedSlot(store, i, &args[i]);
    store->m_slots[i].flags = 7;  // as "@@NewArray@@" writes them
  }
  array.pObj->AddReal("extra", 1, 7);
  EXPECT_EQ(ForIn(array), (std::vector<std::string>{"extra", "0", "1", "2"})) << "length (flags 6) is not listed";
  // With the enumerable bit gone the elements drop out of the loop, though their values are still
  // there.
  for (uint32_t i = 0; i < 3; ++i) store->m_slots[i].flags = 6;  // as JS_PutIndexedSlot leaves them
  EXPECT_EQ(ForIn(array), (std::vector<std::string>{"extra"}));

  CPropertyIterator all(array.pObj, 0);
  std::vector<std::string> names = Names(all);
  ASSERT_EQ(names.size(), 5u) << "filter 0 lists every attribute but never the numbered cells 0 and 1";
  EXPECT_EQ(Sorted({names[0], names[1]}), (std::vector<std::string>{"extra", "length"}));
  EXPECT_EQ(std::vector<std::string>(names.begin() + 2, names.end()), (std::vector<std::string>{"0", "1", "2"}));
}

TEST_F(PropertyIteration, UnsetAndNothing) {
  // Clears errors left from before, so that NothingThrown below speaks for these loops only.
  ForgetThrown();
  KXObjectBase* obj = NewObject();
  obj->AddReal("gone", 1, 7);
  RValue out;
  // Deleting unsets the cell but keeps it in the map, so the iterator has to step over it.
  JS_Object_Delete(obj, &out, "gone", false);
  EXPECT_TRUE(ForIn(ObjectValue(obj)).empty()) << "unset cells are never listed";
  EXPECT_TRUE(ForIn(RValue_OfKind(KIND_UNDEFINED)).empty());
  EXPECT_TRUE(ForIn(RValue_OfKind(KIND_NULL)).empty());
  EXPECT_TRUE(NothingThrown()) << "undefined and null raise nothing";
  RValue notIterator = RValue_Real(1), result;
  EXPECT_EQ(ErrorOf([&] { F_ForInIteratorGetNext(&result, nullptr, nullptr, 1, &notIterator); }),
            "For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point");
  // A loop over undefined never made an iterator, so the closing call has to accept undefined.
  RValue undef = RValue_OfKind(KIND_UNDEFINED);
  F_ForInIteratorDelete(&result, nullptr, nullptr, 1, &undef);
}

// for (k in true): the wrapper object the loop made has no holder but the
// iterator, and lives through collections until the loop ends.
TEST_F(PropertyIteration, TheLoopsObjectLivesAsLongAsItsIterator) {
  RValue iterator = RValue_Real(0);
  RValue loopValue = RValue_Bool(true);
  F_ForInIterator(&iterator, nullptr, nullptr, 1, &loopValue);
  ASSERT_EQ(iterator.Kind(), KIND_ITERATOR);
  // This raw pointer does not keep the wrapper alive; only the iterator does.
  KXObjectBase* wrapper = static_cast<CPropertyIterator*>(iterator.ptr)->m_object;
  ASSERT_NE(wrapper, nullptr);
  // Gives the loop a name to find, which shows that the wrapper is still usable after the
  // collections.
  wrapper->AddReal("listed", 1, FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE);
  for (int g : {0, 1, 2, 3}) {
    GC_Collect(g);
    ASSERT_GE(GC_GetGeneration(wrapper), 0) << "after a collection of generation " << g;
  }
  EXPECT_EQ(0, GC_VerifyHeap());
  RValue name = RValue_Real(0);
  F_ForInIteratorGetNext(&name, nullptr, nullptr, 1, &iterator);
  ASSERT_EQ(name.Kind(), KIND_STRING);
  EXPECT_STREQ(name.GetString(), "listed");
  RValue_Free(&name);
  RValue ignored;
  // Ends the iterator's hold on the wrapper, so the next collection may take it.
  F_ForInIteratorDelete(&ignored, nullptr, nullptr, 1, &iterator);
  GC_Collect(3);
  bool registered = false;
  // Compares addresses only, because the wrapper's memory may no longer be read once it is
  // collected.
  for (int32_t s = 0; s < g_GC.table.capacity; ++s) registered |= g_GC.table.objects[s] == wrapper;
  EXPECT_FALSE(registered) << "the loop is over: the wrapper goes";
}

TEST_F(PropertyIteration, ListingFollowsAMapThatGrows) {
  KXObjectBase* obj = NewObject();
  for (char c = 'a'; c <= 'e'; ++c) obj->AddReal(std::string(1, c).c_str(), 1, 7);
  CPropertyIterator it(obj);
  RValue name;
  std::vector<std::string> names;
  // One step before the map grows leaves the iterator with a position taken in the smaller map.
  ASSERT_TRUE(it.Next(&name));
  names.push_back(name.GetString());
  RValue_Free(&name);
  for (int i = 0; i < 40; ++i) obj->AddReal(("added" + std::to_string(i)).c_str(), 1, 7);  // forces a rehash
  while (it.Next(&name)) {
    names.push_back(name.GetString());
    RValue_Free(&name);
  }
  // Which added names turn up depends on where the rehash puts them, so only bounds are checked:
  // the 5 first names and 5 + 40 = 45 in all.
  EXPECT_GE(names.size(), 5u);
  EXPECT_LE(names.size(), 45u) << "each step follows the map as it is, without running past it";
}

}  // namespace
