#include "vm/vm_buffer.h"

#include <cstring>

#include "base/memory_manager.h"
#include "vm/code_facts.h"
#include "vm/vm_exec.h"
#include "vm/vm_fused.h"

VMBuffer::~VMBuffer() {
  KX_FREE(m_pHandlers);
  KX_FREE(m_pPCToIndex);
  KX_FREE(m_pFast);
  if (m_pBuffer && m_ownsBuffer) KX_FREE(m_pBuffer);
}

void VMBuffer::PrepareHandlers() {
  if (m_pHandlers) return;
  const int32_t size = m_size > 0 ? m_size : 0;
  int32_t count = 0;
  for (int32_t o = 0; o < size;) {
    uint32_t w;
    std::memcpy(&w, m_pBuffer + o, 4);
    o += int32_t(VM_InstructionLength(w));
    ++count;
  }
  // One entry per instruction, the end of the code, and one more that
  // reports a bad branch target: words where no instruction starts (inside
  // an operand) map to it.
  m_pHandlers = static_cast<VMInstructionHandler*>(
      KX_ALLOC(sizeof(VMInstructionHandler) * size_t(count + 2)));
  const int32_t words = size / 4 + 1;
  m_pPCToIndex = static_cast<int32_t*>(KX_ALLOC(sizeof(int32_t) * size_t(words)));
  for (int32_t i = 0; i < words; ++i) m_pPCToIndex[i] = count + 1;
  m_pPCToIndex[size / 4] = count;
  m_pHandlers[count] = VM_EndOfCode;
  m_pHandlers[count + 1] = VM_InvalidTarget;

  int32_t index = 0;
  for (int32_t o = 0; o < size; ++index) {
    uint32_t w;
    std::memcpy(&w, m_pBuffer + o, 4);
    const int32_t len = int32_t(VM_InstructionLength(w));
    m_pPCToIndex[o / 4] = index;
    VMInstructionHandler h = VM_HandlerTable[VM_WordSlot(w)];
    switch (VM_WordSlot(w)) {
      case 5:  // pop var into a local variable
        if (VM_WordType1(w) == VMT_VARIABLE && VM_WordType2(w) == VMT_VARIABLE &&
            VM_WordImmediate(w) == -7 && VM_WordHasOperand(w))
          h = DoPopLocal;
        break;
      case 6:  // dup: the facts of a checked block say which copy values and texts
        if (m_facts && !m_facts->HeldCopyAt(o)) h = DoDupPlain;
        break;
      case 7:  // conv int32 -> variable in typed mode
        if (VM_WordMode(w) == 0 && ((w >> 16) & 0xFF) == 0x52) h = DoConvIntToVar;
        break;
      case 25:  // call with a constant callable id
        if (VM_WordType1(w) == VMT_INT && VM_WordHasOperand(w) && o + 8 <= size) {
          int32_t id;
          std::memcpy(&id, m_pBuffer + o + 4, 4);
          if (id < 100000)
            h = DoCallBuiltin;
          else if (id >= 500000 || id == 499999)  // extension ids start at 500000
            h = DoCall;
          else
            h = DoCallScript;
        }
        break;
      default:
        break;
    }
    // An operand that runs past the end of the block is refused when reached.
    if (o + len > size) h = VM_TruncatedInstruction;
    m_pHandlers[index] = h;
    o += len;
  }
  m_numInstructions = count;
  VM_FuseHandlers(this);
}

VMWriteBuffer::VMWriteBuffer(int32_t capacity) {
  m_capacity = capacity > 0 ? capacity : 16;
  m_pBuffer = static_cast<uint8_t*>(KX_ALLOC(size_t(m_capacity)));
}

void VMWriteBuffer::WriteBytes(const void* bytes, int32_t count) {
  if (m_writePos + count > m_capacity) {
    int32_t cap = m_capacity;
    while (m_writePos + count > cap) cap *= 2;
    m_pBuffer = static_cast<uint8_t*>(KX_REALLOC(m_pBuffer, size_t(cap)));
    m_capacity = cap;
  }
  std::memcpy(m_pBuffer + m_writePos, bytes, size_t(count));
  m_writePos += count;
  m_size = m_writePos;
}

void VMWriteBuffer::Write(uint32_t word) { WriteBytes(&word, 4); }
