// The 136 data-structure built-ins, in registration order: lists, maps,
// grids, stacks, queues, priority queues and the two shared ones. Each
// handler reads its arguments, validates the structure's index (an index
// that names no structure of its kind is the script error "Data structure
// with index does not exist."), calls one container operation and turns its
// answer into a script value. Values handed back never carry the
// nested-structure flags. The families live in ds_list_functions.cpp,
// ds_map_functions.cpp, ds_grid_functions.cpp and ds_sequential_functions.cpp;
// InitDSFunctions (ds_manager) registers them.
//
// X(name, handler, argument count; -1 any)
#pragma once

#include "data/ds_tables.h"
#include "value/number_conversions.h"
#include "value/object_base.h"
#include "vm/code_function.h"

#define DS_LIST_FUNCTIONS(X)                         \
  X("ds_list_create", F_DsListCreate, 0)             \
  X("ds_list_destroy", F_DsListDestroy, 1)           \
  X("ds_list_clear", F_DsListClear, 1)               \
  X("ds_list_size", F_DsListSize, 1)                 \
  X("ds_list_empty", F_DsListEmpty, 1)               \
  X("ds_list_add", F_DsListAdd, -1)                  \
  X("ds_list_insert", F_DsListInsert, 3)             \
  X("ds_list_replace", F_DsListReplace, 3)           \
  X("ds_list_delete", F_DsListDelete, 2)             \
  X("ds_list_set", F_DsListSet, 3)                   \
  X("ds_list_set_pre", F_DsListSetPre, 3)            \
  X("ds_list_set_post", F_DsListSetPost, 3)          \
  X("ds_list_find_index", F_DsListFindIndex, 2)      \
  X("ds_list_find_value", F_DsListFindValue, 2)      \
  X("ds_list_mark_as_list", F_DsListMarkAsList, 2)   \
  X("ds_list_mark_as_map", F_DsListMarkAsMap, 2)     \
  X("ds_list_is_list", F_DsListIsList, 2)            \
  X("ds_list_is_map", F_DsListIsMap, 2)              \
  X("ds_list_copy", F_DsListCopy, 2)                 \
  X("ds_list_shuffle", F_DsListShuffle, 1)           \
  X("ds_list_sort", F_DsListSort, 2)                 \
  X("ds_list_write", F_DsListWrite, 1)               \
  X("ds_list_read", F_DsListRead, 2)

#define DS_MAP_FUNCTIONS(X)                                      \
  X("ds_map_create", F_DsMapCreate, 0)                           \
  X("ds_map_destroy", F_DsMapDestroy, 1)                         \
  X("ds_map_clear", F_DsMapClear, 1)                             \
  X("ds_map_copy", F_DsMapCopy, 2)                               \
  X("ds_map_size", F_DsMapSize, 1)                               \
  X("ds_map_empty", F_DsMapEmpty, 1)                             \
  X("ds_map_exists", F_DsMapExists, 2)                           \
  X("ds_map_add", F_DsMapAdd, 3)                                 \
  X("ds_map_add_list", F_DsMapAddList, 3)                        \
  X("ds_map_add_map", F_DsMapAddMap, 3)                          \
  X("ds_map_replace", F_DsMapReplace, 3)                         \
  X("ds_map_replace_list", F_DsMapReplaceList, 3)                \
  X("ds_map_replace_map", F_DsMapReplaceMap, 3)                  \
  X("ds_map_set", F_DsMapSet, 3)                                 \
  X("ds_map_set_pre", F_DsMapSetPre, 3)                          \
  X("ds_map_set_post", F_DsMapSetPost, 3)                        \
  X("ds_map_delete", F_DsMapDelete, 2)                           \
  X("ds_map_find_value", F_DsMapFindValue, 2)                    \
  X("ds_map_is_list", F_DsMapIsList, 2)                          \
  X("ds_map_is_map", F_DsMapIsMap, 2)                            \
  X("ds_map_find_first", F_DsMapFindFirst, 1)                    \
  X("ds_map_find_last", F_DsMapFindLast, 1)                      \
  X("ds_map_find_next", F_DsMapFindNext, 2)                      \
  X("ds_map_find_previous", F_DsMapFindPrevious, 2)              \
  X("ds_map_keys_to_array", F_DsMapKeysToArray, -1)              \
  X("ds_map_values_to_array", F_DsMapValuesToArray, -1)          \
  X("ds_map_write", F_DsMapWrite, 1)                             \
  X("ds_map_read", F_DsMapRead, 2)                               \
  X("ds_map_secure_save", F_DsMapSecureSave, 2)                  \
  X("ds_map_secure_load", F_DsMapSecureLoad, 1)                  \
  X("ds_map_secure_save_buffer", F_DsMapSecureSaveBuffer, 2)     \
  X("ds_map_secure_load_buffer", F_DsMapSecureLoadBuffer, 1)

#define DS_GRID_FUNCTIONS(X)                                        \
  X("ds_grid_create", F_DsGridCreate, 2)                            \
  X("ds_grid_destroy", F_DsGridDestroy, 1)                          \
  X("ds_grid_width", F_DsGridWidth, 1)                              \
  X("ds_grid_height", F_DsGridHeight, 1)                            \
  X("ds_grid_resize", F_DsGridResize, 3)                            \
  X("ds_grid_clear", F_DsGridClear, 2)                              \
  X("ds_grid_copy", F_DsGridCopy, 2)                                \
  X("ds_grid_get", F_DsGridGet, 3)                                  \
  X("ds_grid_set", F_DsGridSet, 4)                                  \
  X("ds_grid_set_pre", F_DsGridSetPre, 4)                           \
  X("ds_grid_set_post", F_DsGridSetPost, 4)                         \
  X("ds_grid_add", F_DsGridAdd, 4)                                  \
  X("ds_grid_multiply", F_DsGridMultiply, 4)                        \
  X("ds_grid_set_region", F_DsGridSetRegion, 6)                     \
  X("ds_grid_add_region", F_DsGridAddRegion, 6)                     \
  X("ds_grid_multiply_region", F_DsGridMultiplyRegion, 6)           \
  X("ds_grid_set_disk", F_DsGridSetDisk, 5)                         \
  X("ds_grid_add_disk", F_DsGridAddDisk, 5)                         \
  X("ds_grid_multiply_disk", F_DsGridMultiplyDisk, 5)               \
  X("ds_grid_set_grid_region", F_DsGridSetGridRegion, 8)            \
  X("ds_grid_add_grid_region", F_DsGridAddGridRegion, 8)            \
  X("ds_grid_multiply_grid_region", F_DsGridMultiplyGridRegion, 8)  \
  X("ds_grid_get_max", F_DsGridGetMax, 5)                           \
  X("ds_grid_get_min", F_DsGridGetMin, 5)                           \
  X("ds_grid_get_mean", F_DsGridGetMean, 5)                         \
  X("ds_grid_get_sum", F_DsGridGetSum, 5)                           \
  X("ds_grid_get_disk_max", F_DsGridGetDiskMax, 4)                  \
  X("ds_grid_get_disk_min", F_DsGridGetDiskMin, 4)                  \
  X("ds_grid_get_disk_mean", F_DsGridGetDiskMean, 4)                \
  X("ds_grid_get_disk_sum", F_DsGridGetDiskSum, 4)                  \
  X("ds_grid_value_exists", F_DsGridValueExists, 6)                 \
  X("ds_grid_value_x", F_DsGridValueX, 6)                           \
  X("ds_grid_value_y", F_DsGridValueY, 6)                           \
  X("ds_grid_value_disk_exists", F_DsGridValueDiskExists, 5)        \
  X("ds_grid_value_disk_x", F_DsGridValueDiskX, 5)                  \
  X("ds_grid_value_disk_y", F_DsGridValueDiskY, 5)                  \
  X("ds_grid_shuffle", F_DsGridShuffle, 1)                          \
  X("ds_grid_sort", F_DsGridSort, 3)                                \
  X("ds_grid_write", F_DsGridWrite, 1)                              \
  X("ds_grid_read", F_DsGridRead, 2)

#define DS_STACK_FUNCTIONS(X)                 \
  X("ds_stack_create", F_DsStackCreate, 0)    \
  X("ds_stack_destroy", F_DsStackDestroy, 1)  \
  X("ds_stack_clear", F_DsStackClear, 1)      \
  X("ds_stack_copy", F_DsStackCopy, 2)        \
  X("ds_stack_size", F_DsStackSize, 1)        \
  X("ds_stack_empty", F_DsStackEmpty, 1)      \
  X("ds_stack_push", F_DsStackPush, -1)       \
  X("ds_stack_pop", F_DsStackPop, 1)          \
  X("ds_stack_top", F_DsStackTop, 1)          \
  X("ds_stack_write", F_DsStackWrite, 1)      \
  X("ds_stack_read", F_DsStackRead, 2)

#define DS_QUEUE_FUNCTIONS(X)                   \
  X("ds_queue_create", F_DsQueueCreate, 0)      \
  X("ds_queue_destroy", F_DsQueueDestroy, 1)    \
  X("ds_queue_clear", F_DsQueueClear, 1)        \
  X("ds_queue_copy", F_DsQueueCopy, 2)          \
  X("ds_queue_size", F_DsQueueSize, 1)          \
  X("ds_queue_empty", F_DsQueueEmpty, 1)        \
  X("ds_queue_enqueue", F_DsQueueEnqueue, -1)   \
  X("ds_queue_dequeue", F_DsQueueDequeue, 1)    \
  X("ds_queue_head", F_DsQueueHead, 1)          \
  X("ds_queue_tail", F_DsQueueTail, 1)          \
  X("ds_queue_write", F_DsQueueWrite, 1)        \
  X("ds_queue_read", F_DsQueueRead, 2)

#define DS_PRIORITY_FUNCTIONS(X)                                    \
  X("ds_priority_create", F_DsPriorityCreate, 0)                    \
  X("ds_priority_destroy", F_DsPriorityDestroy, 1)                  \
  X("ds_priority_clear", F_DsPriorityClear, 1)                      \
  X("ds_priority_copy", F_DsPriorityCopy, 2)                        \
  X("ds_priority_size", F_DsPrioritySize, 1)                        \
  X("ds_priority_empty", F_DsPriorityEmpty, 1)                      \
  X("ds_priority_add", F_DsPriorityAdd, 3)                          \
  X("ds_priority_change_priority", F_DsPriorityChangePriority, 3)   \
  X("ds_priority_delete_value", F_DsPriorityDeleteValue, 2)         \
  X("ds_priority_delete_max", F_DsPriorityDeleteMax, 1)             \
  X("ds_priority_delete_min", F_DsPriorityDeleteMin, 1)             \
  X("ds_priority_find_max", F_DsPriorityFindMax, 1)                 \
  X("ds_priority_find_min", F_DsPriorityFindMin, 1)                 \
  X("ds_priority_find_priority", F_DsPriorityFindPriority, 2)       \
  X("ds_priority_write", F_DsPriorityWrite, 1)                      \
  X("ds_priority_read", F_DsPriorityRead, 2)

#define DS_SHARED_FUNCTIONS(X)                     \
  X("ds_exists", F_DsExists, 2)                    \
  X("ds_set_precision", F_DsSetPrecision, 1)

#define DS_ALL_FUNCTIONS(X) \
  DS_LIST_FUNCTIONS(X)      \
  DS_MAP_FUNCTIONS(X)       \
  DS_GRID_FUNCTIONS(X)      \
  DS_STACK_FUNCTIONS(X)     \
  DS_QUEUE_FUNCTIONS(X)     \
  DS_PRIORITY_FUNCTIONS(X)  \
  DS_SHARED_FUNCTIONS(X)

#define DS_DECLARE_BUILTIN(NAME, HANDLER, ARGC) \
  void HANDLER(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
DS_ALL_FUNCTIONS(DS_DECLARE_BUILTIN)
#undef DS_DECLARE_BUILTIN

// The unchecked forms of ds_grid_get and ds_grid_set, installed while the
// release-mode setting turns checks off: no messages, and an index or cell
// outside the grid answers undefined and stores nothing.
void F_DsGridGetUnchecked(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_DsGridSetUnchecked(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);

// The direct forms (vm/code_function.h) of the list built-ins that most
// calls go to: two arguments, existing lists, number indices, values the
// collector does not follow; ds_list_add only while the list has room.
bool D_DsListAdd(RValue* result, int argc, RValue* args);
bool D_DsListFindValue(RValue* result, int argc, RValue* args);
// The in-place and answering forms of ds_list_add and ds_list_find_value:
// a real appended to a list with room for it, and a position read.
bool I_DsListAdd(RValue* result, const RValue* list, const RValue* value, const RValue*);
bool I_DsListFindValue(RValue* result, const RValue* list, const RValue* position, const RValue*);
BuiltinAnswer A_DsListAdd(const RValue* list, const RValue* value, const RValue*);
BuiltinAnswer A_DsListFindValue(const RValue* list, const RValue* position, const RValue*);
// The same for maps: an existing map, a real or string key, values the
// collector does not follow. ds_map_set, ds_map_add and ds_map_replace
// (three arguments) answer what their handlers leave in the result;
// ds_map_find_value and ds_map_exists take two.
bool D_DsMapSet(RValue* result, int argc, RValue* args);
bool D_DsMapAdd(RValue* result, int argc, RValue* args);
bool D_DsMapReplace(RValue* result, int argc, RValue* args);
bool D_DsMapFindValue(RValue* result, int argc, RValue* args);
bool D_DsMapExists(RValue* result, int argc, RValue* args);
// The in-place and answering forms (vm/code_function.h) of ds_map_set and
// ds_map_find_value: a counter key holding a real, set to or read as a real,
// and a real set to an absent counter key.
bool I_DsMapSet(RValue* result, const RValue* map, const RValue* key, const RValue* value);
bool I_DsMapFindValue(RValue* result, const RValue* map, const RValue* key, const RValue*);
BuiltinAnswer A_DsMapSet(const RValue* map, const RValue* key, const RValue* value);
BuiltinAnswer A_DsMapFindValue(const RValue* map, const RValue* key, const RValue*);

// The container of a real index value, as AtTruncated finds it. The one
// that the same value reached last is taken as it stands (it is still in
// its slot: it is forgotten as it leaves), so a loop over one container
// skips the conversion and the slot's read. For the counter paths of the
// built-ins; the map table's on the script thread under its hold.
template <class T>
T* DS_AtRealIndex(DSTable<T>& table, const RValue* index) {
  T* const remembered = table.remembered;
  if (__builtin_expect(uint64_t(index->v64) == table.rememberedBits && remembered != nullptr, 1)) return remembered;
  T* const c = table.AtTruncated(VM_TruncToInt64(index->val));
  table.rememberedBits = uint64_t(index->v64);
  table.remembered = c;
  return c;
}

// The structure index a real argument names when it truncates into int32
// range (as KXGetInt32Sat reads it); false for every other value, which the
// direct forms leave to the handlers.
inline bool DS_DirectIndex(const RValue& v, int32_t* out) {
  if (v.kind != KIND_REAL || !(v.val > -2147483649.0 && v.val < 2147483648.0)) return false;
  *out = static_cast<int32_t>(v.val);
  return true;
}

// The handler signature, for the definitions.
#define DS_BUILTIN(HANDLER) \
  void HANDLER(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args)

// Result setters: the previous content released first.
void DS_SetResultReal(RValue* result, double value);
void DS_SetResultUndefined(RValue* result);
void DS_SetResultBool(RValue* result, bool value);
// Takes over an allocator text (may be null: the empty string).
void DS_SetResultText(RValue* result, char* text);
// A container's text form as the result.
template <class T>
void DS_SetResultWritten(RValue* result, const T& container) {
  char* text = nullptr;
  container.WriteText(&text);
  DS_SetResultText(result, text);
}
// The legacy flag of the read built-ins: a third argument read as an
// integer above 0.
bool DS_LegacyArg(int argc, RValue* args);
