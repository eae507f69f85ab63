// Helpers of the object-model tests: plain objects, function objects around
// test routines, and short ways to read values back.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "value/js_function.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/script_exception.h"
#include "value_test_env.h"

class JSTest : public ValueTest {
 protected:
  void SetUp() override {
    ValueTest::SetUp();
    g_JSObjectModel = JSObjectModelState();
    g_JSObjectModel.enabled = true;
    g_JSObjectModel.undefinedNumber = NAN;
    RValue_Free(&g_ScriptException.value);
    g_ScriptException = ScriptExceptionState();
  }
  void TearDown() override {
    RValue_Free(&g_ScriptException.value);
    g_ScriptException = ScriptExceptionState();
    g_JSObjectModel = JSObjectModelState();
    ValueTest::TearDown();
  }

 public:
  // A new plain object, rooted for the test.
  static KXObjectBase* NewObject(KXObjectBase* prototype = nullptr) {
    RValue v;
    JS_ConstructPlainObject(&v, nullptr, nullptr, 0, nullptr);
    Root(v.pObj);
    EXPECT_TRUE(v.pObj->SetPrototype(prototype));
    return v.pObj;
  }
  static RValue ObjectValue(KXObjectBase* obj) {
    RValue v;
    v.pObj = obj;
    v.kind = KIND_OBJECT;
    return v;
  }
  static RValue Text(const char* s) {
    RValue v;
    v.InitString(s);
    return v;
  }
  // A function object around a routine, rooted for the test.
  static KXObjectBase* NewFunction(BuiltinFunctionHandler routine, int length = 0) {
    return Root(JS_CreateBuiltinFunction(routine, length, false));
  }
  // A function object around a routine, stored as a property (flags 6).
  static KXObjectBase* AddMethod(KXObjectBase* obj, const char* name, BuiltinFunctionHandler routine) {
    KXObjectBase* fn = NewFunction(routine);
    obj->AddObject(name, fn, FLAG_CONFIGURABLE | FLAG_WRITABLE);
    return fn;
  }
  static std::string StringOf(const RValue& v) {
    const char* s = v.Kind() == KIND_STRING ? v.GetString() : nullptr;
    return s ? s : "<not a string>";
  }
  // ToString of a value as a std::string.
  static std::string ToText(const RValue& v) {
    RValue out;
    if (F_JS_ToString(&out, &v) != RESULT_DONE) {
      RValue_Free(&out);
      return "<failed>";
    }
    std::string s = StringOf(out);
    RValue_Free(&out);
    return s;
  }
  // An own property's value (a view).
  static RValue Own(KXObjectBase* obj, const char* name) {
    RValue v;
    JS_Object_GetOwnProperty(obj, &v, name);
    return v;
  }
  static bool OwnTruth(KXObjectBase* obj, const char* name) {
    RValue v = Own(obj, name);
    return JS_ToBoolean(&v);
  }
  static bool OwnCallable(KXObjectBase* obj, const char* name) {
    RValue v = Own(obj, name);
    return JS_IsCallable(&v);
  }
};
