// Built-ins called by name through CallBuiltin with their registrar run on
// first need, and the script errors those calls raised, collected in order.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "support/builtin_call.h"

// Calls the built-in by name (its registrar runs first when the name is not
// registered yet); an error it raises is appended to g_raisedErrors.
inline std::vector<std::string> g_raisedErrors;
inline RValue Invoke(const char* name, std::vector<RValue> args, void (*registrar)(), KXObjectBase* self = nullptr) {
  int id = -1;
  if (!Code_Function_Find(name, &id)) registrar();
  std::vector<Arg> values(args.begin(), args.end());
  std::string error;
  RValue r = CallBuiltin(name, values, self, &error);
  if (!error.empty()) g_raisedErrors.push_back(error);
  return r;
}
inline double InvokeReal(const char* name, std::vector<RValue> args, void (*registrar)()) {
  RValue r = Invoke(name, std::move(args), registrar);
  const double d = r.Kind() == KIND_REAL ? r.val : -12345.0;
  RValue_Free(&r);
  return d;
}
inline RValue Text(const char* s) {
  RValue v = RValue_Real(0);
  v.SetString(s);
  return v;
}
// The errors raised since the last Take.
struct RaisedErrors {
  RaisedErrors() { g_raisedErrors.clear(); }
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(g_raisedErrors);
    return out;
  }
};
