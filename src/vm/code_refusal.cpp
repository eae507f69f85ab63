#include "vm/code_refusal.h"

#include <cstdlib>
#include <cstring>

#include "vm/vm_disassemble.h"

CodeRefusal CodeRefusal_Read(const std::string& message) {
  static const char kAt[] = " at offset ";
  CodeRefusal r;
  r.why = message;
  const size_t at = message.rfind(kAt);
  if (at == std::string::npos) return r;
  const char* digits = message.c_str() + at + sizeof kAt - 1;
  char* end = nullptr;
  const long offset = std::strtol(digits, &end, 10);
  if (end == digits || *end != 0 || offset < 0 || offset > INT32_MAX) return r;
  r.why = message.substr(0, at);
  r.offset = int32_t(offset);
  return r;
}

std::string CodeRefusal_Instruction(const char* codeName, const uint8_t* code, int32_t size, int32_t offset) {
  if (!code || offset < 0 || size < 4 || offset > size - 4) return {};
  // Only an instruction start is shown: walk from the top.
  int32_t at = 0;
  std::string line;
  while (at <= size - 4 && at < offset) {
    line.clear();
    at += VM_DisassembleInstruction(codeName, code, size, at, line);
  }
  if (at != offset) return {};
  line.clear();
  VM_DisassembleInstruction(codeName, code, size, at, line);
  // "[ADDRESS] OFFSET : BYTES   MNEMONIC OPERAND\n": the part after the bytes.
  const size_t colon = line.find(" : ");
  if (colon == std::string::npos) return {};
  size_t p = line.find(' ', colon + 3);  // the end of the bytes column
  if (p == std::string::npos) return {};
  p = line.find_first_not_of(' ', p);
  if (p == std::string::npos) return {};
  std::string text = line.substr(p);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // the operand column is padded: one blank between mnemonic and operand
  const size_t gap = text.find(' ');
  if (gap != std::string::npos) {
    const size_t operand = text.find_first_not_of(' ', gap);
    if (operand != std::string::npos) text = text.substr(0, gap) + " " + text.substr(operand);
  }
  return text;
}
