// What the input built-ins share: arguments beyond those passed read as
// undefined (a script may call a built-in with fewer arguments than it
// reads), and results are set in place.
#pragma once
#include <cstring>

#include "value/rvalue.h"

class KXObjectBase;

// The first N arguments: the passed block when it holds N or more, else a
// copy of it (values shared, not owned) followed by undefined values.
template <int N>
class InputArgs {
 public:
  InputArgs(RValue* args, int argc) {
    if (argc >= N) {
      m_args = args;
      return;
    }
    m_args = reinterpret_cast<RValue*>(m_pad);
    if (argc > 0) std::memcpy(static_cast<void*>(m_pad), args, sizeof(RValue) * size_t(argc));
    for (int i = argc < 0 ? 0 : argc; i < N; ++i) m_args[i] = RValue_OfKind(KIND_UNDEFINED);
  }
  InputArgs(const InputArgs&) = delete;
  InputArgs& operator=(const InputArgs&) = delete;
  operator RValue*() const { return m_args; }

 private:
  RValue* m_args;
  alignas(RValue) unsigned char m_pad[sizeof(RValue) * N];
};

inline void Input_SetReal(RValue* result, double d) {
  RValue_Free(result);
  *result = RValue_Real(d);
}
inline void Input_SetBool(RValue* result, bool b) {
  RValue_Free(result);
  *result = RValue_Bool(b);
}
inline void Input_SetUndefined(RValue* result) {
  RValue_Free(result);
  *result = RValue_OfKind(KIND_UNDEFINED);
}

// The handler signature of every built-in, declared for this area's tables.
#define INPUT_BUILTIN(name) void name(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args)
