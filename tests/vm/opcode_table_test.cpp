// The opcode list, type sizes and the threading substitutions.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/memory_manager.h"
#include "vm/vm_buffer.h"
#include "vm/vm_exec.h"
#include "vm/vm_opcodes.h"

// Pins down how a 32-bit instruction word is read: its name, its operand size, and the handler the
// threading step picks for it. The first two tests query the tables directly, while the threading
// tests fill a VMBuffer with raw words, run PrepareHandlers and look at the resulting handler and
// offset arrays. The buffer's size and block must be set before PrepareHandlers runs, since it
// works from them.
TEST(OpcodeTable, NamesOfEveryListedByteAndOfTheExtendedForms) {
  struct Row {
    uint32_t word;
    const char* name;
  } rows[] = {
      {0x05000000, "popv"},  {0x07000000, "conv"},  {0x08000000, "mul"},    {0x15000000, "set"},
      {0x45000000, "pop"},   {0x80000000, "pushv"}, {0x84000000, "push.i"}, {0x86000000, "dup"},
      {0x99000000, "call"},  {0x9C000000, "ret"},   {0x9E000000, "popz"},   {0xB6000000, "b"},
      {0xBB000000, "popenv"}, {0xC0000000, "push"}, {0xC3000000, "push.b"}, {0xD9000000, "call"},
      {0xFFFF0000, "break"}, {0xFF0FFFFF, "chkindex"}, {0xFF00FFF9, "setstatic"}, {0xFF000005, "break"},
      {0x01000000, "unknown"}, {0x44000000, "unknown"},
  };
  for (const Row& r : rows) EXPECT_STREQ(VM_GetOpcodeName(uint8_t(r.word >> 24), r.word), r.name) << std::hex << r.word;
}

TEST(OpcodeTable, TypeSizesSuffixesAndSlots) {
  const int walk[16] = {8, 4, 4, 8, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The two tables differ only at type 7, which is 0 in the walk and 4 in the loop.
  const int loop[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int t = 0; t < 16; ++t) {
    EXPECT_EQ(VM_GetTypeSize(t), walk[t]) << t;
    EXPECT_EQ(VM_OperandSize[t], loop[t]) << t;
  }
  EXPECT_STREQ(VM_GetTypeSuffix(5), ".v");
  EXPECT_STREQ(VM_GetTypeSuffix(7), ".ds");
  EXPECT_STREQ(VM_GetTypeSuffix(0x1F), ".e");
  EXPECT_STREQ(VM_GetTypeSuffix(12), "");
  EXPECT_EQ(VM_SlotSize[VMT_VARIABLE], 16);
  EXPECT_EQ(VM_HandlerTable[30], VM_HandlerTable[31]);
  // An operand flag with a type of 8 or more adds nothing.
  EXPECT_EQ(VM_InstructionLength(0xC0080000u), 4u);
  // Type 0 takes 8 operand bytes, so with the 4-byte word itself the length is 12.
  EXPECT_EQ(VM_InstructionLength(0xC0000000u), 12u);
}

namespace {
// Returns the handler of the first instruction. The block comes from KX_ALLOC because the buffer
// releases it on destruction, so the handler is copied out first.
VMInstructionHandler ThreadOne(std::vector<uint32_t> words) {
  VMBuffer b;
  b.m_size = int32_t(words.size() * 4);
  b.m_pBuffer = static_cast<uint8_t*>(KX_ALLOC(words.size() * 4));
  std::memcpy(b.m_pBuffer, words.data(), words.size() * 4);
  b.PrepareHandlers();
  VMInstructionHandler h = b.m_pHandlers[0];
  return h;  // b frees the block through the allocator
}
}  // namespace

TEST(Threading, SpecialisedHandlersAreChosenByTheWord) {
  // The second word is the callee's id and decides the handler: 100000 is the first script id,
  // 99999 the last built-in below it.
  EXPECT_EQ(ThreadOne({0xD9020001u, 100000}), &DoCallScript);
  EXPECT_EQ(ThreadOne({0xD9020001u, 499999}), &DoCall);
  EXPECT_EQ(ThreadOne({0xD9020001u, 500001}), &DoCall);
  EXPECT_EQ(ThreadOne({0xD9020001u, 500000}), &DoCall);  // extension ids start at 500000
  EXPECT_EQ(ThreadOne({0xD9020001u, 99999}), &DoCallBuiltin);
  // The low half 0xFFF9 is -7 as a signed 16-bit number, the scope of locals.
  EXPECT_EQ(ThreadOne({0x4555FFF9u, 0xA0000000u}), &DoPopLocal);
  EXPECT_EQ(ThreadOne({0x0555FFF9u}), &Pop);  // no operand: the general pop
  EXPECT_EQ(ThreadOne({0x07520000u}), &DoConvIntToVar);
  EXPECT_EQ(ThreadOne({0x07520100u}), &DoConv);  // mode bits set
}

TEST(Threading, MapsOffsetsToInstructionsAndAnEmptyBlockToOneSpareEntry) {
  VMBuffer empty;
  empty.PrepareHandlers();
  ASSERT_NE(empty.m_pHandlers, nullptr);
  EXPECT_EQ(empty.m_numInstructions, 0);

  // Three instructions of 3, 1 and 2 words, starting at words 0, 3 and 4. The offset map is
  // indexed by word, not by byte.
  const uint32_t words[] = {0xC0000000u, 0, 0, 0x84020005u, 0xC0020000u, 7};
  VMBuffer b;
  b.m_size = sizeof words;
  b.m_pBuffer = static_cast<uint8_t*>(KX_ALLOC(sizeof words));
  std::memcpy(b.m_pBuffer, words, sizeof words);
  b.PrepareHandlers();
  EXPECT_EQ(b.m_numInstructions, 3);
  EXPECT_EQ(b.m_pPCToIndex[0], 0);
  EXPECT_EQ(b.m_pPCToIndex[3], 1);
  EXPECT_EQ(b.m_pPCToIndex[4], 2);
  EXPECT_EQ(b.m_pPCToIndex[6], 3);  // the end of the code
  EXPECT_EQ(b.m_pHandlers[3], &VM_EndOfCode);
  EXPECT_EQ(b.m_pPCToIndex[1], 4);  // inside an operand: a bad branch target
  EXPECT_EQ(b.m_pHandlers[4], &VM_InvalidTarget);
}
