// What the service built-ins share: the argument readers and result setters
// of every built-in (value/builtin_args.h), the handler signature, and the
// checks that several families make before they read their arguments.
#pragma once
#include <cstdint>

#include "value/builtin_args.h"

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
