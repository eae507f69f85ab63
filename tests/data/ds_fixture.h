// Fixture of the data-structure tests: the value model's fresh globals, the
// data-structure built-ins registered, empty tables before and after every
// test, and the consoles captured.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/console.h"
#include "base/memory_manager.h"
#include "data/ds_compare.h"
#include "data/ds_manager.h"
#include "data/ds_tables.h"
#include "support/captured_console.h"
#include "value/ref_array.h"
#include "value/value_test_env.h"
#include "vm/code_function.h"

class DSTest : public ValueTest {
 protected:
  void SetUp() override {
    ValueTest::SetUp();
    int id = -1;
    if (!Code_Function_Find("ds_list_create", &id)) InitDSFunctions();
    ResetTables();
    DS_SetPrecision(1e-08);
    DS_SetGridChecks(true);
    savedDebug_ = DebugConsole;
    savedError_ = ErrorConsole;
    DebugConsole = &debug;
    ErrorConsole = &error;
  }
  void TearDown() override {
    DebugConsole = savedDebug_;
    ErrorConsole = savedError_;
    g_GC.stressMode = false;
    ResetTables();
    DS_SetGridChecks(true);
    ValueTest::TearDown();
  }

  // Every structure destroyed and every table back to empty.
  static void ResetTables() {
    DS_FreeAll();
    auto reset = [](auto& table) {
      KX_FREE(table.slots);
      table = {};
    };
    reset(g_DsTables.stacks);
    reset(g_DsTables.queues);
    reset(g_DsTables.lists);
    reset(g_DsTables.maps);
    reset(g_DsTables.grids);
    reset(g_DsTables.priorities);
  }

 public:
  // Arguments of a built-in call: numbers, texts or values (copied).
  static RValue Arg(double d) { return RValue_Real(d); }
  static RValue Arg(int i) { return RValue_Real(i); }
  static RValue Arg(const char* text) {
    RValue v;
    v.InitString(text);
    return v;
  }
  static RValue Arg(const RValue& v) {
    RValue copy;
    RValue_Copy(&copy, &v);
    return copy;
  }

  // Calls a registered built-in by name; the result belongs to the caller.
  template <typename... T>
  static RValue Call(const char* name, const T&... a) {
    int id = -1;
    EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
    BuiltinFunctionHandler handler = nullptr;
    Code_Function_Get(id, nullptr, &handler, nullptr);
    RValue args[sizeof...(T) + 1] = {Arg(a)...};
    RValue result = RValue_Real(0);
    struct Release {
      RValue* args;
      ~Release() {
        for (size_t i = 0; i < sizeof...(T); ++i) RValue_Free(&args[i]);
      }
    } release{args};
    handler(&result, nullptr, nullptr, int(sizeof...(T)), args);
    return result;
  }
  // The same for a numeric answer.
  template <typename... T>
  static double Real(const char* name, const T&... a) {
    RValue r = Call(name, a...);
    const double d = r.Kind() == KIND_INT64 ? double(r.v64) : r.val;
    RValue_Free(&r);
    return d;
  }
  // The script error a call raises ("<no error>" when none).
  template <typename... T>
  static std::string Error(const char* name, const T&... a) {
    return ErrorOf([&] {
      RValue r = Call(name, a...);
      RValue_Free(&r);
    });
  }
  // The display text of a value ("undefined", "3", "2.50", the text).
  static std::string Show(const RValue& v) {
    char* text = RValue_ToText(&v);
    std::string s = text ? text : "";
    KX_FREE(text);
    return s;
  }
  template <typename... T>
  static std::string Shown(const char* name, const T&... a) {
    RValue r = Call(name, a...);
    std::string s = Show(r);
    RValue_Free(&r);
    return s;
  }
  static RValue Text(const char* s) { return Arg(s); }

  CapturedConsole debug, error;

 private:
  tagIConsole* savedDebug_ = nullptr;
  tagIConsole* savedError_ = nullptr;
};
