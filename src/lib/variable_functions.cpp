#include "lib/variable_functions.h"

#include "lib/builtin_support.h"
#include "value/arg_readers.h"
#include "value/builtin_variables.h"
#include "value/code_variable.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/ref_array.h"
#include "value/variable_access.h"
#include "vm/variable_targets.h"
#include "world/instance_iterator.h"

namespace {

#define VARIABLE_HANDLER(name) void name(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args)

inline KXObjectBase* Global() { return g_GC.globalObject; }

// The index of a name: a built-in variable's, else the script variable id
// (added for writes); -1 when the name has none.
int NameIndex(const char* name, bool add) {
  const int builtin = Variable_BuiltIn_Find(name);
  if (builtin >= 0) return builtin;
  return add ? Code_Variable_IdOf(name) : Code_Variable_Find(name);
}

inline bool IsBuiltin(int index) { return index >= 0 && index < VARIABLE_ID_SCRIPT; }

// Whether the index goes through the direct access on this target.
inline bool DirectPath(int index, KXObjectBase* target) {
  return target == Global() || (IsBuiltin(index) && index <= Variable_BuiltIn_FirstGlobal());
}

// The target argument i: an object value, or -1 self, -5 the global
// object, else an instance id; null when none.
KXObjectBase* Target(RValue* args, int i, KXObjectBase* self) {
  if (args[i].Kind() == KIND_OBJECT) return args[i].pObj;
  const int32_t code = KXGetInt32Sat(args, i);
  if (code == -1) return self;
  if (code == -5) return Global();
  return CInstance::Find(code);
}

// The cell a read takes: the target's own, else its prototype's.
RValue* ReadCell(KXObjectBase* target, int index, KXObjectBase** where) {
  *where = target;
  if (RValue* cell = target->PeekSlot(index)) return cell;
  if (!target->m_prototype) return nullptr;
  *where = target->m_prototype;
  return target->m_prototype->PeekSlot(index);
}

// Reads the variable into out (left unset when there is none).
void Read(KXObjectBase* target, int index, RValue* out) {
  RValue_Free(out);
  *out = RValue();
  if (DirectPath(index, target)) {
    Variable_GetValue_Direct(target, index, ARRAY_NO_INDEX, out, false, false);
    return;
  }
  KXObjectBase* where;
  if (RValue* cell = ReadCell(target, index, &where)) Variable_ReadCell(out, cell, where, ARRAY_NO_INDEX, false, false);
}

bool Holds(KXObjectBase* target, int index) {
  RValue value;
  Read(target, index, &value);
  const bool held = value.Kind() != KIND_UNSET;
  RValue_Free(&value);
  return held;
}

void SetUndefinedIfUnset(RValue* result) {
  if (result->Kind() == KIND_UNSET) *result = RValue_OfKind(KIND_UNDEFINED);
}

}  // namespace

VARIABLE_HANDLER(F_VariableGlobalExists) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetBool(result, false);
  const int index = NameIndex(KXGetString(a, 0), false);
  if (index < 0 || !Global()) return;
  RValue value;
  const bool ok = Variable_GetValue_Direct(Global(), index, ARRAY_NO_INDEX, &value, false, false);
  Builtin_SetBool(result, ok && value.Kind() != KIND_UNSET);
  RValue_Free(&value);
}

VARIABLE_HANDLER(F_VariableGlobalGet) {
  BuiltinArgs<1> a(args, argc);
  const char* name = KXGetString(a, 0);
  const int builtin = Variable_BuiltIn_Find(name);
  RValue_Free(result);
  *result = RValue();
  if (builtin >= 0) {
    // An instance variable's name has nothing to read on the global object.
    if (builtin >= Variable_BuiltIn_FirstGlobal())
      Variable_GetValue_Direct(Global(), builtin, ARRAY_NO_INDEX, result, false, false);
  } else if (const int id = Code_Variable_Find(name); id >= 0) {
    Variable_Global_GetValue(id, ARRAY_NO_INDEX, result, false, false);
  }
  SetUndefinedIfUnset(result);
}

VARIABLE_HANDLER(F_VariableGlobalSet) {
  BuiltinArgs<2> a(args, argc);
  const char* name = KXGetString(a, 0);
  const int builtin = Variable_BuiltIn_Find(name);
  if (builtin >= 0) {
    // (a refusal has raised its error; the built-in has no result to give)
    if (builtin >= Variable_BuiltIn_FirstGlobal())
      (void)Variable_SetValue_Direct(Global(), builtin, ARRAY_NO_INDEX, &a[1]);
    return;
  }
  Variable_Global_SetValue(Code_Variable_IdOf(name), ARRAY_NO_INDEX, &a[1]);
}

VARIABLE_HANDLER(F_VariableInstanceExists) {
  BuiltinArgs<2> a(args, argc);
  Builtin_SetBool(result, false);
  const int index = NameIndex(KXGetString(a, 1), false);
  if (a[0].Kind() == KIND_OBJECT) {
    Builtin_SetBool(result, index >= 0 && a[0].pObj && Holds(a[0].pObj, index));
    return;
  }
  const int32_t code = KXGetInt32Sat(a, 0);
  if (index < 0) return;
  CInstanceIterator it;
  for (it.Init(code, self, other, false); KXObjectBase* o = it.Current(); it.Next()) {
    CInstance* inst = CInstance_From(o);
    if (inst && !Instance_IsLive(inst)) continue;
    if (Holds(o, index)) {
      Builtin_SetBool(result, true);
      return;
    }
  }
}

VARIABLE_HANDLER(F_VariableInstanceGet) {
  BuiltinArgs<2> a(args, argc);
  KXObjectBase* target = Target(a, 0, self);
  const int index = NameIndex(KXGetString(a, 1), false);
  if (!target || index < 0) {
    Builtin_SetUndefined(result);
    return;
  }
  Read(target, index, result);
  SetUndefinedIfUnset(result);
}

VARIABLE_HANDLER(F_VariableInstanceSet) {
  BuiltinArgs<3> a(args, argc);
  KXObjectBase* target = Target(a, 0, self);
  const char* name = KXGetString(a, 1);
  if (!target) return;
  const int index = NameIndex(name, true);
  if (DirectPath(index, target)) {
    // (a refusal has raised its error; the built-in has no result to give)
    (void)Variable_SetValue_Direct(target, index, ARRAY_NO_INDEX, &a[2]);
    return;
  }
  // (a frozen target keeps its members, silently for a plain one)
  if (!Variable_StoreAllowed(target, index)) return;
  if (RValue* cell = Variable_StoreCell(target, index)) Variable_AssignCell(target, cell, &a[2], ARRAY_NO_INDEX);
}

VARIABLE_HANDLER(F_VariableInstanceGetNames) {
  BuiltinArgs<1> a(args, argc);
  KXObjectBase* target = Target(a, 0, self);
  RValue_Free(result);
  RValue_SetNewArray(result);
  PropertyMap* map = target ? target->m_yyvarsMap : nullptr;
  if (!map || map->Count() == 0) return;
  RefDynamicArrayOfRValue* names = result->pArray;
  if (!names->Resize(map->Count())) return;
  int32_t cursor = 0, n = 0;
  for (auto* e = map->NextEntry(cursor); e && n < names->m_length; e = map->NextEntry(cursor), ++n)
    names->m_pArray[n].InitString(Code_Variable_Name(nullptr, -1, e->key));
}

VARIABLE_HANDLER(F_VariableInstanceNamesCount) {
  BuiltinArgs<1> a(args, argc);
  KXObjectBase* target = Target(a, 0, self);
  if (!target) {
    Builtin_SetReal(result, -1);
    return;
  }
  Builtin_SetReal(result, target->m_yyvarsMap ? target->m_yyvarsMap->Count() : 0);
}
