// The Array standard object's hooks and "length" routines (the parts the
// object core uses).
#pragma once
#include "value/object_base.h"

// Get-own and define hooks of "Array" objects: index names read and write
// the elements, other names the property map.
void JS_Array_GetOwnProperty(KXObjectBase* obj, RValue* out, const char* name);
[[nodiscard]] int JS_Array_DefineOwnProperty(KXObjectBase* obj, const char* name, RValue* desc, bool throwFlag);
// The "Array" branch of an assignment.
void JS_Array_PutElement(KXObjectBase* obj, const RValue* value, const char* name);
// The "length" accessor routines (self = the array).
void JS_Array_GetLength(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void JS_Array_SetLength(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
