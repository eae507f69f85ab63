// Calling built-ins as a script would: by name, with real arguments or
// texts, after their registrar has run; and collecting the script errors
// they raise (the errors come back as they do while a script asks for
// quiet errors).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "value/rvalue.h"
#include "value/script_error.h"
#include "vm/code_function.h"
#include "vm/vm_error.h"

// The handler registered under the name; the registrar runs first when the
// name is not in the table yet.
inline BuiltinFunctionHandler Builtin_Find(const char* name, void (*registrar)()) {
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1 && registrar) registrar();
    for (int i = 0; i < g_BuiltinFunctions.count; ++i)
      if (std::strcmp(g_BuiltinFunctions.entries[i].name, name) == 0) return g_BuiltinFunctions.entries[i].handler;
  }
  return nullptr;
}

inline RValue Builtin_Text(const char* s) {
  RValue v = RValue_Real(0);
  v.SetString(s);
  return v;
}

// Calls the built-in with the arguments (freed afterwards); the result is
// the caller's to free.
inline RValue Builtin_Call(const char* name, std::vector<RValue> args, void (*registrar)(),
                           KXObjectBase* self = nullptr) {
  BuiltinFunctionHandler handler = Builtin_Find(name, registrar);
  EXPECT_NE(handler, nullptr) << name;
  RValue result = RValue_Real(0);
  if (handler) handler(&result, self, self, int(args.size()), args.data());
  for (RValue& a : args) RValue_Free(&a);
  return result;
}

// Real result of a call (the result freed).
inline double Builtin_CallReal(const char* name, std::vector<RValue> args, void (*registrar)()) {
  RValue r = Builtin_Call(name, std::move(args), registrar);
  const double d = r.Kind() == KIND_REAL ? r.val : -12345.0;
  RValue_Free(&r);
  return d;
}

// Collects the texts of script errors while it lives.
class ScriptErrorTexts {
 public:
  ScriptErrorTexts() {
    Texts().clear();
    ScriptError_InstallReport([](const char* text) { Texts().push_back(text); });
  }
  ~ScriptErrorTexts() { ScriptError_InstallReport(VM_ReportError); }
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(Texts());
    return out;
  }

 private:
  static std::vector<std::string>& Texts() {
    static std::vector<std::string> texts;
    return texts;
  }
};
