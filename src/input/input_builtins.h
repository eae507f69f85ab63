// What the input built-ins share: the argument reader and result setters
// of every built-in (value/builtin_args.h) and the handler signature.
#pragma once

#include "value/builtin_args.h"

class KXObjectBase;

// The handler signature of every built-in, declared for this area's tables.
#define INPUT_BUILTIN(name) void name(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args)
