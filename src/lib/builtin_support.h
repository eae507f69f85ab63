// What the library's built-ins share: arguments beyond those passed read as
// undefined, results are set in place, sizes that scripts ask for are
// bounded, and names whose family is not built yet answer with one clear
// error.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "value/builtin_args.h"
#include "value/ref_string.h"
#include "value/rvalue.h"

// The largest text and the most array elements a built-in makes: a script
// that asks for more gets a clear error instead of an allocation of
// gigabytes.
constexpr int64_t kBuiltinMaxTextBytes = int64_t(1) << 28;
constexpr int64_t kBuiltinMaxArrayLength = int64_t(1) << 24;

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
// A value's display text with "#" read as a line break, as the messages,
// dialogs and the legacy text actions show it.
std::string Builtin_DisplayText(const RValue* v);

void F_NotAvailable(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
