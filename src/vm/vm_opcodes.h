// The bytecode contract: instruction word layout, data types with their
// operand and stack-slot sizes, and the opcode list. Both lists are written
// once here; the enums, names, size tables and the handler table by slot are
// generated from them.
//
// Instruction word (32-bit little-endian), optionally followed by an operand:
//   bits 24-31 opcode byte; bits 24-28 the handler slot (0-31);
//   bit 30 an operand follows; bit 29 branch form (23-bit word displacement);
//   bits 16-19 first type, 20-23 second type; bits 8-11 mode;
//   bits 0-15 signed immediate.
#pragma once
#include <cstdint>

struct VMExecState;

// new stack top = handler(word, stack top, operand (the word after the
// instruction), run state). The loop has already moved pc past the word and
// its operand when the handler runs.
using VMInstructionHandler = uint8_t* (*)(uint32_t word, uint8_t* top, const uint32_t* operand,
                                          VMExecState* state);

// X(ENUM, code, suffix, operand size in the loop, operand size of
// VM_GetTypeSize, stack slot size)
#define VM_TYPE_TABLE(X)               \
  X(DOUBLE, 0, ".d", 8, 8, 8)          \
  X(FLOAT, 1, ".f", 4, 4, 4)           \
  X(INT, 2, ".i", 4, 4, 4)             \
  X(LONG, 3, ".l", 8, 8, 8)            \
  X(BOOL, 4, ".b", 4, 4, 4)            \
  X(VARIABLE, 5, ".v", 4, 4, 16)       \
  X(STRING, 6, ".s", 4, 4, 4)          \
  X(DEBUGSTRING, 7, ".ds", 4, 0, 0)    \
  X(DELETE, 8, ".~", 0, 0, 0)          \
  X(UNDEFINED, 9, ".u", 0, 0, 0)       \
  X(EXCHANGE, 15, ".e", 0, 0, 0)

enum VMType : uint8_t {
#define X(e, code, suffix, loopSize, walkSize, slotSize) VMT_##e = code,
  VM_TYPE_TABLE(X)
#undef X
};

// X(ENUM, opcode byte, mnemonic, handler slot, handler)
#define VM_OPCODE_TABLE(X)                          \
  X(POPV, 0x05, "popv", 5, Pop)                     \
  X(CONV, 0x07, "conv", 7, DoConv)                  \
  X(MUL, 0x08, "mul", 8, DoMul)                     \
  X(DIV, 0x09, "div", 9, DoDiv)                     \
  X(REM, 0x0A, "rem", 10, DoRem)                    \
  X(MOD, 0x0B, "mod", 11, DoMod)                    \
  X(ADD, 0x0C, "add", 12, DoAdd)                    \
  X(SUB, 0x0D, "sub", 13, DoSub)                    \
  X(AND, 0x0E, "and", 14, DoAnd)                    \
  X(OR, 0x0F, "or", 15, DoOr)                       \
  X(XOR, 0x10, "xor", 16, DoXor)                    \
  X(NEG, 0x11, "neg", 17, DoNeg)                    \
  X(NOT, 0x12, "not", 18, DoNot)                    \
  X(SHL, 0x13, "shl", 19, DoShl)                    \
  X(SHR, 0x14, "shr", 20, DoShr)                    \
  X(SET, 0x15, "set", 21, DoSet)                    \
  X(POP, 0x45, "pop", 5, Pop)                       \
  X(PUSHV, 0x80, "pushv", 0, Push)                  \
  X(PUSHI, 0x84, "push.i", 4, DoPushI)              \
  X(DUP, 0x86, "dup", 6, DoDup)                     \
  X(CALLV, 0x99, "call", 25, DoCall)                \
  X(RET, 0x9C, "ret", 28, DoRet)                    \
  X(EXIT, 0x9D, "exit", 29, DoExit)                 \
  X(POPZ, 0x9E, "popz", 30, DoPopNull)              \
  X(B, 0xB6, "b", 22, DoB)                          \
  X(BT, 0xB7, "bt", 23, DoBt)                       \
  X(BF, 0xB8, "bf", 24, DoBf)                       \
  X(PUSHENV, 0xBA, "pushenv", 26, DoPushEnv)        \
  X(POPENV, 0xBB, "popenv", 27, DoPopEnv)           \
  X(PUSH, 0xC0, "push", 0, Push)                    \
  X(PUSHLOC, 0xC1, "push.l", 1, DoPushLocal)        \
  X(PUSHGLB, 0xC2, "push.g", 2, DoPushGlobal)       \
  X(PUSHBLTN, 0xC3, "push.b", 3, DoPushBuiltin)     \
  X(CALL, 0xD9, "call", 25, DoCall)                 \
  X(EXTENDED, 0xFF, "break", 31, DoPopNull)

enum VMOpcode : uint8_t {
#define X(e, byte, name, slot, handler) VMOP_##e = byte,
  VM_OPCODE_TABLE(X)
#undef X
};

// Sub-operations of the extended opcode 0xFF (the word's signed immediate).
// X(ENUM, value, name)
#define VM_EXTENDED_TABLE(X)  \
  X(BREAK, 0, "break")        \
  X(CHKINDEX, -1, "chkindex") \
  X(PUSHAF, -2, "pushaf")     \
  X(POPAF, -3, "popaf")       \
  X(PUSHAC, -4, "pushac")     \
  X(SETOWNER, -5, "setowner") \
  X(ISSTATICOK, -6, "isstaticok") \
  X(SETSTATIC, -7, "setstatic")

enum VMExtendedOp : int16_t {
#define X(e, value, name) VMX_##e = value,
  VM_EXTENDED_TABLE(X)
#undef X
};

// Every handler of the opcode list, plus the specialised handlers that
// threading puts in place of general ones.
#define X(e, byte, name, slot, handler) \
  uint8_t* handler(uint32_t, uint8_t*, const uint32_t*, VMExecState*);
VM_OPCODE_TABLE(X)
#undef X
uint8_t* DoCallBuiltin(uint32_t, uint8_t*, const uint32_t*, VMExecState*);
uint8_t* DoCallScript(uint32_t, uint8_t*, const uint32_t*, VMExecState*);
uint8_t* DoPopLocal(uint32_t, uint8_t*, const uint32_t*, VMExecState*);
uint8_t* DoConvIntToVar(uint32_t, uint8_t*, const uint32_t*, VMExecState*);
uint8_t* DoDupPlain(uint32_t, uint8_t*, const uint32_t*, VMExecState*);

// Word field helpers.
inline uint8_t VM_WordOpcode(uint32_t w) { return uint8_t(w >> 24); }
inline unsigned VM_WordSlot(uint32_t w) { return (w >> 24) & 0x1F; }
inline bool VM_WordHasOperand(uint32_t w) { return (w & 0x40000000u) != 0; }
inline bool VM_WordIsBranch(uint32_t w) { return (w & 0x20000000u) != 0; }
inline unsigned VM_WordType1(uint32_t w) { return (w >> 16) & 0xF; }
inline unsigned VM_WordType2(uint32_t w) { return (w >> 20) & 0xF; }
inline unsigned VM_WordMode(uint32_t w) { return (w >> 8) & 0xF; }
inline int16_t VM_WordImmediate(uint32_t w) { return int16_t(w & 0xFFFF); }
// Signed displacement in words of a branch-form word.
inline int32_t VM_WordBranch(uint32_t w) { return int32_t(w << 9) >> 9; }

// Operand size by type code as the execution loop and threading use it
// (16 entries: 8 4 4 8 4 4 4 4, then 0).
extern const uint8_t VM_OperandSize[16];
// Stack slot size by type code (0 for codes above 6 and unused codes).
extern const uint8_t VM_SlotSize[16];
// The 32-entry handler table, indexed by handler slot.
extern const VMInstructionHandler VM_HandlerTable[32];

// Length in bytes of the instruction starting with this word (loop sizes).
inline unsigned VM_InstructionLength(uint32_t w) {
  return 4u + (VM_WordHasOperand(w) ? VM_OperandSize[VM_WordType1(w)] : 0u);
}

// Operand size of a type code as the code loader and the disassembler walk
// code: 8 for 0 and 3; 4 for 1, 2, 4, 5, 6; 0 otherwise.
int VM_GetTypeSize(int type);
// The suffix of the low four bits of a type code ("" when it has none).
const char* VM_GetTypeSuffix(int type);
// The mnemonic of an opcode byte ("unknown" for unlisted bytes); for 0xFF
// the name of the sub-operation in the word's low 16 bits.
const char* VM_GetOpcodeName(uint8_t opcode, uint32_t word);
// Whether the byte is a listed opcode.
bool VM_IsKnownOpcode(uint8_t opcode);
