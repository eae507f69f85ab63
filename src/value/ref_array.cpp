#include "value/ref_array.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "base/memory_manager.h"
#include "value/arg_conversion.h"
#include "value/gc.h"
#include "value/js_call.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/variable_access.h"
#include "value/script_error.h"

RefArrayState g_RefArray;

namespace {

// The array whose element cell the last indexed write handed out. An access
// that then creates or copies an array inside that cell stores it into this
// array, so the write barrier must name it as the container.
RefDynamicArrayOfRValue* g_lastElementArray = nullptr;

// The object that holds a cell being written by the element access.
KXObjectBase* CellContainer(const RValue* cell) {
  RefDynamicArrayOfRValue* a = g_lastElementArray;
  if (a && a->m_pArray && cell >= a->m_pArray && cell < a->m_pArray + a->m_length) return a;
  if (KXObjectBase* top = WriteTarget_Top()) return top;
  if (KXObjectBase* c = Variable_CurrentContainer()) return c;
  return g_GC.globalObject;
}

void SetIndexError(int64_t index, int32_t length) {
  ArrayIndexErrorRecord& e = g_RefArray.indexError;
  e.pending = true;
  e.index = index;
  e.length = length;
  e.length2 = -1;
}

RValue* PropertyCell(KXObjectBase* prop, int n) { return prop->PeekSlot(n); }

}  // namespace

RefDynamicArrayOfRValue::RefDynamicArrayOfRValue() : KXObjectBase(0, KIND_UNSET) {
  m_objectKind = OBJKIND_ARRAY;
  RegisterWithCollector(kSlotPlainArray);
}

RefDynamicArrayOfRValue::~RefDynamicArrayOfRValue() {
  if (g_lastElementArray == this) g_lastElementArray = nullptr;
  ReleaseElements();
  delete m_youngTargets;
}

void RefDynamicArrayOfRValue::ReleaseElements() {
  for (int32_t i = 0; i < m_length; ++i) RValue_Free(&m_pArray[i]);
  FreeBlock();
}

void RefDynamicArrayOfRValue::FreeBlock() {
  KX_FREE(m_pArray);
  m_pArray = nullptr;
  m_length = 0;
  m_capacity = 0;
}

void RefDynamicArrayOfRValue::ReleaseIfUnheld() {
  if (m_refCount != 0 || !m_pArray || (m_arrayFlags & ARRAYFLAG_CELLS_HANDED_OUT)) return;
  // Whether any element needs releasing at all (strings, pointers): an array
  // of plain values only frees its block.
  bool counted = false;
  for (int32_t i = 0; i < m_length; ++i) {
    const uint32_t k = m_pArray[i].Kind();
    if (k == KIND_ARRAY) return;
    counted |= k == KIND_STRING || k == KIND_PTR;
  }
  if (counted)
    ReleaseElements();
  else
    FreeBlock();
}

bool RefDynamicArrayOfRValue::Mark(uint32_t* bitmap, int bitCount) {
  // Older than the generation collected (a remembered set or a root forced
  // it): only its younger elements can be marked, and while the record of
  // them is current they are all in it.
  const bool older = m_gcSlot >= 0 && m_generation > g_GC.collectingGeneration;
  if (!KXObjectBase::Mark(bitmap, bitCount)) return false;
  if (g_GC.markDraining) {
    // A slice of the incremental mark: every element, queued without reading
    // it. The record of younger elements is not rebuilt here, and may name
    // objects that are no longer elements and that this mark will free: it
    // is dropped, and the next walk of every element builds it anew.
    for (int32_t i = 0; i < m_length; ++i) GC_PushRValueMarkList(&m_pArray[i]);
    if (m_youngTargets) m_youngTargets->Clear();
    m_youngEpoch = 0;
    return true;
  }
  if (older && m_youngEpoch == g_GC.youngTargetEpoch) {
    if (m_youngTargets) {
      int32_t cursor = 0;
      while (ObjectSet::Entry* e = m_youngTargets->NextEntry(cursor)) GC_PushMarkList(e->value, false);
    }
    return true;
  }
  // A walk of every element, which also rebuilds the record (a registered
  // array only: a held one is never reached through a remembered set).
  const bool record = m_gcSlot >= 0;
  if (m_youngTargets) m_youngTargets->Clear();
  for (int32_t i = 0; i < m_length; ++i) {
    const RValue* v = &m_pArray[i];
    const uint32_t k = v->kind & KIND_MASK;
    if ((k == KIND_ARRAY || k == KIND_OBJECT || k == KIND_ACCESSOR) && v->pObj) {
      if (record && v->pObj->m_generation < m_generation) {
        if (!m_youngTargets) m_youngTargets = new ObjectSet(16);
        m_youngTargets->Insert(v->pObj, v->pObj);
      }
      GC_PushRValueMarkList(v);
    }
  }
  m_youngEpoch = record ? g_GC.youngTargetEpoch : 0;
  return true;
}

void RefDynamicArrayOfRValue::NoteYoungTarget(KXObjectBase* obj) {
  if (m_youngEpoch != g_GC.youngTargetEpoch) return;  // the next walk rebuilds it
  if (!m_youngTargets) m_youngTargets = new ObjectSet(16);
  m_youngTargets->Insert(obj, obj);
}

void RefDynamicArrayOfRValue::Free(bool keepMap) {
  ReleaseContents(this, keepMap, nullptr);
  delete this;
}

// Deferred free keeps the elements whole: the array is deleted on the main
// thread once the collector's pending releases have settled its count, and an
// array whose count is still held is never emptied under its holder.
void RefDynamicArrayOfRValue::FreeDeferred(bool keepMap, DeferralRecord* record) {
  ReleaseContents(this, keepMap, record);
  if (record) {
    record->arrays.Push(this);
  } else {
    delete this;
  }
}

RefDynamicArrayOfRValue* RefDynamicArrayOfRValue::Create() { return new RefDynamicArrayOfRValue(); }

bool RefDynamicArrayOfRValue::Resize(int64_t length) {
  if (length < 0) length = 0;
  if (length > INT32_MAX) return false;
  if (length == m_length) return true;
  if (length == 0) {
    ReleaseElements();
    return true;
  }
  const auto n = static_cast<int32_t>(length);
  if (n < m_length) {
    for (int32_t i = n; i < m_length; ++i) RValue_Free(&m_pArray[i]);
    m_length = n;
    return true;
  }
  if (n > m_capacity) {
    // The first sizing is exact (most arrays are made at their size); an
    // array that grows again is growing element by element.
    int64_t capacity = n;
    if (m_capacity > 0 && int64_t(m_capacity) * 2 > capacity) capacity = std::min<int64_t>(int64_t(m_capacity) * 2, INT32_MAX);
    // The block grows where it lies or has its pages moved when it can (a
    // large array filled element by element is then never copied); the
    // added elements are zeroed below, the spare room past the length is
    // never read.
    auto* block = static_cast<RValue*>(
        MemoryManager::Grow(m_pArray, sizeof(RValue) * static_cast<size_t>(capacity), __FILE__, __LINE__));
    if (!block) return false;
    m_pArray = block;
    m_capacity = static_cast<int32_t>(capacity);
  }
  std::memset(static_cast<void*>(m_pArray + m_length), 0, sizeof(RValue) * static_cast<size_t>(n - m_length));
  m_length = n;
  return true;
}

RefDynamicArrayOfRValue* RefDynamicArrayOfRValue::CopyForOwner(RefDynamicArrayOfRValue* source, ArrayOwner owner) {
  RefDynamicArrayOfRValue* copy = Create();
  copy->m_owner = owner;
  (void)copy->Resize(source->m_length);  // (an int32 length: only running out of memory fails it, which ends the process)
  {
    WriteTargetScope target(copy);
    for (int32_t i = 0; i < copy->m_length; ++i) RValue_Copy(&copy->m_pArray[i], &source->m_pArray[i]);
  }
  source->DecRef();
  return copy;
}

void RValue_SetNewArray(RValue* v) {
  v->pArray = RefDynamicArrayOfRValue::Create();
  v->flags = 0;
  v->kind = KIND_ARRAY;
}

bool RValue_ArrayIndex(RValue* result, RValue* cell, int32_t index, bool write, bool grow) {
  // A member served by a Property object is read through its getter, whole
  // or at an index; a write goes to its setter (RValue_AssignIndexed). An
  // access for writing into it (an element of an element) has no cell to
  // hand out: what the getter gives is a copy, and the member is never
  // replaced by a plain array.
  // An accessor property likewise gives what its getter gives, run on the
  // object the access names (the cell's container): the pair itself is
  // never a script's value.
  if (!JS_IsPlainDataCell(cell)) {
    if (write) {
      VM_Error("Unable to set property");
      result->val = 0.0;
      result->flags = 0;
      result->kind = KIND_REAL;
      return false;
    }
    if (result == cell) return false;
    if (Object_IsProperty(cell)) {
      RValue_GetIndexed(result, cell, index);
      return true;
    }
    OwnedValue got;  // (released also when indexing it raises)
    got.v = RValue_OfKind(KIND_UNDEFINED);
    KXObjectBase* receiver = Variable_CurrentContainer() ? Variable_CurrentContainer() : g_GC.globalObject;
    // (the getter's code may replace the cell: the pair stays reachable
    // from here while it runs)
    const RValue pair = *cell;
    const WriteTargetScope hold(pair.pObj);
    if (JS_CallAccessorGetter(receiver, &got.v, &pair) != RESULT_DONE) return true;
    if (index == ARRAY_NO_INDEX) {
      RValue_Free(result);
      *result = got.v;
      got.v = RValue();
      return true;
    }
    return RValue_ArrayIndex(result, &got.v, index, false, false);
  }
  if (cell->Kind() != KIND_ARRAY) {
    if (index != ARRAY_NO_INDEX && write) {
      KXObjectBase* container = CellContainer(cell);
      RValue_Free(cell);
      RValue_SetNewArray(cell);
      GC_WriteBarrier(container, cell->pArray);
    } else if (index != ARRAY_NO_INDEX) {
      VM_Error("trying to index a variable which is not an array");
      RValue_GetIndexed(result, cell, index);
      return true;
    }
  }
  RefDynamicArrayOfRValue* array = cell->Kind() == KIND_ARRAY ? cell->pArray : nullptr;
  if (array) array->SetOwnerIfUnset();

  if (index == ARRAY_NO_INDEX) {
    if (result != cell) {
      RValue_Free(result);
      RValue_Copy(result, cell);
    }
    return true;
  }

  if (index >= 0 && array) {
    if (write && grow) {
      if (array->m_owner != g_RefArray.owner) {
        KXObjectBase* container = CellContainer(cell);
        array = RefDynamicArrayOfRValue::CopyForOwner(array, g_RefArray.owner);
        cell->pArray = array;
        GC_WriteBarrier(container, array);
      }
      if (index >= array->m_length) (void)array->Resize(int64_t(index) + 1);  // (a refusal: checked below)
    }
    if (index < array->m_length) {
      RValue* element = &array->m_pArray[index];
      if (write) {
        if (element->Kind() != KIND_ARRAY) {
          RValue_Free(element);
          RValue_SetNewArray(element);
          GC_WriteBarrier(array, element->pArray);
        }
        g_lastElementArray = array;
        RValue_Free(result);
        result->ptr = array->HandOutCell(index);
        result->flags = FLAG_CELL_REFERENCE;
        result->kind = KIND_PTR;
      } else {
        RValue_GetIndexed(result, element, index);
      }
      return true;
    }
  }

  SetIndexError(index, array ? array->m_length : 0);
  result->val = 0.0;
  result->flags = 0;
  result->kind = KIND_REAL;
  return false;
}

RefDynamicArrayOfRValue* RValue_LastElementArray() { return g_lastElementArray; }

void RValue_AssignIndexed(RValue* cell, const RValue* value, int32_t index) {
  // A member served by a Property object takes the write, at an index too,
  // in its setter: the member is never replaced by a plain array.
  if (Object_IsProperty(cell)) {
    RValue_SetIndexed(cell, value, index);
    return;
  }
  // An accessor property takes a whole value in its setter, run on the
  // object written (the write target); one without a setter keeps what it
  // has. It has no element to write.
  if (JS_IsAccessorPair(cell)) {
    if (index != ARRAY_NO_INDEX) {
      VM_Error("Unable to set property");
      return;
    }
    KXObjectBase* receiver = WriteTarget_Top() ? WriteTarget_Top() : g_GC.globalObject;
    // (the setter's code may replace the cell: the pair stays reachable
    // from here while it runs)
    const RValue pair = *cell;
    const WriteTargetScope hold(pair.pObj);
    (void)JS_CallAccessorSetter(receiver, value, &pair);  // (a throw: the store ends there)
    return;
  }
  if (cell->Kind() != KIND_ARRAY) {
    if (index == ARRAY_NO_INDEX) {
      RValue_SetIndexed(cell, value, index);
      return;
    }
    RValue_Free(cell);
    cell->pArray = nullptr;
    cell->kind = KIND_ARRAY;
  }
  if (index == ARRAY_NO_INDEX) {
    if (value == cell) return;
    if (value->Kind() == KIND_ARRAY && value->pArray) value->pArray->SetOwnerIfUnset();
    RefDynamicArrayOfRValue* dropped = cell->pArray;
    RValue_Free(cell);
    RValue_Copy(cell, value);
    if (dropped) dropped->ReleaseIfUnheld();
    return;
  }
  RefDynamicArrayOfRValue* array = cell->pArray;
  if (array && array->m_owner != g_RefArray.owner && array->m_refCount != 1) {
    KXObjectBase* container = CellContainer(cell);
    cell->pArray = RefDynamicArrayOfRValue::CopyForOwner(array, g_RefArray.owner);
    GC_WriteBarrier(container, cell->pArray);
  } else if (!array) {
    KXObjectBase* container = CellContainer(cell);
    cell->pArray = RefDynamicArrayOfRValue::Create();
    GC_WriteBarrier(container, cell->pArray);
  }
  cell->pArray->SetOwnerIfUnset();
  RValue_ArraySet(cell, value, index);
}

void RValue_ArraySet(RValue* cell, const RValue* value, int32_t index) {
  RefDynamicArrayOfRValue* array = cell->pArray;
  if (!array) return;
  if (array->m_arrayFlags & ARRAYFLAG_IMMUTABLE) {
    VM_Error("Unable to write to immutable array");
    return;
  }
  if (index < 0) {
    SetIndexError(index, array->m_length);
    return;
  }
  if (index >= array->m_length) {
    RValue* oldBlock = array->m_pArray;
    bool inside = oldBlock && value >= oldBlock && value < oldBlock + array->m_length;
    ptrdiff_t offset = inside ? value - oldBlock : 0;
    if (!array->Resize(int64_t(index) + 1)) {
      SetIndexError(index, array->m_length);
      return;
    }
    if (inside) value = array->m_pArray + offset;
  }
  WriteTargetScope target(array);
  RValue_SetIndexed(&array->m_pArray[index], value, index);
}

bool Object_IsProperty(const RValue* v) {
  return v->kind == KIND_OBJECT && v->pObj && v->pObj->m_objectKind == OBJKIND_PROPERTY;
}

void RValue_SetIndexed(RValue* dst, const RValue* src, int32_t index) {
  if (Object_IsProperty(dst)) {
    KXObjectBase* prop = dst->pObj;
    RValue* context = PropertyCell(prop, 0);
    RValue* setter = PropertyCell(prop, 2);
    // (the member's cell: a frozen or read-only member is not writable)
    if (!(dst->flags & FLAG_WRITABLE) || !setter || setter->Kind() != KIND_PTR || !setter->ptr) {
      VM_Error("Unable to set property");
      return;
    }
    KXObjectBase* ctx = context ? static_cast<KXObjectBase*>(context->ptr) : nullptr;
    RValue indexValue = RValue_Int64(index);
    RValue* list[2] = {const_cast<RValue*>(src), &indexValue};
    RValue scratch;
    // The setter's own conversions of `src` are its argument's; any other
    // (an element of an array it was given) is checked as a built-in's. A
    // conversion that threw stopped it: the throw is on its way.
    (void)NativeRoutineFrame_Run(src, [&] { reinterpret_cast<NativeRoutine>(setter->ptr)(ctx, ctx, &scratch, 1, list); });
    RValue_Free(&scratch);
    return;
  }
  if (dst == src) return;
  RValue_Free(dst);
  RValue_Copy(dst, src);
}

void RValue_GetIndexed(RValue* dst, const RValue* src, int32_t index) {
  if (Object_IsProperty(src)) {
    KXObjectBase* prop = src->pObj;
    RValue* context = PropertyCell(prop, 0);
    RValue* getter = PropertyCell(prop, 1);
    if (!getter || getter->Kind() != KIND_PTR || !getter->ptr) {
      VM_Error("Unable to get property");
      return;
    }
    KXObjectBase* ctx = context ? static_cast<KXObjectBase*>(context->ptr) : nullptr;
    RValue indexValue = RValue_Int64(index);
    RValue* list[1] = {&indexValue};
    RValue_Free(dst);
    // (a conversion that threw stopped the getter: the throw is on its way)
    if (!NativeRoutineFrame_Run(nullptr, [&] { reinterpret_cast<NativeRoutine>(getter->ptr)(ctx, ctx, dst, 1, list); })) {
      RValue_Free(dst);
      *dst = RValue_OfKind(KIND_UNDEFINED);
    }
    uint32_t k = dst->Kind();
    if ((k == KIND_ARRAY || k == KIND_OBJECT || k == KIND_ACCESSOR) && dst->pObj)
      GC_WriteBarrier(WriteTarget_Top(), dst->pObj);
    return;
  }
  if (dst == src) return;
  RValue_Free(dst);
  RValue_Copy(dst, src);
}

RValue* RValue_ArrayElement(const RValue* v, int32_t index) {
  if (v->Kind() == KIND_UNSET) {
    VM_Error("ARRAY argument is unset");
    return nullptr;
  }
  if (v->Kind() != KIND_ARRAY || !v->pArray) return nullptr;
  if (index < 0 || index >= v->pArray->m_length) return nullptr;
  return &v->pArray->m_pArray[index];
}

void MakeRealArray(RValue* result, int count, ...) {
  RValue_SetNewArray(result);
  if (!result->pArray->Resize(count)) count = 0;
  va_list args;
  va_start(args, count);
  for (int i = 0; i < count; ++i) {
    RValue* e = &result->pArray->m_pArray[i];
    e->val = va_arg(args, double);
    e->flags = 0;
    e->kind = KIND_REAL;
  }
  va_end(args);
}
