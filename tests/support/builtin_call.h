// Calls a built-in by its registered name with arguments made from plain
// C++ values, as the interpreter makes them.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "value/arg_readers.h"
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
  EXPECT_TRUE(v.pArray->Resize(int64_t(items.size())));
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

// Calls the built-in registered under the name with self and other `self`;
// an error raised is kept in *error (empty when none). The caller frees the
// result; the arguments are freed.
inline RValue CallBuiltin(const char* name, const std::vector<Arg>& args, KXObjectBase* self, std::string* error) {
  error->clear();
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
    handler(&result, self, self, int(values.size()), values.data());
  } catch (const KXQVLException& e) {
    const char* m = KXQVLException_Message(e);
    *error = m ? m : "<no message>";
  }
  g_ArgReaders.currentBuiltinName = saved;
  Code_ResetScratch();
  for (RValue& v : values) RValue_Free(&v);
  return result;
}

// Calls by registered name for a fixture of built-in tests: self and other
// are self_, and an error a call raises is kept in error_ (empty when none).
class BuiltinCalls {
 protected:
  // The caller frees the result.
  RValue Call(const char* name, const std::vector<Arg>& args = {}) { return ::CallBuiltin(name, args, self_, &error_); }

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

  // The error the call raises ("" when none).
  std::string Error(const char* name, const std::vector<Arg>& args = {}) {
    RValue r = Call(name, args);
    RValue_Free(&r);
    return error_;
  }

  std::string error_;
  KXObjectBase* self_ = nullptr;
};
