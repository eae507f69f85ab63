#include "value/variable_access.h"

#include "value/arg_conversion.h"
#include "value/builtin_variables.h"
#include "value/code_variable.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/js_object.h"
#include "value/object_base.h"
#include "value/ref_array.h"
#include "value/script_error.h"

namespace {
struct VariableAccessState {
  bool instanceNotFound = false;
  KXObjectBase* (*runningStatics)() = nullptr;
};
VariableAccessState g_Access;
}  // namespace

KXObjectBase* Variable_CurrentContainer() { return VariableContainerScope::Current(); }
bool Variable_InstanceNotFound() { return g_Access.instanceNotFound; }
void Variable_SetInstanceNotFound(bool notFound) { g_Access.instanceNotFound = notFound; }
void Variable_InstallStaticsLookup(KXObjectBase* (*runningStatics)()) { g_Access.runningStatics = runningStatics; }

namespace {

// The member a built-in variable's name names on an object that is no
// instance. Cells 0 and 1 are the object model's own (an "Array"'s
// prototype holder and element store, an accessor pair's halves, a
// Property object's routines) and never a member: x and y there are the
// members of those names, as every read and store by name finds them. Any
// other built-in index names the cell under it where the object or its
// prototype holds one (a native object's member keyed so), else the member
// of the name. -1 when the name has no id and `add` is false.
int MemberIdOf(const KXObjectBase* obj, int index, const CBuiltinVariable* b, bool add) {
  if (index >= 2) {
    const RValue* held = obj->PeekSlot(index);
    if ((!held || held->Kind() == KIND_UNSET) && obj->m_prototype) held = obj->m_prototype->PeekSlot(index);
    if (held && held->Kind() != KIND_UNSET) return index;
  }
  if (!b || !b->name) return -1;
  return add ? Code_Variable_IdOf(b->name) : Code_Variable_Find(b->name);
}

bool IsVariableAccessor(const RValue& cell) {
  return JS_IsAccessorPair(&cell) && (cell.pObj->m_flags & OBJFLAG_VARIABLE_ACCESSOR);
}

// Whether a store into an instance's built-in variable is refused: the
// instance was frozen, which made the variable's accessor read-only.
bool BuiltinReadOnly(const KXObjectBase* inst, const CBuiltinVariable* b) {
  if (!inst->IsGuarded() || !b->name) return false;
  const int id = Code_Variable_Find(b->name);
  const RValue* own = id >= 0 ? inst->PeekSlot(id) : nullptr;
  return own && IsVariableAccessor(*own) && !(own->flags & FLAG_WRITABLE);
}

}  // namespace

bool Variable_StoreAllowed(const KXObjectBase* obj, int id) {
  if (!obj->IsGuarded()) return true;
  const RValue* own = obj->PeekSlot(id);
  if (!own || own->Kind() == KIND_UNSET) return obj->IsExtensible();
  return !JS_IsPlainDataCell(own) || (own->flags & FLAG_WRITABLE);
}

bool Variable_ReadCell(RValue* out, RValue* cell, KXObjectBase* container, int32_t index, bool create, bool grow) {
  const VariableContainerScope named(container);
  return RValue_ArrayIndex(out, cell, index, create, grow);
}

void Variable_AssignCell(KXObjectBase* container, RValue* cell, const RValue* value, int32_t index) {
  // The cell keeps its attributes; a new one gets those of a member made by
  // a plain assignment.
  const bool added = cell->Kind() == KIND_UNSET;
  const uint32_t attributes =
      added ? FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE : cell->flags & kAttributeFlags;
  const bool plain = JS_IsPlainDataCell(cell);
  {
    WriteTargetScope target(container);  // a Property setter may raise
    RValue_AssignIndexed(cell, value, index);
  }
  // (an accessor's or a native member's setter took the value: its cell is
  // as it was, whatever the setter's code did meanwhile)
  if (plain && cell->Kind() != KIND_UNSET) cell->flags = (cell->flags & ~kAttributeFlags) | attributes;
}

RValue* Variable_StoreCell(KXObjectBase* obj, int id) {
  if (RValue* own = obj->PeekSlot(id)) return own;
  if (const KXObjectBase* p = obj->m_prototype)
    if (const RValue* held = p->PeekSlot(id); held && !JS_IsPlainDataCell(held) && !(held->flags & FLAG_WRITABLE) &&
                                              (Object_IsProperty(held) || IsVariableAccessor(*held))) {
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
    id = MemberIdOf(obj, id, b, create);
    if (id < 0) return false;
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
    cell->flags = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;
    GC_WriteBarrier(obj, cell->pObj);
    where = obj;
  }
  // An accessor's getter runs on the object read, where the prototype holds it.
  if (JS_IsAccessorPair(cell)) where = obj;
  return Variable_ReadCell(out, cell, where, arrayIndex, create, grow);
}

bool Variable_SetValue_Direct(KXObjectBase* obj, int id, int32_t arrayIndex, const RValue* value) {
  if (!obj && !(id >= 0 && id < 10000 && id >= Variable_BuiltIn_FirstGlobal())) return false;
  if (id < 10000) {
    const bool isInstance = CInstance_From(obj) != nullptr;
    const int limit = isInstance ? 0 : Variable_BuiltIn_FirstGlobal();
    CBuiltinVariable* b = Variable_BuiltIn_Record(id);
    if (id >= limit && b) {
      if (b->canSet) {
        if (isInstance && BuiltinReadOnly(obj, b)) {
          VM_Error("Unable to set property");
          return false;
        }
        // A native routine: its conversions of anything but the value are
        // checked as a built-in's (value/stored_conversion.h).
        return Variable_BuiltIn_Set(b, obj ? CInstance_From(obj) : nullptr, arrayIndex, const_cast<RValue*>(value));
      }
      VM_Error("unable to set built in variable %s\n", b->name);
      return false;
    }
    if (!obj) return false;
    id = MemberIdOf(obj, id, b, true);
    if (id < 0) return false;
  }
  // A frozen, sealed or restricted object keeps its members and refuses new
  // ones, as the protocol's assignment does: silently, for a plain member
  // (the store is done, as a refused one is).
  if (!Variable_StoreAllowed(obj, id)) return true;
  RValue* cell = Variable_StoreCell(obj, id);
  if (!cell) return false;
  Variable_AssignCell(obj, cell, value, arrayIndex);
  return true;
}
