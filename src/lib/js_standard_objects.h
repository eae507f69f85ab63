// The standard objects of the script object model (the parts the object
// core uses): the builders JS_Setup runs, and the Number and String wrappers.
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

// A Number wrapper of argument 0 converted to a number, and a String
// wrapper of argument 0 as text.
void F_JS_Number_Construct(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_JS_String_Construct(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
