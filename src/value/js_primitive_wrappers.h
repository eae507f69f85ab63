// The Number and String wrappers of the standard objects, the part of them
// that ToObject uses: a Number wrapper of argument 0 converted to a number,
// and a String wrapper of argument 0 as text.
#pragma once
#include "value/object_base.h"

void F_JS_Number_Construct(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_JS_String_Construct(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
