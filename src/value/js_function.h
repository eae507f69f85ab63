// Function and accessor objects around native routines: every standard
// object, the global object, the instance prototype and the method built-in
// make their function objects and accessor pairs with these makers.
//
// A standard function object is a CScriptRef of class "Function" with the
// Function prototype, extensible, the three default hooks, the has-instance
// hook and its own "length" (flags 0). An accessor pair is an
// OBJKIND_ACCESSOR object whose cell 0 holds the getter and cell 1 the
// setter, each a KIND_ACCESSOR value referring to a function object (unset
// when that half is absent).
//
// Every maker answers a new object that nothing holds yet: the caller stores
// it before it makes another object.
#pragma once
#include "value/builtin_variables.h"
#include "value/object_base.h"

// A standard function object around a built-in routine ("length" = argc;
// the construct hook JS_ConstructPlainObject when constructible).
KXObjectBase* JS_CreateBuiltinFunction(BuiltinFunctionHandler routine, int argc, bool constructible);
// A plain function object (no prototype, class or hooks) whose routine is
// its own "[[Call_Cpp_Builtin]]" property: a built-in variable's getter or
// setter, called with the object it is read through as the instance.
KXObjectBase* JS_CreateCppRoutineFunction(BuiltinVariableGetter routine, int argc);
// An accessor pair over a built-in variable's getter and setter (either may
// be null: that half stays unset).
KXObjectBase* JS_CreateCppAccessor(BuiltinVariableGetter getter, BuiltinVariableSetter setter);
// An accessor pair of two standard function objects calling the routines
// (either may be null), both with "length" 0 and no construct hook.
KXObjectBase* JS_CreateAccessor(BuiltinFunctionHandler getter, BuiltinFunctionHandler setter);
