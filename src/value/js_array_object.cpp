/*
 * Builds "Array" objects and carries out reads, writes and length changes on them. An array keeps
 * its elements in a separate object, the element store, held in its slot 1; the store's m_slots
 * are the elements and its m_slotCount is the script-visible length, while m_slotCapacity is only
 * the room allocated. JS_NewArrayObject sets up this pair together with the hooks and the "length"
 * accessor. Writes by index from the constructor, JS_PutMember and the define hook meet in
 * JS_PutIndexedSlot, which grows the store and raises the length. The length setter resizes the
 * store itself.
 */
#include "value/js_array_object.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/memory_manager.h"
#include "value/js_array.h"
#include "value/js_function.h"
#include "value/arg_readers.h"
#include "value/gc.h"
#include "value/js_conversions.h"
#include "value/script_exception.h"
#include "value/js_object.h"
#include "value/script_error.h"

namespace {

// The largest element store the runner makes: 2^27 cells (2 GB). A store
// that would grow past it is the allocator's out-of-memory error, raised
// before any memory is touched.
constexpr uint64_t kMaxElementCells = uint64_t{1} << 27;
// Room reserved up front for a constructor's capacity; the store grows on
// demand past it, so new Array(4294967295) reserves no more than this.
constexpr int kMaxInitialCapacity = 1 << 16;

// Grows the store's slot array to newCapacity cells, new cells unset.
bool GrowStore(KXObjectBase* store, uint64_t newCapacity) {
  // Tested before the narrowing to int below, which the limit of 2^27 makes lossless.
  if (newCapacity > kMaxElementCells) {
    VM_Error("Memory allocation failed: Attempting to allocate %llu bytes",
             static_cast<unsigned long long>(newCapacity * sizeof(RValue)));
    return false;
  }
  // The capacity field counts only while a slot array exists; JS_PutIndexedSlot and
  // JS_Array_SetLength read it the same way.
  const int oldCapacity = store->m_slots ? store->m_slotCapacity : 0;
  const auto capacity = static_cast<int>(newCapacity);
  store->m_slots = static_cast<RValue*>(KX_REALLOC(store->m_slots, sizeof(RValue) * newCapacity));
  // Reallocation leaves the added cells as raw memory, and later code reads their kind and frees
  // them, so each one is set here.
  for (int i = oldCapacity; i < capacity; ++i) store->m_slots[i] = RValue();
  store->m_slotCapacity = capacity;
  return true;
}

KXObjectBase* NewElementStore(int capacity) {
  if (capacity < 0) capacity = 0;
  if (capacity > kMaxInitialCapacity) capacity = kMaxInitialCapacity;
  KXObjectBase* store = KXObjectBase::Alloc(capacity, KIND_UNSET, OBJKIND_INSTANCE, true);
  // Reserved cells are not elements: the length starts at 0 whatever the capacity.
  store->m_slotCount = 0;
  return store;
}

// Whether a number key is a whole number from 0 to 2^31 - 1.
bool WholeIndex(const RValue* key, uint32_t* index) {
  double d;
  switch (key->Kind()) {
    case KIND_REAL: d = key->val; break;
    case KIND_INT32: d = key->v32; break;
    case KIND_INT64: d = static_cast<double>(key->v64); break;
    default: return false;
  }
  // Written as a negated range so that NaN fails too. 3.0 gives index 3, while 3.5, -1 and
  // 2147483648 are refused.
  if (!(d >= 0 && d <= 2147483647.0) || d != std::floor(d)) return false;
  *index = static_cast<uint32_t>(d);
  return true;
}

// The index an index name gives, when it lies below 2^32 - 1 (longer names
// name no element a store can hold).
bool IndexOfName(const char* name, uint32_t* index) {
  if (!JS_IsIndexName(name)) return false;
  // strtoull sets errno only on failure, so an old ERANGE would otherwise reject a good name.
  errno = 0;
  const unsigned long long i = std::strtoull(name, nullptr, 10);
  if (errno == ERANGE || i >= 4294967295ull) return false;
  *index = static_cast<uint32_t>(i);
  return true;
}

RValue ArrayValue(KXObjectBase* obj) {
  RValue v;
  v.pObj = obj;
  v.kind = KIND_OBJECT;
  return v;
}

}  // namespace

// The class name alone decides, compared by content; hooks and prototype play no part.
bool JS_IsArrayObject(const KXObjectBase* obj) {
  return obj && obj->m_className && std::strcmp(obj->m_className, "Array") == 0;
}

// Null for an index at or past the length, and for one within the length that the slot array does
// not reach. Without a slot array the store's own slot lookup supplies the cell.
RValue* JS_ElementCell(KXObjectBase* store, uint64_t i) {
  if (i >= static_cast<uint64_t>(store->m_slotCount)) return nullptr;
  if (store->m_slots) return i < static_cast<uint64_t>(store->m_slotCapacity) ? &store->m_slots[i] : nullptr;
  return store->FindOrAllocOwnSlot(static_cast<int>(i));
}

// Null when the array is null or its slot 1 holds no object, so callers test the result before
// using it.
KXObjectBase* JS_ArrayElementStore(KXObjectBase* array) {
  const RValue* cell = array ? array->PeekSlot(1) : nullptr;
  return cell && cell->Kind() == KIND_OBJECT ? cell->pObj : nullptr;
}

void JS_NewArrayObject(RValue* out, KXObjectBase*, KXObjectBase*, int capacity, RValue*) {
  JS_ConstructPlainObject(out, nullptr, nullptr, 0, nullptr);
  KXObjectBase* array = out->pObj;
  array->SetClassName("Array");
  array->SetRunnerPrototype(g_JSObjectModel.arrayPrototype);
  array->SetHooks(JS_Array_GetOwnProperty, JS_Object_Delete, JS_Array_DefineOwnProperty);
  {
    WriteTargetScope target(array);
    KXObjectBase* length = JS_CreateAccessor(JS_Array_GetLength, JS_Array_SetLength);
    array->AddObject("length", length, FLAG_CONFIGURABLE | FLAG_WRITABLE);

    RValue holder;
    JS_ConstructPlainObject(&holder, nullptr, nullptr, 0, nullptr);
    // Makes a cycle: the holder's "constructor" names the array, and the array's slot 0 names the
    // holder.
    holder.pObj->AddObject("constructor", array, FLAG_CONFIGURABLE | FLAG_WRITABLE);
    RValue* cell0 = array->GetSlot(0);
    RValue_Free(cell0);
    RValue_Copy(cell0, &holder);
    // Cleared after the copy, since RValue_Copy brings the source's flags along.
    cell0->flags = 0;

    RValue store;
    store.pObj = NewElementStore(capacity);
    store.kind = KIND_OBJECT;
    // Slot 1 is where JS_ArrayElementStore looks; elements can be read or written only once this
    // cell is filled.
    RValue* cell1 = array->GetSlot(1);
    RValue_Free(cell1);
    RValue_Copy(cell1, &store);
    cell1->flags = 0;
  }
}

// Returns true on every path, also when GrowStore has refused and reported the error, so the
// result does not tell whether the value was stored.
bool JS_PutIndexedSlot(KXObjectBase* store, uint32_t n, const RValue* value) {
  WriteTargetScope target(store);
  const int capacity = store->m_slots ? store->m_slotCapacity : 0;
  if (n >= static_cast<uint32_t>(capacity)) {
    // Grows by half, or straight to n + 1 when that is more. Capacity 10 with n = 10 gives 15;
    // capacity 1 with n = 1 gives 1 by the first rule and is raised to 2. The 64-bit arithmetic
    // keeps n + 1 from wrapping.
    uint64_t grown = static_cast<uint64_t>(capacity) * 3 / 2;
    if (grown < uint64_t{n} + 1) grown = uint64_t{n} + 1;
    if (!GrowStore(store, grown)) return true;
  }
  if (n >= static_cast<uint32_t>(store->m_slotCount)) {
    // Fills the gap a write past the end leaves: with length 2, writing index 5 turns the unset
    // cells 2, 3 and 4 into undefined and makes the length 6.
    for (uint32_t i = static_cast<uint32_t>(store->m_slotCount); i < n; ++i)
      if (store->m_slots[i].Kind() == KIND_UNSET) store->m_slots[i] = RValue_OfKind(KIND_UNDEFINED);
    store->m_slotCount = static_cast<int>(n) + 1;
  }
  RValue copy;
  RValue_Copy(&copy, value);  // the value may be a view of the cell it replaces
  RValue* cell = &store->m_slots[n];
  RValue_Free(cell);
  RValue_Copy(cell, &copy);
  RValue_Free(&copy);
  // Replaces the flags that came with the copied value; an element written here is configurable
  // and writable whatever its source was.
  cell->flags = FLAG_CONFIGURABLE | FLAG_WRITABLE;
  return true;
}

// The result says whether the lookup was answered, not whether an element exists: an "Array" gives
// true with undefined for a miss. Other objects answer string keys only, and false means no such
// cell.
bool JS_GetMember(const RValue* object, const RValue* key, RValue* out) {
  if (object->Kind() != KIND_OBJECT || !object->pObj) return false;
  KXObjectBase* obj = object->pObj;
  if (JS_IsArrayObject(obj)) {
    *out = RValue_OfKind(KIND_UNDEFINED);
    if (key->Kind() == KIND_UNDEFINED) return true;
    int64_t index;
    if (key->Kind() == KIND_REAL) {
      // The fraction is cut off, so 2.7 reads element 2 and -0.5 reads element 0. The bound keeps
      // the conversion to int64 defined; infinities, NaN and larger values become -1, which reads
      // undefined.
      index = std::isfinite(key->val) && std::fabs(key->val) < 9.2e18 ? static_cast<int64_t>(key->val) : -1;
    } else {
      index = KXGetInt32Sat(const_cast<RValue*>(key), 0);
    }
    KXObjectBase* store = JS_ArrayElementStore(obj);
    if (store && index >= 0 && index < store->m_slotCount && store->m_slots) RValue_Copy(out, &store->m_slots[index]);
    return true;
  }
  const char* name = key->Kind() == KIND_STRING ? key->GetString() : nullptr;
  RValue* cell = name ? obj->FindSlotByName(name) : nullptr;
  if (!cell) return false;
  RValue_Copy(out, cell);
  return true;
}

// False means nothing was written: the target is no object, the array has no store, or the key
// cannot be turned into a string.
bool JS_PutMember(const RValue* object, const RValue* key, const RValue* value) {
  if (object->Kind() != KIND_OBJECT || !object->pObj) return false;
  KXObjectBase* obj = object->pObj;
  uint32_t index;
  if (JS_IsArrayObject(obj) && WholeIndex(key, &index)) {
    KXObjectBase* store = JS_ArrayElementStore(obj);
    return store ? JS_PutIndexedSlot(store, index, value) : false;
  }
  // Any other key names an own property of the target (the element store of
  // an "Array") that then holds the value, with no attribute flags.
  KXObjectBase* target = JS_IsArrayObject(obj) ? JS_ArrayElementStore(obj) : obj;
  if (!target) return false;
  RValue name;
  if (F_JS_ToString(&name, key) != RESULT_DONE) {
    RValue_Free(&name);
    return false;
  }
  RValue* cell = target->GetOrAddByName(name.GetString() ? name.GetString() : "");
  // Taken before the cell is freed, so that a value lying in that same cell survives.
  RValue copy;
  RValue_Copy(&copy, value);
  RValue_Free(cell);
  {
    WriteTargetScope scope(target);
    RValue_Copy(cell, &copy);
  }
  cell->flags = 0;
  RValue_Free(&copy);
  RValue_Free(&name);
  return true;
}

// One numeric argument is a length, one argument of another kind is the sole element, and any
// other count lists the elements. With no arguments the loop at the end does nothing and the array
// stays empty.
void F_JS_Array_Construct(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {
  if (argc == 1) {
    const RValue& a = args[0];
    const uint32_t k = a.Kind();
    if (k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64) {
      double d = k == KIND_REAL ? a.val : (k == KIND_INT32 ? a.v32 : static_cast<double>(a.v64));
      // -1, 1.5 and NaN throw here, before the result is touched.
      if (!(d >= 0 && d <= 4294967295.0) || d != std::floor(d)) {
        JS_ThrowRangeError("NoMessage");
        return;
      }
      RValue_Free(result);
      JS_NewArrayObject(result, self, other, d > kMaxInitialCapacity ? kMaxInitialCapacity : static_cast<int>(d),
                        nullptr);
      // Every element reads undefined; the store's own writer bounds the size.
      if (d > 0) {
        const RValue undefined = RValue_OfKind(KIND_UNDEFINED);
        // Writing just the last element is enough, because the writer fills the gap before it: for
        // a length of 5, index 4 is written, cells 0 to 3 become undefined and the length is 5. A
        // length of 4294967295 is refused in GrowStore, so the length stays 0.
        JS_PutIndexedSlot(JS_ArrayElementStore(result->pObj), static_cast<uint32_t>(d - 1), &undefined);
      }
      return;
    }
    RValue_Free(result);
    JS_NewArrayObject(result, self, other, 1, nullptr);
    KXObjectBase* store = JS_ArrayElementStore(result->pObj);
    WriteTargetScope target(store);
    RValue_Copy(&store->m_slots[0], &a);  // flags included
    // The cell was written directly to keep the argument's flags, which JS_PutIndexedSlot would
    // replace, so the length has to be set by hand.
    store->m_slotCount = 1;
    return;
  }
  RValue_Free(result);
  JS_NewArrayObject(result, self, other, argc, nullptr);
  KXObjectBase* store = JS_ArrayElementStore(result->pObj);
  for (int i = 0; i < argc; ++i) JS_PutIndexedSlot(store, static_cast<uint32_t>(i), &args[i]);
}

// ---- the Array hooks and the "length" accessor ----------------------------------

void JS_Array_GetOwnProperty(KXObjectBase* obj, RValue* out, const char* name) {
  // Names such as "length" go to the property map; an index name never does, and reads undefined
  // when there is no such element.
  if (!JS_IsIndexName(name)) {
    JS_Object_GetOwnProperty(obj, out, name);
    return;
  }
  uint32_t index;
  KXObjectBase* store = JS_ArrayElementStore(obj);
  const RValue* cell = store && IndexOfName(name, &index) ? JS_ElementCell(store, index) : nullptr;
  *out = cell ? *cell : RValue_OfKind(KIND_UNDEFINED);  // a view, as get-own hooks give
}

// For an index name, desc is stored as the value itself, and the result is 1 whatever JS_PutMember
// reports.
int JS_Array_DefineOwnProperty(KXObjectBase* obj, const char* name, RValue* desc, bool throwFlag) {
  if (!JS_IsIndexName(name)) return JS_Object_DefineOwnProperty(obj, name, desc, throwFlag);
  uint32_t index;
  RValue array = ArrayValue(obj);
  // Names from 2147483648 up fail WholeIndex inside JS_PutMember, so they end as named properties
  // of the element store and leave the length alone.
  RValue key = IndexOfName(name, &index) ? RValue_Real(index) : RValue_Real(std::strtod(name, nullptr));
  (void)JS_PutMember(&array, &key, desc);  // (an "Array" is always handled)
  return 1;
}

void JS_Array_PutElement(KXObjectBase* obj, const RValue* value, const char* name) {
  // A refusal without the throw flag is silent, as an assignment's is.
  RValue desc = *value;
  // Index names go straight to this file's define hook, while the rest take the general define
  // routine.
  if (JS_IsIndexName(name)) {
    (void)JS_Array_DefineOwnProperty(obj, name, &desc, false);
    return;
  }
  (void)JS_DefineOwnProperty(obj, name, &desc, false);
}

// A self that is not an "Array", or has no store, has length 0.
void JS_Array_GetLength(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
  KXObjectBase* store = JS_IsArrayObject(self) ? JS_ArrayElementStore(self) : nullptr;
  RValue_Free(result);
  *result = RValue_Real(store ? store->m_slotCount : 0);
}

void JS_Array_SetLength(RValue*, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  KXObjectBase* store = JS_IsArrayObject(self) ? JS_ArrayElementStore(self) : nullptr;
  if (!store || argc < 1) return;
  const uint32_t n = KXGetUint32(args, 0);
  // Refused before any cell is freed, so the array keeps its contents. Past this test n fits an
  // int.
  if (n > kMaxElementCells) {
    VM_Error("Memory allocation failed: Attempting to allocate %llu bytes",
             static_cast<unsigned long long>(uint64_t{n} * sizeof(RValue)));
    return;
  }
  WriteTargetScope target(store);
  const int capacity = store->m_slots ? store->m_slotCapacity : 0;
  // Releases what the dropped cells hold while they can still be reached, since shrinking the
  // block would not. With capacity 8 and n = 2, cells 2 to 7 are freed.
  for (int i = static_cast<int>(n); i < capacity; ++i) {
    RValue_Free(&store->m_slots[i]);
    store->m_slots[i] = RValue();
  }
  if (n == 0) {
    // Handled apart from the reallocation so that no zero-sized request is made; a null slot array
    // with capacity 0 is the empty state the writers expect.
    KX_FREE(store->m_slots);
    store->m_slots = nullptr;
    store->m_slotCapacity = 0;
  } else {
    // The capacity becomes exactly n, so the next write past the end has to grow the store again.
    store->m_slots = static_cast<RValue*>(KX_REALLOC(store->m_slots, sizeof(RValue) * n));
    // Only cells beyond the old capacity are raw: going from capacity 4 to n = 6 sets cells 4 and
    // 5.
    for (uint32_t i = static_cast<uint32_t>(capacity); i < n; ++i) store->m_slots[i] = RValue_OfKind(KIND_UNDEFINED);
    store->m_slotCapacity = static_cast<int>(n);
  }
  store->m_slotCount = static_cast<int>(n);
}
