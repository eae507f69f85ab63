/*
 * Expands the type and opcode lists at compile time into tables indexed by type code, opcode byte
 * and handler slot. Static assertions stop the build when a slot disagrees with its opcode byte or
 * an operand size breaks the expected pattern. The lookups below read these tables, and a null
 * name marks an unlisted opcode.
 */
#include "vm/vm_opcodes.h"

namespace {
struct TypeTables {
  uint8_t loopSize[16] = {};
  uint8_t walkSize[16] = {};
  uint8_t slotSize[16] = {};
  const char* suffix[16] = {};
};

constexpr TypeTables MakeTypeTables() {
  TypeTables t;
  // Codes 10 to 14 are not in the list, so they keep this empty suffix instead of null.
  for (auto& s : t.suffix) s = "";
#define X(e, code, sfx, loop, walk, slot) \
  t.loopSize[code] = loop;                \
  t.walkSize[code] = walk;                \
  t.slotSize[code] = slot;                \
  t.suffix[code] = sfx;
  VM_TYPE_TABLE(X)
#undef X
  return t;
}
constexpr TypeTables kTypes = MakeTypeTables();

struct OpcodeTables {
  const char* name[256] = {};
  VMInstructionHandler bySlot[32] = {};
};

constexpr OpcodeTables MakeOpcodeTables() {
  OpcodeTables t;
// Opcodes may share a slot, as 0x05 and 0x45 share 5. The later entry overwrites the earlier, so
// both must name the same handler.
#define X(e, byte, nm, slot, handler) \
  t.name[byte] = nm;                  \
  t.bySlot[slot] = handler;
  VM_OPCODE_TABLE(X)
#undef X
  return t;
}
constexpr OpcodeTables kOpcodes = MakeOpcodeTables();

// The handler slot of an opcode is the low five bits of its byte.
constexpr bool SlotsAgree() {
  bool ok = true;
// For example, 0xD9 & 0x1F is 25, the slot listed for call.
#define X(e, byte, nm, slot, handler) \
  if (((byte) & 0x1F) != (slot)) ok = false;
  VM_OPCODE_TABLE(X)
#undef X
  return ok;
}
static_assert(SlotsAgree(), "an opcode's slot is the low five bits of its byte");
}  // namespace

const uint8_t VM_OperandSize[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
const uint8_t VM_SlotSize[16] = {8, 4, 4, 8, 4, 16, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// VM_OperandSize is written out by hand, so a changed loop size in the list must be matched there
// and here.
static_assert([] {
  for (int i = 0; i < 16; ++i)
    if (kTypes.loopSize[i] != (i < 8 ? (i == 0 || i == 3 ? 8 : 4) : 0)) return false;
  return true;
}());

const VMInstructionHandler VM_HandlerTable[32] = {
    kOpcodes.bySlot[0],  kOpcodes.bySlot[1],  kOpcodes.bySlot[2],  kOpcodes.bySlot[3],
    kOpcodes.bySlot[4],  kOpcodes.bySlot[5],  kOpcodes.bySlot[6],  kOpcodes.bySlot[7],
    kOpcodes.bySlot[8],  kOpcodes.bySlot[9],  kOpcodes.bySlot[10], kOpcodes.bySlot[11],
    kOpcodes.bySlot[12], kOpcodes.bySlot[13], kOpcodes.bySlot[14], kOpcodes.bySlot[15],
    kOpcodes.bySlot[16], kOpcodes.bySlot[17], kOpcodes.bySlot[18], kOpcodes.bySlot[19],
    kOpcodes.bySlot[20], kOpcodes.bySlot[21], kOpcodes.bySlot[22], kOpcodes.bySlot[23],
    kOpcodes.bySlot[24], kOpcodes.bySlot[25], kOpcodes.bySlot[26], kOpcodes.bySlot[27],
    kOpcodes.bySlot[28], kOpcodes.bySlot[29], kOpcodes.bySlot[30], kOpcodes.bySlot[31],
};

// Type 7 gives 0 here, while VM_OperandSize has 4 for it.
int VM_GetTypeSize(int type) { return (type >= 0 && type < 16) ? kTypes.walkSize[type] : 0; }

const char* VM_GetTypeSuffix(int type) { return kTypes.suffix[type & 0xF]; }

bool VM_IsKnownOpcode(uint8_t opcode) { return kOpcodes.name[opcode] != nullptr; }

const char* VM_GetOpcodeName(uint8_t opcode, uint32_t word) {
  if (opcode == VMOP_EXTENDED) {
    // The cast restores the sign: low bits 0xFFFF become -1, which is chkindex.
    switch (int16_t(word & 0xFFFF)) {
#define X(e, value, nm) \
  case value:           \
    return nm;
      VM_EXTENDED_TABLE(X)
#undef X
      default:
        return "break";
    }
  }
  const char* n = kOpcodes.name[opcode];
  return n ? n : "unknown";
}
