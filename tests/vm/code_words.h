// Instruction words laid out by hand from the bytecode's field table, for
// the tests of the code check and the interpreter: opcode byte in bits
// 24-31, second type 20-23, first type 16-19, mode 8-11, immediate 0-15.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

inline uint32_t Word(uint8_t opcode, unsigned t1 = 0, unsigned t2 = 0, int imm = 0, unsigned mode = 0) {
  return uint32_t(opcode) << 24 | (t2 & 0xF) << 20 | (t1 & 0xF) << 16 | (mode & 0xF) << 8 | (uint32_t(imm) & 0xFFFF);
}

// A block of code written a word at a time (little-endian).
template <class Self>
struct CodeWords {
  std::vector<uint8_t> code;
  Self& W(uint32_t w) {
    const size_t at = code.size();
    code.resize(at + 4);
    std::memcpy(code.data() + at, &w, 4);
    return static_cast<Self&>(*this);
  }
  // A double's eight bytes, as an operand.
  Self& D(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return W(uint32_t(bits)).W(uint32_t(bits >> 32));
  }
  int32_t At() const { return int32_t(code.size()); }
};

// The word at byte `at` of a block, and a word written over it.
inline uint32_t WordAt(const std::vector<uint8_t>& code, size_t at) {
  uint32_t w;
  std::memcpy(&w, code.data() + at, 4);
  return w;
}
inline void PutWord(std::vector<uint8_t>& code, size_t at, uint32_t w) { std::memcpy(code.data() + at, &w, 4); }
