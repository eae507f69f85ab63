// Shared fixture of the value-model tests: a fresh global object and root
// container per test, and everything freed again afterwards.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "value/script_exception.h"
#include "value/gc.h"
#include "world/instance_world.h"
#include "value/ref_array.h"
#include "value/code_variable.h"
#include "vm/vm_error.h"
#include "support/value_globals.h"

class ValueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Code_Variable_Init(0, 0, 0);
    ResetSettings();
    g_RefArray.owner = 1;
    g_RefArray.indexError = ArrayIndexErrorRecord();
    global_ = GC_CreateGlobals(0);
    // CORVANTIS_GC_STRESS=1 runs every value test with a collection at every
    // allocation (tests root what they keep across allocations).
    if (const char* stress = std::getenv("CORVANTIS_GC_STRESS"); stress && *stress == '1') GC_SetStressMode(true);
  }

  void TearDown() override {
    g_GC.stressMode = false;
    ValueGlobals_FreeAll();
  }

  // Settings of a fresh process, keeping the tables already made.
  static void ResetSettings() {
    g_GC.generational = true;
    g_GC.enabled = true;
    g_GC.requested = false;
    g_GC.multithreadWanted = g_GC.multithreadInForce = false;
    g_GC.gameRunning = true;
    g_GC.nextGeneration = 0;
    g_GC.stressMode = false;
  }

  // Keeps an object alive through collections.
  static KXObjectBase* Root(KXObjectBase* obj) {
    GCRoots_Add(obj);
    return obj;
  }

  KXObjectBase* global_ = nullptr;
};

// Runs code that must raise a script error and returns the error's text.
template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const KXQVLException& e) {
    const char* m = KXQVLException_Message(e);
    return m ? m : "<no message>";
  }
  return "<no error>";
}

// Forgets the last thrown value, so that a test can tell afterwards whether
// anything was thrown since: a throw leaves its value in g_ScriptException.
inline void ForgetThrown() {
  RValue_Free(&g_ScriptException.value);
  g_ScriptException = ScriptExceptionState();
}
inline bool NothingThrown() { return g_ScriptException.value.Kind() == KIND_UNSET; }

// Runs native code that throws a script exception outside any run. Nothing
// can catch it there, so the dispatch makes its unhandled report, a fatal
// script error; the report is kept quiet here (as the debugger's watches keep
// theirs) and must have been made, and the test goes on to read what the
// routine answered and the value left in g_ScriptException.
template <typename F>
auto Uncaught(F&& f) {
  struct Quiet {
    bool saved = g_VMError.quietErrors;
    Quiet() {
      // A throw nothing takes keeps its value: the value is cleared first,
      // so what the test reads is this throw's.
      ForgetThrown();
      g_VMError.quietErrors = true;
      g_VMError.errorSeen = false;
    }
    ~Quiet() {
      EXPECT_TRUE(g_VMError.errorSeen) << "the uncaught throw was reported";
      g_VMError.errorSeen = false;
      g_VMError.quietErrors = saved;
    }
  } quiet;
  return f();
}
