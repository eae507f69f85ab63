// The makers of function objects and accessor pairs around native routines,
// and how calls reach a built-in variable's routine through such objects.
#include "value/js_function.h"

#include <gtest/gtest.h>

#include "js_test_support.h"
#include "value/builtin_variables.h"
#include "value/instance.h"
#include "value/js_array_object.h"
#include "value/js_call.h"
#include "value/script_ref.h"
#include "world/instance_world.h"

namespace {

using JSFunctionMakers = JSTest;

// Used for its address: the tests compare m_callBuiltin with it and do not call it.
void Nothing(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {}

// A built-in variable's routines: they record the instance they were given.
CInstance* g_seenInstance = nullptr;
int g_calls = 0;
// Answers the instance's id, or -1 without an instance, so the value read through a property shows
// which self arrived.
bool InstanceGetter(CInstance* self, int32_t, RValue* out) {
  ++g_calls;
  g_seenInstance = self;
  *out = RValue_Real(self ? self->i_id : -1);
  return true;
}
// Shared by the setter and the getter below, so a value written through one can be read back
// through the other.
double g_written = 0;
bool GlobalSetter(CInstance*, int32_t, RValue* value) {
  g_written = value->val;
  return true;
}
bool GlobalGetter(CInstance*, int32_t, RValue* out) {
  *out = RValue_Real(g_written);
  return true;
}

TEST_F(JSFunctionMakers, BuiltinFunctions) {
  KXObjectBase* proto = NewObject();
  // Must be set before the function is made, because a new function takes its prototype from this
  // field.
  g_JSObjectModel.functionPrototype = proto;
  // The length is stored just as given, even -1, and with no attribute bits, so scripts can
  // neither change nor list it.
  auto* fn = static_cast<CScriptRef*>(Root(JS_CreateBuiltinFunction(Nothing, -1, false)));
  EXPECT_STREQ(fn->m_className, "Function");
  EXPECT_EQ(fn->m_prototype, proto);
  EXPECT_EQ(fn->m_callBuiltin, Nothing);
  EXPECT_EQ(fn->m_hasInstance, JS_Function_HasInstance);
  EXPECT_EQ(fn->m_construct, nullptr) << "not constructible";
  EXPECT_TRUE(fn->IsExtensible());
  EXPECT_EQ(fn->m_getOwnProperty, JS_Object_GetOwnProperty);
  RValue length = Own(fn, "length");
  EXPECT_EQ(length.val, -1);
  EXPECT_EQ(length.flags, 0u);
  // The last argument decides whether the function can construct: true installs
  // JS_ConstructPlainObject, false leaves the hook null.
  auto* maker = static_cast<CScriptRef*>(Root(JS_CreateBuiltinFunction(Nothing, 2, true)));
  EXPECT_EQ(maker->m_construct, JS_ConstructPlainObject);
}

TEST_F(JSFunctionMakers, CppAccessorsCallTheVariablesRoutines) {
  KXObjectBase* pair = Root(JS_CreateCppAccessor(InstanceGetter, nullptr));
  EXPECT_EQ(pair->m_objectKind, OBJKIND_ACCESSOR);
  // Slot 0 of a pair is the getter half and slot 1 the setter half; a half that was not supplied
  // has no cell to peek at.
  const RValue* getter = pair->PeekSlot(0);
  ASSERT_NE(getter, nullptr);
  EXPECT_EQ(getter->Kind(), uint32_t(KIND_ACCESSOR));
  // The variable's routine has a different signature from a built-in function, so the function
  // object carries its address as a raw pointer in this property.
  RValue routine = Own(getter->pObj, "[[Call_Cpp_Builtin]]");
  EXPECT_EQ(routine.Kind(), uint32_t(KIND_PTR));
  EXPECT_EQ(Own(getter->pObj, "length").val, 0);
  EXPECT_EQ(static_cast<CScriptRef*>(getter->pObj)->m_construct, JS_ConstructPlainObject);
  EXPECT_EQ(pair->PeekSlot(1), nullptr) << "no setter: that half stays unset";

  // Read through an instance, the getter gets the instance.
  CInstance* instance = CInstance_New(0, 0, 100050, -1, false);
  Root(instance);
  instance->AddObject("probe", pair, FLAG_ENUMERABLE);
  RValue value;
  EXPECT_EQ(JS_Object_Get(instance, &value, "probe"), RESULT_DONE);
  EXPECT_EQ(value.val, 100050);
  EXPECT_EQ(g_seenInstance, instance);
  // Writing finds no setter and changes nothing.
  const RValue five = RValue_Real(5);
  // A store to a pair without a setter reports success, so the second read is needed to show that
  // the property still answers 100050.
  EXPECT_EQ(JS_Object_Put(instance, &five, "probe", false), RESULT_DONE);
  RValue again;
  EXPECT_EQ(JS_Object_Get(instance, &again, "probe"), RESULT_DONE);
  EXPECT_EQ(again.val, 100050);
}

TEST_F(JSFunctionMakers, AnInstanceRoutineIsNotRunForAnotherObject) {
  // An instance variable's routine registered as such is never handed a
  // plain object (it would read fields the object does not have).
  Variable_BuiltIn_Add("js_test_probe", InstanceGetter, nullptr);
  // Divides the registrations: the name added before this call belongs to an instance variable,
  // the one added after it to a global variable, and the routines are treated accordingly when the
  // object is a plain one.
  Variable_BuiltIn_StartGlobals();
  Variable_BuiltIn_Add("js_test_global", GlobalGetter, GlobalSetter);
  KXObjectBase* plain = NewObject();
  plain->AddObject("probe", JS_CreateCppAccessor(InstanceGetter, nullptr), FLAG_ENUMERABLE);
  plain->AddObject("shared", JS_CreateCppAccessor(GlobalGetter, GlobalSetter), FLAG_ENUMERABLE);
  // An earlier test may have run InstanceGetter, so the count is cleared before it can prove that
  // the getter was skipped; the read gives undefined instead.
  g_calls = 0;
  RValue value;
  EXPECT_EQ(JS_Object_Get(plain, &value, "probe"), RESULT_DONE);
  EXPECT_EQ(value.Kind(), uint32_t(KIND_UNDEFINED));
  EXPECT_EQ(g_calls, 0);
  const RValue seven = RValue_Real(7);
  EXPECT_EQ(JS_Object_Put(plain, &seven, "shared", false), RESULT_DONE);
  EXPECT_EQ(g_written, 7) << "a global variable's routines run for any object";
  EXPECT_EQ(JS_Object_Get(plain, &value, "shared"), RESULT_DONE);
  EXPECT_EQ(value.val, 7);
  // Called as a plain function too.
  RValue called = RValue_Real(0);
  // Takes the getter function out of slot 0 and calls it directly, without a property read. It
  // must still reach GlobalGetter and return the 7 written above.
  const RValue* getter = Own(plain, "shared").pObj->PeekSlot(0);
  EXPECT_EQ(JS_CallScriptRef(plain, plain, &called, static_cast<CScriptRef*>(getter->pObj), ArgBlock()), RESULT_DONE);
  EXPECT_EQ(called.val, 7);
  // Drops the names registered here so that they do not carry over into later tests.
  Variable_BuiltIn_Shutdown();
}

TEST_F(JSFunctionMakers, AccessorsOfStandardFunctions) {
  KXObjectBase* pair = Root(JS_CreateAccessor(Nothing, nullptr));
  const RValue* getter = pair->PeekSlot(0);
  ASSERT_NE(getter, nullptr);
  // An accessor made from standard routines keeps its routine in m_callBuiltin, unlike the
  // variable accessors above, and its halves cannot construct.
  EXPECT_EQ(static_cast<CScriptRef*>(getter->pObj)->m_callBuiltin, Nothing);
  EXPECT_EQ(Own(getter->pObj, "length").val, 0);
  EXPECT_EQ(static_cast<CScriptRef*>(getter->pObj)->m_construct, nullptr);
  EXPECT_EQ(pair->PeekSlot(1), nullptr);
}

// Records the arguments it is given as text.
std::string g_args;
void RecordArgs(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  g_args.clear();
  for (int i = 0; i < argc; ++i) g_args.append(i ? "," : "").append(JSTest::ToText(args[i]));
  *result = RValue_Real(argc);
}

TEST_F(JSFunctionMakers, CallsOfABoundFunctionPutItsArgumentsFirst) {
  auto* fn = static_cast<CScriptRef*>(NewFunction(RecordArgs));
  RValue array;
  JS_NewArrayObject(&array, nullptr, nullptr, 2, nullptr);
  const RValue one = RValue_Real(1), two = RValue_Real(2);
  // An array object keeps its elements in a separate store, so the two bound values are written
  // there and not to the array object itself.
  JS_PutIndexedSlot(JS_ArrayElementStore(array.pObj), 0, &one);
  JS_PutIndexedSlot(JS_ArrayElementStore(array.pObj), 1, &two);
  fn->AddObject("[[BoundArgs]]", array.pObj, 0);
  RValue given[1] = {RValue_Real(3)};
  RValue out;
  // The bound 1 and 2 come before the given 3, so the routine sees three arguments and returns 3
  // as its count.
  EXPECT_EQ(JS_CallScriptRef(nullptr, nullptr, &out, fn, ArgBlock(given, 1)), RESULT_DONE);
  EXPECT_EQ(g_args, "1,2,3");
  EXPECT_EQ(out.val, 3);
  EXPECT_EQ(given[0].val, 3) << "the caller's arguments are its own";
}

}  // namespace
