// What the library's built-ins share: arguments beyond those passed read as
// undefined, results are set in place, sizes that scripts ask for are
// bounded, and names whose family is not built yet answer with one clear
// error.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "value/ref_string.h"
#include "value/rvalue.h"

// The largest text and the most array elements a built-in makes: a script
// that asks for more gets a clear error instead of an allocation of
// gigabytes.
constexpr int64_t kBuiltinMaxTextBytes = int64_t(1) << 28;
constexpr int64_t kBuiltinMaxArrayLength = int64_t(1) << 24;

// The arguments of a built-in that reads the first N: the passed block when
// it holds N or more, else a copy of it (the values are shared, not owned)
// followed by undefined values.
template <int N>
class BuiltinArgs {
 public:
  BuiltinArgs(RValue* args, int argc) {
    if (argc >= N) {
      m_args = args;
      return;
    }
    m_args = reinterpret_cast<RValue*>(m_pad);
    if (argc > 0) std::memcpy(m_pad, args, sizeof(RValue) * size_t(argc));
    for (int i = argc < 0 ? 0 : argc; i < N; ++i) m_args[i] = RValue_OfKind(KIND_UNDEFINED);
  }
  BuiltinArgs(const BuiltinArgs&) = delete;
  BuiltinArgs& operator=(const BuiltinArgs&) = delete;
  operator RValue*() const { return m_args; }
  RValue& operator[](int i) const { return m_args[i]; }

 private:
  RValue* m_args;
  alignas(RValue) unsigned char m_pad[sizeof(RValue) * N];
};

inline void Builtin_SetReal(RValue* result, double d) {
  RValue_Free(result);
  *result = RValue_Real(d);
}

inline void Builtin_SetBool(RValue* result, bool b) {
  RValue_Free(result);
  *result = RValue_Bool(b);
}

inline void Builtin_SetUndefined(RValue* result) {
  RValue_Free(result);
  *result = RValue_OfKind(KIND_UNDEFINED);
}

// The result becomes the string holder (count 1 already taken).
inline void Builtin_SetStringHolder(RValue* result, RefString* s) {
  RValue_Free(result);
  result->pRefString = s;
  result->flags = 0;
  result->kind = KIND_STRING;
}

// The result becomes a new string of the `length` bytes at text.
inline void Builtin_SetText(RValue* result, const char* text, size_t length) {
  Builtin_SetStringHolder(result, RefString::Create(text, int32_t(length)));
}

// The result becomes a new string of `length` bytes that the caller fills
// through the returned position (terminated already).
inline char* Builtin_SetTextForFill(RValue* result, int64_t length) {
  char* text = nullptr;
  Builtin_SetStringHolder(result, RefString::CreateForFill(int32_t(length), &text));
  return text;
}

// True when a text of `bytes` bytes may be made; otherwise raises
// "<built-in> :: ..." and answers false.
bool Builtin_TextSizeAllowed(int64_t bytes);
// The same for an array of `length` elements.
bool Builtin_ArrayLengthAllowed(int64_t length);

// The handler of names whose family is not built yet: "<name> is not
// available in this runner yet".
void F_NotAvailable(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
