// What the code check's refusal says, taken apart for reports that point at
// the instruction: the check words a refusal as "WHY at offset N"
// (vm/code_verifier.h).
#pragma once
#include <cstdint>
#include <string>

struct CodeRefusal {
  std::string why;      // which rule the code broke
  int32_t offset = -1;  // the byte offset of the instruction refused; -1 when the message names none
};

// Splits a refusal message into its rule and the offset of the instruction.
CodeRefusal CodeRefusal_Read(const std::string& message);

// The instruction at `offset` of `size` bytes of code as the listing shows it
// (mnemonic and operand, "call.i show_debug_message"); empty when no
// instruction starts there.
std::string CodeRefusal_Instruction(const char* codeName, const uint8_t* code, int32_t size, int32_t offset);
