// Function and accessor objects around native routines.
#pragma once
#include "value/builtin_variables.h"
#include "value/object_base.h"

// A new function object around a built-in routine ("length" = argc).
KXObjectBase* JS_CreateBuiltinFunction(BuiltinFunctionHandler routine, int argc, bool constructible);
// A new accessor object whose reads and writes call a built-in variable's routines.
KXObjectBase* JS_CreateCppAccessor(BuiltinVariableGetter getter, BuiltinVariableSetter setter);
// An accessor pair of two standard function objects calling the routines.
KXObjectBase* JS_CreateAccessor(BuiltinFunctionHandler getter, BuiltinFunctionHandler setter);
