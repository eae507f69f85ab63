// Conversions of the script object model (ECMAScript 5 type conversions) and
// the object model's process state. The conversions are also the general
// string-to-number and number-to-string machinery of the interpreter: the
// value routines, the argument readers and the arithmetic opcodes call them
// whether or not the object model is on.
//
// Results of every routine that can fail: RESULT_DONE; RESULT_FAILED (the
// conversion is not possible; the caller decides what to raise, usually
// TypeError "NoMessage"); RESULT_THROWING (a called script function raised a
// script exception that is now being dispatched; the caller gives up its
// work and passes the code on at once).
//
// Out values are written, not released first: pass a fresh value. Every
// result is a counted value the caller frees.
#pragma once
#include <cstdint>

#include "value/rvalue.h"

class KXObjectBase;

enum : int { RESULT_DONE = 0, RESULT_FAILED = 1, RESULT_THROWING = 2 };

// The standard error kinds, in the order of their prototypes.
enum JSErrorKind : int {
  JS_ERROR_ERROR,
  JS_ERROR_EVAL,
  JS_ERROR_RANGE,
  JS_ERROR_REFERENCE,
  JS_ERROR_SYNTAX,
  JS_ERROR_TYPE,
  JS_ERROR_URI,
  JS_ERROR_KIND_COUNT,
};

// The object model's process state: the switch (game header flag 0x8000) and
// the standard prototypes the builders of the standard objects record (null
// until they are built, and after the model is torn down).
struct JSObjectModelState {
  bool enabled = false;
  // ToNumber of undefined: NaN once the standard objects exist, else 0.
  double undefinedNumber = 0.0;
  KXObjectBase* objectPrototype = nullptr;
  KXObjectBase* functionPrototype = nullptr;
  KXObjectBase* arrayPrototype = nullptr;
  KXObjectBase* booleanPrototype = nullptr;
  KXObjectBase* numberPrototype = nullptr;
  KXObjectBase* stringPrototype = nullptr;
  KXObjectBase* regexpPrototype = nullptr;
  KXObjectBase* datePrototype = nullptr;
  KXObjectBase* errorPrototypes[JS_ERROR_KIND_COUNT] = {};
};
extern JSObjectModelState g_JSObjectModel;

// Number kinds (real, int32, int64) and the number such a value holds.
inline bool JS_IsNumberKind(uint32_t k) { return k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64; }
inline double JS_NumberOf(const RValue* v) {
  const uint32_t k = v->Kind();
  return k == KIND_INT32 ? v->v32 : (k == KIND_INT64 ? static_cast<double>(v->v64) : v->val);
}

// Primitives are copied; objects go through their toString / valueOf
// (hint KIND_STRING, a number kind, or anything else for none). An object
// value holding no object reads as null. Other kinds are the script error
// "unhandled type for F_JS_ToPrimitive (%d)".
[[nodiscard]] int F_JS_ToPrimitive(RValue* out, const RValue* in, uint32_t hintKind);
// out becomes a real (or an int64 for hexadecimal texts beyond int32, always
// when keep64 is set). Kinds without a number leave out as it was.
[[nodiscard]] int F_JS_ToNumber(RValue* out, const RValue* in, bool keep64);
// The number of a value as a double (NaN when it has none).
[[nodiscard]] int JS_ToNumberValue(const RValue* in, double* out);
// out becomes a string: numbers in the shortest round-trip form.
[[nodiscard]] int F_JS_ToString(RValue* out, const RValue* in);
// out becomes a real holding the 32-bit signed / unsigned result.
[[nodiscard]] int F_JS_ToInt32(RValue* out, const RValue* in);
[[nodiscard]] int F_JS_ToUint32(RValue* out, const RValue* in);
// NaN gives 0; infinities and 0 as they are; else sign x floor(|x|).
double F_JS_ToInteger(const RValue* in);
// Wraps primitives (Number, String, Boolean wrappers), copies objects;
// undefined and null give RESULT_FAILED.
[[nodiscard]] int F_JS_ToObject(RValue* out, const RValue* in);
[[nodiscard]] int JS_ToObjectNoWrap(RValue* out, const RValue* in);
[[nodiscard]] int JS_ToObjectForCall(RValue* out, KXObjectBase* self, KXObjectBase* other, int argc, const RValue* in);
// ECMAScript ToPropertyDescriptor: a data descriptor (the value, flags in its
// flags word) or an accessor pair object; RESULT_FAILED for a value that is
// no object or fields that contradict.
[[nodiscard]] int JS_ToPropertyDescriptor(RValue* out, const RValue* in);
// Kinds that strict equality tells apart: real, int32, int64 and bool are one.
bool JS_KindsDiffer(uint32_t a, uint32_t b);

// Constructor-style routines (built-in signature).
void JS_ConstructPlainObject(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_JS_Boolean_Construct(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_JS_Boolean_Call(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_JS_Object_Call(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_JS_Object_Construct(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_JS_String_Call(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);

// Raise a script exception with a new error object of the kind (printf-style
// message). TypeError with the object model off is a fatal script error
// instead. They return to their caller, which stops its work.
void JS_ThrowRangeError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void JS_ThrowReferenceError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void JS_ThrowSyntaxError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void JS_ThrowTypeError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Sets an object's prototype to one a script gave (a constructor's
// prototype, Object.create's argument, a parent's statics): a refusal (the
// chain would lead back to the object or grow past kMaxPrototypeChain)
// raises RangeError. False then.
[[nodiscard]] bool JS_SetPrototype(KXObjectBase* obj, KXObjectBase* proto);

// What most callers make of a result code: RESULT_FAILED raises TypeError
// "NoMessage"; true only for RESULT_DONE, else the caller stops its work (a
// throw is on its way to its try).
[[nodiscard]] bool JS_ConversionDone(int rc);

// Names the object model treats as global built-in variables.
bool Variable_IsGlobalBuiltinName(const char* name);
