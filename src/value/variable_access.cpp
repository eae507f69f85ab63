#include "value/variable_access.h"

#include "value/arg_conversion.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/object_base.h"
#include "value/ref_array.h"
#include "value/script_error.h"

namespace {
struct VariableAccessState {
  KXObjectBase* currentContainer = nullptr;
  bool instanceNotFound = false;
  KXObjectBase* (*runningStatics)() = nullptr;
};
VariableAccessState g_Access;
}  // namespace

KXObjectBase* Variable_CurrentContainer() { return g_Access.currentContainer; }
void Variable_SetCurrentContainer(KXObjectBase* container) { g_Access.currentContainer = container; }
bool Variable_InstanceNotFound() { return g_Access.instanceNotFound; }
void Variable_SetInstanceNotFound(bool notFound) { g_Access.instanceNotFound = notFound; }
void Variable_InstallStaticsLookup(KXObjectBase* (*runningStatics)()) { g_Access.runningStatics = runningStatics; }

bool Variable_ReadCell(RValue* out, RValue* cell, KXObjectBase* container, int32_t index, bool create, bool grow) {
  KXObjectBase* saved = g_Access.currentContainer;
  g_Access.currentContainer = container;
  const bool ok = RValue_ArrayIndex(out, cell, index, create, grow);
  g_Access.currentContainer = saved;
  return ok;
}

void Variable_AssignCell(KXObjectBase* container, RValue* cell, const RValue* value, int32_t index) {
  WriteTargetScope target(container);  // a Property setter may raise
  RValue_AssignIndexed(cell, value, index);
}

RValue* Variable_StoreCell(KXObjectBase* obj, int id) {
  if (RValue* own = obj->PeekSlot(id)) return own;
  if (const KXObjectBase* p = obj->m_prototype)
    if (const RValue* held = p->PeekSlot(id); held && Object_IsProperty(held) && !(held->flags & FLAG_WRITABLE)) {
      VM_Error("Unable to set property");
      return nullptr;
    }
  return obj->FindOrAllocOwnSlot(id);
}

bool Variable_GetValue_Direct(KXObjectBase* obj, int id, int32_t arrayIndex, RValue* out, bool create, bool grow) {
  RValue_Free(out);
  *out = RValue();
  if (id >= 0 && id < 10000 && id >= Variable_BuiltIn_FirstGlobal()) {
    CBuiltinVariable* b = Variable_BuiltIn_Record(id);
    return Variable_BuiltIn_Get(b, obj ? CInstance_From(obj) : nullptr, arrayIndex, out);
  }
  if (!obj) return false;
  if (id < 10000) {
    CBuiltinVariable* b = Variable_BuiltIn_Record(id);
    // Only an instance has the per-instance built-ins (an object of the
    // instance kind that is no instance, such as an "Array"'s element store,
    // keeps them as members).
    if (CInstance* inst = b ? CInstance_From(obj) : nullptr) return Variable_BuiltIn_Get(b, inst, arrayIndex, out);
    RValue* cell = obj->FindOwnSlot(id);
    if (!cell || cell->Kind() == KIND_UNSET) {
      // A child of a native object reads the member named so that it
      // inherits, as it does one named by a script variable.
      if (KXObjectBase* p = obj->m_prototype)
        if (RValue* inherited = p->PeekSlot(id); inherited && Object_IsProperty(inherited))
          return Variable_ReadCell(out, inherited, p, arrayIndex, create, grow);
      RValue* byName = b ? obj->FindSlotByName(b->name) : nullptr;
      if (byName) cell = byName;
    }
    if (!cell) return false;
    return Variable_ReadCell(out, cell, obj, arrayIndex, create, grow);
  }
  KXObjectBase* where = obj;
  RValue* cell = obj->PeekSlot(id);
  if (!cell && obj->m_prototype) {
    cell = obj->m_prototype->PeekSlot(id);
    where = obj->m_prototype;
  }
  if (!cell && g_Access.runningStatics) {
    if (KXObjectBase* st = g_Access.runningStatics()) {
      cell = st->PeekSlot(id);
      where = st;
    }
  }
  if (!cell) {
    if (!create) return false;
    cell = obj->FindOrAllocOwnSlot(id);
    if (!cell) return false;
    RValue_Free(cell);
    RValue_SetNewArray(cell);
    GC_WriteBarrier(obj, cell->pObj);
    where = obj;
  }
  return Variable_ReadCell(out, cell, where, arrayIndex, create, grow);
}

bool Variable_SetValue_Direct(KXObjectBase* obj, int id, int32_t arrayIndex, const RValue* value) {
  if (!obj && !(id >= 0 && id < 10000 && id >= Variable_BuiltIn_FirstGlobal())) return false;
  RValue* cell = nullptr;
  if (id < 10000) {
    const bool isInstance = CInstance_From(obj) != nullptr;
    const int limit = isInstance ? 0 : Variable_BuiltIn_FirstGlobal();
    CBuiltinVariable* b = Variable_BuiltIn_Record(id);
    if (id >= limit && b) {
      if (b->canSet) {
        // A native routine: its conversions of anything but the value are
        // checked as a built-in's (value/stored_conversion.h).
        return Variable_BuiltIn_Set(b, obj ? CInstance_From(obj) : nullptr, arrayIndex, const_cast<RValue*>(value));
      }
      VM_Error("unable to set built in variable %s\n", b->name);
      return false;
    }
    if (!obj) return false;
    cell = Variable_StoreCell(obj, id);
    if (!cell) return false;
  } else {
    cell = Variable_StoreCell(obj, id);
    if (!cell) return false;
  }
  Variable_AssignCell(obj, cell, value, arrayIndex);
  return true;
}
