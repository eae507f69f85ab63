// What the service built-ins share: the argument readers and result setters
// of every built-in (value/builtin_args.h), the handler signature, and the
// checks that several families make before they read their arguments.
#pragma once
#include <cstddef>
#include <cstdint>

#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "vm/code_function.h"

class KXObjectBase;

// The handler signature of every built-in, declared for this area's tables.
#define SERVICE_BUILTIN(name) \
  void name(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args)

// The result becomes a new string holding a copy of the text ("" for null).
void Service_SetString(RValue* result, const char* text);
// The result becomes the 64-bit integer.
void Service_SetInt64(RValue* result, int64_t value);

// Raises "Illegal argument count" unless exactly `count` arguments came;
// false when it raised (while errors are quiet the caller then stops).
bool Service_CheckArgCount(int argc, int count);
// Raises "Illegal argument type"; false.
bool Service_IllegalType();

// Handlers of the stubs: one that does nothing (the result stays the real
// 0), and one that reads its first N arguments as texts for a platform that
// does nothing with them.
SERVICE_BUILTIN(Service_Nothing);
template <int N>
SERVICE_BUILTIN(Service_ReadStrings) {
  BuiltinArgs<N> a(args, argc);
  for (int i = 0; i < N; ++i) KXGetString(a, i);
}

// A name with its registered argument count, for families that share one
// handler, and a name with its own handler.
struct ServiceName {
  const char* name;
  int argc;
};
struct ServiceRegistration {
  const char* name;
  BuiltinFunctionHandler handler;
  int argc;
};
void Service_AddAll(const ServiceName* names, size_t count, BuiltinFunctionHandler handler);
void Service_AddAll(const ServiceRegistration* list, size_t count);
