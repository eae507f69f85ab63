// The RegExp objects of the script object model, as the String methods use
// them (match, search, replace and split).
#pragma once
#include "value/object_base.h"

// Whether the object is a RegExp object (class "RegExp").
bool JS_IsRegExpObject(const KXObjectBase* obj);
// The RegExp a String method works with: the value itself when it is a
// RegExp object, else a new one made from it as the constructor makes it
// (kept in holder, which the caller frees). Null when the construction
// raised.
KXObjectBase* JS_RegExp_FromValue(const RValue* value, RValue* holder);
// RegExp.prototype.exec on a text value.
void F_JS_RegExp_Exec(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
