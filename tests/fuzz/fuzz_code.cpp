// Fuzz target of the code check and the interpreter: the input is the code
// of a game's code entry, which is checked as loading checks it and, when
// accepted, run a few times (frames) on an instance of the running game of
// the built-in sweep (tests/sweep/sweep_game.h). Refused code and script
// errors are answers; a crash, a sanitizer report or a hang is a finding.
//
// Input: u8 count of function names, the names (each ending in a zero
// byte), then the code. A call's operand in the code is a position in the
// names, linked to the function's id as the loader links the game file's
// function references: a built-in, a script of the game, "fuzz_self" (the
// code itself, called as a script), or "#N", the callable id N as it stands
// (the indirect script call 499999, an extension's, one past every table).
// A name written "=NAME" stands for the callable id of NAME as a value: a
// constant int32 push (0xC0 of type i) whose operand is 0x7FFF0000 plus its
// position pushes that id (for function values and the indirect script
// call). Every form of call is reached: the built-ins the sweep leaves out answer
// nothing however they are called (by id, as function values, through the
// indirect script call). A string push's index below 65536 is taken modulo
// the running game's string count (larger ones stay, for the check to
// refuse).
//
// What an input makes lives only as long as its input: the instances it
// made are destroyed after it, the frames that free them and collect run
// every few inputs, and the game starts anew every few thousand inputs, so
// the target's memory stays bounded however long it runs.
// tools/fuzz_seeds/make_code_seeds.py writes the seeds from the code of
// games of tests/games; tests/fuzz/code/shape_* are the ways past the check
// that it once had.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../sweep/sweep_game.h"
#include "fuzz_setup.h"
#include "value/js_object.h"
#include "value/script_ref.h"
#include "vm/code_entry.h"
#include "vm/code_verifier.h"
#include "vm/script.h"
#include "vm/vm_buffer.h"
#include "vm/vm_opcodes.h"
#include "vm/vm_strings.h"
#include "world/room.h"

using namespace sweep;

namespace {

// A run that goes on past its budget of branches is stopped (an endless
// loop is valid code).
struct OutOfBudget {};
int g_pumps = 0;
void CountPump() {
  if (++g_pumps > 64) throw OutOfBudget();
}

// What the built-ins the sweep leaves out answer here: nothing.
void LeftOut(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {}

// The left-out built-ins answer nothing by every road: their entries, and
// the function values the game made of them (the built-ins object that the
// global names fall back to).
void SilenceLeftOut() {
  for (const Skipped& s : kSkipped) Code_Function_Replace(s.name, LeftOut);
  for (KXObjectBase* o = g_GC.globalObject; o; o = o->m_parent) {
    for (const Skipped& s : kSkipped) {
      RValue fn;
      JS_Object_GetOwnProperty(o, &fn, s.name);
      if (fn.Kind() == KIND_OBJECT && fn.pObj && fn.pObj->m_objectKind == OBJKIND_SCRIPTREF)
        static_cast<CScriptRef*>(fn.pObj)->m_callBuiltin = LeftOut;
    }
  }
}

void StartGame() {
  StartFuzzGame("fuzz_code", Fuzz_SourceDir());
  SilenceLeftOut();
  g_VM.processMessages = CountPump;
}

// The callable id of a name (see the input's form); false for none.
bool LinkName(const std::string& name, int32_t self, int32_t* id) {
  if (name == "fuzz_self") {
    *id = self;
    return true;
  }
  if (!name.empty() && name[0] == '#') {
    char* end = nullptr;
    const long long n = std::strtoll(name.c_str() + 1, &end, 10);
    if (!end || *end || n < INT32_MIN || n > INT32_MAX) return false;
    *id = int32_t(n);
    return true;
  }
  if (Code_Function_Find(name.c_str(), id)) return *id >= 0 && *id < g_BuiltinFunctions.count;
  const int script = Script_FindByName(name.c_str());
  if (script < 0) return false;
  *id = CALLABLE_SCRIPT_BASE + script;
  return true;
}

// Links the call operands to ids and the string indices to the running
// game's strings; false when a call names no function.
bool LinkOperands(std::vector<uint8_t>& code, const std::vector<std::string>& names, int32_t self) {
  size_t at = 0;
  while (at + 4 <= code.size()) {
    uint32_t w;
    std::memcpy(&w, code.data() + at, 4);
    const size_t length = VM_InstructionLength(w);
    if (at + length > code.size()) return true;  // the check refuses it
    if (VM_WordOpcode(w) == VMOP_CALL && VM_WordType1(w) == VMT_INT && VM_WordHasOperand(w)) {
      uint32_t position;
      std::memcpy(&position, code.data() + at + 4, 4);
      int32_t id = -1;
      if (position >= names.size() || !LinkName(names[position], self, &id)) return false;
      std::memcpy(code.data() + at + 4, &id, 4);
    }
    if (VM_WordOpcode(w) == VMOP_PUSH && VM_WordType1(w) == VMT_INT && VM_WordHasOperand(w)) {
      uint32_t value;
      std::memcpy(&value, code.data() + at + 4, 4);
      const uint32_t position = value - 0x7FFF0000u;
      int32_t id = -1;
      if (position < names.size() && names[position].size() > 1 && names[position][0] == '=' &&
          LinkName(names[position].substr(1), self, &id))
        std::memcpy(code.data() + at + 4, &id, 4);
    }
    if (VM_WordSlot(w) == 0 && VM_WordType1(w) == VMT_STRING && VM_WordHasOperand(w) && VM_Strings_Count() > 0) {
      uint32_t index;
      std::memcpy(&index, code.data() + at + 4, 4);
      if (index < 65536) index %= uint32_t(VM_Strings_Count());
      std::memcpy(code.data() + at + 4, &index, 4);
    }
    at += length;
  }
  return true;
}

int64_t g_inputs = 0;

// After each input: what it made goes. The instances it made are
// destroyed; every few inputs a frame frees them (and collects in one frame
// of 64); every few thousand the game starts anew, with all it holds.
void AfterInput(int32_t lastIdBefore) {
  for (int32_t id = Room_LastInstanceId(); id > lastIdBefore; --id) {
    if (!CInstance::Find(id)) continue;
    std::vector<RValue> destroy = {RValue_Real(id)};
    g_game->Call("instance_destroy", destroy, nullptr);
  }
  g_game->Settle();
  ++g_inputs;
  if (g_inputs % 32 == 0) g_game->Frame();
  if (g_inputs % 4000 == 0) {
    SweepGame_StopSuite();
    StartGame();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz_SilenceConsoles();
  Runner_InstallHooks();
  StartGame();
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
  if (code.empty() || code.size() > (1u << 16)) return 0;

  // The code is also a script of its own, which it may call.
  CCode entry(0x7FFFFFFF, false);
  entry.m_pName = "fuzz_code";
  entry.m_pVM = VMBuffer_Create(code.data(), int32_t(code.size()), 8, 0);
  entry.m_codeLength = uint32_t(code.size());
  entry.m_localsCount = 8;
  entry.m_argumentCount = 1;  // (undefined at the top; a call of it by itself may pass one)
  struct InMemory {
    ~InMemory() { Script_ClearInMemory(); }
  } scripts;
  const int32_t self = CALLABLE_SCRIPT_BASE + Script_AddInMemory("fuzz_self", &entry);
  if (!LinkOperands(code, names, self)) return 0;
  std::string why;
  if (!CodeVerifier_Check(code.data(), int32_t(code.size()), 0, &why, &entry.m_pVM->m_facts)) return 0;

  const int32_t lastIdBefore = Room_LastInstanceId();
  const double selfId = g_game->NewSelfId();
  for (int frame = 0; frame < 3; ++frame) {
    KXObjectBase* inst = CInstance::Find(int32_t(selfId));
    RValue result = RValue_Real(0);
    g_pumps = 0;
    try {
      Code_Execute(inst, inst, &entry, &result);
    } catch (const KXQVLException&) {
    } catch (const OutOfBudget&) {
    }
    RValue_Free(&result);
    Code_ResetScratch();
    g_game->Settle();
  }
  AfterInput(lastIdBefore);
  return 0;
}
