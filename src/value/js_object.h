// The object property protocol of the script object model: the three
// per-object hooks (read an own property, define one, delete one), the walks
// along the prototype chain that read and write properties, the conversion
// of an object to a primitive, truth values, callability and the three
// comparisons the interpreter's comparison instruction calls.
//
// Property attributes are the flags word of the cell: FLAG_ENUMERABLE 1,
// FLAG_CONFIGURABLE 2, FLAG_WRITABLE 4. A property is missing when there is
// no cell or the cell is unset; an own cell holding undefined counts as
// absent for definitions and JS_CanPut, but still ends a prototype walk.
//
// A descriptor travels in one RValue: its flags word carries the attributes,
// its value is the property value (data descriptor) or an accessor pair
// object (accessor descriptor; cell 0 the getter, cell 1 the setter, each a
// KIND_ACCESSOR value or unset); KIND_UNSET means no value (generic).
//
// Hook lookup: the hook used for an object is the first one found on the
// object and then along its prototype chain; it is always called with the
// object asked about.
//
// Reference counts: the get-own hooks, JS_GetOwnProperty and
// JS_Object_GetProperty give borrowed views of the cell (16 bytes copied,
// no counts touched: the caller must not free them and copies with RValue_Copy
// to keep one). JS_Object_Get gives a counted value the caller frees.
//
// A native object's member (sequences, tracks, curves and their kin) is a
// cell holding a Property object that binds the object to a getter and a
// setter. It is a data property whose value is what the getter gives: a
// view of its cell is the Property object, which the protocol resolves and
// never hands to script code (JS_ValueOfView). Its writable bit says
// whether a store reaches the setter; a store into a member that is not
// writable (read-only, frozen) raises "Unable to set property", also
// through a child made by Object.create, which otherwise takes its own
// member as for any inherited data property.
#pragma once
#include <cstdint>
#include <cstring>

#include "value/arg_block.h"
#include "value/object_base.h"

// ---- hooks ------------------------------------------------------------
// Default hooks of plain objects.
void JS_Object_GetOwnProperty(KXObjectBase* obj, RValue* out, const char* name);
void JS_Object_Delete(KXObjectBase* obj, RValue* out, const char* name, bool strict);
// 1 when the property has the described form, 0 when refused, 2 when refused
// with the throw flag set (the caller raises the TypeError).
[[nodiscard]] int JS_Object_DefineOwnProperty(KXObjectBase* obj, const char* name, RValue* desc, bool throwFlag);
// Gives an object the three default hooks.
void JS_SetDefaultHooks(KXObjectBase* obj);
// Whether a value (a cell, a descriptor) is an accessor pair.
inline bool JS_IsAccessorPair(const RValue* v) {
  return v->Kind() == KIND_OBJECT && v->pObj && v->pObj->m_objectKind == OBJKIND_ACCESSOR;
}
// Whether a cell holds a plain data value: not an accessor pair, and not a
// native object's member (a Property object, whose getter and setter serve
// the value and which is never a script's value). Costs a plain value no
// more than the accessor test.
inline bool JS_IsPlainDataCell(const RValue* v) {
  if (v->Kind() != KIND_OBJECT || !v->pObj) return true;
  const int32_t k = v->pObj->m_objectKind;
  return k != OBJKIND_ACCESSOR && k != OBJKIND_PROPERTY;
}
// Whether an object's own properties are what its cells hold: its own
// get-own and define hooks are the defaults, and it is neither an "Array"
// nor an "Arguments" object (whose elements and length take paths of their
// own). The interpreter's direct member reads and stores take only these.
inline bool JS_HasPlainProperties(const KXObjectBase* o) {
  if (!o || o->m_getOwnProperty != JS_Object_GetOwnProperty || o->m_defineOwnProperty != JS_Object_DefineOwnProperty)
    return false;
  const char* c = o->m_className;
  return !(c && c[0] == 'A' && (std::strcmp(c, "Array") == 0 || std::strcmp(c, "Arguments") == 0));
}

// Through the hook found for the object (unset / JS_Object_DefineOwnProperty
// when the chain has none).
void JS_GetOwnProperty(KXObjectBase* obj, RValue* out, const char* name);
[[nodiscard]] int JS_DefineOwnProperty(KXObjectBase* obj, const char* name, RValue* desc, bool throwFlag);
[[nodiscard]] int JS_DefineOwnPropertyStr(KXObjectBase* obj, const RValue* name, RValue* desc, bool throwFlag);
void JS_DeleteProperty(KXObjectBase* obj, RValue* out, const char* name, bool strict);

// ---- reads and writes -------------------------------------------------------
// The first set own property along the prototype chain (getters not run).
void JS_Object_GetProperty(KXObjectBase* obj, RValue* out, const char* name);
// A counted copy of what a view of a cell holds as a script value: a native
// object's member gives its getter's value.
void JS_ValueOfView(RValue* out, const RValue* view);
// The property's value, a getter's result for accessors (undefined for a pair
// without getter). Counted. Answers 0, or RESULT_THROWING from a getter.
[[nodiscard]] int JS_Object_Get(KXObjectBase* obj, RValue* out, const char* name);
// Whether an assignment may write the property.
bool JS_CanPut(KXObjectBase* obj, const char* name);
// Assignment: calls an inherited or own setter, writes an "Array" element or
// an "Arguments" element, or defines the property (flags 7 when new). A
// refused assignment raises TypeError "NoMessage" only with the throw flag.
// Answers 0, or RESULT_THROWING when a setter left a script exception.
[[nodiscard]] int JS_Object_Put(KXObjectBase* obj, const RValue* value, const char* name, bool throwFlag);

// ---- descriptors ----------------------------------------------------------------
bool JS_IsAccessorDescriptor(const RValue* desc);
bool JS_IsDataDescriptor(const RValue* desc);
bool JS_IsGenericDescriptor(const RValue* desc);
// A new descriptor object ("value"/"writable" or "get"/"set", then
// "enumerable" and "configurable"), or undefined for an absent property.
void JS_FromPropertyDescriptor(RValue* out, const RValue* desc);
// A new accessor pair object (cells unset).
KXObjectBase* JS_NewAccessorPair();

// ---- conversions and tests ---------------------------------------------------
// toString / valueOf in the order the hint asks (the string order for "Date"
// objects without hint). 0 done (out counted), 1 no primitive, 2 a called
// method raised.
[[nodiscard]] int JS_Object_DefaultValue(KXObjectBase* obj, RValue* out, uint32_t hintKind);
bool JS_IsPrimitive(const RValue* v);
bool JS_ToBoolean(const RValue* v);
bool JS_IsCallable(const RValue* v);
bool JS_IsFunctionObject(const KXObjectBase* obj);
bool JS_SameValue(const RValue* a, const RValue* b);

// ---- comparisons -------------------------------------------------------------
// x == y. A failed conversion raises its TypeError and answers false.
bool JS_AbstractEquals(const RValue* x, const RValue* y);
// x < y: out becomes the bool, or undefined when either side is NaN. Answers
// 0, or the failure code of a conversion (its TypeError raised for 1).
[[nodiscard]] int JS_AbstractLessThan(const RValue* x, const RValue* y, RValue* out, bool leftFirst);
// x === y: real, int32, int64 and bool count as one type.
bool JS_StrictEquals(const RValue* x, const RValue* y);

// ---- calls and struct text (value model entry points) ------------------------
// Calls a callable value with self as self and other and the caller's
// arguments (value/arg_block.h); RESULT_FAILED when it is not callable.
[[nodiscard]] int JS_CallValue(KXObjectBase* self, RValue* result, const RValue* callee, ArgBlock& args);
// The same with no arguments.
[[nodiscard]] int JS_CallValue(KXObjectBase* self, RValue* result, const RValue* callee);
// The text of a struct (its "toString" built-in).
void F_StructToString(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);

// An object value of the object (flags 0; no count is taken).
inline RValue JS_ObjectValue(KXObjectBase* obj) {
  RValue v;
  v.pObj = obj;
  v.kind = KIND_OBJECT;
  return v;
}

// Whether a property name names an element: non-empty, decimal digits only.
bool JS_IsIndexName(const char* name);
