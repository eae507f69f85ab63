#include "data/value_serialise.h"

#include "base/memory_manager.h"
#include "data/buffer.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/object_base.h"
#include "value/ref_array.h"
#include "value/rvalue.h"
#include "value/script_error.h"

namespace {

// Serialised arrays nest at most kMaxValueNesting deep and hold at most this
// many elements; deeper or larger input is reported as damaged.
constexpr int kMaxNesting = kMaxValueNesting;
constexpr int32_t kMaxElements = 64 * 1024 * 1024;

bool WriteReal(IBuffer* b, int type, double d) { return bool(Buffer_WriteNumber(b, type, d)); }

bool WriteU64(IBuffer* b, int64_t i) {
  RValue v = RValue_Int64(i);
  return bool(b->Write(eBuffer_U64, &v));
}

double ReadReal(IBuffer* b, int type) { return Buffer_ReadNumber(b, type); }

int64_t ReadU64(IBuffer* b) {
  RValue v;
  (void)b->Read(eBuffer_U64, &v);  // (a failed read leaves no int64: 0, as a missing number reads)
  int64_t i = v.Kind() == KIND_INT64 ? v.v64 : (v.Kind() == KIND_REAL ? static_cast<int64_t>(v.val) : 0);
  RValue_Free(&v);
  return i;
}

// Kinds whose value is a pointer to something of this run only (an object,
// an accessor pair, a for-in iterator), with no form in the bytes.
bool WithoutForm(uint32_t kind) { return kind == KIND_OBJECT || kind == KIND_ACCESSOR || kind == KIND_ITERATOR; }

// The instance an object value names, or null (a struct, a method, ...).
CInstance* InstanceOf(const RValue* v) {
  return v->Kind() == KIND_OBJECT && v->pObj ? CInstance_From(v->pObj) : nullptr;
}

// A placeholder of a saved instance: a pointer-kind value whose payload is
// the id, marked by a flag bit no other value carries. (A pointer read from
// the bytes is always null and unmarked.)
constexpr uint32_t kPlaceholderFlag = 0x20000000;
static_assert((kPlaceholderFlag & (kAttributeFlags | FLAG_OWNED | FLAG_CELL_REFERENCE)) == 0);

struct SerialiseState {
  int instanceReadings = 0;  // live SavedInstanceReading scopes
};
SerialiseState g_Serialise;

bool Serialisable(const RValue* v, std::string* where, int depth) {
  const uint32_t kind = v->Kind();
  if (InstanceOf(v)) return true;
  if (WithoutForm(kind)) return false;
  if (kind != KIND_ARRAY || !v->pArray) return true;
  if (depth >= kMaxNesting) return false;
  const RefDynamicArrayOfRValue* a = v->pArray;
  for (int32_t i = 0; i < a->m_length; ++i) {
    if (Serialisable(&a->m_pArray[i], where, depth + 1)) continue;
    if (where) {
      // The path is built outward, each enclosing index put in front.
      std::string step = std::to_string(i);
      step.insert(step.begin(), '[');
      step += ']';
      step += *where;
      *where = std::move(step);
    }
    return false;
  }
  return true;
}

// Whether every value was written.
bool Serialise(const RValue* v, IBuffer* b, int depth) {
  if (const CInstance* inst = InstanceOf(v)) {
    const bool kind = WriteReal(b, eBuffer_S32, kSavedInstanceKind);
    return WriteReal(b, eBuffer_S32, inst->i_id) && kind;
  }
  bool whole = WriteReal(b, eBuffer_S32, static_cast<int32_t>(v->kind));
  switch (v->kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL:
      return WriteReal(b, eBuffer_F64, v->val) && whole;
    case KIND_INT32:
      return WriteReal(b, eBuffer_S32, v->v32) && whole;
    case KIND_INT64:
      return WriteU64(b, v->v64) && whole;
    case KIND_PTR:
      return WriteU64(b, 0) && whole;
    case KIND_STRING:
      return bool(b->WriteString(v->GetString() ? v->GetString() : "")) && whole;
    case KIND_ARRAY: {
      RefDynamicArrayOfRValue* a = v->pArray;
      int32_t n = a ? a->m_length : 0;
      whole = WriteReal(b, eBuffer_S32, n) && whole;
      if (depth >= kMaxNesting) {
        VM_Error("unable to serialise an array nested more than %d deep", kMaxNesting);
        return false;
      }
      for (int32_t i = 0; i < n; ++i) whole = Serialise(&a->m_pArray[i], b, depth + 1) && whole;
      return whole;
    }
    default:
      return !WithoutForm(v->Kind()) && whole;
  }
}

void Deserialise(RValue* v, IBuffer* b, int depth) {
  uint32_t flags = v->flags;
  RValue_Free(v);
  v->flags = flags;
  const uint32_t kind = static_cast<uint32_t>(static_cast<int32_t>(ReadReal(b, eBuffer_S32)));
  v->v64 = 0;
  if (kind == KIND_UNSET) {  // (an unset cell reads back unset)
    v->kind = kind;
    return;
  }
  if (kind == uint32_t(kSavedInstanceKind)) {
    const double id = ReadReal(b, eBuffer_S32);
    if (g_Serialise.instanceReadings == 0) {
      v->kind = KIND_UNDEFINED;
      VM_Error("unable to read a serialised instance outside a saved game: damaged data");
      return;
    }
    v->kind = KIND_PTR;
    v->v64 = uint64_t(uint32_t(int32_t(id)));
    v->flags = flags | kPlaceholderFlag;
    return;
  }
  if (kind > KIND_BOOL || WithoutForm(kind)) {
    // No value this format writes: the value stays undefined (the reader
    // refuses the data when errors are quiet too).
    v->kind = KIND_UNDEFINED;
    VM_Error("unable to read a serialised value of kind %d: damaged data", static_cast<int32_t>(kind));
    return;
  }
  v->kind = kind;
  switch (v->kind) {
    case KIND_REAL:
    case KIND_BOOL:
      v->val = ReadReal(b, eBuffer_F64);
      break;
    case KIND_INT32:
      v->v64 = static_cast<uint32_t>(static_cast<int32_t>(ReadReal(b, eBuffer_S32)));
      break;
    case KIND_INT64:
      v->v64 = ReadU64(b);
      break;
    case KIND_PTR:
      (void)ReadU64(b);  // (a pointer is not kept: its word is stepped over)
      v->ptr = nullptr;
      break;
    case KIND_STRING: {
      char* text = b->ReadString();
      v->kind = KIND_UNDEFINED;
      v->SetString(text ? text : "");
      v->flags = flags;
      KX_FREE(text);
      break;
    }
    case KIND_ARRAY: {
      v->kind = KIND_UNDEFINED;
      double count = ReadReal(b, eBuffer_S32);
      // Every element takes at least its four-byte kind: a count the bytes
      // left cannot hold is damage, whatever it asks for.
      if (!(count >= 0 && count <= kMaxElements && count <= b->BytesLeft() / 4) || depth >= kMaxNesting) {
        VM_Error("unable to read a serialised array: damaged data");
        return;
      }
      RValue_SetNewArray(v);
      v->flags = flags;
      RefDynamicArrayOfRValue* a = v->pArray;
      GC_WriteBarrier(WriteTarget_Top(), a);
      if (!a->Resize(static_cast<int32_t>(count))) {  // (no memory for it: the allocator said so)
        VM_Error("unable to read a serialised array: no room for %d elements", static_cast<int32_t>(count));
        return;
      }
      WriteTargetScope target(a);
      for (int32_t i = 0; i < a->m_length; ++i) Deserialise(&a->m_pArray[i], b, depth + 1);
      break;
    }
    default:
      break;
  }
}

}  // namespace

SavedInstanceReading::SavedInstanceReading() { ++g_Serialise.instanceReadings; }
SavedInstanceReading::~SavedInstanceReading() { --g_Serialise.instanceReadings; }

int32_t RValue_ResolveSavedInstances(RValue* cell, KXObjectBase* owner, SavedInstanceFinder find, void* context) {
  if (cell->Kind() == KIND_PTR && (cell->flags & kPlaceholderFlag)) {
    const uint32_t flags = cell->flags & ~kPlaceholderFlag;
    KXObjectBase* inst = find(int32_t(uint32_t(cell->v64)), context);
    if (inst) {
      cell->v64 = 0;
      cell->kind = KIND_OBJECT;
      cell->pObj = inst;
      GC_WriteBarrier(owner, inst);
    } else {
      *cell = RValue_Real(-4);  // noone
    }
    cell->flags = flags;
    return 1;
  }
  if (cell->Kind() != KIND_ARRAY || !cell->pArray) return 0;
  // (a read array is new and nests no deeper than the reader goes: no cycle)
  RefDynamicArrayOfRValue* a = cell->pArray;
  int32_t replaced = 0;
  for (int32_t i = 0; i < a->m_length; ++i) replaced += RValue_ResolveSavedInstances(&a->m_pArray[i], a, find, context);
  return replaced;
}

StatusCode Buffer_WriteNumber(IBuffer* buffer, int type, double value) {
  RValue v = RValue_Real(value);
  return buffer->Write(type, &v);
}

double Buffer_ReadNumber(IBuffer* buffer, int type) {
  RValue v;
  (void)buffer->Read(type, &v);  // (a failed read leaves no number: 0, as said)
  const double d = (v.Kind() == KIND_REAL || v.Kind() == KIND_BOOL) ? v.val
                   : v.Kind() == KIND_INT64                        ? double(v.v64)
                   : v.Kind() == KIND_INT32                        ? double(v.v32)
                                                                   : 0.0;
  RValue_Free(&v);
  return d;
}

Status RValue_Serialise(const RValue* v, IBuffer* buffer) { return Serialise(v, buffer, 0); }

bool RValue_IsOwnValueCell(const RValue* cell) {
  if (cell->Kind() != KIND_OBJECT || !cell->pObj) return true;
  const KXObjectBase* o = cell->pObj;
  if (o->m_objectKind == OBJKIND_PROPERTY) return false;
  return !(o->m_objectKind == OBJKIND_ACCESSOR && (o->m_flags & OBJFLAG_VARIABLE_ACCESSOR));
}

bool RValue_Serialisable(const RValue* v, std::string* where) {
  if (where) where->clear();
  return Serialisable(v, where, 0);
}

void RValue_Deserialise(RValue* v, IBuffer* buffer) { Deserialise(v, buffer, 0); }
