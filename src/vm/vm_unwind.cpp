#include "vm/vm_unwind.h"

#include <cstring>

#include "value/ref_string.h"
#include "vm/exception_dispatch.h"
#include "vm/vm_buffer.h"
#include "vm/vm_exec.h"
#include "vm/vm_frame.h"
#include "vm/vm_strings.h"
#include "vm/vm_value.h"

namespace {
// Whether a slot still holds what the layout says it does.
bool StillHeld(const uint8_t* p, const VMStackSlot& slot) {
  if (slot.kind == VM_SLOT_STRING) {
    const uint32_t handle = VM_Load<uint32_t>(p);
    return handle == 0 || VM_StringSlot_Peek(handle) != nullptr;
  }
  if (slot.kind == VM_SLOT_VALUE) {
    const uint32_t kind = VM_Load<uint32_t>(p + 12) & KIND_MASK;
    return kind <= KIND_ITERATOR || kind == KIND_UNSET;
  }
  return true;
}

int64_t Bytes(const std::vector<VMStackSlot>& layout) {
  int64_t total = 0;
  for (const VMStackSlot& slot : layout) total += slot.size;
  return total;
}

// The layouts the code of a buffer has before each goal: from what the
// check's walk learnt of its block, or else walked from the entry `start`.
bool BufferLayouts(const VMBuffer* b, int32_t start, VMLayoutGoal* goals, size_t count) {
  if (b->m_facts && b->m_facts->layouts)
    return VM_CheckedLayoutsAt(*b->m_facts->layouts, b->m_pBuffer, b->m_size, goals, count);
  return VM_StackLayoutsAt(b->m_pBuffer, b->m_size, &start, 1, goals, count);
}

// The layouts the running frame's code has before each goal.
bool FrameLayouts(const VMExecState* s, VMLayoutGoal* goals, size_t count) {
  if (!s->pCCode || !s->pBuffer) return false;
  return BufferLayouts(s->pBuffer, s->pCCode->m_startOffset, goals, count);
}

// Releases the slots of `layout` (the frame's stack, standing at `top`)
// that lie entirely below `limit` and above the instruction's `operands`
// bytes; first checks that every one still reads as what it should be.
void ReleaseSlots(uint8_t* floor, uint8_t* top, const std::vector<VMStackSlot>& layout, int32_t operands,
                  const uint8_t* limit) {
  const uint8_t* const operandEnd = top + operands;
  for (int pass = 0; pass < 2; ++pass) {
    uint8_t* end = floor;
    for (const VMStackSlot& slot : layout) {
      uint8_t* const p = end - slot.size;
      end = p;
      if (p + slot.size > limit || p < operandEnd) continue;
      if (pass == 0) {
        if (!StillHeld(p, slot)) return;
      } else if (slot.kind == VM_SLOT_VALUE) {
        // texts and arrays (pointer values, element references among them,
        // are the holders' of what they name)
        const uint32_t kind = VM_Load<uint32_t>(p + 12) & KIND_MASK;
        if (kind == KIND_STRING || kind == KIND_ARRAY) VM_FreeStackValue(p);
      } else if (slot.kind == VM_SLOT_STRING) {
        RefString::Release(VM_StringSlot_Take(VM_Load<uint32_t>(p)));
        VM_Store<uint32_t>(p, 0);
      }
    }
  }
}
}  // namespace

bool VM_StackLayoutAt(const VMBuffer* buffer, int32_t start, int32_t at, std::vector<VMStackSlot>* layout,
                      int32_t* operandBytes) {
  *operandBytes = 0;
  if (!buffer) return false;
  VMLayoutGoal goal;
  goal.at = at;
  if (!BufferLayouts(buffer, start, &goal, 1) || !goal.found) return false;
  *layout = std::move(goal.layout);
  *operandBytes = goal.operandBytes;
  return true;
}

void VM_ReleaseFrameValues(VMExecState* s, const uint8_t* limit) {
  uint8_t* const top = s->opTop;
  s->opTop = nullptr;  // (at most once for a position)
  if (!top) return;
  uint8_t* const floor = VM_StackFloor(s);
  if (top >= floor) return;  // nothing pushed
  VMLayoutGoal goal;
  goal.at = s->curOffset;
  if (!FrameLayouts(s, &goal, 1) || !goal.found) return;
  if (floor - Bytes(goal.layout) != top) return;  // the code and the stack disagree
  ReleaseSlots(floor, top, goal.layout, goal.operandBytes, limit);
}

bool VM_PrepareResume(VMExecState* s, const TryHandler* h) {
  uint8_t* const top = s->opTop;
  uint8_t* const floor = VM_StackFloor(s);
  uint8_t* const resume = VM_StackAt(s, h->stackPosition);
  const int32_t target = h->catchTarget != -1 ? h->catchTarget : h->finallyTarget;
  if (!top || resume > floor || resume < top) return false;
  // Where the frame stands, and what the handler's code was checked with:
  // the slots below the resume position, the thrown value on them.
  VMLayoutGoal goals[2];
  goals[0].at = s->curOffset;
  goals[1].at = target;
  if (!FrameLayouts(s, goals, 2) || !goals[0].found || !goals[1].found) return false;
  const std::vector<VMStackSlot>& here = goals[0].layout;
  const std::vector<VMStackSlot>& there = goals[1].layout;
  if (floor - Bytes(here) != top || top + goals[0].operandBytes > resume) return false;
  if (there.empty() || there.back().kind != VM_SLOT_VALUE || there.back().size != 16) return false;
  // The handler's slots must be where the frame stands, as its code was
  // checked with them: of the same kind and size, and holding the constant
  // the check knew there, where it knew one (the walk knows none below a
  // try target: a throw may come from anywhere in the try, whose code may
  // have replaced one value of a kind with another).
  const size_t kept = there.size() - 1;
  if (here.size() < kept || floor - Bytes(there) + 16 != resume) return false;
  for (size_t i = 0; i < kept; ++i) {
    if (here[i].size != there[i].size || here[i].kind != there[i].kind) return false;
    if (there[i].known && (!here[i].known || here[i].value != there[i].value)) return false;
  }
  int64_t below = 0;
  for (size_t i = 0; i < kept; ++i) below += here[i].size;
  if (floor - below != resume) return false;
  s->opTop = nullptr;
  ReleaseSlots(floor, top, here, goals[0].operandBytes, resume);
  return true;
}

uint8_t* VM_AbandonCall(VMExecState* s) {
  VM_ReleaseFrameValues(s, VM_StackFloor(s));
  const VMFastOp* const resume = s->pFrame->resumeOp;
  uint8_t* const above = VM_PopFrame(VM_StackFloor(s), s);
  // The caller stands at its call: its operands (callee, self value and the
  // given arguments) ended where the callee's arguments end.
  s->opTop = nullptr;
  if (resume && s->pBuffer && resume->index > 0) {
    const VMFastOp* const call = s->pBuffer->m_pFast + (resume->index - 1);
    const uint32_t w = VM_Load<uint32_t>(s->Code() + call->at);
    if (VM_WordSlot(w) == 25) {
      const int32_t argc = int32_t(w & 0xFFFF);
      s->curOffset = call->at;
      s->opTop = above - 16 * argc - (VM_WordType1(w) == VMT_VARIABLE ? 32 : 0);
    }
  }
  return above;
}
