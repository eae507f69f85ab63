// Conversions and comparisons of the object protocol that the interpreter's
// operators call. The primitive cases (numbers, strings, Booleans,
// undefined, null) are complete here; object operands take the path of the
// object model (ToPrimitive through valueOf / toString), which completes
// these routines.
#pragma once
#include <cstdint>

#include "value/js_conversions.h"
#include "value/object_base.h"
#include "value/rvalue.h"

// Results are those of js_conversions.h: RESULT_DONE, RESULT_FAILED (the
// caller raises), RESULT_THROWING (a script exception is being dispatched).

bool JS_ToBoolean(const RValue* v);
int F_JS_ToPrimitive(RValue* out, const RValue* in, uint32_t hintKind);
int F_JS_ToString(RValue* out, const RValue* in);
int F_JS_ToInt32(RValue* out, const RValue* in);
int F_JS_ToUint32(RValue* out, const RValue* in);
// The number of a value (real); RESULT_FAILED when it has none.
int JS_ToNumberValue(const RValue* in, double* out);

// Abstract relational comparison: out becomes a bool value, or undefined
// when either side is NaN. Returns a protocol result.
int JS_AbstractLessThan(const RValue* x, const RValue* y, RValue* out, bool leftFirst);
bool JS_AbstractEquals(const RValue* x, const RValue* y);
bool JS_StrictEquals(const RValue* x, const RValue* y);

// Raise TypeError / ReferenceError script exceptions with the message.
void JS_ThrowTypeError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void JS_ThrowReferenceError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

class KXObjectBase;
// Writes a member of a script object through its put path.
void JS_Object_Put(KXObjectBase* obj, const RValue* value, const char* name, int flags);
// Reads / writes an accessor pair with `self` as the object.
void JS_CallAccessorGetter(KXObjectBase* accessor, KXObjectBase* self, RValue* out);
void JS_CallAccessorSetter(KXObjectBase* accessor, KXObjectBase* self, const RValue* value);
// A new plain object (class "Object").
void JS_ConstructPlainObject(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
class CScriptRef;
// Calls a function object with contiguous arguments: its built-in routine,
// or its script in a new run with the bound self (or `self`).
void JS_CallScriptRef(KXObjectBase* self, KXObjectBase* other, RValue* result, CScriptRef* fn, int argc,
                      RValue* args);
