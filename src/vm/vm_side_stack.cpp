#include "vm/vm_side_stack.h"

#include "base/memory_manager.h"
#include "value/ref_array.h"
#include "vm/exception_dispatch.h"
#include "vm/vm_exec.h"

VMSideStack g_VMSide;

namespace {
// A reference value carries the low bits of its record's serial in its flags
// word, above the attribute bits (FLAG_OWNED among them stays clear) and
// below FLAG_CELL_REFERENCE: a cell address handed out again later names the
// newer record only.
constexpr int kSerialShift = 4;
constexpr uint32_t kSerialMask = 0x3FFFFFFu;

void Release(VMSideRecord& r) {
  if (r.kind == VM_SIDE_WITH) {
    if (r.block) KX_FREE(r.block);
  } else if (r.array) {
    // as a value holding the array lets go of it
    r.array->DecRef();
    r.array->SetOwnerIfUnset();
  }
}

// Drops the run's newest records at `position` or deeper.
void DropFrom(const VMExecState* s, int32_t position) {
  VMSideStack& t = g_VMSide;
  while (t.count > 0) {
    VMSideRecord& r = t.records[t.count - 1];
    if (r.run != s || r.position < position) return;
    Release(r);
    --t.count;
  }
}
}  // namespace

VMSideRecord* VM_Side_Push(VMExecState* s, const uint8_t* slot, VMSideKind kind) {
  const int32_t position = VM_StackPos(s, slot);
  DropFrom(s, position);
  VMSideStack& t = g_VMSide;
  if (t.count == t.capacity) {
    t.capacity = t.capacity ? t.capacity * 2 : 16;
    t.records = static_cast<VMSideRecord*>(KX_REALLOC(t.records, sizeof(VMSideRecord) * size_t(t.capacity)));
  }
  VMSideRecord& r = t.records[t.count++];
  r = VMSideRecord{};
  r.run = s;
  r.position = position;
  r.framePosition = VM_StackPos(s, s->pFrame);
  s->pFrame->leave |= VM_FRAME_SIDE;  // (its end drops the records)
  r.serial = ++t.serial;
  r.kind = kind;
  return &r;
}

VMSideRecord* VM_Side_TopAt(VMExecState* s, const uint8_t* top) {
  DropFrom(s, VM_StackPos(s, top) + 1);
  VMSideStack& t = g_VMSide;
  if (t.count == 0 || t.records[t.count - 1].run != s) return nullptr;
  return &t.records[t.count - 1];
}

void VM_Side_Pop() {
  VMSideStack& t = g_VMSide;
  Release(t.records[t.count - 1]);
  --t.count;
}

void VM_Side_Resume(VMExecState* s, const uint8_t* resumeTop) {
  const int32_t position = VM_StackPos(s, resumeTop);
  const int32_t frame = VM_StackPos(s, s->pFrame);
  // Only a with-statement entered after the try handler was set lies between
  // the try and the catch; an older record left deeper (by code that left a
  // with-statement without its "popenv") is none of them.
  const TryStatements* tries = s->pFrame->tries;
  const uint32_t since = tries && tries->newest ? tries->newest->sideSerial : 0;
  const VMSideRecord* left = nullptr;  // the outermost with-statement of the running code given up
  VMSideStack& t = g_VMSide;
  int32_t n = t.count;
  while (n > 0 && t.records[n - 1].run == s && t.records[n - 1].position > position) {
    const VMSideRecord& r = t.records[--n];
    if (r.kind == VM_SIDE_WITH && r.framePosition == frame && int32_t(r.serial - since) > 0) left = &r;
  }
  if (left) {
    s->pSelf = left->savedSelf;
    s->pOther = left->savedOther;
  }
  while (t.count > n) VM_Side_Pop();
}

void VM_Side_EndFrame(const VMExecState* s, const void* frame) {
  DropFrom(s, VM_StackPos(s, frame) + 1);
}

void VM_Side_EndRun(const VMExecState* s) { DropFrom(s, INT32_MIN); }

RValue VM_Side_CellReference(VMExecState* s, const uint8_t* slot, RefDynamicArrayOfRValue* array, int32_t index,
                             const RValue* cell) {
  VMSideRecord* r = VM_Side_Push(s, slot, VM_SIDE_CELL);
  array->IncRef();
  r->array = array;
  r->index = index;
  r->handed = cell;
  RValue reference;
  reference.ptr = const_cast<RValue*>(cell);
  reference.flags = FLAG_CELL_REFERENCE | ((r->serial & kSerialMask) << kSerialShift);
  reference.kind = KIND_PTR;
  return reference;
}

const VMSideRecord* VM_Side_FindCell(const RValue& reference) {
  if (reference.Kind() != KIND_PTR || (reference.flags & (FLAG_CELL_REFERENCE | FLAG_OWNED)) != FLAG_CELL_REFERENCE)
    return nullptr;
  const uint32_t serial = (reference.flags >> kSerialShift) & kSerialMask;
  const VMSideStack& t = g_VMSide;
  for (int32_t i = t.count - 1; i >= 0; --i) {
    const VMSideRecord& r = t.records[i];
    if (r.kind == VM_SIDE_CELL && r.handed == reference.ptr && (r.serial & kSerialMask) == serial) return &r;
  }
  return nullptr;
}

RValue* VM_Side_Cell(const VMSideRecord* record) {
  RefDynamicArrayOfRValue* a = record->array;
  return record->index >= 0 && record->index < a->m_length ? &a->m_pArray[record->index] : nullptr;
}
