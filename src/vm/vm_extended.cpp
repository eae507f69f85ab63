/*
 * Runs the operations packed into one opcode and told apart by the signed low half of the
 * instruction word. Zero is a debugger break, which runs the instruction the break word covered;
 * the negative values work on array elements, the current array owner and the marker of a
 * function's statics. For nested arrays, pushac leaves a reference to an element on the stack,
 * backed by a side record, and pushaf, popaf or a further pushac finds the element through that
 * record. An operation returns the new stack top.
 */
#include "vm/vm_extended.h"

#include "vm/vm_buffer.h"
#include "vm/vm_debug.h"
#include "vm/vm_error.h"
#include "vm/vm_profiler.h"
#include "vm/vm_side_stack.h"
#include "vm/vm_value.h"
#include "vm/vm_value_util.h"

int VM_StaticsMarkerId() {
  // Looked up at the first call and then kept; a negative id counts as not yet known.
  static int id = -1;
  if (id < 0) id = Code_Variable_IdOf("@@statics_initialised@@");
  return id;
}

namespace {
// Raises the out-of-range error of the element a record of vm/vm_side_stack
// names once the element is gone (the array was made shorter).
void ElementGone(const VMSideRecord* r) {
  VM_Error("Variable Index [%d] out of range [%d]", int(r->index), int(r->array->Length()));
}

// The cell a stack slot's value stands for: the element a reference names
// (one that a live record made), else the value itself; null after the
// error of an element that is gone.
RValue* SlotCell(RValue* held) {
  const VMSideRecord* r = VM_Side_FindCell(*held);
  if (!r) return held;
  RValue* cell = VM_Side_Cell(r);
  if (!cell) ElementGone(r);
  return cell;
}

uint8_t* DebuggerBreak(uint32_t w, uint8_t* top, const uint32_t* operand, VMExecState* s, bool fromLoop) {
  bool stop = true;
  if (g_VM.newerRuntime) {
    const uint32_t* at = reinterpret_cast<const uint32_t*>(s->Code() + s->curOffset);
    VMBreakpoint* b = VM_FindBreakpoint(at);
    // Without a condition the break stops; with one it stops when the result is above 0.5, so 1
    // stops and 0 runs on.
    if (b && b->condition && b->conditionSize > 0) {
      VMWriteBuffer code(b->conditionSize);
      code.WriteBytes(b->condition, b->conditionSize);
      RValue result = RValue_Real(0.0);
      // (a condition that could not be evaluated stops there; the record
      // of errors of a quiet scope the code stands in is that scope's)
      if (!VM_DebugLink_EvaluateCode(&result, &code))
        stop = true;
      else
        stop = RValue_ToReal(&result) > 0.5;
      RValue_Free(&result);
    }
  }
  if (stop && VM_Profiler_IsRunning()) VM_Profiler_SetPaused(true);
  // Puts pc back on the break word, so that the instruction under it is the one loaded below.
  if (fromLoop) s->pc = s->curOffset;
  // Must come before the load at pc, which would otherwise read the break word again instead of
  // the instruction it covers.
  VM_RemoveBreakpoints();
  if (stop && VM_DebugLink_IsConnected()) VM_DebugLink_WaitWhilePaused();
  // Run the real instruction now at pc.
  const int32_t pc = s->pc;
  const uint32_t real = VM_Load<uint32_t>(s->Code() + pc);
  // Set before the handler runs: a branch counts from curOffset and overwrites pc. With pc 40 and
  // a 4-byte instruction, pc becomes 44, while a branch of -3 words goes to 28.
  s->curOffset = pc;
  s->pc = pc + int32_t(VM_InstructionLength(real));
  g_VM.currentRun = s;
  uint8_t* result = real >= 0xFF000000u && int16_t(real & 0xFFFF) == 0
                        ? top  // a break word with no saved instruction behind it does nothing
                        : VM_HandlerTable[VM_WordSlot(real)](real, top,
                                                             reinterpret_cast<const uint32_t*>(s->Code() + pc + 4), s);
  g_VM.currentRun = s;
  VM_InsertBreakpoints();
  (void)w;
  (void)operand;
  return result;
}
}  // namespace

uint8_t* DoBreak(uint32_t w, uint8_t* top, const uint32_t* operand, VMExecState* s, bool fromLoop) {
  // The cast makes the selector signed: a low half of 0xFFFE is -2, pushaf.
  switch (int16_t(w & 0xFFFF)) {
    case 0:
      return DebuggerBreak(w, top, operand, s, fromLoop);
    // Only looks at the index and leaves it on the stack; 0 to 31999 pass.
    case -1: {  // chkindex
      const int32_t index = VM_Load<int32_t>(top);
      if (index < 0)
        VM_ExecError(s, "Array index must be positive");
      else if (index >= 32000)
        VM_ExecError(s, "Array index must be < %d", 32000);
      return top;
    }
    // Takes the 4-byte index and overwrites the 16-byte array value above it with the element, so
    // the top rises by 4.
    case -2: {  // pushaf
      const int32_t index = VM_Load<int32_t>(top);
      if (!VM_CheckElementIndex(s, index)) return top;
      uint8_t* slot = top + 4;
      RValue held = VM_LoadValue(slot);
      RValue* cell = SlotCell(&held);
      RValue element;
      // Cleared first, so that an error left by an earlier access is not reported as this one's.
      ArrayIndexError().pending = false;
      const bool ok = cell && RValue_ArrayIndex(&element, cell, index, false, false);
      // The cell may be `held` itself, so it is released only after the read.
      RValue_Free(&held);
      VM_StoreValue(slot, element);
      if (!ok) {
        ArrayIndexErrorRecord& e = ArrayIndexError();
        if (e.pending) {
          e.pending = false;
          VM_Error("Variable Index [%d] out of range [%d]", int(e.index), int(e.length));
        }
      }
      return slot;
    }
    case -3: {  // popaf
      // Index 4, reference 16 and value 16 bytes make 36, more than the 32-byte band covers, hence
      // the check here.
      if (!VM_StackHolds(s, top, 36)) {
        VM_StackUnderflow(s);
        return top;
      }
      const int32_t index = VM_Load<int32_t>(top);
      if (!VM_CheckElementIndex(s, index)) return top;
      const VMSideRecord* r = VM_Side_FindCell(VM_LoadValue(top + 4));
      RValue* cell = r ? VM_Side_Cell(r) : nullptr;
      RValue value = VM_LoadValue(top + 20);
      uint8_t* after = top + 36;
      // Unlike pushaf, a plain array value is not accepted, only a reference with a record. The
      // value is released and all 36 bytes are taken even so.
      if (!cell) {
        RValue_Free(&value);
        if (r)
          ElementGone(r);
        else
          VM_Error("Array setup incorrect");
        return after;
      }
      ArrayIndexError().pending = false;
      RValue_AssignIndexed(cell, &value, index);
      RValue_Free(&value);
      ArrayIndexErrorRecord& e = ArrayIndexError();
      if (e.pending) {
        e.pending = false;
        VM_Error("Variable Index [%d] out of range [%d]", int(e.index), int(e.length));
      }
      return after;
    }
    case -4: {  // pushac
      const int32_t index = VM_Load<int32_t>(top);
      uint8_t* slot = top + 4;
      RValue held = VM_LoadValue(slot);
      RValue* cell = SlotCell(&held);
      if (!cell) return slot;
      if (cell->Kind() != KIND_ARRAY || !cell->pArray) {
        VM_Error("variable is not an array");
        return slot;
      }
      RefDynamicArrayOfRValue* a = cell->pArray;
      a->SetOwnerIfUnset();
      if (index < 0) {
        VM_Error("Variable Index [%d] out of range [%d]", int(index), int(a->Length()));
        return slot;
      }
      // An index past the end grows the array: index 5 at length 3 resizes it to 6. The sum is
      // 64-bit, so the largest index cannot overflow.
      if (index >= a->Length() && !a->Resize(int64_t(index) + 1)) {
        VM_Error("Variable Index [%d] out of range [%d]", int(index), int(a->Length()));
        return slot;
      }
      RValue* element = a->Element(index);
      // An element that is not an array yet becomes a new one, so that the next index has
      // something to work on; the barrier tells the collector of the new link.
      if (element->Kind() != KIND_ARRAY) {
        RValue_Free(element);
        RValue_SetNewArray(element);
        GC_WriteBarrier(a, element->pObj);
      }
      const RValue ref = VM_Side_CellReference(s, slot, a, index, a->HandOutCell(index));
      RValue_Free(&held);
      VM_StoreValue(slot, ref);
      return slot;
    }
    case -5:  // setowner
      ArrayOwner_Current() = ArrayOwner(VM_Load<int32_t>(top));
      return top + 4;
    // Pushes 1 when the marker slot exists, whatever its value, and 0 when the run has no code
    // entry or the entry no statics object.
    case -6: {  // isstaticok
      int32_t ok = 0;
      if (s->pCCode) {
        KXObjectBase* st = s->pCCode->GetStaticObject();
        RValue* cell = st ? st->PeekSlot(VM_StaticsMarkerId()) : nullptr;
        ok = cell != nullptr;
      }
      top -= 4;
      VM_Store<int32_t>(top, ok);
      return top;
    }
    // Creates the slot whose presence isstaticok tests; the stack is left as it was.
    case -7: {  // setstatic
      if (s->pCCode) {
        KXObjectBase* st = s->pCCode->GetStaticObject();
        if (RValue* cell = st->FindOrAllocOwnSlot(VM_StaticsMarkerId())) {
          RValue_Free(cell);
          *cell = RValue_Real(1.0);
        }
      }
      return top;
    }
    default:
      VM_ExecError(s, "Unhandled break instruction %08x", unsigned(w & 0xFFFF));
      return top;
  }
}
