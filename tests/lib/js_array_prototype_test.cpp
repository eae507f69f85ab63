// The Array prototype: the callback methods (holes, this, callbacks that
// throw or shrink the array), search, text and changing methods, sort, and
// every method on an object that is no "Array".
#include "js_fixture.h"
#include "value/js_array.h"

namespace {

using JSArrays = JSLibTest;

// The log of the callbacks, which are plain function pointers and cannot capture a local string.
// It is shared by the tests, so each one clears it before it reads it.
std::string g_seen;
// Records (element, index) and answers element > 1.
void Record(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  // Logs first and decides afterwards, so elements that get a false answer are in the log too. The
  // kind is checked before val is read, so something other than a real number answers false.
  g_seen += "(" + JSLibTest::ToText(args[0]) + "@" + JSLibTest::ToText(args[1]) + ")";
  *result = RValue_Bool(argc > 1 && args[0].Kind() == KIND_REAL && args[0].val > 1);
}
// Reads val without checking the kind, so it suits arrays of real numbers only.
void Double(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue* args) {
  *result = RValue_Real(args[0].val * 2);
}
// The first argument is the value gathered so far, the second the current element.
void Sum(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue* args) {
  *result = RValue_Real(args[0].val + args[1].val);
}
// Writes no result: the methods have to notice the pending error by themselves and stop.
void Throws(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) { JS_ThrowTypeError("from the callback"); }
// Empties the array it is given (its third argument), then answers true.
void Shrinks(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue* args) {
  // The element is logged before the array is emptied, so the log shows how many calls took place.
  g_seen.append("(").append(JSLibTest::ToText(args[0])).append(")");
  RValue zero = RValue_Real(0);
  (void)JS_Object_Put(args[2].pObj, &zero, "length", false);  // (a callback: the test reads the array after)
  *result = RValue_Bool(true);
}
// A positive answer puts the second argument first: for 9 and 10 it gives 1, so 10 comes before 9.
void Descending(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue* args) {
  *result = RValue_Real(args[1].val - args[0].val);
}

// Wraps a native routine in a function object, the form in which the methods take a callback.
RValue Fn(BuiltinFunctionHandler routine) { return JSLibTest::ObjectValue(JSLibTest::NewFunction(routine)); }

// An array with a hole at index 1: [1, <hole>, 3].
RValue Holey() {
  RValue a = JSLibTest::ArrayOf({JSLibTest::Number(1), JSLibTest::Number(2), JSLibTest::Number(3)});
  // A default RValue in the slot is a hole, which differs from a stored undefined: Elements prints
  // "_" for the first and "u" for the second.
  JS_ArrayElementStore(a.pObj)->m_slots[1] = RValue();
  return a;
}

TEST_F(JSArrays, CallbackMethodsSkipHolesAndStopOnThrow) {
  g_seen.clear();
  EXPECT_EQ(Call(Holey(), "forEach", {Fn(Record)}).value.Kind(), uint32_t(KIND_UNDEFINED));
  // Index 1 is never passed on, and the 3 keeps its own index 2 instead of moving up.
  EXPECT_EQ(g_seen, "(1@0)(3@2)");
  EXPECT_EQ(Elements(Call(Holey(), "map", {Fn(Double)}).value), "2,_,6") << "a hole stays a hole";
  // The result of filter is packed: 1 is turned down, the hole is not asked about, and 3 lands at
  // index 0.
  EXPECT_EQ(Elements(Call(Holey(), "filter", {Fn(Record)}).value), "3");
  EXPECT_EQ(Call(Holey(), "every", {Fn(Record)}).value.val, 0);
  EXPECT_EQ(Call(Holey(), "some", {Fn(Record)}).value.val, 1);
  // With no element to fail the test, the answer is true.
  EXPECT_EQ(Call(ArrayOf({}), "every", {Fn(Record)}).value.val, 1);
  // Without a start value the first element takes its place: 1 + 3 = 4. With 10 as the start, the
  // next line gives 10 + 1 + 3 = 14.
  EXPECT_EQ(Call(Holey(), "reduce", {Fn(Sum)}).value.val, 4);
  EXPECT_EQ(Call(Holey(), "reduce", {Fn(Sum), Number(10)}).value.val, 14);
  EXPECT_EQ(Call(Holey(), "reduceRight", {Fn(Sum)}).value.val, 4);
  g_seen.clear();
  // With neither elements nor a start value, the answer is undefined and no error is thrown.
  EXPECT_EQ(Call(ArrayOf({}), "reduce", {Fn(Record)}).value.Kind(), uint32_t(KIND_UNDEFINED));
  EXPECT_EQ(g_seen, "") << "an empty array calls nothing";

  // Each method must pass on an error from its callback and must refuse a callback that is not a
  // function, naming itself in the message.
  for (const char* method : {"every", "some", "forEach", "map", "filter", "reduce", "reduceRight"}) {
    EXPECT_EQ(Call(Holey(), method, {Fn(Throws)}).thrown, "TypeError: from the callback") << method;
    EXPECT_EQ(Call(Holey(), method, {Number(1)}).thrown,
              std::string("TypeError: Could not call comparison function from Array.prototype.") + method);
  }
}

TEST_F(JSArrays, ACallbackThatShortensTheArrayEndsTheWalk) {
  for (const char* method : {"forEach", "map", "filter", "every", "some"}) {
    g_seen.clear();
    // Shrinks answers true so that "every" does not stop on its answer: only the new length of 0
    // can end that walk. For "some" the true answer is itself enough to stop.
    Call(ArrayOf({Number(1), Number(2), Number(3)}), method, {Fn(Shrinks)});
    EXPECT_EQ(g_seen, method == std::string("some") ? "(1)" : "(1)") << method;
  }
}

TEST_F(JSArrays, SearchAndText) {
  // The text "1" between the numbers shows that the search compares kinds too: a search for the
  // number must pass over it, and a search for the text must find it and not the number at 0.
  RValue a = ArrayOf({Number(1), Text("1"), Number(1), Number(7)});
  EXPECT_EQ(Call(a, "indexOf", {Number(1)}).value.val, 0);
  // Starting at 1 leaves out the first match, and index 1 holds the text, so the answer is 2.
  EXPECT_EQ(Call(a, "indexOf", {Number(1), Number(1)}).value.val, 2);
  EXPECT_EQ(Call(a, "indexOf", {Number(1), Number(-1)}).value.val, -1) << "a negative start finds nothing";
  EXPECT_EQ(Call(a, "indexOf", {Text("1")}).value.val, 1);
  EXPECT_EQ(Call(a, "lastIndexOf", {Number(1)}).value.val, 2);
  // The search runs backwards from index 1: the text there does not match, the number at 0 does.
  EXPECT_EQ(Call(a, "lastIndexOf", {Number(1), Number(1)}).value.val, 0);
  // A start beyond the end begins at the last element.
  EXPECT_EQ(Call(a, "lastIndexOf", {Number(7), Number(99)}).value.val, 3);
  EXPECT_EQ(Str(Call(a, "join").value), "1,1,1,7");
  EXPECT_EQ(Str(Call(a, "join", {Text("-")}).value), "1-1-1-7");
  // Undefined and null become empty text but keep their separators, unlike the hole in the next
  // check.
  EXPECT_EQ(Str(Call(ArrayOf({Number(1), Undefined(), RValue_OfKind(KIND_NULL), Number(2)}), "join").value), "1,,,2");
  EXPECT_EQ(Str(Call(Holey(), "join").value), "1,3") << "after a hole one separator is left out";
  EXPECT_EQ(Str(Call(ArrayOf({}), "join").value), "");
  EXPECT_EQ(Str(Call(a, "toString").value), "1,1,1,7");
  EXPECT_EQ(Str(Call(ArrayOf({Number(1), Text("b")}), "toLocaleString").value), "1,b");
}

TEST_F(JSArrays, ChangingMethods) {
  // The same array goes through all the steps down to the second splice, so each expected text
  // depends on the calls before it; a step added in between changes those that follow.
  RValue a = ArrayOf({Number(1), Number(2)});
  EXPECT_EQ(Call(a, "push", {Number(3)}).value.val, 3);
  EXPECT_EQ(Call(a, "push", {Number(4), Number(5)}).value.val, 5);
  EXPECT_EQ(Elements(a), "1,2,3,4,5");
  EXPECT_EQ(Call(a, "pop").value.val, 5);
  EXPECT_EQ(Call(a, "shift").value.val, 1);
  EXPECT_EQ(Elements(a), "2,3,4");
  EXPECT_EQ(Call(a, "unshift", {Number(0), Number(1)}).value.val, 5);
  EXPECT_EQ(Elements(a), "0,1,2,3,4");
  // The array is reversed in place, and the object returned is the same one, not a copy.
  EXPECT_EQ(Call(a, "reverse").value.pObj, a.pObj);
  EXPECT_EQ(Elements(a), "4,3,2,1,0");
  // A negative end counts from the back: 5 - 1 = 4, so indexes 1 to 3 are taken. In the next line,
  // -2 starts at index 3.
  EXPECT_EQ(Elements(Call(a, "slice", {Number(1), Number(-1)}).value), "3,2,1");
  EXPECT_EQ(Elements(Call(a, "slice", {Number(-2)}).value), "1,0");
  // The removed elements are returned and the new ones take their place: two leave and one enters,
  // so the length falls from 5 to 4.
  EXPECT_EQ(Elements(Call(a, "splice", {Number(1), Number(2), Text("x")}).value), "3,2");
  EXPECT_EQ(Elements(a), "4,x,1,0");
  // A delete count of 0 only inserts, and the returned array is empty.
  EXPECT_EQ(Elements(Call(a, "splice", {Number(1), Number(0), Text("y"), Text("z")}).value), "");
  EXPECT_EQ(Elements(a), "4,y,z,x,1,0");
  EXPECT_EQ(Elements(Call(ArrayOf({Number(1), Number(2)}), "concat", {ArrayOf({Number(3)}), Number(4)}).value),
            "1,2,3,4");
  RValue concat = Call(ArrayOf({}), "concat", {Number(4)}).value;
  // Elements prints the number 4 and the text 4 alike, so the kind of the slot is read directly.
  EXPECT_EQ(JS_ArrayElementStore(concat.pObj)->m_slots[0].Kind(), uint32_t(KIND_STRING)) << "the text 4";
  EXPECT_EQ(Call(ArrayOf({}), "pop").value.Kind(), uint32_t(KIND_UNDEFINED));
  EXPECT_EQ(Call(ArrayOf({}), "shift").value.Kind(), uint32_t(KIND_UNDEFINED));
}

TEST_F(JSArrays, SortAndLength) {
  RValue a = ArrayOf({Number(10), Undefined(), Number(9), Number(1)});
  Call(a, "sort");
  // Without a comparison function the elements are ordered as text, where "10" comes before "9".
  EXPECT_EQ(Elements(a), "1,10,9,u") << "text order, undefined last";
  Call(a, "sort", {Fn(Descending)});
  // Only the three numbers are compared here; the text after the last comma is left open.
  EXPECT_EQ(Elements(a).substr(0, 7), "10,9,1,");
  RValue holey = Holey();
  Call(holey, "sort", {Fn(Descending)});
  EXPECT_EQ(Elements(holey), "3,1,_") << "holes after the elements";
  EXPECT_EQ(Call(a, "sort", {Fn(Throws)}).thrown, "TypeError: from the callback");
  EXPECT_EQ(Call(a, "sort", {Number(1)}).thrown, "TypeError: Could not call comparison function from Array.prototype.sort");

  RValue three = ArrayOf({Number(1), Number(2), Number(3)});
  const RValue one = Number(1), five = Number(5);
  // A smaller length drops the elements beyond it. The larger one below does not bring them back:
  // the new places hold undefined, not holes.
  EXPECT_EQ(JS_Object_Put(three.pObj, &one, "length", false), RESULT_DONE);
  EXPECT_EQ(Elements(three), "1");
  EXPECT_EQ(JS_Object_Put(three.pObj, &five, "length", false), RESULT_DONE);
  EXPECT_EQ(Elements(three), "1,u,u,u,u");
  EXPECT_EQ(Get(three, "length").val, 5);
  // Index names: leading zeros name the element, the empty name does not.
  RValue got;
  // "004" names element 4, one of the places added by the longer length, so it is found and holds
  // undefined. An absent property gives the kind UNSET instead, as the empty name shows.
  JS_GetOwnProperty(three.pObj, &got, "004");
  EXPECT_EQ(got.Kind(), uint32_t(KIND_UNDEFINED));
  JS_GetOwnProperty(three.pObj, &got, "0");
  EXPECT_EQ(got.val, 1);
  JS_GetOwnProperty(three.pObj, &got, "");
  EXPECT_EQ(got.Kind(), uint32_t(KIND_UNSET));
  EXPECT_EQ(CallFunction(Get(Global("Array"), "isArray"), Undefined(), {three}).value.val, 1);
  EXPECT_EQ(CallFunction(Get(Global("Array"), "isArray"), Undefined(), {ObjectValue(NewObject())}).value.val, 0);
}

// Every method works on a plain object with a "length" and index-named
// properties, never reading an element store it lacks.
TEST_F(JSArrays, MethodsOnAnObjectThatIsNoArray) {
  // Makes a new object on each call, because several of the methods change it. Property "1" is
  // left out and plays the part of the hole in Holey.
  auto like = [] {
    KXObjectBase* o = JSLibTest::NewObject(g_JSObjectModel.objectPrototype);
    o->AddReal("length", 3, 7);
    o->AddReal("0", 1, 7);
    o->AddReal("2", 3, 7);
    return JSLibTest::ObjectValue(o);
  };
  RValue proto = ObjectValue(g_JSObjectModel.arrayPrototype);
  // These objects inherit from the object prototype and so lack the array methods. The method is
  // therefore fetched from the array prototype and called with the object as its this.
  auto on = [&](const RValue& self, const char* method, std::vector<RValue> args) {
    return CallFunction(Get(proto, method), self, std::move(args));
  };
  g_seen.clear();
  on(like(), "forEach", {Fn(Record)});
  EXPECT_EQ(g_seen, "(1@0)(3@2)");
  EXPECT_EQ(Elements(on(like(), "map", {Fn(Double)}).value), "2,_,6");
  EXPECT_EQ(on(like(), "indexOf", {Number(3)}).value.val, 2);
  EXPECT_EQ(on(like(), "lastIndexOf", {Number(1)}).value.val, 0);
  EXPECT_EQ(Str(on(like(), "join", {}).value), "1,3") << "after a missing element one separator is left out";
  RValue o = like();
  // The elements move up by one from the back: the 3 at index 2 goes to index 3, then the 0 is
  // written at index 0 and the length becomes 4.
  EXPECT_EQ(on(o, "unshift", {Number(0)}).value.val, 4);
  EXPECT_EQ(Get(o, "3").val, 3);
  EXPECT_EQ(Get(o, "0").val, 0);
  EXPECT_EQ(Get(o, "length").val, 4);
  RValue s = like();
  on(s, "sort", {Fn(Descending)});
  EXPECT_EQ(Get(s, "0").val, 3);
  EXPECT_EQ(Get(s, "1").val, 1);
  EXPECT_EQ(Get(s, "2").Kind(), uint32_t(KIND_UNSET)) << "the missing element sorts last, as a hole";
  RValue p = like();
  // The length of 3, not the number of properties present, decides where the new element goes: to
  // index 3, leaving "1" missing.
  EXPECT_EQ(on(p, "push", {Number(4)}).value.val, 4);
  EXPECT_EQ(Get(p, "3").val, 4);
  EXPECT_EQ(on(ObjectValue(NewObject()), "pop", {}).value.Kind(), uint32_t(KIND_UNDEFINED))
      << "no length reads as 0";
  // An empty text means that nothing was thrown: a plain number as this is accepted.
  EXPECT_EQ(on(Number(5), "join", {}).thrown, "");
}

TEST_F(JSArrays, ConstructorAndPrototypeLayout) {
  RValue array = Global("Array");
  // The constructor keeps its prototype in slot 0, so the order of its slots matters.
  EXPECT_EQ(array.pObj->PeekSlot(0)->pObj, g_JSObjectModel.arrayPrototype);
  EXPECT_STREQ(g_JSObjectModel.arrayPrototype->m_className, "[[Array]]");
  EXPECT_EQ(Get(Get(ObjectValue(g_JSObjectModel.arrayPrototype), "splice"), "length").val, 2);
  // A single number is a length, and its places are filled with undefined, not left as holes.
  // Several arguments become the elements, as the next line shows, also when Array is called
  // without new.
  EXPECT_EQ(Elements(New("Array", {Number(2)}).value), "u,u");
  EXPECT_EQ(Elements(CallFunction(array, Undefined(), {Number(1), Text("a")}).value), "1,a");
  EXPECT_EQ(New("Array", {Number(-1)}).thrown, "RangeError: NoMessage");
}

}  // namespace
