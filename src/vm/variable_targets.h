// Variable access by target: reads and writes of variables of the instances
// a target code names, of the global object and of the global scope chain
// (the direct forms on one object are value/variable_access.h).
//
// Target codes: -3 every active instance of the current room; 100000 and
// above an instance id; 0 to 99999 an object index with its descendants.
// Self, other and global are resolved by the caller.
#pragma once
#include <cstdint>

#include "value/rvalue.h"
#include "value/variable_access.h"

class KXObjectBase;

bool Variable_GetValue(int target, int id, int32_t arrayIndex, RValue* out, bool create, bool grow);
bool Variable_SetValue(int target, int id, int32_t arrayIndex, const RValue* value);

bool Variable_Global_GetValue(int id, int32_t arrayIndex, RValue* out, bool create, bool grow);
void Variable_Global_SetValue(int id, int32_t arrayIndex, const RValue* value);

bool Variable_ScopeChain_GetValue(int id, int32_t arrayIndex, RValue* out);
void Variable_ScopeChain_SetValue(int id, int32_t arrayIndex, const RValue* value);
bool Variable_ScopeChain_Delete(int id, int32_t arrayIndex);

// A text naming the target's object for messages.
const char* Variable_ObjectTypeName(KXObjectBase* self, KXObjectBase* other, int target);
// The first object a target code names: self, other, the global object, an
// instance id or the first active instance of an object; null when none.
KXObjectBase* Variable_FirstTargetObject(KXObjectBase* self, KXObjectBase* other, int target);
// The instance a read of the object index takes (pending lists first), or
// null after "Unable to find any instance for object index".
KXObjectBase* Variable_FirstInstanceOfObject(int objectIndex);

// Value-target forms: an object value names that object; a number is a
// target code; any other kind does nothing and yields false.
bool Variable_GetValue_ByValue(const RValue* target, int id, int32_t arrayIndex, RValue* out);
bool Variable_GetValue_Reported(const RValue* target, int id, int32_t arrayIndex, RValue* out);
bool Variable_SetValue_ByValue(const RValue* target, int id, int32_t arrayIndex, const RValue* value);
bool Variable_SetValue_ByValueQuiet(const RValue* target, int id, int32_t arrayIndex, const RValue* value);

// The statics of the code being run (made on first use), null outside a run:
// the look-up installed for the direct reads.
KXObjectBase* Variable_RunningStatics();
