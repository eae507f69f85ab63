// Every form of the instruction set passes the check of code and runs as it
// was checked. The instruction words under test are laid out here from the
// bytecode's field table (opcode byte in bits 24-31, second type 20-23,
// first type 16-19, mode 8-11, immediate 0-15), not by the assembler.
//
// The typed forms (operators, comparisons, conversions, constant pushes,
// discards, copies, exchanges and returns) are walked over every first and
// second type code and every mode that changes what they take: each passes
// the check, runs in both loops without a memory fault, and where it does
// not raise (or goes on after an error while errors are quiet), leaves the
// stack exactly as the check's layout says (a probe built-in after it
// reports the depth). A table of forms with the results
// the instruction set gives follows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "value/code_variable.h"
#include "value/gc.h"
#include "value/ref_array.h"
#include "value/script_exception.h"
#include "vm/code_function.h"
#include "vm/code_verifier.h"
#include "vm/code_walk.h"
#include "vm/js_helper_builtins.h"
#include "vm/script.h"
#include "vm/vm_buffer.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"
#include "vm/vm_opcodes.h"
#include "vm/vm_unwind.h"
#include "code_words.h"
#include "vm_fixture.h"

namespace {

struct Bytes : CodeWords<Bytes> {
  Bytes& Add(const std::vector<uint8_t>& more) {
    code.insert(code.end(), more.begin(), more.end());
    return *this;
  }
  int32_t Size() const { return At(); }
};

// Pushes a slot of each type: d, f, i, l, b as constants (push, 0xC0, with
// its operand), v a real value, s the string of index 0.
void PushOf(Bytes& b, unsigned type) {
  switch (type) {
    case VMT_DOUBLE: b.W(Word(VMOP_PUSH, VMT_DOUBLE)).D(2.5); break;
    case VMT_FLOAT: {
      const float f = 1.5f;
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      b.W(Word(VMOP_PUSH, VMT_FLOAT)).W(bits);
      break;
    }
    case VMT_INT: b.W(Word(VMOP_PUSH, VMT_INT)).W(7); break;
    case VMT_LONG: b.W(Word(VMOP_PUSH, VMT_LONG)).W(9).W(0); break;
    case VMT_BOOL: b.W(Word(VMOP_PUSH, VMT_BOOL)).W(1); break;
    case VMT_VARIABLE: b.W(Word(VMOP_PUSH, VMT_DOUBLE)).D(3.0).W(Word(VMOP_CONV, VMT_DOUBLE, VMT_VARIABLE)); break;
    case VMT_STRING: b.W(Word(VMOP_PUSH, VMT_STRING)).W(0); break;
    default: break;  // the other types are no slot
  }
}

bool IsSlot(unsigned t) { return t <= VMT_STRING; }

// The type codes walked: every slot type, the debugger's text, the delete
// and declaration forms, two of the codes without a name (10 to 14 alike)
// and the immediate form.
constexpr unsigned kTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 15};

// The probe: reports the depth of the running code's stack where it is
// called (its arguments none).
int64_t g_probedDepth = -1;
void Probe(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  VMExecState* s = g_VM.currentRun;
  g_probedDepth = s ? VM_StackFloor(s) - g_VM.builtinArgsTop : -1;
  *result = RValue_Real(0);
}

}  // namespace

class CodeFormsTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    int id;
    if (!Code_Function_Find("@@throw@@", &id)) InitJavascriptFunctions();
    if (!Code_Function_Find("code_forms_probe", &probe_)) {
      Code_Function_Add("code_forms_probe", Probe, 0);
      Code_Function_Find("code_forms_probe", &probe_);
    }
    // a string of index 0 for the text pushes
    std::vector<uint8_t> unused;
    AsmError error;
    ASSERT_TRUE(Asm_Assemble("push.s \"text\"\npopz.s\n", "strings", context, unused, &error));
  }

  // The code: `prefix`, the form, then the probe (its result dropped) and
  // exit. Checks it; runs it in both loops; answers what went wrong, or "".
  std::string CheckAndRun(const Bytes& prefix, const std::vector<uint32_t>& form, const char* what) {
    Bytes b = prefix;
    for (uint32_t w : form) b.W(w);
    const int32_t probeAt = b.Size();
    b.W(Word(VMOP_CALL, VMT_INT, 0, 0)).W(uint32_t(probe_));
    b.W(Word(VMOP_POPZ, VMT_VARIABLE));
    b.W(Word(VMOP_EXIT, VMT_INT));
    std::string why;
    std::shared_ptr<const VMCodeFacts> facts;
    if (!CodeVerifier_Check(b.code.data(), b.Size(), 0, &why, &facts)) return std::string(what) + ": refused: " + why;
    // what the check says the probe finds
    std::vector<VMStackSlot> layout;
    int32_t operands = 0;
    auto* buffer = new VMWriteBuffer(b.Size());
    buffer->WriteBytes(b.code.data(), b.Size());
    buffer->m_facts = facts;
    CCode* code = Asm_MakeCode("form", buffer, 4, 8, 0);
    codes.push_back(code);
    const bool probeReached = VM_StackLayoutAt(buffer, 0, probeAt, &layout, &operands);
    int64_t expected = 0;
    for (const VMStackSlot& s : layout) expected += s.size;
    // The fast loop with errors raised; the checking loop with errors quiet,
    // where a handler goes on after an error that does not end the run and
    // must leave the stack as checked all the same.
    for (bool checking : {false, true}) {
      g_VM.alwaysDebugLoop = checking;
      g_VMError.quietErrors = checking;
      g_probedDepth = -1;
      RValue result = RValue_OfKind(KIND_UNDEFINED);
      bool raised = false;
      try {
        VM_ExecCode(code, nullptr, nullptr, &result, nullptr, ArgBlock(), nullptr);
      } catch (const KXQVLException&) {
        raised = true;
      }
      RValue_Free(&result);
      RValue_Free(&g_ScriptException.value);
      g_ScriptException.value = RValue_OfKind(KIND_UNDEFINED);
      g_VM.alwaysDebugLoop = false;
      g_VMError.quietErrors = false;
      g_VMError.errorSeen = false;
      if (raised || g_probedDepth < 0) continue;  // the form raised: its path ends there
      if (!probeReached) return std::string(what) + ": the probe ran where the check found no path";
      if (g_probedDepth != expected)
        return std::string(what) + ": the stack holds " + std::to_string(g_probedDepth) + " bytes, checked " +
               std::to_string(expected) + (checking ? " (checking loop, errors quiet)" : "");
    }
    return "";
  }

  int probe_ = -1;
};

// Operators, comparisons and conversions over every pair of type codes, in
// each mode that changes what they take and push (the comparison kinds: the
// typed ones alike, and each script form).
TEST_F(CodeFormsTest, OperatorsComparisonsAndConversionsOfEveryTypePair) {
  struct Op {
    uint8_t opcode;
    std::vector<unsigned> modes;
  };
  const Op kOps[] = {
      {VMOP_MUL, {0, 1}}, {VMOP_DIV, {0, 1}}, {VMOP_REM, {0}},        {VMOP_MOD, {0, 1}},
      {VMOP_ADD, {0, 1, 2}}, {VMOP_SUB, {0, 1}}, {VMOP_AND, {0, 1}}, {VMOP_OR, {0, 1}},
      {VMOP_XOR, {0, 1}}, {VMOP_SHL, {0, 1}}, {VMOP_SHR, {0, 1}},
      {VMOP_SET, {0, 1, 6, 7, 9, 11, 12, 14, 15}},
      {VMOP_CONV, {0, 1, 2}},
  };
  std::vector<std::string> faults;
  for (const Op& op : kOps) {
    for (unsigned t1 : kTypes) {
      for (unsigned t2 : kTypes) {
        for (unsigned mode : op.modes) {
          Bytes prefix;
          if (op.opcode != VMOP_CONV) {
            PushOf(prefix, t2);  // the left operand under the right one
            PushOf(prefix, t1);
          } else {
            PushOf(prefix, t1);
          }
          const std::string what = std::string(VM_GetOpcodeName(op.opcode, 0)) + " types " + std::to_string(t1) +
                                   "," + std::to_string(t2) + " mode " + std::to_string(mode);
          std::string fault = CheckAndRun(prefix, {Word(op.opcode, t1, t2, 0, mode)}, what.c_str());
          if (!fault.empty()) faults.push_back(fault);
        }
      }
    }
  }
  for (const std::string& f : faults) ADD_FAILURE() << f;
}

// Negation and not, discards and constant pushes of every type code; copies
// and exchanges of every type with their counts.
TEST_F(CodeFormsTest, UnaryFormsDiscardsPushesCopiesAndExchangesOfEveryType) {
  std::vector<std::string> faults;
  auto run = [&](const Bytes& prefix, std::vector<uint32_t> form, const std::string& what) {
    std::string fault = CheckAndRun(prefix, form, what.c_str());
    if (!fault.empty()) faults.push_back(fault);
  };
  for (unsigned t1 = 0; t1 < 16; ++t1) {
    const std::string t = " type " + std::to_string(t1);
    Bytes one;
    PushOf(one, t1);
    for (unsigned mode : {0u, 1u, 2u}) {
      run(one, {Word(VMOP_NEG, t1, 0, 0, mode)}, "neg" + t + " mode " + std::to_string(mode));
      run(one, {Word(VMOP_NOT, t1, 0, 0, mode)}, "not" + t + " mode " + std::to_string(mode));
    }
    run(one, {Word(VMOP_POPZ, t1)}, "popz" + t);
    // a constant push: the types with an operand carry one
    std::vector<uint32_t> push = {Word(VMOP_PUSH, t1)};
    if (VM_OperandSize[t1] >= 4) push.push_back(t1 == VMT_STRING ? 0 : 1);
    if (VM_OperandSize[t1] == 8) push.push_back(0);
    if (t1 != VMT_VARIABLE && t1 != VMT_DEBUGSTRING) run(Bytes(), push, "push" + t);
    run(Bytes(), {Word(VMOP_PUSH, VMT_EXCHANGE, 0, -3)}, "push.e");
    run(Bytes(), {Word(VMOP_PUSHI, VMT_INT, 0, -1)}, "push.i");
    // copies of one and of two slots, and the move form over three
    Bytes three = one;
    PushOf(three, t1);
    PushOf(three, t1);
    for (int count : {0, 1}) run(three, {Word(VMOP_DUP, t1, 0, count)}, "dup" + t + " count " + std::to_string(count));
    run(three, {Word(VMOP_DUP, t1, 0, 0x8000 | 1 | 2 << 11)}, "dup move" + t);
    run(three, {Word(VMOP_DUP, t1, 1, 0)}, "dup of a second type" + t);
    // the exchange of the top two slots of a type, and moves of the top
    Bytes two = one;
    PushOf(two, t1);
    const int n = IsSlot(t1) ? VM_SlotSize[t1] / 4 : 0;
    run(two, {Word(VMOP_POP, VMT_EXCHANGE, t1, n)}, "exchange" + t);
    // the top moved up or down by m words (no slot moved with a second type
    // that names none)
    if (!IsSlot(t1)) {
      Bytes four;
      for (int i = 0; i < 4; ++i) PushOf(four, VMT_INT);
      run(four, {Word(VMOP_POP, VMT_EXCHANGE, t1, 0 | 2 << 8)}, "exchange moving the top up" + t);
      run(four, {Word(VMOP_POP, VMT_EXCHANGE, t1, 0 | 0xFE << 8), Word(VMOP_POPZ, VMT_DOUBLE)},
          "exchange moving the top down" + t);
    }
    // a store of each type of value and destination form
    for (unsigned t2 = 0; t2 < 16; ++t2) {
      Bytes value;
      PushOf(value, t2);
      std::vector<uint32_t> store = {Word(VMOP_POP, t1, t2, -7)};
      if (VM_OperandSize[t1] >= 4) store.push_back(0xA0000000u | 100001u);  // local 1, no index, code -7
      if (VM_OperandSize[t1] == 8) store.push_back(0);
      run(value, store, "pop types " + std::to_string(t1) + "," + std::to_string(t2));
    }
  }
  for (const std::string& f : faults) ADD_FAILURE() << f;
}

// A return of every type from a called script gives its caller one value:
// the check holds the caller to a value after every call.
TEST_F(CodeFormsTest, ReturnsOfEveryType) {
  std::vector<std::string> faults;
  for (unsigned t1 = 0; t1 < 16; ++t1) {
    for (unsigned t2 : {0u, 2u}) {
      Bytes callee;
      PushOf(callee, t1);
      callee.W(Word(VMOP_RET, t1, t2));
      const std::string listing = Asm_Disassemble("callee", callee.code.data(), callee.Size());
      const int id = Script("form_callee", listing);
      Bytes caller;
      caller.W(Word(VMOP_CALL, VMT_INT, 0, 0)).W(uint32_t(id));
      const std::string what = "ret types " + std::to_string(t1) + "," + std::to_string(t2);
      std::string fault = CheckAndRun(caller, {Word(VMOP_POPZ, VMT_VARIABLE)}, what.c_str());
      if (!fault.empty()) faults.push_back(fault);
      // at the run's own depth: its result
      std::string why;
      if (!CodeVerifier_Check(callee.code.data(), callee.Size(), 0, &why)) faults.push_back(what + ": refused: " + why);
      Script_ClearInMemory();
    }
  }
  for (const std::string& f : faults) ADD_FAILURE() << f;
}
