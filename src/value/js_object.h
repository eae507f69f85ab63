// The object property protocol (the parts the value model uses).
#pragma once
#include "value/object_base.h"

// Callable: an object value holding a function object.
bool JS_IsCallable(const RValue* v);
bool JS_IsFunctionObject(const KXObjectBase* obj);
// The property along the prototype chain (getters not run), unset when none.
void JS_Object_GetProperty(KXObjectBase* obj, RValue* out, const char* name);
// Default hooks of plain objects.
void JS_Object_GetOwnProperty(KXObjectBase* obj, RValue* out, const char* name);
void JS_Object_Delete(KXObjectBase* obj, RValue* out, const char* name, bool strict);
int JS_Object_DefineOwnProperty(KXObjectBase* obj, const char* name, RValue* desc, bool throwFlag);
// Calls a callable value with self as self and other; RESULT_FAILED when it is not callable.
int JS_CallValue(KXObjectBase* self, RValue* result, const RValue* callee, int argc, RValue* args);
// The text of a struct (its "toString" built-in).
void F_StructToString(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
