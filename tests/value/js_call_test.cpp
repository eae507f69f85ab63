/*
 * Drives function objects through the script call paths and checks what the routine at the far end
 * was given. Record and NativeRecord stand at that end: they copy self, other and the argument
 * count into shared globals, which the tests read after JS_CallScriptRef or an accessor call
 * returns. The remaining tests cover the arguments object, construction with its instance check,
 * and the routine that raises a TypeError. Since the globals keep their values between calls, a
 * test that must prove a routine did not run clears them first.
 */
#include "value/js_call.h"

#include <gtest/gtest.h>

#include "js_test_support.h"
#include "value/script_ref.h"

namespace {

using JSCalls = JSTest;

KXObjectBase* g_seenSelf;
KXObjectBase* g_seenOther;
int g_seenArgc;
void Record(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue*) {
  g_seenSelf = self;
  g_seenOther = other;
  g_seenArgc = argc;
  *result = RValue_Real(1);
}
// Returns the last argument, so a result of 19 for the arguments 0 to 19 shows that the whole
// pointer array arrived and not just the count. Unlike Record, this signature takes the result
// third and the arguments as an array of pointers.
void NativeRecord(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc, RValue** args) {
  g_seenSelf = self;
  g_seenOther = other;
  g_seenArgc = argc;
  *result = RValue_Real(argc > 0 ? args[argc - 1]->val : -1);
}

CScriptRef* Function(BuiltinFunctionHandler routine, int length = 0) {
  auto* fn = static_cast<CScriptRef*>(JS_CreateBuiltinFunction(routine, length, false));
  // Rooted because just a C++ local refers to the function, and later allocations in a test must
  // not let it be collected.
  GCRoots_Add(fn);
  return fn;
}

TEST_F(JSCalls, BoundSelfWinsOverTheCallersSelf) {
  CScriptRef* fn = Function(Record);
  KXObjectBase* a = NewObject();
  KXObjectBase* b = NewObject();
  RValue out;
  EXPECT_EQ(JS_CallScriptRef(a, b, &out, fn, ArgBlock()), RESULT_DONE);
  EXPECT_EQ(g_seenSelf, a);
  EXPECT_EQ(g_seenOther, b);
  KXObjectBase* bound = NewObject();
  RValue boundValue = ObjectValue(bound);
  RValue_Copy(&fn->m_boundSelf, &boundValue);
  EXPECT_EQ(JS_CallScriptRef(a, b, &out, fn, ArgBlock()), RESULT_DONE);
  EXPECT_EQ(g_seenSelf, bound);

  auto* native = static_cast<CScriptRef*>(NewFunction(nullptr, 0));
  // With the built-in routine cleared, the call has to go through m_callNative.
  native->m_callBuiltin = nullptr;
  native->m_callNative = NativeRecord;
  RValue args[20];
  for (int i = 0; i < 20; ++i) args[i] = RValue_Real(i);
  EXPECT_EQ(JS_CallScriptRef(a, b, &out, native, ArgBlock(args, 20)), RESULT_DONE);
  EXPECT_EQ(g_seenArgc, 20);
  EXPECT_EQ(out.val, 19) << "more than sixteen arguments reach a native routine";

  RValue notFunction = RValue_Real(3);
  EXPECT_EQ(JS_CallValue(a, &out, &notFunction), RESULT_FAILED);
}

TEST_F(JSCalls, ArgumentsObject) {
  // A declared length of 3 with one argument passed gives a store of cells 0 to 2: cell 0 holds 7,
  // cell 2 reads undefined and index 5 lies outside.
  CScriptRef* fn = Function(Record, 3);
  RValue args[1] = {RValue_Real(7)};
  RValue arguments;
  JS_CreateArgumentsObject(&arguments, fn, 1, args, false);
  KXObjectBase* obj = Root(arguments.pObj);
  EXPECT_STREQ(obj->m_className, "Arguments");
  EXPECT_EQ(Own(obj, "length").val, 1);
  EXPECT_EQ(Own(obj, "length").flags, 6u);
  EXPECT_EQ(Own(obj, "callee").pObj, fn);
  EXPECT_EQ(Own(obj, "callee").flags, 6u);
  RValue v;
  JS_GetOwnProperty(obj, &v, "0");
  EXPECT_EQ(v.val, 7);
  EXPECT_EQ(v.flags, 7u);
  JS_GetOwnProperty(obj, &v, "2");
  EXPECT_EQ(v.Kind(), static_cast<uint32_t>(KIND_UNDEFINED)) << "cells up to the function's length read undefined";
  JS_GetOwnProperty(obj, &v, "5");
  EXPECT_EQ(v.Kind(), static_cast<uint32_t>(KIND_UNSET)) << "past the store: the default hook finds nothing";

  // Writes: an index inside the store replaces the element; one past it
  // becomes an own property that later reads find.
  RValue nine = RValue_Real(9);
  EXPECT_EQ(JS_Object_Put(obj, &nine, "1", false), RESULT_DONE);
  JS_GetOwnProperty(obj, &v, "1");
  EXPECT_EQ(v.val, 9);
  EXPECT_EQ(JS_Object_Put(obj, &nine, "5", false), RESULT_DONE);
  JS_GetOwnProperty(obj, &v, "5");
  EXPECT_EQ(v.val, 9);

  RValue noCallee;
  JS_CreateArgumentsObject(&noCallee, fn, 1, args, true);
  EXPECT_EQ(Own(noCallee.pObj, "callee").Kind(), static_cast<uint32_t>(KIND_UNSET));
  // Four arguments to a function of length 3 give length 4: the property counts what was passed,
  // not what was declared.
  RValue four[4] = {RValue_Real(1), RValue_Real(2), RValue_Real(3), RValue_Real(4)};
  RValue more;
  JS_CreateArgumentsObject(&more, fn, 4, four, false);
  EXPECT_EQ(Own(more.pObj, "length").val, 4);
}

TEST_F(JSCalls, ConstructAndHasInstance) {
  CScriptRef* ctor = Function(Record);
  KXObjectBase* proto = NewObject();
  // Cell 0 of a function holds the object that JS_ScriptFunction_Construct installs as the
  // prototype of what it makes, and that JS_Function_HasInstance looks for.
  RValue* cell0 = ctor->GetSlot(0);
  cell0->pObj = proto;
  cell0->kind = KIND_OBJECT;
  RValue made = RValue_Real(0);
  JS_ScriptFunction_Construct(&made, ctor, nullptr, 0, nullptr);
  ASSERT_EQ(made.Kind(), static_cast<uint32_t>(KIND_OBJECT));
  Root(made.pObj);
  EXPECT_EQ(made.pObj->m_prototype, proto);
  // The answer has three values: 1 when the prototype is found, 0 when it is not or the value is
  // no object, and 2 when cell 0 holds no object to look for.
  EXPECT_EQ(JS_Function_HasInstance(ctor, &made), 1);
  KXObjectBase* stranger = NewObject();
  RValue s = ObjectValue(stranger);
  EXPECT_EQ(JS_Function_HasInstance(ctor, &s), 0);
  RValue number = RValue_Real(1);
  EXPECT_EQ(JS_Function_HasInstance(ctor, &number), 0);

  CScriptRef* noPrototype = Function(Record);
  RValue other = RValue_Real(0);
  JS_ScriptFunction_Construct(&other, noPrototype, nullptr, 0, nullptr);
  EXPECT_EQ(other.pObj->m_prototype, nullptr) << "cell 0 is no object: no prototype";
  EXPECT_EQ(JS_Function_HasInstance(noPrototype, &made), 2);
  RValue_Free(&other);
}

TEST_F(JSCalls, AccessorHalves) {
  KXObjectBase* obj = NewObject();
  RValue pair;
  pair.pObj = Root(JS_CreateAccessor(Record, nullptr));
  pair.kind = KIND_OBJECT;
  // The 5 is a marker: the getter must replace it with 1, while a value that is no pair must leave
  // it as it was.
  RValue out = RValue_Real(5);
  g_seenSelf = nullptr;
  EXPECT_EQ(JS_CallAccessorGetter(obj, &out, &pair), RESULT_DONE);
  EXPECT_EQ(g_seenSelf, obj);
  EXPECT_EQ(out.val, 1);
  g_seenSelf = nullptr;
  RValue v = RValue_Real(2);
  EXPECT_EQ(JS_CallAccessorSetter(obj, &v, &pair), RESULT_DONE);
  EXPECT_EQ(g_seenSelf, nullptr) << "a pair without setter calls nothing";
  RValue notPair = RValue_Real(1);
  out = RValue_Real(5);
  EXPECT_EQ(JS_CallAccessorGetter(obj, &out, &notPair), RESULT_DONE);
  EXPECT_EQ(out.val, 5) << "only accessor pairs are handled";
  RValue setterOnly;
  setterOnly.pObj = Root(JS_CreateAccessor(nullptr, Record));
  setterOnly.kind = KIND_OBJECT;
  EXPECT_EQ(JS_CallAccessorGetter(obj, &out, &setterOnly), RESULT_DONE);
  // A missing getter still writes the result, so the marker 5 becomes undefined, whereas a value
  // that is no pair leaves it alone.
  EXPECT_EQ(out.Kind(), static_cast<uint32_t>(KIND_UNDEFINED));
  EXPECT_EQ(JS_CallAccessorSetter(obj, &v, &setterOnly), RESULT_DONE);
  EXPECT_EQ(g_seenSelf, obj);
  EXPECT_EQ(g_seenArgc, 1);
}

TEST_F(JSCalls, ThrowerRaisesTypeError) {
  RValue out;
  Uncaught([&] { JS_ThrowerRoutine(&out, nullptr, nullptr, 0, nullptr); });
  ASSERT_EQ(g_ScriptException.value.Kind(), static_cast<uint32_t>(KIND_OBJECT));
  EXPECT_EQ(StringOf(Own(g_ScriptException.value.pObj, "name")), "TypeError");
}

}  // namespace
