// Variable access by target (the parts the value model uses).
#pragma once
#include <cstdint>

#include "value/rvalue.h"

class KXObjectBase;

// The object whose cell is being indexed (null outside such an access).
KXObjectBase* Variable_CurrentContainer();
// Reads a variable of one object; false when it has none.
bool Variable_GetValue_Direct(KXObjectBase* obj, int id, int32_t arrayIndex, RValue* out, bool create, bool grow);

// Forgets the declared globals (game load).
void Variable_DeclaredGlobals_Reset();
