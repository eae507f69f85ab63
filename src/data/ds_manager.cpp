/*
 * Registers the data-structure built-ins, sweeps the structures away at shutdown, counts the live
 * ones and gives the handlers common ways to write their results. The tables it works on are
 * shared through g_DsTables. Registration runs each built-in through Register, which attaches the
 * faster call forms where the handler has them, and then swaps in the grid handlers that match the
 * current check flag. The sweep sends maps and lists through their own destroy handlers and
 * deletes the other kinds straight from their tables.
 */
#include "data/ds_manager.h"

#include "base/memory_manager.h"
#include "data/ds_functions.h"
#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_priority.h"
#include "data/ds_queue.h"
#include "data/ds_stack.h"
#include "data/ds_tables.h"
#include "data/async_requests.h"
#include "value/arg_readers.h"
#include "vm/code_function.h"

namespace {

template <class T>
void DeleteAll(DSTable<T>& table) {
  for (int32_t i = 0; i < table.count; ++i) delete table.Take(i);
}

// The built-ins with forms that answer calls without their handler: the
// direct form, and the in-place and answering forms for calls of locals.
struct FastForms {
  BuiltinFunctionHandler handler;
  BuiltinDirectHandler direct;
  BuiltinInPlaceHandler inPlace;
  BuiltinAnswerHandler answer;
};
constexpr FastForms kFastForms[] = {
    {F_DsListAdd, D_DsListAdd, I_DsListAdd, A_DsListAdd},
    {F_DsListFindValue, D_DsListFindValue, I_DsListFindValue, A_DsListFindValue},
    {F_DsMapSet, D_DsMapSet, I_DsMapSet, A_DsMapSet},
    {F_DsMapAdd, D_DsMapAdd, nullptr, nullptr},
    {F_DsMapReplace, D_DsMapReplace, nullptr, nullptr},
    {F_DsMapFindValue, D_DsMapFindValue, I_DsMapFindValue, A_DsMapFindValue},
    {F_DsMapExists, D_DsMapExists, nullptr, nullptr},
};

void Register(const char* name, BuiltinFunctionHandler handler, int argc) {
  // Matched by handler address, not by script name; a null form in the table means the built-in
  // lacks it.
  for (const FastForms& f : kFastForms)
    if (f.handler == handler) return Code_Function_Add(name, handler, argc, f.direct, f.inPlace, f.answer);
  Code_Function_Add(name, handler, argc);
}

void CallOnEachIndex(int32_t count, BuiltinFunctionHandler handler) {
  for (int32_t i = 0; i < count; ++i) {
    RValue index = RValue_Real(i);
    RValue result = RValue_Real(0);
    handler(&result, nullptr, nullptr, 1, &index);
    RValue_Free(&result);
  }
}

}  // namespace

void InitDSFunctions() {
#define DS_REGISTER(NAME, HANDLER, ARGC) Register(NAME, HANDLER, ARGC);
  // These registrations come before DS_SetGridChecks, which replaces two of them by name.
  DS_ALL_FUNCTIONS(DS_REGISTER)
#undef DS_REGISTER
  DS_SetGridChecks(g_DsTables.checksEnabled);
}

void DS_SetGridChecks(bool checked) {
  g_DsTables.checksEnabled = checked;
  Code_Function_Replace("ds_grid_get", checked ? F_DsGridGet : F_DsGridGetUnchecked);
  Code_Function_Replace("ds_grid_set", checked ? F_DsGridSet : F_DsGridSetUnchecked);
}

void DS_FreeAll() {
  // Destroying a map takes DSLock again in CDS_Map::Clear, so the lock must allow its holder to
  // re-enter.
  DSLock lock;
  CallOnEachIndex(g_DsTables.maps.count, F_DsMapDestroy);
  CallOnEachIndex(g_DsTables.lists.count, F_DsListDestroy);
  DeleteAll(g_DsTables.stacks);
  DeleteAll(g_DsTables.queues);
  DeleteAll(g_DsTables.grids);
  DeleteAll(g_DsTables.priorities);
  g_AsyncPass.asyncLoad = -1;
}

int32_t DS_CountLiveLists() { return g_DsTables.lists.CountLive(); }
int32_t DS_CountLiveMaps() {
  DSLock lock;
  return g_DsTables.maps.CountLive();
}
int32_t DS_CountLiveQueues() { return g_DsTables.queues.CountLive(); }
int32_t DS_CountLiveGrids() { return g_DsTables.grids.CountLive(); }
int32_t DS_CountLivePriorities() { return g_DsTables.priorities.CountLive(); }
int32_t DS_CountLiveStacks() { return g_DsTables.stacks.CountLive(); }

// ---- result helpers of the built-ins ---------------------------------------

void DS_SetResultReal(RValue* result, double value) {
  // The old value may hold a reference, which a plain overwrite would leak.
  RValue_Free(result);
  *result = RValue_Real(value);
}

void DS_SetResultUndefined(RValue* result) {
  RValue_Free(result);
  *result = RValue_OfKind(KIND_UNDEFINED);
}

void DS_SetResultBool(RValue* result, bool value) {
  RValue_Free(result);
  *result = RValue_Bool(value);
}

void DS_SetResultText(RValue* result, char* text) {
  result->SetString(text ? text : "");
  // The text is owned here and freed once SetString has read it, so callers must not use it
  // afterwards.
  KX_FREE(text);
}

// argc is tested first, so args[2] is not read in a two-argument call.
bool DS_LegacyArg(int argc, RValue* args) { return argc > 2 && KXGetInt32Sat(args, 2) > 0; }
