/*
 * Turns a target, either an object value or a number, into the objects it names and reads or
 * writes a variable there. As a number, -1 is self, -2 other, -3 the room's instances, -5 the
 * global object, 0 to 99999 an object index, and 100000 and up an instance id; not every entry
 * point takes all of them. Reads by object index use the first active instance, while writes go to
 * each active one. Failed reads leave their cause in the shared instance-not-found flag and array
 * index record, which the by-value readers turn into errors. Global and scope chain access works
 * on slots of the global object and its parents.
 */
#include "vm/variable_targets.h"

#include <cstring>

#include "value/builtin_variables.h"
#include "value/code_variable.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/js_call.h"
#include "value/js_object.h"
#include "value/object_base.h"
#include "value/ref_array.h"
#include "value/script_ref.h"
#include "value/variable_access.h"
#include "vm/code_entry.h"
#include "vm/code_function.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"
#include "vm/script.h"
#include "vm/vm_world.h"

namespace {

// Null counts as inactive, so callers can pass a look-up result straight in. Paths that take an
// instance id test the flags themselves and do not use this.
inline bool Active(const CInstance* i) { return i && !(i->m_instFlags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)); }

// Context handed through the walks' void pointer. A null found after a walk means no hit, so one
// record can serve several walks in a row.
struct FindFirst {
  CInstance* found = nullptr;
  int objectIndex = -1;
  bool exactObject = false;  // pending lists of the quiet and reported forms
};
// A visitor answers true to go on and false to stop, so the walk ends at the first active
// instance.
bool TakeFirstActive(CInstance* inst, void* ctx) {
  FindFirst* f = static_cast<FindFirst*>(ctx);
  if (!Active(inst)) return true;
  f->found = inst;
  return false;
}
// The pending lists are not sorted by object, so each entry is tested against objectIndex as well.
// exactObject is passed on negated: false here asks for the wider match.
bool TakeFirstMatching(CInstance* inst, void* ctx) {
  FindFirst* f = static_cast<FindFirst*>(ctx);
  if (!Active(inst) || !VM_World_InstanceIsObject(inst, f->objectIndex, !f->exactObject)) return true;
  f->found = inst;
  return false;
}

// The object's own list comes first, then pending object changes, then pending activations, and
// the first active hit wins. An instance still waiting in a pending list is therefore found only
// when the own list has no active one.
CInstance* FirstOfObject(int objectIndex, bool exactPending) {
  FindFirst f;
  f.objectIndex = objectIndex;
  f.exactObject = exactPending;
  VM_World_ForEachObjectInstance(objectIndex, TakeFirstActive, &f);
  if (f.found) return f.found;
  VM_World_ForEachPendingObjectChange(TakeFirstMatching, &f);
  if (f.found) return f.found;
  VM_World_ForEachPendingActivation(TakeFirstMatching, &f);
  return f.found;
}

CInstance* FirstOfRoom() {
  FindFirst f;
  VM_World_ForEachRoomInstance(TakeFirstActive, &f);
  return f.found;
}

KXObjectBase* GlobalObject() { return g_GC.globalObject; }

// Writes through a target code to every instance it names.
struct WriteAll {
  // The value stays the caller's; every instance visited is assigned from the same one.
  int id;
  int32_t index;
  const RValue* value;
  int objectIndex;
  // Tells "no active instance was met" apart from "the write was refused", which result alone
  // cannot do.
  bool wrote = false;
  bool result = false;
};
// Answers true even after a write so that the walk reaches every instance. Each write replaces
// result: with three active instances, the answer is that of the third.
bool WriteActive(CInstance* inst, void* ctx) {
  WriteAll* w = static_cast<WriteAll*>(ctx);
  if (!Active(inst)) return true;
  w->result = Variable_SetValue_Direct(inst, w->id, w->index, w->value);
  w->wrote = true;
  return true;
}
bool WriteMatching(CInstance* inst, void* ctx) {
  WriteAll* w = static_cast<WriteAll*>(ctx);
  if (Active(inst) && VM_World_InstanceIsObject(inst, w->objectIndex, true)) return WriteActive(inst, ctx);
  return true;
}

// Other kinds, text among them, are turned away before any conversion to a target code, and the
// callers then answer false without raising an error.
bool IsTargetNumber(uint32_t k) { return k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL; }
}  // namespace

// Null when nothing is running or the run has no code.
KXObjectBase* Variable_RunningStatics() {
  VMExecState* run = g_VM.currentRun;
  return run && run->pCCode ? run->pCCode->GetStaticObject() : nullptr;
}

// The flag is cleared first and set only when no instance is found, so false with the flag clear
// means the instance was there but the read failed. Self, other and global codes are not resolved
// here and end as not found. An id still reaches a deactivated instance, unlike an object index.
bool Variable_GetValue(int target, int id, int32_t arrayIndex, RValue* out, bool create, bool grow) {
  Variable_SetInstanceNotFound(false);
  CInstance* inst = nullptr;
  if (target == -3) {
    inst = FirstOfRoom();
  } else if (target >= 100000) {
    inst = CInstance::Find(target);
    if (inst && (inst->m_instFlags & INSTFLAG_DESTROYED)) inst = nullptr;
  } else if (target >= 0) {
    inst = FirstOfObject(target, false);
  }
  if (!inst) {
    Variable_SetInstanceNotFound(true);
    return false;
  }
  return Variable_GetValue_Direct(inst, id, arrayIndex, out, create, grow);
}

bool Variable_SetValue(int target, int id, int32_t arrayIndex, const RValue* value) {
  WriteAll w{id, arrayIndex, value, target};
  if (target == -3) {
    // Without a room the write fails quietly; with a room but no active instance it raises an
    // error.
    if (!VM_World_HasRoom()) return false;
    VM_World_ForEachRoomInstance(WriteActive, &w);
    if (!w.wrote) VM_Error("Unable to find any instance for object index '%d'", -3);
    return w.result;
  }
  if (target >= 100000) {
    CInstance* inst = CInstance::Find(target);
    if (!inst || (inst->m_instFlags & INSTFLAG_DESTROYED)) {
      VM_Error("Unable to find any instance for object index '%d'", target);
      return false;
    }
    return Variable_SetValue_Direct(inst, id, arrayIndex, value);
  }
  if (target >= 0) {
    // All three lists are walked, not just the first with a hit, so an instance standing in two of
    // them is written twice. The walk's own answer only decides whether the error text may ask for
    // the object's name.
    const bool exists = VM_World_ForEachObjectInstance(target, WriteActive, &w);
    VM_World_ForEachPendingObjectChange(WriteMatching, &w);
    VM_World_ForEachPendingActivation(WriteMatching, &w);
    if (!w.wrote) {
      VM_Error("Unable to find any instance for object index '%d' name '%s'", target,
               exists ? VM_World_ObjectName(target) : "(null)");
      return false;
    }
    return w.result;
  }
  return false;
}

// Looking up the slot may create it, so a read can leave an unset cell behind. An unset result is
// then tried as the name of a function before the read's own answer is returned.
bool Variable_Global_GetValue(int id, int32_t arrayIndex, RValue* out, bool create, bool grow) {
  KXObjectBase* g = GlobalObject();
  if (!g || g->m_slotCount == 0) return false;
  RValue* cell = g->FindOrAllocOwnSlot(id);
  if (!cell) return false;
  // With create set, a cell holding anything but an array loses its value to a new array. The
  // barrier tells the collector that the global object now refers to it.
  if (create && cell->Kind() != KIND_ARRAY) {
    RValue_Free(cell);
    RValue_SetNewArray(cell);
    GC_WriteBarrier(g, cell->pObj);
  }
  RValue_Free(out);
  *out = RValue();
  const bool ok = Variable_ReadCell(out, cell, g, arrayIndex, create, grow);
  // The name becomes a fresh function value in out; this branch does not store it in the cell, so
  // the next read builds another.
  if (out->Kind() == KIND_UNSET) {
    int fn;
    const char* name = Code_Variable_Name(nullptr, -5, id);
    if (Code_Function_Find(name, &fn)) {
      if (fn < CALLABLE_SCRIPT_BASE) {
        BuiltinFunctionHandler h = nullptr;
        int count = 0;
        Code_Function_Get(fn, nullptr, &h, &count);
        out->SetNewScriptRef();
        static_cast<CScriptRef*>(out->pObj)->m_callBuiltin = h;
        static_cast<CScriptRef*>(out->pObj)->m_builtinArgCount = count;
        return true;
      }
      // Script_Find wants a table index, so the base comes off: CALLABLE_SCRIPT_BASE + 3 finds
      // script 3. Extension functions and the indirect marker fall through and leave out unset.
      if (fn < CALLABLE_EXTENSION_BASE && fn != CALLABLE_SCRIPT_INDIRECT) {
        out->SetNewScriptRef();
        static_cast<CScriptRef*>(out->pObj)->m_callScript = Script_Find(fn - CALLABLE_SCRIPT_BASE);
        return true;
      }
    }
  }
  return ok;
}

void Variable_Global_SetValue(int id, int32_t arrayIndex, const RValue* value) {
  KXObjectBase* g = GlobalObject();
  if (!g || g->m_slotCount == 0) return;
  // (a frozen global object keeps its variables and takes no new one)
  if (!Variable_StoreAllowed(g, id)) return;
  // The slot is taken only after the store check, since taking it first could add a variable to an
  // object that accepts none.
  RValue* cell = g->FindOrAllocOwnSlot(id);
  if (!cell) return;
  Variable_AssignCell(g, cell, value, arrayIndex);
}

namespace {

// The cell of the first object of the global scope chain (the global object,
// then the objects its link leads to; objects without slots are skipped)
// that holds the id, with its object; null when none does.
RValue* ScopeChainCell(int id, KXObjectBase** holder) {
  int links = 0;
  // The link limit ends the walk even if the parents form a loop; skipped objects count towards it
  // too. Because the look-up may create a slot, a cell counts as found only when it is set.
  for (KXObjectBase* o = GlobalObject(); o && links < kMaxPrototypeChain; o = o->m_parent, ++links) {
    if (o->m_slotCount == 0) continue;
    RValue* cell = o->FindOrAllocOwnSlot(id);
    if (cell && cell->Kind() != KIND_UNSET) {
      *holder = o;
      return cell;
    }
  }
  return nullptr;
}

}  // namespace

bool Variable_ScopeChain_GetValue(int id, int32_t arrayIndex, RValue* out) {
  RValue_Free(out);
  *out = RValue();
  KXObjectBase* holder = nullptr;
  RValue* cell = ScopeChainCell(id, &holder);
  if (!cell) return false;
  // The call's answer is dropped because the kind left in out decides: an unset value reads as not
  // found.
  Variable_ReadCell(out, cell, holder, arrayIndex, false, false);
  if (out->Kind() == KIND_UNSET) return false;
  if (out->Kind() == KIND_OBJECT && out->pObj && out->pObj->m_objectKind == OBJKIND_ACCESSOR) {
    // The accessor is moved aside and out reset, so the getter can put its result in the same out.
    // The getter runs on the object that holds the member, not on the head of the chain.
    RValue accessor = *out;
    *out = RValue();
    // (a getter that throws: the instruction reading it ends there, and the
    // loop takes the throw to its try)
    (void)JS_CallAccessorGetter(holder, out, &accessor);
  }
  return true;
}

// An existing variable is changed where it lives: if only the second object of the chain has the
// id, that cell is written and the global object gains nothing.
void Variable_ScopeChain_SetValue(int id, int32_t arrayIndex, const RValue* value) {
  KXObjectBase* g = GlobalObject();
  KXObjectBase* holder = nullptr;
  RValue* cell = ScopeChainCell(id, &holder);
  if (!cell) {
    // No object of the chain has it: the head gets it.
    if (!g || g->m_slotCount == 0) return;
    holder = g;
    cell = g->FindOrAllocOwnSlot(id);
    if (!cell) return;
  }
  if (!Variable_StoreAllowed(holder, id)) return;
  // (an accessor's cell takes the value in its setter, run on its holder)
  Variable_AssignCell(holder, cell, value, arrayIndex);
}

// Only the global object is looked at, not its parents, and the slot is peeked at so that deleting
// creates nothing. A missing member counts as deleted; one that is not configurable stays and
// gives false.
bool Variable_ScopeChain_Delete(int id, int32_t arrayIndex) {
  KXObjectBase* g = GlobalObject();
  if (!g || g->m_slotCount == 0) return true;
  RValue* cell = g->PeekSlot(id);
  if (!cell || cell->Kind() == KIND_UNSET) return true;
  if (!(cell->flags & FLAG_CONFIGURABLE)) return false;
  if (arrayIndex == ARRAY_NO_INDEX || !JS_IsPlainDataCell(cell)) {
    // The member goes, an accessor's too (its setter is not its deletion).
    RValue_Free(cell);
    *cell = RValue();
    return true;
  }
  // With an index on a plain data cell, only that element is overwritten with an unset value; the
  // member itself remains.
  RValue unset;
  Variable_AssignCell(g, cell, &unset, arrayIndex);
  return true;
}

// An instance without an object record, or a plain object without a class name, falls through to
// the unknown text and sets the not-found flag. Success leaves that flag as it was.
const char* Variable_ObjectTypeName(KXObjectBase* self, KXObjectBase* other, int target) {
  KXObjectBase* obj = Variable_FirstTargetObject(self, other, target);
  if (obj) {
    if (obj->m_objectKind == OBJKIND_INSTANCE) {
      CInstance* inst = CInstance_From(obj);
      if (inst && inst->m_pObject) return VM_World_ObjectName(inst->i_objindex);
    } else if (obj->m_objectKind == OBJKIND_ACCESSOR) {
      return "accessor";
    } else if (obj->m_objectKind == OBJKIND_SCRIPTREF) {
      return "function";
    } else if (obj->m_className) {
      const char* name = obj->m_className;
      // The prefix has to go first because the struct test looks at the start of the name:
      // "qvl_Script____struct___7" becomes "___struct___7" and so reads "struct".
      if (std::strncmp(name, "qvl_Script_", 11) == 0) name += 11;
      if (std::strncmp(name, "___struct___", 12) == 0) return "struct";
      return name;
    }
  }
  Variable_SetInstanceNotFound(true);
  return "<unknown_object>";
}

// Raises no error and leaves the not-found flag alone; codes not handled here, such as -4, give
// null.
KXObjectBase* Variable_FirstTargetObject(KXObjectBase* self, KXObjectBase* other, int target) {
  switch (target) {
    case -1: return self;
    case -2: return other;
    case -5: return GlobalObject();
    case -3: return FirstOfRoom();
    default: break;
  }
  if (target >= 100000) {
    CInstance* inst = CInstance::Find(target);
    return inst && !(inst->m_instFlags & INSTFLAG_DEACTIVATED) ? inst : nullptr;
  }
  if (target >= 0) return FirstOfObject(target, false);
  return nullptr;
}

// An active instance in the object's own list is required, or the error is raised whatever the
// pending lists hold. Once there is one, a match in a pending list is preferred to it, activations
// before object changes, the reverse of FirstOfObject.
KXObjectBase* Variable_FirstInstanceOfObject(int objectIndex) {
  FindFirst own;
  VM_World_ForEachObjectInstance(objectIndex, TakeFirstActive, &own);
  if (own.found) {
    FindFirst f;
    f.objectIndex = objectIndex;
    VM_World_ForEachPendingActivation(TakeFirstMatching, &f);
    if (f.found) return f.found;
    VM_World_ForEachPendingObjectChange(TakeFirstMatching, &f);
    if (f.found) return f.found;
    return own.found;
  }
  VM_Error("Unable to find any instance for object index '%d' name '%s'", objectIndex,
           objectIndex >= 100000 || !VM_World_ObjectExists(objectIndex) ? "(null)" : VM_World_ObjectName(objectIndex));
  // Reached when errors are quiet and VM_Error only records, so callers must expect null.
  return nullptr;
}

namespace {
KXObjectBase* RunningSelf() { return g_VM.currentRun ? g_VM.currentRun->pSelf : nullptr; }
}  // namespace

bool Variable_GetValue_ByValue(const RValue* target, int id, int32_t arrayIndex, RValue* out) {
  if (target->Kind() == KIND_OBJECT) return Variable_GetValue_Direct(target->pObj, id, arrayIndex, out, false, false);
  if (!IsTargetNumber(target->Kind())) return false;
  const int code = RValue_ToInt32(target);
  // An index error left by an earlier read would otherwise be reported as this one's. The same
  // clearing precedes the read in Variable_GetValue_Reported.
  ArrayIndexError().pending = false;
  if (Variable_GetValue(code, id, arrayIndex, out, false, false)) return true;
  ArrayIndexErrorRecord& e = ArrayIndexError();
  if (e.pending) {
    e.pending = false;
    VM_Error("Variable Index [%d] out of range [%d] - %d.%d(%d,%d)", int(e.index), int(e.length), code, id, id,
             arrayIndex);
  } else if (Variable_InstanceNotFound()) {
    VM_Error("Unable to find any instance for object index '%d' name '%s'", code, VM_World_ObjectName(code));
  } else {
    KXObjectBase* self = RunningSelf();
    VM_Error("Variable Get %d (%d, %d)", code == -1 && CInstance_From(self) ? CInstance_From(self)->i_id : code, id,
             arrayIndex);
  }
  return false;
}

bool Variable_GetValue_Reported(const RValue* target, int id, int32_t arrayIndex, RValue* out) {
  if (target->Kind() == KIND_OBJECT) return Variable_GetValue_Direct(target->pObj, id, arrayIndex, out, false, false);
  if (!IsTargetNumber(target->Kind())) return false;
  const int code = RValue_ToInt32(target);
  ArrayIndexError().pending = false;
  // Looks in the object's own slots and then one prototype up, no further, and creates no slot. A
  // prototype's cell is still read with the object itself as owner.
  auto readOwn = [&](KXObjectBase* obj) -> bool {
    RValue* cell = obj->PeekSlot(id);
    if (!cell && obj->m_prototype) cell = obj->m_prototype->PeekSlot(id);
    if (!cell) return false;
    return Variable_ReadCell(out, cell, obj, arrayIndex, false, false);
  };
  bool ok = false;
  bool found = false;
  KXObjectBase* last = nullptr;
  if (code == -3) {
    struct Ctx {
      decltype(readOwn)* read;
      bool ok = false;
      bool found = false;
    } ctx{&readOwn};
    // Every active instance is read, not just the first, so out ends with what the last read left
    // there. One successful read is enough for the whole to succeed.
    VM_World_ForEachRoomInstance(
        [](CInstance* inst, void* c) {
          Ctx* x = static_cast<Ctx*>(c);
          if (!Active(inst)) return true;
          x->found = true;
          if ((*x->read)(inst)) x->ok = true;
          return true;
        },
        &ctx);
    ok = ctx.ok;
    found = ctx.found;
  } else if (code >= 100000) {
    CInstance* inst = CInstance::Find(code);
    if (inst && !(inst->m_instFlags & INSTFLAG_DESTROYED)) {
      found = true;
      last = inst;
      ok = readOwn(inst);
    }
  } else if (code >= 0) {
    // Asks for the exact object in the pending lists, where Variable_GetValue accepts the wider
    // match.
    CInstance* inst = FirstOfObject(code, true);
    if (inst) {
      found = true;
      last = inst;
      ok = readOwn(inst);
    }
  }
  if (ok) return true;
  // A bad index is the most precise cause and is reported first, then a missing instance, then a
  // missing variable. For -3 the last object stays null, so the message prints a null pointer.
  ArrayIndexErrorRecord& e = ArrayIndexError();
  if (e.pending) {
    e.pending = false;
    VM_Error("Variable Index [%d] out of range [%d] - %d.%d(%d,%d)", int(e.index), int(e.length), code, id, id,
             arrayIndex);
  } else if (!found) {
    VM_Error("Unable to find any instance for object index '%d' name '%s'", code, VM_World_ObjectName(code));
  } else {
    VM_Error("Unable to get variable %s from object %p\n", Code_Variable_Name(nullptr, -1, id),
             static_cast<void*>(last));
  }
  return false;
}

// Numbers go to Variable_SetValue, which raises its own error when no instance is found.
bool Variable_SetValue_ByValue(const RValue* target, int id, int32_t arrayIndex, const RValue* value) {
  if (target->Kind() == KIND_OBJECT) return Variable_SetValue_Direct(target->pObj, id, arrayIndex, value);
  if (!IsTargetNumber(target->Kind())) return false;
  return Variable_SetValue(RValue_ToInt32(target), id, arrayIndex, value);
}

// Raises no error of its own for a missing instance and answers true even when nothing was
// written. Slots are created and assigned directly on each instance.
bool Variable_SetValue_ByValueQuiet(const RValue* target, int id, int32_t arrayIndex, const RValue* value) {
  if (target->Kind() == KIND_OBJECT) return Variable_SetValue_Direct(target->pObj, id, arrayIndex, value);
  if (!IsTargetNumber(target->Kind())) return false;
  const int code = RValue_ToInt32(target);
  struct Ctx {
    int id;
    int32_t index;
    const RValue* value;
    int objectIndex;
  } ctx{id, arrayIndex, value, code};
  auto assign = [](CInstance* inst, void* c) {
    Ctx* x = static_cast<Ctx*>(c);
    if (!Active(inst)) return true;
    // The filter works only for codes 0 to 99999; -1 switches it off.
    if (x->objectIndex >= 0 && x->objectIndex < 100000 && !VM_World_InstanceIsObject(inst, x->objectIndex, false))
      return true;
    if (RValue* cell = inst->FindOrAllocOwnSlot(x->id)) Variable_AssignCell(inst, cell, x->value, x->index);
    return true;
  };
  if (code == -3) {
    ctx.objectIndex = -1;
    VM_World_ForEachRoomInstance(assign, &ctx);
    return true;
  }
  if (code >= 100000) {
    CInstance* inst = CInstance::Find(code);
    if (inst && !(inst->m_instFlags & INSTFLAG_DESTROYED))
      if (RValue* cell = inst->FindOrAllocOwnSlot(id)) Variable_AssignCell(inst, cell, value, arrayIndex);
    return true;
  }
  if (code >= 0) {
    // The object's own list needs no filter, so it is switched off for that walk. The code is put
    // back for the pending changes, which can hold instances of other objects; pending activations
    // are not visited.
    ctx.objectIndex = -1;
    VM_World_ForEachObjectInstance(code, assign, &ctx);
    ctx.objectIndex = code;
    VM_World_ForEachPendingObjectChange(assign, &ctx);
    return true;
  }
  return false;
}
