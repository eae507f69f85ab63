/*
 * Exercises the object protocol underneath script code: truth and comparison of values, then
 * defining, reading, writing and deleting properties, including through prototypes. Helpers build
 * descriptors as single values whose flags carry the attributes, and an accessor log shows which
 * object a getter or setter ran for. Refusals come in two forms, a quiet result or a thrown
 * TypeError, chosen by the last argument of most operations; tests look for the thrown value in
 * g_ScriptException after Uncaught has run the call. The later tests cover native members, which
 * look like data properties but are served by C++ routines, and hooks that replace the
 * own-property lookup.
 */
#include "value/js_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "js_test_support.h"
#include "value/js_array_object.h"
#include "value/js_call.h"
#include "value/property_iterator.h"
#include "value/script_ref.h"

namespace {

using JSProtocol = JSTest;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A getter and a setter that record what they were called with.
struct AccessorLog {
  // A null self means that the routine has not run since the log was last reset.
  KXObjectBase* getterSelf = nullptr;
  KXObjectBase* setterSelf = nullptr;
  double setValue = 0;
};
AccessorLog g_log;

void Getter(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
  g_log.getterSelf = self;
  *result = RValue_Real(99);
}
void Setter(RValue*, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  g_log.setterSelf = self;
  // The -1 marks a call that came without an argument, which would otherwise look like a stored 0.
  g_log.setValue = argc > 0 ? args[0].val : -1;
}

// An accessor pair of function objects (either may be null).
RValue Pair(BuiltinFunctionHandler getter, BuiltinFunctionHandler setter, uint32_t flags) {
  RValue v;
  v.pObj = JS_CreateAccessor(getter, setter);
  // The pair is held just by a local value, so it is rooted before further allocations can trigger
  // a collection.
  GCRoots_Add(v.pObj);
  v.kind = KIND_OBJECT;
  v.flags = flags;
  return v;
}

RValue Data(double d, uint32_t flags) {
  RValue v = RValue_Real(d);
  // A descriptor is one value: its content is the property's value and its flags are the
  // attributes, so Data(1, 0) is a fixed property that can be neither written nor configured.
  v.flags = flags;
  return v;
}

TEST_F(JSProtocol, TruthValues) {
  // The text "0" is true because a text is judged by whether it has characters, not by the number
  // it spells.
  RValue zeroText = Text("0"), empty = Text(""), obj = ObjectValue(NewObject());
  const struct {
    RValue v;
    bool truth;
  } cases[] = {
      {RValue_Real(0), false},     {RValue_Real(-0.0), false},  {RValue_Real(kNaN), false}, {RValue_Real(0.5), true},
      {RValue_Int32(0), false},    {RValue_Int64(3), true},     {RValue_Bool(false), false}, {RValue_Bool(true), true},
      {zeroText, true},            {empty, false},              {RValue_OfKind(KIND_UNDEFINED), false},
      {RValue_OfKind(KIND_NULL), false}, {obj, true},
  };
  for (const auto& c : cases) EXPECT_EQ(JS_ToBoolean(&c.v), c.truth) << ToText(c.v);
  RValue unset = RValue_OfKind(KIND_UNSET);
  EXPECT_EQ(ErrorOf([&] { JS_ToBoolean(&unset); }), "unhandled type (16777215) for JS_ToBoolean");
  // With quiet errors on, the same call no longer raises: it answers false and leaves errorSeen
  // set as the trace of the failure.
  g_VMError.quietErrors = true;
  EXPECT_FALSE(JS_ToBoolean(&unset));
  EXPECT_TRUE(g_VMError.errorSeen);
  RValue_Free(&zeroText);
  RValue_Free(&empty);
}

TEST_F(JSProtocol, EqualityTables) {
  KXObjectBase* a = NewObject();
  KXObjectBase* b = NewObject();
  // Two separately made texts with the same characters, so their equality has to come from the
  // content. The two objects, by contrast, are equal just to themselves.
  RValue one = Text("1"), ab = Text("ab"), ab2 = Text("ab"), oa = ObjectValue(a), ob = ObjectValue(b);
  const RValue undef = RValue_OfKind(KIND_UNDEFINED), null = RValue_OfKind(KIND_NULL);
  // Bools and all number kinds compare by value even under strict equality, so true === 1 holds
  // here. Null and undefined are loosely equal to each other, but not to 0 or false.
  const struct {
    RValue x, y;
    bool loose, strict;
  } cases[] = {
      {null, undef, true, false},
      {one, RValue_Real(1), true, false},
      {RValue_Bool(true), RValue_Real(1), true, true},
      {RValue_Bool(true), one, true, false},
      {RValue_Real(kNaN), RValue_Real(kNaN), false, false},
      {RValue_Int32(5), RValue_Real(5), true, true},
      {RValue_Int64(5), RValue_Int32(5), true, true},
      {RValue_Real(0), RValue_Real(-0.0), true, true},
      {ab, ab2, true, true},
      {oa, oa, true, true},
      {oa, ob, false, false},
      {undef, undef, true, true},
      {null, RValue_Real(0), false, false},
      {undef, RValue_Bool(false), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JS_AbstractEquals(&c.x, &c.y), c.loose) << ToText(c.x) << " == " << ToText(c.y);
    // Loose equality must not depend on the order of its operands, so every row is run both ways
    // round.
    EXPECT_EQ(JS_AbstractEquals(&c.y, &c.x), c.loose) << ToText(c.y) << " == " << ToText(c.x);
    EXPECT_EQ(JS_StrictEquals(&c.x, &c.y), c.strict) << ToText(c.x) << " === " << ToText(c.y);
  }
  RValue_Free(&one);
  RValue_Free(&ab);
  RValue_Free(&ab2);
}

void ReturnsFive(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) { *result = RValue_Real(5); }

TEST_F(JSProtocol, EqualityConvertsObjectsToPrimitives) {
  KXObjectBase* five = NewObject();
  AddMethod(five, "valueOf", ReturnsFive);
  // The object becomes 5 through valueOf, and the text "5" then matches it as a number. Strict
  // equality calls no method, so the same object differs from 5.
  RValue o = ObjectValue(five), n = RValue_Real(5), t = Text("5");
  EXPECT_TRUE(JS_AbstractEquals(&o, &n));
  EXPECT_TRUE(JS_AbstractEquals(&t, &o));
  EXPECT_FALSE(JS_StrictEquals(&o, &n));
  // An object without toString and valueOf cannot be compared with a number.
  KXObjectBase* bare = NewObject();
  RValue ob = ObjectValue(bare);
  EXPECT_FALSE(Uncaught([&] { return JS_AbstractEquals(&ob, &n); }));
  EXPECT_FALSE(g_ScriptException.resuming) << "nothing took it";
  const RValue& thrown = g_ScriptException.value;
  ASSERT_EQ(thrown.Kind(), static_cast<uint32_t>(KIND_OBJECT));
  // The message names the side that failed; the bare object was passed as the left operand.
  EXPECT_EQ(StringOf(Own(thrown.pObj, "message")), "Failed to convert left-hand-side of == to a primitive.");
  EXPECT_EQ(StringOf(Own(thrown.pObj, "name")), "TypeError");
  RValue_Free(&t);
}

TEST_F(JSProtocol, LessThanTable) {
  // Two texts compare by character, so "10" < "9" holds because '1' comes before '9'. Against the
  // number 9 the text "10" is converted first, and 10 < 9 is false.
  RValue ab = Text("ab"), abc = Text("abc"), a = Text("a"), b = Text("b"), ten = Text("10"), nine = Text("9");
  RValue e1 = Text("\xC3\xA9"), e2 = Text("\xE2\x82\xAC");  // U+00E9 < U+20AC
  // Comparison has a third outcome: NaN on either side, or undefined, which converts to NaN, gives
  // undefined instead of false. Null counts as 0, so null < 1 is true.
  const struct {
    RValue x, y;
    int less;  // 1 true, 0 false, -1 undefined
  } cases[] = {
      {ab, abc, 1},  {abc, ab, 0},  {b, a, 0},  {a, b, 1},  {ten, nine, 1},  {e1, e2, 1},  {e2, e1, 0},
      {ab, ab, 0},   {RValue_Real(1), RValue_Real(kNaN), -1},  {RValue_Real(-INFINITY), RValue_Real(-1e308), 1},
      {RValue_Real(1), RValue_Real(INFINITY), 1},  {RValue_Real(INFINITY), RValue_Real(INFINITY), 0},
      {RValue_Real(-0.0), RValue_Real(0), 0},  {ten, RValue_Real(9), 0},  {RValue_OfKind(KIND_NULL), RValue_Real(1), 1},
      {RValue_OfKind(KIND_UNDEFINED), RValue_Real(1), -1},  {RValue_Bool(false), RValue_Bool(true), 1},
  };
  for (const auto& c : cases) {
    // 123 is a real that reads as true, so a call that failed to write its result would be caught
    // in the rows expecting false or undefined.
    RValue out = RValue_Real(123);
    ASSERT_EQ(JS_AbstractLessThan(&c.x, &c.y, &out, true), RESULT_DONE);
    if (c.less < 0) {
      EXPECT_EQ(out.Kind(), static_cast<uint32_t>(KIND_UNDEFINED)) << ToText(c.x) << " < " << ToText(c.y);
    } else {
      EXPECT_EQ(JS_ToBoolean(&out), c.less == 1) << ToText(c.x) << " < " << ToText(c.y);
    }
  }
  for (RValue* v : {&ab, &abc, &a, &b, &ten, &nine, &e1, &e2}) RValue_Free(v);
}

// Records the order in which two objects are converted.
std::string g_order;
// The letter added to g_order records when the conversion ran, which the returned number could not
// show.
void ValueOfA(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  g_order += "a";
  *result = RValue_Real(1);
}
void ValueOfB(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  g_order += "b";
  *result = RValue_Real(2);
}

TEST_F(JSProtocol, LessThanConvertsInTheAskedOrder) {
  KXObjectBase* a = NewObject();
  AddMethod(a, "valueOf", ValueOfA);
  KXObjectBase* b = NewObject();
  AddMethod(b, "valueOf", ValueOfB);
  RValue x = ObjectValue(a), y = ObjectValue(b), out;
  g_order.clear();
  (void)JS_AbstractLessThan(&x, &y, &out, true);
  EXPECT_EQ(g_order, "ab");
  EXPECT_TRUE(JS_ToBoolean(&out));
  // Cleared so that the second run is judged alone. With the last argument false the right operand
  // is converted first, which matters when the methods have side effects.
  g_order.clear();
  (void)JS_AbstractLessThan(&x, &y, &out, false);
  EXPECT_EQ(g_order, "ba");
  KXObjectBase* bare = NewObject();
  RValue z = ObjectValue(bare);
  EXPECT_EQ(Uncaught([&] { return JS_AbstractLessThan(&x, &z, &out, true); }), RESULT_FAILED);
  EXPECT_EQ(StringOf(Own(g_ScriptException.value.pObj, "message")),
            "Comparison failed to convert left argument to primitive value.");
}

TEST_F(JSProtocol, SameValue) {
  RValue t1 = Text("x"), t2 = Text("x");
  EXPECT_TRUE(JS_SameValue(&t1, &t2));
  // Reals follow floating-point equality here: NaN is not the same as itself, and 0 is the same as
  // -0.0. The kinds must match too, so the int32 0 differs from the real 0, although
  // JS_StrictEquals takes an int32 and a real of equal value as equal.
  RValue nan = RValue_Real(kNaN), zero = RValue_Real(0), negZero = RValue_Real(-0.0), i = RValue_Int32(0);
  EXPECT_FALSE(JS_SameValue(&nan, &nan));
  EXPECT_TRUE(JS_SameValue(&zero, &negZero));
  EXPECT_FALSE(JS_SameValue(&zero, &i)) << "kinds differ";
  RValue_Free(&t1);
  RValue_Free(&t2);
}

TEST_F(JSProtocol, DefineOwnPropertyRules) {
  KXObjectBase* o = NewObject();
  // Both descriptors have no attribute bits, so once "x" is defined from the first, the second
  // tests a change of value on a locked property.
  RValue one = Data(1, 0), two = Data(2, 0);
  // A new property takes the descriptor as it is.
  EXPECT_EQ(JS_Object_DefineOwnProperty(o, "x", &one, false), 1);
  EXPECT_EQ(Own(o, "x").flags, 0u);
  // Not configurable, not writable: the same value and flags succeed, another value is refused.
  EXPECT_EQ(JS_Object_DefineOwnProperty(o, "x", &one, false), 1);
  EXPECT_EQ(JS_Object_DefineOwnProperty(o, "x", &two, false), 0);
  // The result has three values: 1 for done, 0 for a quiet refusal, and 2 for a refusal when the
  // throw flag is set.
  EXPECT_EQ(JS_Object_DefineOwnProperty(o, "x", &two, true), 2);
  EXPECT_EQ(Own(o, "x").val, 1);
  RValue writable = Data(1, FLAG_WRITABLE);
  EXPECT_EQ(JS_Object_DefineOwnProperty(o, "x", &writable, false), 0) << "cannot become writable";
  RValue configurable = Data(1, FLAG_CONFIGURABLE);
  EXPECT_EQ(JS_Object_DefineOwnProperty(o, "x", &configurable, false), 0) << "cannot become configurable";
  // An unset descriptor changes nothing and succeeds.
  RValue generic;
  EXPECT_EQ(JS_Object_DefineOwnProperty(o, "x", &generic, false), 1);
  EXPECT_EQ(Own(o, "x").val, 1);
  // A configurable data property can become an accessor (attributes it lacks are not added).
  RValue c = Data(5, FLAG_CONFIGURABLE);
  (void)JS_Object_DefineOwnProperty(o, "y", &c, false);
  RValue pair = Pair(Getter, nullptr, FLAG_CONFIGURABLE | FLAG_ENUMERABLE);
  EXPECT_EQ(JS_Object_DefineOwnProperty(o, "y", &pair, false), 1);
  EXPECT_TRUE(JS_IsAccessorDescriptor(&pair));
  // The pair asked for enumerable as well, but the property did not have that bit before and does
  // not gain it from the change.
  EXPECT_EQ(Own(o, "y").flags, static_cast<uint32_t>(FLAG_CONFIGURABLE));
  // Writable, not configurable: a new value is stored.
  RValue w = Data(1, FLAG_WRITABLE);
  (void)JS_Object_DefineOwnProperty(o, "z", &w, false);
  RValue w2 = Data(3, FLAG_WRITABLE);
  EXPECT_EQ(JS_Object_DefineOwnProperty(o, "z", &w2, false), 1);
  EXPECT_EQ(Own(o, "z").val, 3);
  // An own property holding undefined counts as absent: refused on a non-extensible object.
  RValue undef = RValue_OfKind(KIND_UNDEFINED);
  undef.flags = 7;
  (void)JS_Object_DefineOwnProperty(o, "u", &undef, false);
  // The own "u" has the full set of flags and still cannot be redefined: because it holds
  // undefined it is treated as a new property, and new properties are refused once this flag is
  // cleared.
  o->m_flags &= ~OBJFLAG_EXTENSIBLE;
  EXPECT_EQ(JS_Object_DefineOwnProperty(o, "u", &one, false), 0);
  EXPECT_EQ(JS_Object_DefineOwnProperty(o, "fresh", &one, true), 2);
}

TEST_F(JSProtocol, DefiningAStringOverItselfKeepsIt) {
  KXObjectBase* o = NewObject();
  RValue text = Text("kept");
  text.flags = 7;
  (void)JS_Object_DefineOwnProperty(o, "s", &text, false);
  // The property must hold its own reference, since the text is read back after this release.
  RValue_Free(&text);
  // Freeze-style rewrite: the descriptor is a view of the very cell.
  RValue view = Own(o, "s");
  // The view shares the text holder with the cell it is about to overwrite. If the define released
  // the old content before securing the new, the text would be gone.
  view.flags = FLAG_ENUMERABLE;
  EXPECT_EQ(JS_Object_DefineOwnProperty(o, "s", &view, true), 1);
  EXPECT_EQ(StringOf(Own(o, "s")), "kept");
  EXPECT_EQ(Own(o, "s").flags, static_cast<uint32_t>(FLAG_ENUMERABLE));
}

TEST_F(JSProtocol, PutThroughAccessorsAndAttributes) {
  // NothingThrown is consulted below, so an exception left over from earlier work must be dropped
  // first.
  ForgetThrown();
  KXObjectBase* proto = NewObject();
  RValue pair = Pair(Getter, Setter, FLAG_CONFIGURABLE);
  (void)JS_Object_DefineOwnProperty(proto, "p", &pair, false);
  KXObjectBase* child = NewObject(proto);
  // Starts the log empty, so the self and the value found after the assignment come from this one
  // call.
  g_log = AccessorLog();
  RValue v = RValue_Real(4);
  EXPECT_EQ(JS_Object_Put(child, &v, "p", false), RESULT_DONE);
  EXPECT_EQ(g_log.setterSelf, child) << "the inherited setter runs with the assigned object as this";
  EXPECT_EQ(g_log.setValue, 4);
  EXPECT_EQ(Own(child, "p").Kind(), static_cast<uint32_t>(KIND_UNSET)) << "no own property made";
  RValue got;
  EXPECT_EQ(JS_Object_Get(child, &got, "p"), RESULT_DONE);
  EXPECT_EQ(got.val, 99);
  EXPECT_EQ(g_log.getterSelf, child);

  // An inherited accessor without setter: JS_CanPut answers the extensible
  // flag and the assignment changes nothing.
  RValue getterOnly = Pair(Getter, nullptr, FLAG_CONFIGURABLE);
  (void)JS_Object_DefineOwnProperty(proto, "g", &getterOnly, false);
  // This answer does not promise that the assignment takes effect: without a setter the store is
  // dropped, and even the throw flag set in the next call raises nothing.
  EXPECT_TRUE(JS_CanPut(child, "g"));
  EXPECT_EQ(JS_Object_Put(child, &v, "g", true), RESULT_DONE);
  EXPECT_EQ(Own(child, "g").Kind(), static_cast<uint32_t>(KIND_UNSET));
  EXPECT_TRUE(NothingThrown());
  // A pair without getter reads undefined.
  RValue setterOnly = Pair(nullptr, Setter, FLAG_CONFIGURABLE);
  (void)JS_Object_DefineOwnProperty(proto, "s", &setterOnly, false);
  EXPECT_EQ(JS_Object_Get(child, &got, "s"), RESULT_DONE);
  EXPECT_EQ(got.Kind(), static_cast<uint32_t>(KIND_UNDEFINED));

  // An inherited read-only data property blocks the assignment; with the
  // throw flag it is a TypeError.
  RValue readOnly = Data(1, FLAG_ENUMERABLE);
  (void)JS_Object_DefineOwnProperty(proto, "r", &readOnly, false);
  EXPECT_FALSE(JS_CanPut(child, "r"));
  EXPECT_EQ(JS_Object_Put(child, &v, "r", false), RESULT_DONE);
  // The refused store must not leave a shadowing property on the child, since that would hide the
  // prototype's read-only value from later reads.
  EXPECT_EQ(Own(child, "r").Kind(), static_cast<uint32_t>(KIND_UNSET));
  EXPECT_TRUE(NothingThrown());
  Uncaught([&] { return JS_Object_Put(child, &v, "r", true); });
  ASSERT_EQ(g_ScriptException.value.Kind(), static_cast<uint32_t>(KIND_OBJECT));
  EXPECT_EQ(StringOf(Own(g_ScriptException.value.pObj, "message")), "NoMessage");

  // A new property by assignment gets flags 7; an existing one keeps its flags.
  EXPECT_EQ(JS_Object_Put(child, &v, "n", false), RESULT_DONE);
  EXPECT_EQ(Own(child, "n").flags, 7u);
  // Flags without the configurable and enumerable bits show that assignment replaces the value 0
  // with 4 and leaves the attributes alone.
  RValue keep = Data(0, FLAG_WRITABLE);
  (void)JS_Object_DefineOwnProperty(child, "k", &keep, false);
  EXPECT_EQ(JS_Object_Put(child, &v, "k", false), RESULT_DONE);
  EXPECT_EQ(Own(child, "k").val, 4);
  EXPECT_EQ(Own(child, "k").flags, static_cast<uint32_t>(FLAG_WRITABLE));
  // Not extensible: new names are refused.
  child->m_flags &= ~OBJFLAG_EXTENSIBLE;
  EXPECT_FALSE(JS_CanPut(child, "other"));
}

TEST_F(JSProtocol, PrototypeCyclesAreRefusedAndEveryWalkEnds) {
  KXObjectBase* a = NewObject();
  KXObjectBase* b = NewObject(a);
  EXPECT_FALSE(a->SetPrototype(b)) << "b's chain leads back to a";
  EXPECT_FALSE(a->SetPrototype(a));
  EXPECT_EQ(a->m_prototype, nullptr);
  // A chain longer than the bound is refused at the link that passes it.
  KXObjectBase* tip = b;
  // Starts at 2 because the chain already holds b and a. The loop grows it to exactly
  // kMaxPrototypeChain objects, so linking one more object in front must fail, while linking to
  // the short chain at b still works.
  int linked = 2;
  for (; linked < kMaxPrototypeChain; ++linked) tip = NewObject(tip);
  EXPECT_EQ(linked, kMaxPrototypeChain);
  EXPECT_FALSE(NewObject()->SetPrototype(tip));
  EXPECT_TRUE(NewObject()->SetPrototype(b));

  // A cycle made around the check: every walk still ends.
  a->AddReal("own", 1, 7);
  // Writes the field directly, since SetPrototype would refuse the link. From here on the chain
  // runs a, b, a and so on, and the walks below must stop by themselves.
  a->m_prototype = b;
  RValue out;
  JS_Object_GetProperty(a, &out, "missing");
  EXPECT_EQ(out.Kind(), KIND_UNSET);
  RValue got;
  // The property sits on a, so the read from b needs one step along the loop; the read of a
  // missing name above has to give up without finding an end.
  EXPECT_EQ(JS_Object_Get(b, &got, "own"), RESULT_DONE);
  EXPECT_EQ(got.val, 1);
  EXPECT_TRUE(JS_CanPut(a, "fresh"));
  RValue two = Data(2, 7);
  EXPECT_EQ(JS_Object_Put(b, &two, "fresh", false), RESULT_DONE);
  EXPECT_EQ(Own(b, "fresh").val, 2);
  EXPECT_EQ(JS_DefineOwnProperty(a, "defined", &two, false), 1);
  RValue deleted;
  JS_Object_Delete(a, &deleted, "defined", false);
  KXObjectBase* fn = NewFunction(Getter);
  RValue aValue = ObjectValue(a);
  // No prototype object is in cell 0 yet, so the answer is 2 before the chain matters. Once an
  // unrelated object is placed there, the walk has to run round the loop and end with 0.
  EXPECT_EQ(JS_Function_HasInstance(static_cast<CScriptRef*>(fn), &aValue), 2);
  RValue cell0 = ObjectValue(NewObject());
  static_cast<CScriptRef*>(fn)->GetSlot(0)[0] = cell0;
  EXPECT_EQ(JS_Function_HasInstance(static_cast<CScriptRef*>(fn), &aValue), 0);
  CPropertyIterator it(a);
  // Makes the iterator follow the looped chain. The test asks for at least one name instead of an
  // exact count, as what counts is that the walk ends.
  it.m_walkPrototypes = true;
  int listed = 0;
  // The name is released after each pass, before Next writes the following one.
  for (RValue name; it.Next(&name); RValue_Free(&name)) ++listed;
  EXPECT_GE(listed, 1);
  // Undoes the loop so that nothing that runs after the test meets a cyclic chain.
  a->m_prototype = nullptr;
}

TEST_F(JSProtocol, PropertyWalkStopsAtUndefined) {
  KXObjectBase* proto = NewObject();
  proto->AddReal("x", 1, 7);
  KXObjectBase* child = NewObject(proto);
  RValue found;
  JS_Object_GetProperty(child, &found, "x");
  EXPECT_EQ(found.val, 1);
  // Undefined is a value that a property can hold, while unset means that no property was found.
  // The child's own undefined therefore hides the 1 on the prototype.
  RValue undef = RValue_OfKind(KIND_UNDEFINED);
  undef.flags = 7;
  (void)JS_Object_DefineOwnProperty(child, "x", &undef, false);
  JS_Object_GetProperty(child, &found, "x");
  EXPECT_EQ(found.Kind(), static_cast<uint32_t>(KIND_UNDEFINED)) << "an own undefined ends the walk";
  JS_Object_GetProperty(child, &found, "nothing");
  EXPECT_EQ(found.Kind(), static_cast<uint32_t>(KIND_UNSET));
}

TEST_F(JSProtocol, Delete) {
  ForgetThrown();
  KXObjectBase* o = NewObject();
  RValue c = Data(1, FLAG_CONFIGURABLE), fixed = Data(2, 0), out;
  (void)JS_Object_DefineOwnProperty(o, "c", &c, false);
  (void)JS_Object_DefineOwnProperty(o, "f", &fixed, false);
  JS_Object_Delete(o, &out, "c", true);
  EXPECT_TRUE(JS_ToBoolean(&out));
  EXPECT_EQ(Own(o, "c").Kind(), static_cast<uint32_t>(KIND_UNSET));
  // Deleting a name that does not exist counts as success, even with the throw flag set.
  JS_Object_Delete(o, &out, "missing", true);
  EXPECT_TRUE(JS_ToBoolean(&out));
  JS_Object_Delete(o, &out, "f", false);
  EXPECT_FALSE(JS_ToBoolean(&out));
  EXPECT_TRUE(NothingThrown());
  // The refusal is both thrown and written to the output, so the result is false here just as it
  // was in the quiet call.
  Uncaught([&] { JS_Object_Delete(o, &out, "f", true); });
  EXPECT_FALSE(JS_ToBoolean(&out));
  EXPECT_EQ(StringOf(Own(g_ScriptException.value.pObj, "message")),
            "Trying to delete a non-configurable variable in a strict mode script.");

  // Index names of an "Array": element 3 of length 2 is refused; of length 5
  // it becomes undefined and the length stays.
  RValue array;
  JS_NewArrayObject(&array, nullptr, nullptr, 0, nullptr);
  Root(array.pObj);
  // Deletes by index act on this store, which is filled directly to give the array first 2 and
  // then 5 elements.
  KXObjectBase* store = JS_ArrayElementStore(array.pObj);
  for (uint32_t i = 0; i < 2; ++i) JS_PutIndexedSlot(store, i, &c);
  JS_Object_Delete(array.pObj, &out, "3", false);
  EXPECT_FALSE(JS_ToBoolean(&out));
  for (uint32_t i = 2; i < 5; ++i) JS_PutIndexedSlot(store, i, &c);
  JS_Object_Delete(array.pObj, &out, "3", false);
  EXPECT_TRUE(JS_ToBoolean(&out));
  EXPECT_EQ(store->m_slots[3].Kind(), static_cast<uint32_t>(KIND_UNDEFINED));
  // The count stays 5 because a delete leaves a hole and does not move the later elements down.
  EXPECT_EQ(store->m_slotCount, 5);
  // The name is all digits but too large even for a 64-bit index. It must be refused and not wrap
  // round to some element that exists.
  JS_Object_Delete(array.pObj, &out, "99999999999999999999999", false);
  EXPECT_FALSE(JS_ToBoolean(&out));
}

TEST_F(JSProtocol, DescriptorObjects) {
  RValue out;
  RValue absent = RValue_OfKind(KIND_UNSET);
  JS_FromPropertyDescriptor(&out, &absent);
  EXPECT_EQ(out.Kind(), static_cast<uint32_t>(KIND_UNDEFINED));
  RValue data = Data(8, FLAG_WRITABLE | FLAG_ENUMERABLE);
  JS_FromPropertyDescriptor(&out, &data);
  ASSERT_EQ(out.Kind(), static_cast<uint32_t>(KIND_OBJECT));
  Root(out.pObj);
  EXPECT_EQ(Own(out.pObj, "value").val, 8);
  EXPECT_TRUE(OwnTruth(out.pObj, "writable"));
  EXPECT_TRUE(OwnTruth(out.pObj, "enumerable"));
  EXPECT_FALSE(OwnTruth(out.pObj, "configurable"));
  // The fields of a descriptor object are ordinary properties with the full set of flags, whatever
  // attributes they describe.
  EXPECT_EQ(Own(out.pObj, "value").flags, 7u);
  // And back again.
  RValue desc;
  ASSERT_EQ(JS_ToPropertyDescriptor(&desc, &out), RESULT_DONE);
  EXPECT_EQ(desc.val, 8);
  EXPECT_EQ(desc.flags, static_cast<uint32_t>(FLAG_WRITABLE | FLAG_ENUMERABLE));

  RValue pair = Pair(Getter, nullptr, FLAG_CONFIGURABLE);
  JS_FromPropertyDescriptor(&out, &pair);
  EXPECT_TRUE(OwnCallable(out.pObj, "get"));
  // The missing setter is present as undefined, while "writable" is not there at all, as it
  // belongs to data properties.
  EXPECT_EQ(Own(out.pObj, "set").Kind(), static_cast<uint32_t>(KIND_UNDEFINED));
  EXPECT_EQ(Own(out.pObj, "writable").Kind(), static_cast<uint32_t>(KIND_UNSET));
}

// A native object's member: a Property object binding its object to a
// getter and a setter of the field `stored` of the object's "field" cell.
struct NativeField {
  // Returns a reference into the object's own cell, so Set changes the object in place. The object
  // must have a "field" cell, since the pointer found is used without a check.
  static double& Field(KXObjectBase* self) { return self->FindSlotByName("field")->val; }
  static void Get(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    *result = RValue_Real(Field(self));
  }
  // Native routines take an array of pointers, hence the arrow, whereas Setter above reads its
  // arguments from an array of values.
  static void Set(KXObjectBase* self, KXObjectBase*, RValue*, int, RValue** args) { Field(self) = args[0]->val; }
};

TEST_F(JSProtocol, ANativeMemberIsADataPropertyServedByItsGetterAndSetter) {
  KXObjectBase* native = NewObject();
  native->AddReal("field", 5, 0);
  native->AddProperty("member", NativeField::Get, NativeField::Set, 0);
  // Without a setter the member can be read but not written, which its descriptor reports as a
  // cleared writable bit.
  native->AddProperty("fixed", NativeField::Get, nullptr, 0);
  // Its descriptor holds the getter's value, never the Property object;
  // the writable bit says whether a store reaches the setter.
  RValue own, desc;
  // The own lookup yields the member itself, and turning that into a descriptor object is the step
  // that runs the getter and yields the plain number 5.
  JS_GetOwnProperty(native, &own, "member");
  JS_FromPropertyDescriptor(&desc, &own);
  ASSERT_EQ(desc.Kind(), static_cast<uint32_t>(KIND_OBJECT));
  Root(desc.pObj);
  EXPECT_EQ(Own(desc.pObj, "value").Kind(), static_cast<uint32_t>(KIND_REAL));
  EXPECT_EQ(Own(desc.pObj, "value").val, 5);
  EXPECT_TRUE(OwnTruth(desc.pObj, "writable"));
  EXPECT_FALSE(OwnTruth(desc.pObj, "enumerable"));
  JS_GetOwnProperty(native, &own, "fixed");
  JS_FromPropertyDescriptor(&desc, &own);
  Root(desc.pObj);
  EXPECT_FALSE(OwnTruth(desc.pObj, "writable"));
  EXPECT_TRUE(JS_CanPut(native, "member"));
  EXPECT_FALSE(JS_CanPut(native, "fixed"));

  // Stores and definitions reach the setter; the member stays a member.
  const RValue seven = RValue_Real(7);
  EXPECT_EQ(0, JS_Object_Put(native, &seven, "member", false));
  EXPECT_EQ(NativeField::Field(native), 7);
  RValue eight = Data(8, FLAG_WRITABLE);
  // Defining a value on a member stores through the setter, so the field becomes 8 and the
  // property is still a member afterwards, not a plain 8.
  EXPECT_EQ(JS_DefineOwnProperty(native, "member", &eight, true), 1);
  EXPECT_EQ(NativeField::Field(native), 8);
  JS_GetOwnProperty(native, &own, "member");
  EXPECT_TRUE(Object_IsProperty(&own));
  RValue widened = Data(8, FLAG_WRITABLE | FLAG_CONFIGURABLE);
  EXPECT_EQ(JS_DefineOwnProperty(native, "member", &widened, true), 2) << "a member is never configurable";
  // A store to a member that has no setter raises a script error even though the throw flag is
  // false, unlike the quiet refusal for a read-only data property.
  EXPECT_EQ("Unable to set property", ErrorOf([&] { (void)JS_Object_Put(native, &seven, "fixed", false); }));

  // A child made from it reads the member and takes a store as its own.
  KXObjectBase* child = NewObject(native);
  RValue read;
  EXPECT_EQ(0, JS_Object_Get(child, &read, "member"));
  EXPECT_EQ(read.val, 8);
  const RValue nine = RValue_Real(9);
  // A store through a child does not run the parent's setter. It makes an own property of 9 on the
  // child, and the native field stays at 8.
  EXPECT_EQ(0, JS_Object_Put(child, &nine, "member", false));
  EXPECT_EQ(Own(child, "member").val, 9);
  EXPECT_EQ(NativeField::Field(native), 8);
  EXPECT_EQ("Unable to set property", ErrorOf([&] { (void)JS_Object_Put(child, &nine, "fixed", false); }));

  // A definition that clears the writable bit makes it read-only: the
  // store raises, through the object and through a new child.
  RValue same = Data(8, 0);
  // The value equals the current field, so the one change is the lost writable bit. After that a
  // different value, such as 3 below, is refused with 2 and does not reach the setter.
  EXPECT_EQ(JS_DefineOwnProperty(native, "member", &same, true), 1);
  EXPECT_FALSE(JS_CanPut(native, "member"));
  EXPECT_EQ("Unable to set property", ErrorOf([&] { (void)JS_Object_Put(native, &seven, "member", false); }));
  EXPECT_EQ("Unable to set property", ErrorOf([&] { (void)JS_Object_Put(NewObject(native), &seven, "member", false); }));
  RValue other = Data(3, 0);
  EXPECT_EQ(JS_DefineOwnProperty(native, "member", &other, true), 2);
  EXPECT_EQ(NativeField::Field(native), 8);
  RValue deleted;
  JS_DeleteProperty(native, &deleted, "member", false);
  // A member is not configurable, so it cannot be deleted either.
  EXPECT_FALSE(JS_ToBoolean(&deleted));
}

// A descriptor of a native member, and a struct member defined from it, hold
// the value the getter gave: writing them leaves the object alone, and they
// are read safely after the object is dropped and collected.
TEST_F(JSProtocol, ANativeMembersDescriptorHoldsAValueThatOutlivesItsObject) {
  KXObjectBase* native = NewObject();
  native->AddReal("field", 5, 0);
  native->AddProperty("member", NativeField::Get, NativeField::Set, 0);
  RValue own, desc;
  JS_GetOwnProperty(native, &own, "member");
  JS_FromPropertyDescriptor(&desc, &own);
  ASSERT_EQ(desc.Kind(), static_cast<uint32_t>(KIND_OBJECT));
  Root(desc.pObj);
  KXObjectBase* plain = NewObject();
  RValue asDefinition;
  // Reads the descriptor object back into a value with flags, which is then defined on a plain
  // object. That object ends up with the number 5 and no link to the native one.
  ASSERT_EQ(JS_ToPropertyDescriptor(&asDefinition, &desc), RESULT_DONE);
  EXPECT_EQ(JS_DefineOwnProperty(plain, "nm", &asDefinition, true), 1);
  RValue_Free(&asDefinition);

  const RValue seven = RValue_Real(7);
  // Changes the descriptor's own field to 7. The native field must stay at 5, which would fail if
  // the descriptor still led to the member.
  EXPECT_EQ(0, JS_Object_Put(desc.pObj, &seven, "value", false));
  EXPECT_EQ(NativeField::Field(native), 5) << "the descriptor's value is not the member";
  EXPECT_EQ(Own(desc.pObj, "value").val, 7);

  // Removing the root lets the collection take the native object, while the descriptor and the
  // plain object stay rooted. Their values must still read as 7 and 5 without help from the
  // getter.
  GCRoots_Remove(native);
  GC_CollectAll();
  RValue read;
  EXPECT_EQ(0, JS_Object_Get(desc.pObj, &read, "value"));
  EXPECT_EQ(read.Kind(), static_cast<uint32_t>(KIND_REAL));
  EXPECT_EQ(read.val, 7);
  RValue_Free(&read);
  EXPECT_EQ(0, JS_Object_Get(plain, &read, "nm"));
  EXPECT_EQ(read.Kind(), static_cast<uint32_t>(KIND_REAL));
  EXPECT_EQ(read.val, 5);
  RValue_Free(&read);
}

TEST_F(JSProtocol, HooksComeFromThePrototypeChainAndSeeTheAskedObject) {
  // Static because the hook is a plain function and cannot capture a local. It outlives the test
  // body, so it is cleared at the start of every run.
  static KXObjectBase* seen;
  seen = nullptr;
  struct Hook {
    static void GetOwn(KXObjectBase* obj, RValue* out, const char*) {
      seen = obj;
      *out = RValue_Real(11);
    }
  };
  KXObjectBase* proto = NewObject();
  proto->SetGetOwnHook(Hook::GetOwn);
  KXObjectBase* child = NewObject(proto);
  // With no hook of its own the child falls back on the one found along its chain. The hook is
  // still passed the child, the object that was asked, and not the prototype that supplied it.
  child->SetGetOwnHook(nullptr);
  RValue out;
  JS_GetOwnProperty(child, &out, "anything");
  EXPECT_EQ(out.val, 11);
  EXPECT_EQ(seen, child);
  RValue callable = ObjectValue(NewFunction(ReturnsFive, 0));
  EXPECT_TRUE(JS_IsCallable(&callable));
  RValue notCallable = ObjectValue(proto);
  EXPECT_FALSE(JS_IsCallable(&notCallable));
  RValue array;
  RValue_SetNewArray(&array);
  // A plain object is simply not callable and gives false, but an array value is a kind the check
  // does not handle and raises an error that names its kind number.
  EXPECT_EQ(ErrorOf([&] { JS_IsCallable(&array); }), "unhandled type for JS_IsCallable 2");
  RValue_Free(&array);
}

}  // namespace
