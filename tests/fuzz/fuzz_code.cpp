// Fuzz target of the code check and the interpreter: the input is the code
// of a game's code entry, which is checked as loading checks it and, when
// accepted, run a few times (frames) on an instance of the running game of
// the built-in sweep (tests/sweep/sweep_game.h). Refused code and script
// errors are answers; a crash, a sanitizer report or a hang is a finding.
//
// Input: u8 count of function names, the names (each ending in a zero
// byte), then the code. A call's operand in the code is a position in the
// names, linked to the function's id as the loader links the game file's
// function references; built-ins the sweep leaves out are never called. A
// string push's index below 65536 is taken modulo the running game's
// string count (larger ones stay, for the check to refuse).
// tools/fuzz_seeds/make_code_seeds.py writes the seeds from the code of
// games of tests/games.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../sweep/sweep_game.h"
#include "fuzz_setup.h"
#include "vm/code_entry.h"
#include "vm/code_verifier.h"
#include "vm/vm_opcodes.h"
#include "vm/vm_strings.h"

using namespace sweep;

namespace {

// A run that goes on past its budget of branches is stopped (an endless
// loop is valid code).
struct OutOfBudget {};
int g_pumps = 0;
void CountPump() {
  if (++g_pumps > 64) throw OutOfBudget();
}

// Links the call operands to ids and the string indices to the running
// game's strings; false when a call names a function that is left out.
bool LinkOperands(std::vector<uint8_t>& code, const std::vector<std::string>& names) {
  size_t at = 0;
  while (at + 4 <= code.size()) {
    uint32_t w;
    std::memcpy(&w, code.data() + at, 4);
    const size_t length = VM_InstructionLength(w);
    if (at + length > code.size()) return true;  // the check refuses it
    if (VM_WordSlot(w) == 25 && VM_WordType1(w) == VMT_INT && VM_WordHasOperand(w)) {
      // the indirect script call can reach any function: never
      if (VM_WordOpcode(w) != VMOP_CALL) return true;
      uint32_t position;
      std::memcpy(&position, code.data() + at + 4, 4);
      int32_t id = -1;
      if (position >= names.size() || !Code_Function_Find(names[position].c_str(), &id)) return false;
      if (id < 0 || id >= g_BuiltinFunctions.count || SkipReason(g_BuiltinFunctions.entries[id].name)) return false;
      std::memcpy(code.data() + at + 4, &id, 4);
    }
    if (VM_WordSlot(w) == 0 && VM_WordType1(w) == VMT_STRING && VM_WordHasOperand(w) && VM_Strings_Count() > 0) {
      uint32_t index;
      std::memcpy(&index, code.data() + at + 4, 4);
      if (index < 65536) index %= uint32_t(VM_Strings_Count());
      std::memcpy(code.data() + at + 4, &index, 4);
    }
    // a function value could name any function: never
    if (VM_WordSlot(w) == 25 && VM_WordType1(w) != VMT_INT) return false;
    at += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz_SilenceConsoles();
  Runner_InstallHooks();
  StartFuzzGame("fuzz_code", Fuzz_SourceDir());
  g_VM.processMessages = CountPump;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t at = 1;
  std::vector<std::string> names;
  for (int i = 0; i < data[0]; ++i) {
    const void* end = std::memchr(data + at, 0, size - at);
    if (!end) return 0;
    const size_t length = size_t(static_cast<const uint8_t*>(end) - (data + at));
    names.emplace_back(reinterpret_cast<const char*>(data + at), length);
    at += length + 1;
  }
  std::vector<uint8_t> code(data + at, data + size);
  if (code.empty() || code.size() > (1u << 16) || !LinkOperands(code, names)) return 0;
  std::string why;
  if (!CodeVerifier_Check(code.data(), int32_t(code.size()), 0, &why)) return 0;

  CCode entry(0x7FFFFFFF, false);
  entry.m_pName = "fuzz_code";
  entry.m_pVM = VMBuffer_Create(code.data(), int32_t(code.size()), 8, 0);
  entry.m_codeLength = uint32_t(code.size());
  entry.m_localsCount = 8;
  const double selfId = g_game->NewSelfId();
  for (int frame = 0; frame < 3; ++frame) {
    KXObjectBase* self = CInstance::Find(int32_t(selfId));
    RValue result = RValue_Real(0);
    g_pumps = 0;
    try {
      Code_Execute(self, self, &entry, &result);
    } catch (const KXQVLException&) {
    } catch (const OutOfBudget&) {
    }
    RValue_Free(&result);
    Code_ResetScratch();
    g_game->Settle();
  }
  std::vector<RValue> destroy = {RValue_Real(selfId)};
  g_game->Call("instance_destroy", destroy, nullptr);
  g_game->Settle();
  return 0;
}
