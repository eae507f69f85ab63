// The helper built-ins the script compiler calls to build objects and to ask
// about values: "@@new@@", "@@instanceof@@", "@@typeof@@", "@@script_ref@@",
// the literal makers "@@NewObject@@", "@@NewArray@@", "@@NewQVLArray@@",
// "@@NewQVLObject@@", "@@NewProperty@@", "@@CopyStatic@@", "@@GetInstance@@"
// and the plain value built-ins. TypeError and ReferenceError are thrown as
// script exceptions, after which the built-in returns.
#pragma once
#include "value/object_base.h"

// The typeof text of a value.
const char* JS_TypeofName(const RValue* v);

void F_New(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_Instanceof(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_Typeof(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_ScriptRef(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_NewObject(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_NewArray(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_NewQVLArray(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_NewQVLObject(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_NewProperty(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_CopyStatic(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_GetInstance(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_This(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_Other(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_Null(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_NullObject(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_Global(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_GlobalScope(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
// Releases argument 0; the result is undefined.
void F_Delete(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
