// Shared fixture of the service built-in tests: the whole service family
// registered into a fresh built-in table over a sandboxed save area and
// bundle, the main and debug consoles captured, and calls by registered name.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/console.h"
#include "services/other_platforms.h"
#include "services/platform_services.h"
#include "services/steam_functions.h"
#include "support/builtin_call.h"
#include "support/captured_console.h"
#include "support/sandbox_fixture.h"
#include "value/gc.h"
#include "vm/code_function.h"
#include "vm/vm_error.h"

class ServicesTest : public testing::Test, public SandboxFolders {
 protected:
  void SetUp() override {
    MakeSandbox();
    if (!g_GC.globalObject) GC_CreateGlobals(64);
    savedError_ = ErrorConsole;
    savedDebug_ = DebugConsole;
    ErrorConsole = &errorLines_;
    DebugConsole = &debugLines_;
    Code_Function_Clear();
    InitSteamFunctions();
    InitPushFunctions();
    InitOrboFunctions();
    InitWin8Functions();
    g_VMError.dialogsEnabled = false;
  }
  void TearDown() override {
    Code_Function_Clear();
    g_VMError.quietErrors = false;
    g_VMError.errorSeen = false;
    ErrorConsole = savedError_;
    DebugConsole = savedDebug_;
    RemoveSandbox();
  }

  RValue Call(const char* name, const std::vector<Arg>& args = {}) { return CallBuiltin(name, args, nullptr, &error_); }

  // The result as text: strings as they stand, anything else in <> as
  // string() shows it, followed by the error raised, if any.
  std::string Answer(const char* name, const std::vector<Arg>& args = {}) {
    RValue r = Call(name, args);
    std::string s = r.Kind() == KIND_STRING ? std::string(r.GetString() ? r.GetString() : "")
                                            : "<" + TextOf(r) + ">";
    if (r.Kind() == KIND_INT64) s = "<int64 " + TextOf(r) + ">";
    RValue_Free(&r);
    if (!error_.empty()) s += " error: " + error_;
    return s;
  }

  std::string TakeErrorLines() { return std::exchange(errorLines_.text, ""); }
  std::string TakeDebugLines() { return std::exchange(debugLines_.text, ""); }

  std::string error_;
  CapturedConsole errorLines_, debugLines_;
  tagIConsole* savedError_ = nullptr;
  tagIConsole* savedDebug_ = nullptr;
};
