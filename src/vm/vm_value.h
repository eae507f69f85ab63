// What the interpreter uses of the value and object model, in one place.
#pragma once
#include "value/arg_readers.h"
#include "vm/code_entry.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/js_object.h"
#include "value/object_base.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "value/code_variable.h"
#include "vm/vm_exec.h"

// Reads / writes a whole value in a (4-byte aligned) stack slot.
inline RValue VM_LoadValue(const uint8_t* p) {
  RValue v;
  std::memcpy(static_cast<void*>(&v), p, sizeof(RValue));
  return v;
}
inline void VM_StoreValue(uint8_t* p, const RValue& v) {
  std::memcpy(p, static_cast<const void*>(&v), sizeof(RValue));
}
// Copies a 16-byte value (stack slot or cell) as two 8-byte halves. The
// payload and the flags/kind word are often written by separate 8-byte
// stores, which a single 16-byte read cannot be forwarded from (it waits for
// them to reach the cache); each half can.
inline void VM_CopyValue(void* dst, const void* src) {
  uint64_t lo, hi;
  std::memcpy(&lo, src, 8);
  std::memcpy(&hi, static_cast<const uint8_t*>(src) + 8, 8);
  __asm__("" : "+r"(lo), "+r"(hi));  // keeps the halves apart: no 16-byte move
  std::memcpy(dst, &lo, 8);
  std::memcpy(static_cast<uint8_t*>(dst) + 8, &hi, 8);
}
// Writes the real d into a 16-byte stack slot or cell: the payload, then
// flags 0 and KIND_REAL (0) as one zero word.
inline void VM_StoreReal(void* p, double d) {
  static_assert(KIND_REAL == 0, "a real's flags and kind are one zero word");
  const uint64_t zero = 0;
  std::memcpy(p, &d, 8);
  std::memcpy(static_cast<uint8_t*>(p) + 8, &zero, 8);
}
inline uint32_t VM_SlotKind(const uint8_t* p) { return VM_Load<uint32_t>(p + 12) & KIND_MASK; }

// Releases what a value owns (strings, arrays, owned pointers) when the value
// is about to be dropped; a copy of the value is passed by pointer.
inline void VM_Release(RValue* v) { RValue_Free(v); }

// The values an instruction has taken off the stack, released when the
// instruction ends: also when a script error passes through it, since the
// stack a raise leaves behind is never walked again (its slots are untyped).
// A value freed before is undefined, so freeing it again does nothing.
class VMTakenValues {
 public:
  explicit VMTakenValues(RValue* a, RValue* b = nullptr, RValue* c = nullptr, RValue* d = nullptr)
      : held_{a, b, c, d} {}
  ~VMTakenValues() {
    for (RValue* v : held_)
      if (v) RValue_Free(v);
  }
  VMTakenValues(const VMTakenValues&) = delete;
  VMTakenValues& operator=(const VMTakenValues&) = delete;

 private:
  RValue* held_[4];
};

// Instances as the handlers see them.
inline CInstance* VM_FindInstance(int id) { return CInstance::Find(id); }
inline bool VM_InstanceIsActive(const CInstance* i) {
  return i && !(i->m_instFlags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED));
}
inline int VM_InstanceId(KXObjectBase* obj) {
  CInstance* i = CInstance_From(obj);
  return i ? i->i_id : -1;
}
inline KXObjectBase* VM_GlobalObject() { return g_GC.globalObject; }
// The global object's own cell of a name read along the global scope chain
// (code -11), when it holds one: the general read takes the first object of
// the chain with cells that holds the name, which is then the global object
// itself. Null when the general read must look. `slot` remembers the cell's
// position in the object's map (KXObjectBase::PeekSlotAt).
inline const RValue* VM_GlobalScopeHeadCell(int id, int32_t& slot) {
  KXObjectBase* g = VM_GlobalObject();
  if (!g || g->m_slotCount == 0) return nullptr;
  const RValue* cell = g->PeekSlotAt(id, slot);
  return cell && cell->kind != KIND_UNSET ? cell : nullptr;
}
// Whether a read that takes no write target may copy the cell as its bits:
// a plain number, or an object other than an accessor pair or a native
// object's member (whose reads run their getters); strings and arrays count
// references.
inline bool VM_CopiesAsBits(const RValue* cell) {
  constexpr uint32_t kPlain = 1u << KIND_REAL | 1u << KIND_INT32 | 1u << KIND_INT64 | 1u << KIND_BOOL;
  const uint32_t k = cell->kind;
  if (k == KIND_REAL) return true;  // the common case first
  if (k < 32 && (kPlain >> k) & 1u) return true;
  return k == KIND_OBJECT && cell->pObj && JS_IsPlainDataCell(cell);
}
