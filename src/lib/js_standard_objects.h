// The builders of the standard objects of the script object model, in the
// order JS_Setup runs them, and the routines more than one of them uses.
#pragma once
#include "value/object_base.h"

void JS_Function_Init();
void JS_Global_Init();
void JS_Object_Init();
void JS_Array_Init();
void JS_String_Init();
void JS_Math_Init();
void JS_Boolean_Init();
void JS_Error_Init();
void JS_Number_Init();
void JS_Date_Init();
void JS_RegExp_Init();
void JS_JSON_Init();

// Runs the builders above in their order.
void JS_BuildStandardObjects();
// Installs JS_BuildStandardObjects as the builders JS_Setup runs.
void JSStandardObjects_InstallHook();

// The this object of Function.prototype.call, apply and bind: argument 0
// when it is an object, a wrapper of it when it is a number, text or bool
// (kept in holder, which the caller frees), else the global object.
KXObjectBase* JS_ThisFromArgument(int argc, RValue* args, RValue* holder);
// The routine of every standard method that is not built: ReferenceError
// "unimplemented function".
void F_JS_Unimplemented(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
// Builds one error kind: its prototype (class "[[Error]]", the parent as
// prototype, "name", "message" and "toString") into *prototypeOut, and its
// constructor, which it answers.
KXObjectBase* JS_Error_InitKind(const char* kindName, BuiltinFunctionHandler construct, KXObjectBase** prototypeOut,
                                KXObjectBase* parent);
// Makes result a new Date object holding the time value.
void JS_Date_Make(RValue* result, double time);
// Object.prototype.toString: "[object " + the class name of this + "]".
void F_JS_Object_ToString(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
