// Shared fixture of the standard-object tests: a fresh global object with the
// standard objects built on it (the maths family registered first, so the
// built-ins object has entries), and short ways to reach globals, call
// methods and constructors, and read what they answered or threw.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "lib/math_functions.h"
#include "value/js_array_object.h"
#include "value/js_call.h"
#include "value/js_setup.h"
#include "value/js_test_support.h"
#include "value/script_ref.h"
#include "vm/code_function.h"

class JSLibTest : public JSTest {
 protected:
  void SetUp() override {
    JSTest::SetUp();
    Code_Function_Clear();
    InitMathFunctions();
    JS_Setup();
  }
  void TearDown() override {
    for (RValue& v : Held()) RValue_Free(&v);
    Held().clear();
    Code_Function_Clear();
    JSTest::TearDown();
  }

 public:
  // What a call answered: its result (held by the fixture) and the
  // "Kind: message" of what it threw ("" when nothing).
  struct Outcome {
    RValue value;
    std::string thrown;
  };

  static RValue Number(double d) { return RValue_Real(d); }
  static RValue Undefined() { return RValue_OfKind(KIND_UNDEFINED); }

  // A global's value (held by the fixture for the test's length).
  static RValue Global(const char* name) {
    RValue v;
    EXPECT_EQ(JS_Object_Get(g_GC.globalObject, &v, name), RESULT_DONE) << name;
    Hold(v);
    return v;
  }
  // A property of an object value (getters run).
  static RValue Get(const RValue& obj, const char* name) {
    RValue v;
    if (obj.Kind() != KIND_OBJECT || !obj.pObj) return RValue_OfKind(KIND_UNDEFINED);
    EXPECT_EQ(JS_Object_Get(obj.pObj, &v, name), RESULT_DONE) << name;
    Hold(v);
    return v;
  }
  // Roots an object value for the rest of the test.
  static void Keep(const RValue& v) {
    if (v.Kind() == KIND_OBJECT && v.pObj) Root(v.pObj);
  }
  // Takes over a value the fixture frees after the test (objects rooted
  // till then); the caller goes on using it as a view.
  static void Hold(const RValue& v) {
    Keep(v);
    Held().push_back(v);
  }
  static std::vector<RValue>& Held() {
    static std::vector<RValue> held;
    return held;
  }

  // Calls a function value with this and arguments.
  static Outcome CallFunction(const RValue& fn, const RValue& self, std::vector<RValue> args) {
    Outcome o;
    o.value = RValue_OfKind(KIND_UNDEFINED);
    if (fn.Kind() != KIND_OBJECT || !JS_IsFunctionObject(fn.pObj)) {
      o.thrown = "<not callable>";
      return o;
    }
    KXObjectBase* target = self.Kind() == KIND_OBJECT ? self.pObj : nullptr;
    RValue result = RValue_Real(0);
    Uncaught([&] {
      g_VMError.errorSeen = true;  // a call that throws nothing reports nothing
      // (a throw is what Uncaught reports)
      (void)JS_CallScriptRef(target, target, &result, static_cast<CScriptRef*>(fn.pObj),
                             ArgBlock(args.data(), int(args.size())));
    });
    for (RValue& a : args) RValue_Free(&a);
    o.thrown = Thrown();
    o.value = result;
    Hold(result);
    return o;
  }
  // Calls this.method(args); a primitive this is wrapped as ToObject does.
  static Outcome Call(const RValue& self, const char* method, std::vector<RValue> args = {}) {
    RValue object = self;
    if (self.Kind() != KIND_OBJECT) {
      EXPECT_EQ(F_JS_ToObject(&object, &self), RESULT_DONE);
      Keep(object);
    }
    return CallFunction(Get(object, method), object, std::move(args));
  }
  // new Constructor(args), through the constructor's construct routine.
  static Outcome New(const char* constructor, std::vector<RValue> args = {}) {
    Outcome o;
    RValue fn = Global(constructor);
    auto* ref = static_cast<CScriptRef*>(fn.pObj);
    RValue result = RValue_Real(0);
    Uncaught([&] {
      g_VMError.errorSeen = true;
      ref->m_construct(&result, ref, ref, int(args.size()), args.data());
    });
    for (RValue& a : args) RValue_Free(&a);
    o.thrown = Thrown();
    o.value = result;
    Hold(result);
    return o;
  }
  // The thrown error as "Kind: message" ("" when none); clears it.
  static std::string Thrown() {
    RValue& v = g_ScriptException.value;
    std::string text;
    // (a throw nothing took is no longer pending; its value stays)
    if (v.Kind() == KIND_OBJECT && v.pObj) {
      RValue name, message;
      JS_Object_GetProperty(v.pObj, &name, "name");
      JS_Object_GetProperty(v.pObj, &message, "message");
      text = std::string(name.GetString() ? name.GetString() : "?") + ": " +
             (message.GetString() ? message.GetString() : "?");
    }
    RValue_Free(&g_ScriptException.value);
    g_ScriptException = ScriptExceptionState();
    return text;
  }
  // ToString of a value; numbers in the shortest form.
  static std::string Str(const RValue& v) { return ToText(v); }
  // An "Array" object of numbers and texts.
  static RValue ArrayOf(std::initializer_list<RValue> items) {
    RValue array;
    JS_NewArrayObject(&array, nullptr, nullptr, int(items.size()), nullptr);
    Root(array.pObj);
    uint32_t i = 0;
    for (const RValue& item : items) {
      JS_PutIndexedSlot(JS_ArrayElementStore(array.pObj), i++, &item);
      RValue copy = item;
      RValue_Free(&copy);
    }
    return array;
  }
  // The elements of an "Array" joined with commas ("u" for undefined, "_"
  // for a hole).
  static std::string Elements(const RValue& array) {
    if (array.Kind() != KIND_OBJECT || !JS_IsArrayObject(array.pObj)) return "<not an array>";
    KXObjectBase* store = JS_ArrayElementStore(array.pObj);
    std::string s;
    for (int i = 0; i < store->m_slotCount; ++i) {
      if (i) s += ",";
      const RValue& cell = store->m_slots[i];
      if (cell.Kind() == KIND_UNSET)
        s += "_";
      else if (cell.Kind() == KIND_UNDEFINED)
        s += "u";
      else
        s += ToText(cell);
    }
    return s;
  }
};
