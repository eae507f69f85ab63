/*
 * Does the heavier half of freeing and copying a value: the inline RValue_Free and RValue_Copy
 * settle plain numbers themselves and come here when a payload needs counting, deleting or a write
 * barrier. The copy helper relies on RValue_Copy having already set the kind and flags of dst, and
 * the free helper leaves it to RValue_Free to reset them. Strings and arrays are counted, while
 * objects are only reported to the collector.
 */
#include "value/rvalue.h"

#include <cstring>

#include "value/gc.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "value/script_ref.h"
#include "value/code_variable.h"

void RValue_FreeSlow(RValue* v) {
  switch (v->kind & KIND_MASK) {
    case KIND_STRING:
      if (v->pRefString) RefString::Dec(v->pRefString);
      v->pRefString = nullptr;
      break;
    case KIND_ARRAY:
      if (RefDynamicArrayOfRValue* a = v->pArray) {
        a->DecRef();
        // The array can still be used after DecRef, since a count of zero does not delete it.
        a->SetOwnerIfUnset();
      }
      break;
    case KIND_PTR:
      // The payload is untyped, so it must have been stored as a CValueOwned address for this cast
      // and the virtual delete to work.
      if ((v->flags & FLAG_OWNED) && v->ptr) delete static_cast<CValueOwned*>(v->ptr);
      break;
    default:
      break;
  }
}

void RValue_CopyShared(RValue* dst, const RValue* src) {
  switch (src->kind & KIND_MASK) {
    case KIND_STRING:
      dst->pRefString = src->pRefString;
      if (dst->pRefString) dst->pRefString->Inc();
      break;
    case KIND_ARRAY:
      dst->pArray = src->pArray;
      if (RefDynamicArrayOfRValue* a = dst->pArray) {
        a->IncRef();
        a->SetOwnerIfUnset();
        GC_WriteBarrier(WriteTarget_Top(), a);
      }
      break;
    case KIND_OBJECT:
      dst->pObj = src->pObj;
      if (dst->pObj) GC_WriteBarrier(WriteTarget_Top(), dst->pObj);
      break;
    default:
      dst->v64 = src->v64;
      break;
  }
}

void RValue_CopyDeep(RValue* dst, const RValue* src) {
  if ((src->kind & KIND_MASK) != KIND_ARRAY || !src->pArray) {
    RValue_Copy(dst, src);
    return;
  }
  dst->kind = src->kind;
  dst->flags = src->flags;
  src->pArray->IncRef();  // CopyForOwner drops the source's count again
  dst->pArray = RefDynamicArrayOfRValue::CopyForOwner(src->pArray, g_RefArray.owner);
  GC_WriteBarrier(WriteTarget_Top(), dst->pArray);
}

// ---- strings ----------------------------------------------------------------

void RValue::SetString(const char* text) {
  // The copy is made before the free because text may point into this value's own holder, which
  // the free could destroy.
  RefString* s = RefString::Create(text);
  RValue_Free(this);
  pRefString = s;
  flags = 0;
  kind = KIND_STRING;
}

void RValue::InitString(const char* text) {
  pRefString = RefString::Create(text);
  kind = KIND_STRING;
}

void RValue::SetStringRecord(const RefString* holder) {
  RefString* s = RefString::Create(holder ? holder->m_thing : nullptr, holder ? holder->m_size : 0);
  RValue_Free(this);
  pRefString = s;
  flags = 0;
  kind = KIND_STRING;
}

const char* RValue::GetString() const {
  if ((kind & KIND_MASK) != KIND_STRING || !pRefString) return nullptr;
  return pRefString->m_thing;
}

void RValue::SetNewObject() {
  // The slot count records the game's instance variables, at least two (the
  // object model's cells 0 and 1); no slot array is made.
  const int slots = Code_Variable_InstanceCount() > 2 ? Code_Variable_InstanceCount() : 2;
  KXObjectBase* obj = KXObjectBase::Alloc(slots, KIND_UNSET, OBJKIND_OBJECT, false);
  pObj = obj;
  kind = KIND_OBJECT;
}

void RValue::SetNewScriptRef() {
  pObj = new CScriptRef(Code_Variable_InstanceCount(), KIND_UNSET);
  kind = KIND_OBJECT;
}

void RValue_Repeat(RValue* v, const RValue* str) {
  // The count is read first because v is both input and result: v = 3 with "ab" gives "ababab". A
  // str that is not a string yields null text and length 0, hence an empty result.
  const int32_t n = RValue_ToInt32(v);
  const char* text = str->GetString();
  RefString* s = RefString::Repeat(text, text ? std::strlen(text) : 0, n);
  RValue_Free(v);
  v->pRefString = s;
  v->kind = KIND_STRING;
}
