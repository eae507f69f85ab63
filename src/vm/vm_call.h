// Script and built-in calls from bytecode, and calls of callable values from
// native code.
#pragma once
#include <cstdint>

#include "value/object_base.h"
#include "vm/vm_exec.h"

class CScript;
class KXObjectBase;
struct RValue;

// The own map cell of a locals object that holds the call's arguments object
// in the script object model.
constexpr int VM_LOCALS_ARGUMENTS_CELL = 0;

// Pushes a frame and switches the run to the script; returns the new top
// (the frame's address). Scripts without code yield real 0 in place of the
// arguments.
uint8_t* VM_CallScript(CScript* script, int argc, uint8_t* top, VMExecState* state,
                       KXObjectBase* locals, KXObjectBase* argumentsObject);
// Calls built-in `index` with the `argc` arguments at the top; its result
// takes their place (returns the new top).
uint8_t* VM_CallBuiltinEntry(int index, int argc, uint8_t* top, VMExecState* state);
// Calls a callable value (method object or function index) from native code.
void VM_CallMethod(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc,
                   RValue* callee, RValue** args);
// A new "Locals" object with a slot array of `slotCount` cells (local
// variable id 100000 + n is cell n).
KXObjectBase* VM_CreateLocalsObject(int slotCount);
// The cell of a local variable id in a locals object (its slot array when it
// has one, else its own map); null when there is none.
RValue* VM_LocalCellSlow(KXObjectBase* locals, int id);
inline RValue* VM_LocalCell(KXObjectBase* locals, int id) {
  if (locals && locals->m_slots) {
    const uint32_t n = uint32_t(id - 100000);
    return n < uint32_t(locals->m_slotCount) ? &locals->m_slots[n] : nullptr;
  }
  return VM_LocalCellSlow(locals, id);
}
