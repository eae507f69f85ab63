// Shared fixture of the library's built-in tests: the maths and misc families
// registered into a fresh built-in table, and calls by registered name with
// arguments made from plain C++ values, as the interpreter makes them.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "lib/math_functions.h"
#include "support/builtin_call.h"
#include "lib/misc_functions.h"
#include "value/arg_readers.h"
#include "value/gc.h"
#include "value/ref_array.h"
#include "value/rvalue.h"
#include "vm/code_function.h"
#include "vm/vm_error.h"

class LibTest : public testing::Test, protected BuiltinCalls {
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

  // The result as a real (NaN when it is not a number).
  double Real(const char* name, const std::vector<Arg>& args = {}) {
    RValue r = Call(name, args);
    double d = r.Kind() == KIND_REAL || r.Kind() == KIND_BOOL ? r.val : __builtin_nan("");
    RValue_Free(&r);
    return d;
  }
};
