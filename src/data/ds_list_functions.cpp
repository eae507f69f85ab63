// The ds_list built-ins.
#include "base/console.h"
#include "base/memory_manager.h"
#include "data/ds_functions.h"
#include "data/ds_gc_proxy.h"
#include "data/ds_list.h"
#include "data/ds_nesting.h"
#include "data/ds_tables.h"
#include "value/arg_readers.h"

namespace {

// Looks up the list that argument i names; callers here test for null and then return with the
// result as it was.
CDS_List* ListArg(RValue* args, int i) { return DS_Find(g_DsTables.lists, KXGetInt32Sat(args, i)); }

// Sets a nesting flag on an existing entry unless it would put a structure
// inside itself; the result is the entry's value (default -1).
void Mark(RValue* result, RValue* args, uint32_t flag) {
  DS_SetResultReal(result, -1);
  const int32_t id = KXGetInt32Sat(args, 0);
  CDS_List* list = DS_Find(g_DsTables.lists, id);
  if (!list) return;
  RValue* cell = list->Get(KXGetInt32Sat(args, 1));
  if (!cell) return;
  const int32_t childKind = flag == DS_NESTED_MAP ? DS_NEST_MAP : DS_NEST_LIST;
  // Both ends of the new link are tested before the flag is set, so a refused mark leaves the
  // entry unchanged and the answer at -1.
  if (DS_NestingCycles(DS_NEST_LIST, id, childKind, DS_NestedIndex(cell))) {
    DS_NestingError();
    return;
  }
  cell->kind |= flag;
  // The flag goes straight into the cell, past the list's own setters, so m_mayRelease has to be
  // raised here by hand.
  list->m_mayRelease = true;
  DS_CopyOut(result, cell);
}

void IsNested(RValue* result, RValue* args, uint32_t flag) {
  CDS_List* list = ListArg(args, 0);
  if (!list) return;
  // A position without an entry gives undefined, which a script can tell from the false of an
  // entry without the flag.
  if (const RValue* cell = list->Get(KXGetInt32Sat(args, 1)))
    DS_SetResultBool(result, (cell->kind & flag) != 0);
  else
    DS_SetResultUndefined(result);
}

}  // namespace

DS_BUILTIN(F_DsListCreate) {
  const int32_t slot = DS_NewListSlot();
  g_DsTables.lists.slots[slot] = new CDS_List();
  DS_SetResultReal(result, slot);
}

// DS_FreeAll also calls this handler directly, with null pointers and a single argument, so it may
// rely on nothing but args[0].
DS_BUILTIN(F_DsListDestroy) { DS_Destroy(g_DsTables.lists, KXGetInt32Sat(args, 0), false); }

DS_BUILTIN(F_DsListClear) {
  if (CDS_List* list = ListArg(args, 0)) list->Clear();
}

DS_BUILTIN(F_DsListSize) {
  if (CDS_List* list = ListArg(args, 0)) DS_SetResultReal(result, list->Size());
}

DS_BUILTIN(F_DsListEmpty) {
  if (CDS_List* list = ListArg(args, 0)) DS_SetResultReal(result, list->Empty() ? 1 : 0);
}

DS_BUILTIN(F_DsListAdd) {
  // argc is tested before args[0] is read; only a call that is too short raises DS_MissingError
  // here.
  CDS_List* list = argc >= 2 ? ListArg(args, 0) : nullptr;
  if (!list) {
    if (argc < 2) DS_MissingError();
    return;
  }
  // Arguments after the list are added in call order: with argc 4, args[1] to args[3] go in.
  for (int i = 1; i < argc; ++i) list->Add(&args[i]);
}

bool D_DsListAdd(RValue* result, int argc, RValue* args) {
  int32_t id;
  if (argc != 2 || !DS_DirectIndex(args[0], &id)) return false;
  CDS_List* list = g_DsTables.lists.At(id);
  // TryTake comes last among the tests: once the value is in the list the call must count as
  // answered, or the handler would add it a second time.
  if (!list || !list->TryTake(&args[1])) return false;
  *result = RValue_Real(0);
  return true;
}

BuiltinAnswer A_DsListAdd(const RValue* list, const RValue* value, const RValue*) {
  CDS_List* const l = list->kind == KIND_REAL ? DS_AtRealIndex(g_DsTables.lists, list) : nullptr;
  return {0, 0, l && l->TryAppendReal(value) ? KIND_REAL : BUILTIN_DECLINED};  // real 0
}

bool I_DsListAdd(RValue* result, const RValue* list, const RValue* value, const RValue*) {
  return Code_Function_WriteAnswer(result, A_DsListAdd(list, value, nullptr));
}

DS_BUILTIN(F_DsListInsert) {
  if (CDS_List* list = ListArg(args, 0)) list->Insert(KXGetInt32Sat(args, 1), &args[2]);
}

DS_BUILTIN(F_DsListReplace) {
  if (CDS_List* list = ListArg(args, 0)) list->Replace(KXGetInt32Sat(args, 1), &args[2]);
}

DS_BUILTIN(F_DsListDelete) {
  if (CDS_List* list = ListArg(args, 0)) list->Delete(KXGetInt32Sat(args, 1));
}

DS_BUILTIN(F_DsListSet) {
  const int32_t id = KXGetInt32Sat(args, 0);
  CDS_List* list = DS_Find(g_DsTables.lists, id);
  if (!list) return;
  const int32_t position = KXGetInt32Sat(args, 1);
  // Unlike the Pre and Post forms, this one stops a negative position itself and reports it,
  // before the list is touched.
  if (position < 0) {
    DebugConsole->Output("LIST %d index is negative (%d)\n", id, position);
    return;
  }
  list->Set(position, &args[2], nullptr);
}

DS_BUILTIN(F_DsListSetPre) {
  CDS_List* list = ListArg(args, 0);
  if (!list) return;
  const int32_t position = KXGetInt32Sat(args, 1);
  list->Set(position, &args[2], nullptr);
  // The answer is the new value, copied from the argument rather than read back from the list; a
  // negative position leaves the result alone.
  if (position >= 0) DS_CopyOut(result, &args[2]);
}

DS_BUILTIN(F_DsListSetPost) {
  CDS_List* list = ListArg(args, 0);
  if (!list) return;
  // Set fills the result itself, and the mask then strips any nesting flag from its kind, so that
  // no ownership mark leaves the list.
  if (list->Set(KXGetInt32Sat(args, 1), &args[2], result)) result->kind &= KIND_MASK;
}

DS_BUILTIN(F_DsListFindIndex) {
  if (CDS_List* list = ListArg(args, 0)) DS_SetResultReal(result, list->FindIndex(&args[1]));
}

DS_BUILTIN(F_DsListFindValue) {
  CDS_List* list = ListArg(args, 0);
  if (!list) return;
  if (const RValue* cell = list->Get(KXGetInt32Sat(args, 1)))
    DS_CopyOut(result, cell);
  else
    DS_SetResultUndefined(result);
}

bool D_DsListFindValue(RValue* result, int argc, RValue* args) {
  int32_t id, position;
  if (argc != 2 || !DS_DirectIndex(args[0], &id) || !DS_DirectIndex(args[1], &position)) return false;
  const CDS_List* list = g_DsTables.lists.At(id);
  if (!list) return false;
  // As unsigned, -1 becomes 4294967295, which exceeds every possible size, so one comparison
  // covers both ends of the range.
  if (uint32_t(position) >= uint32_t(list->Size())) {  // a negative position too
    *result = RValue_OfKind(KIND_UNDEFINED);
    return true;
  }
  const RValue* cell = &list->m_items[position];
  // The arguments are numbers: nothing to release. A collectable value is
  // copied under the call's own write target.
  if (cell->kind == KIND_REAL) {
    *result = *cell;
    return true;
  }
  if (DS_IsCollectable(cell)) return false;
  RValue_Copy(result, cell);
  // The test for KIND_REAL above compares the whole kind, so a number marked as nested arrives
  // here and loses its flag in the copy.
  result->kind &= KIND_MASK;
  return true;
}

BuiltinAnswer A_DsListFindValue(const RValue* list, const RValue* position, const RValue*) {
  int32_t at;
  const CDS_List* const l = list->kind == KIND_REAL ? DS_AtRealIndex(g_DsTables.lists, list) : nullptr;
  if (!l || !DS_DirectIndex(*position, &at)) return BUILTIN_ANSWER_DECLINED;
  if (uint32_t(at) >= uint32_t(l->Size())) return {0, 0, KIND_UNDEFINED};  // a negative position too
  const RValue& cell = l->m_items[at];
  // Strings and numbers with a nesting flag decline too, so the answer can carry a plain copy of
  // the bits with no reference to count.
  if (cell.kind != KIND_REAL) return BUILTIN_ANSWER_DECLINED;
  return {uint64_t(cell.v64), cell.flags, KIND_REAL};
}

bool I_DsListFindValue(RValue* result, const RValue* list, const RValue* position, const RValue*) {
  return Code_Function_WriteAnswer(result, A_DsListFindValue(list, position, nullptr));
}

DS_BUILTIN(F_DsListMarkAsList) { Mark(result, args, DS_NESTED_LIST); }

DS_BUILTIN(F_DsListMarkAsMap) { Mark(result, args, DS_NESTED_MAP); }

DS_BUILTIN(F_DsListIsList) { IsNested(result, args, DS_NESTED_LIST); }

DS_BUILTIN(F_DsListIsMap) { IsNested(result, args, DS_NESTED_MAP); }

DS_BUILTIN(F_DsListCopy) {
  const int32_t id = KXGetInt32Sat(args, 0);
  CDS_List* destination = DS_Find(g_DsTables.lists, id);
  CDS_List* source = destination ? ListArg(args, 1) : nullptr;
  if (!source) return;
  // The copy's entries own what the source's own: none of that may own the
  // destination.
  for (int32_t i = 0; i < source->m_count; ++i) {
    const RValue* v = &source->m_items[i];
    if (!(v->kind & DS_NESTED_FLAGS)) continue;
    const int32_t childKind = (v->kind & DS_NESTED_MAP) ? DS_NEST_MAP : DS_NEST_LIST;
    // With list 2 owning list 1, copying 2 into 1 would make list 1 own itself; that is refused
    // here.
    if (DS_NestingCycles(DS_NEST_LIST, id, childKind, DS_NestedIndex(v))) {
      DS_NestingError();
      return;
    }
  }
  // Reached only after the whole source has passed, so a refused copy leaves the destination's
  // entries as they were.
  destination->Assign(source);
}

DS_BUILTIN(F_DsListShuffle) {
  if (CDS_List* list = ListArg(args, 0)) list->Shuffle();
}

DS_BUILTIN(F_DsListSort) {
  if (CDS_List* list = ListArg(args, 0)) list->Sort(KXGetBool(args, 1));
}

DS_BUILTIN(F_DsListWrite) {
  if (CDS_List* list = ListArg(args, 0)) DS_SetResultWritten(result, *list);
}

DS_BUILTIN(F_DsListRead) {
  // (the built-in answers nothing: a text of another kind leaves the list as it was)
  if (CDS_List* list = ListArg(args, 0)) (void)list->ReadText(KXGetString(args, 1), DS_LegacyArg(argc, args));
}
