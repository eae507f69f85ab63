// "Array" objects of the script object model and keyed member access.
//
// An "Array" object keeps its elements in a separate element store so that
// index access is a slot access while named properties stay in the array's
// property map:
// - class "Array", the Array prototype, extensible, the default delete hook
//   and the Array get-own and define hooks (index names go to the elements);
// - "length" (flags 6): an accessor pair over the element count;
// - cell 0: a plain object whose "constructor" (flags 6) is the array;
// - cell 1: the element store, an OBJKIND_INSTANCE object whose slot array
//   holds the elements: slot count = length, slot capacity = cells allocated,
//   cells past the count unset.
#pragma once
#include <cstdint>

#include "value/object_base.h"

// Makes out a new empty "Array" whose store has room for capacity elements.
void JS_NewArrayObject(RValue* out, KXObjectBase* self, KXObjectBase* other, int capacity, RValue* unused);
// Whether the object is an "Array" (null is not).
bool JS_IsArrayObject(const KXObjectBase* obj);
// The element store of an "Array" (cell 1), or null.
KXObjectBase* JS_ArrayElementStore(KXObjectBase* array);
// The cell of element i of an element store ("Array": its slot array;
// "Arguments": its numbered cells), null when i is at or past the count.
RValue* JS_ElementCell(KXObjectBase* store, uint64_t i);
// Stores a copy of value at index n of the store with flags 6, growing the
// slot array to 1.5 x its capacity (or n + 1) and turning the unset cells
// between the old count and n into undefined. Always true.
bool JS_PutIndexedSlot(KXObjectBase* store, uint32_t n, const RValue* value);
// Keyed reads and writes of the interpreter: "Array" objects by index (an
// undefined key, or one outside the elements, reads undefined), other
// objects by the key's name. False when not handled.
[[nodiscard]] bool JS_GetMember(const RValue* object, const RValue* key, RValue* out);
[[nodiscard]] bool JS_PutMember(const RValue* object, const RValue* key, const RValue* value);
// The Array constructor (call and construct).
void F_JS_Array_Construct(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
