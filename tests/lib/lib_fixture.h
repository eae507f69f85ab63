// Shared fixture of the library's built-in tests: the maths and misc families
// registered into a fresh built-in table, and calls by registered name with
// arguments made from plain C++ values, as the interpreter makes them.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "lib/math_functions.h"
#include "lib/misc_functions.h"
#include "value/arg_readers.h"
#include "value/gc.h"
#include "value/ref_array.h"
#include "value/rvalue.h"
#include "vm/code_function.h"
#include "vm/vm_error.h"

// An argument: a real, a text, or a value made by the test (handed over).
struct Arg {
  RValue value;
  Arg(double d) : value(RValue_Real(d)) {}   // NOLINT: implicit on purpose
  Arg(int i) : value(RValue_Real(i)) {}      // NOLINT
  Arg(const char* text) { value.InitString(text); value.flags = 0; }  // NOLINT
  Arg(RValue v) : value(v) {}               // NOLINT
};

inline RValue Undefined() { return RValue_OfKind(KIND_UNDEFINED); }

// A new array value of the arguments' values.
inline RValue ArrayOf(std::initializer_list<Arg> items) {
  RValue v;
  RValue_SetNewArray(&v);
  v.pArray->Resize(int64_t(items.size()));
  int i = 0;
  for (const Arg& a : items) v.pArray->m_pArray[i++] = a.value;
  return v;
}

// The display text of a value, as string() gives it.
inline std::string TextOf(const RValue& v) {
  char* t = RValue_ToText(&v);
  std::string s = t;
  KX_FREE(t);
  return s;
}

class LibTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!g_GC.globalObject) GC_CreateGlobals(64);
    Code_Function_Clear();
    InitMathFunctions();
    InitMiscFunctions();
    g_VMError.dialogsEnabled = false;
  }
  void TearDown() override {
    Code_Function_Clear();
    g_VMError.quietErrors = false;
    g_VMError.errorSeen = false;
  }

  // Calls the built-in registered under the name; an error raised is kept in
  // error_ (empty when none). The caller frees the result.
  RValue Call(const char* name, const std::vector<Arg>& args = {}) {
    error_.clear();
    int id = -1;
    BuiltinFunctionHandler handler = nullptr;
    if (!Code_Function_Find(name, &id)) {
      ADD_FAILURE() << name << " is not registered";
      return Undefined();
    }
    Code_Function_Get(id, nullptr, &handler, nullptr);
    std::vector<RValue> values;
    for (const Arg& a : args) values.push_back(a.value);
    RValue result = RValue_Real(0);
    const char* saved = g_ArgReaders.currentBuiltinName;
    g_ArgReaders.currentBuiltinName = name;
    try {
      handler(&result, self_, self_, int(values.size()), values.data());
    } catch (const KXQVLException& e) {
      const char* m = KXQVLException_Message(e);
      error_ = m ? m : "<no message>";
    }
    g_ArgReaders.currentBuiltinName = saved;
    Code_ResetScratch();
    for (RValue& v : values) RValue_Free(&v);
    return result;
  }

  // The result's display text (strings as they stand).
  std::string Text(const char* name, const std::vector<Arg>& args = {}) {
    RValue r = Call(name, args);
    std::string s;
    if (r.Kind() == KIND_STRING) {
      s = r.GetString() ? r.GetString() : "";
    } else {
      s.append("<").append(TextOf(r)).append(">");
    }
    RValue_Free(&r);
    return s;
  }

  // The result as a real (NaN when it is not a number).
  double Real(const char* name, const std::vector<Arg>& args = {}) {
    RValue r = Call(name, args);
    double d = r.Kind() == KIND_REAL || r.Kind() == KIND_BOOL ? r.val : __builtin_nan("");
    RValue_Free(&r);
    return d;
  }

  // The error the call raises ("" when none).
  std::string Error(const char* name, const std::vector<Arg>& args = {}) {
    RValue r = Call(name, args);
    RValue_Free(&r);
    return error_;
  }

  std::string error_;
  KXObjectBase* self_ = nullptr;
};
