#include "vm/code_verifier.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "vm/code_function.h"
#include "vm/code_walk.h"
#include "vm/extension.h"
#include "vm/script.h"
#include "vm/vm_opcodes.h"
#include "vm/vm_strings.h"

namespace {
constexpr uint32_t REF_IMMEDIATE = 1u << 29;
constexpr uint32_t REF_CREATE = 1u << 28;
constexpr uint32_t REF_NO_INDEX = 1u << 31;

// Whether a type code names a stack slot (d f i l b v s).
bool SlotType(unsigned t) { return t <= VMT_STRING; }

// The kind of slot a type names.
VMSlotKind KindOf(unsigned t) {
  return t == VMT_VARIABLE ? VM_SLOT_VALUE : t == VMT_STRING ? VM_SLOT_STRING : VM_SLOT_RAW;
}

// Whether a slot is one of type t.
bool IsOf(const VMStackSlot* s, unsigned t) {
  return s && SlotType(t) && s->kind == KindOf(t) && s->size == VM_SlotSize[t];
}

// Whether a function id names a built-in, a script, the indirect script call
// or an extension function.
bool FunctionKnown(int32_t id) {
  if (id >= 0 && id < g_BuiltinFunctions.count) return true;
  if (id == CALLABLE_SCRIPT_INDIRECT) return true;
  if (id >= CALLABLE_SCRIPT_BASE && id < CALLABLE_EXTENSION_BASE) return id - CALLABLE_SCRIPT_BASE < Script_Count();
  return id >= CALLABLE_EXTENSION_BASE && Extension_GetArgCount(id - CALLABLE_EXTENSION_BASE) != -100;
}

// Reads a layout from the top down.
class Reader {
 public:
  explicit Reader(VMLayout l) : l_(l) {}
  // The next slot is of type t (then it is passed).
  [[nodiscard]] bool Next(unsigned t) {
    if (!IsOf(l_ ? &l_->slot : nullptr, t)) return false;
    l_ = l_->below;
    return true;
  }
  const VMStackSlot* Peek() const { return l_ ? &l_->slot : nullptr; }
  // The next `count` slots are all of type t (then they are passed; the
  // layout's runs tell it without walking them).
  bool NextRun(unsigned t, int64_t count) {
    if (count <= 0) return true;
    if (!SlotType(t) || !VM_LayoutRunOf(l_, KindOf(t), VM_SlotSize[t], count)) return false;
    // (only the slots after them are read on: a call's, none)
    l_ = nullptr;
    return true;
  }

 private:
  VMLayout l_;
};

class Rules final : public VMCodeRules {
 public:
  explicit Rules(const uint8_t* code) : code_(code) {}

  [[nodiscard]] const char* Before(int32_t at, uint32_t w, VMLayout st) override;
  // The facts are read here only, from the layouts the walk ended with: the
  // same rules again, recording (they passed these layouts).
  void Settled(int32_t at, uint32_t w, VMLayout st) override {
    settling_ = true;
    (void)Before(at, w, st);  // (no refusal: the walk ended with these layouts only after they passed)
    settling_ = false;
  }
  [[nodiscard]] const char* AtEnd(VMLayout st) override {
    // what a run's caller reads as its result: nothing, or a value
    if (st && (st->slot.kind != VM_SLOT_VALUE || st->slot.size != 16))
      return "the code ends with a stack top that is no value";
    return nullptr;
  }

  std::vector<int32_t> computed;  // offsets whose instance code or with-target the code computes
  std::vector<VMHeldCopy> heldCopies;  // copies by a number type over values or texts

 private:
  int32_t Operand(int32_t at) const {
    int32_t v;
    std::memcpy(&v, code_ + at + 4, 4);
    return v;
  }
  static bool HoldsAll(VMLayout st, std::initializer_list<unsigned> types) {
    Reader r(st);
    for (unsigned t : types)
      if (!r.Next(t)) return false;
    return true;
  }
  const char* Reference(uint32_t w, int32_t at, bool isPush, Reader& r);
  // Records the values and texts among the top `bytes` that a copy by a
  // number type at `at` copies (whole slots: the walk refuses a copy that
  // cuts one).
  void HeldSlotsCopied(int32_t at, VMLayout st, int64_t bytes) {
    if (!settling_) return;
    VMHeldCopy copy{at, {}};
    int64_t offset = 0;
    for (VMLayout l = st; l && offset < bytes; l = l->below) {
      VM_CodeWalkSpend(1);
      if (l->slot.kind == VM_SLOT_VALUE || l->slot.kind == VM_SLOT_STRING)
        copy.slots.push_back(VMHeldSlot{int32_t(offset), l->slot.kind == VM_SLOT_STRING});
      offset += l->slot.size;
    }
    if (!copy.slots.empty()) heldCopies.push_back(std::move(copy));
  }
  // The code or with-target the stack gives at `r`: a constant, or one the
  // code computes (recorded). Null when it is no int32.
  const char* StackCode(int32_t at, Reader& r, bool* known, int32_t* code, const char* why) {
    const VMStackSlot* s = r.Peek();
    if (!r.Next(VMT_INT)) return why;
    *known = s->known;
    *code = s->value;
    if (!s->known && settling_) computed.push_back(at);
    return nullptr;
  }

  const uint8_t* code_;
  bool settling_ = false;  // Settled: the layouts are final, the facts recorded
};

// A variable reference's operands from the stack (from `r` down): the
// index, the instance code unless it is in the immediate, then the target
// value (and key) of codes -9 and -10, which a code the code computes never
// takes.
const char* Rules::Reference(uint32_t w, int32_t at, bool isPush, Reader& r) {
  // (without an operand the immediate is the code, and there is no index)
  const uint32_t ref = VM_WordHasOperand(w) ? uint32_t(Operand(at)) : REF_IMMEDIATE | REF_NO_INDEX;
  const bool hasIndex = isPush ? (!(ref & REF_NO_INDEX) || (ref & REF_CREATE)) : !(ref & REF_NO_INDEX);
  if (hasIndex && !r.Next(VMT_INT)) return "an array index that is no int32";
  int32_t code = VM_WordImmediate(w);
  if (!(ref & REF_IMMEDIATE)) {
    bool known;
    if (const char* why = StackCode(at, r, &known, &code, "an instance code that is no int32")) return why;
    if (!known) return nullptr;
  }
  if (code == -9 && !r.Next(VMT_VARIABLE)) return "an instance target that is no value";
  if (code == -10 && !(r.Next(VMT_VARIABLE) && r.Next(VMT_VARIABLE))) return "an instance target or key that is no value";
  return nullptr;
}

const char* Rules::Before(int32_t at, uint32_t w, VMLayout st) {
  const uint8_t opcode = VM_WordOpcode(w);
  if (!VM_IsKnownOpcode(opcode)) return "an undefined opcode";
  const unsigned t1 = VM_WordType1(w), t2 = VM_WordType2(w);
  Reader r(st);
  if (opcode == VMOP_EXTENDED) {
    switch (VM_WordImmediate(w)) {
      case VMX_CHKINDEX:
      case VMX_SETOWNER: return r.Next(VMT_INT) ? nullptr : "an index that is no int32";
      case VMX_PUSHAF:
      case VMX_PUSHAC: return HoldsAll(st, {VMT_INT, VMT_VARIABLE}) ? nullptr : "an element access without index and array";
      case VMX_POPAF:
        return HoldsAll(st, {VMT_INT, VMT_VARIABLE, VMT_VARIABLE}) ? nullptr
                                                                     : "an element store without index, array and value";
      case VMX_BREAK: return "a breakpoint word in loaded code";
      default: return nullptr;  // isstaticok, setstatic; any other raises "Unhandled break instruction"
    }
  }
  const bool operand = VM_WordHasOperand(w);
  switch (VM_WordSlot(w)) {
    case 0:  // push
      switch (t1) {
        case VMT_DOUBLE:
        case VMT_FLOAT:
        case VMT_INT:
        case VMT_LONG:
        case VMT_BOOL: return operand ? nullptr : "a constant push without its constant";
        case VMT_STRING:
          if (!operand) return "a string push without its string";
          return Operand(at) >= 0 && Operand(at) < VM_Strings_Count() ? nullptr : "a string index outside the strings";
        case VMT_DEBUGSTRING:
          if (!operand) return "a string push without its string";
          return Operand(at) >= 0 && Operand(at) < VM_DebugStrings_Count() ? nullptr
                                                                            : "a string index outside the strings";
        case VMT_VARIABLE: return Reference(w, at, true, r);
        default: return nullptr;  // the immediate form (.e), and the types that push nothing
      }
    case 1:  // push.l, push.g, push.b: the operand is the variable
    case 2:
    case 3: return operand && VM_OperandSize[t1] >= 4 ? nullptr : "a variable push without its variable";
    case 4: return nullptr;  // push.i
    case 5: {                // pop
      if (t1 == VMT_EXCHANGE) {
        if (t2 != VMT_EXCHANGE && !SlotType(t2)) return nullptr;  // moves the top only
        return SlotType(t2) && !r.Next(t2) ? "an exchange that finds a slot of another kind" : nullptr;
      }
      if (t1 != VMT_INT && t1 != VMT_VARIABLE) return nullptr;  // raises "Instruction malformed"
      if (t1 == VMT_INT) {
        if (!SlotType(t2) || t2 == VMT_FLOAT) return nullptr;  // raises "Pop :: Execution Engine"
        if (!r.Next(t2)) return "a store that finds a value of another kind";
        return Reference(w, at, false, r);
      }
      if (const char* why = Reference(w, at, false, r)) return why;
      if (t2 == VMT_DELETE || t2 == VMT_UNDEFINED || !SlotType(t2) || t2 == VMT_FLOAT) return nullptr;
      // the value lies under the reference's operands
      return r.Next(t2) ? nullptr : "a store that finds a value of another kind";
    }
    case 6: {  // dup
      if (((w >> 16) & 0xFF) > 6) return nullptr;  // the form that does nothing
      if (w & 0x8000) return nullptr;               // the move form (the walk checks what it moves)
      const int32_t count = int32_t(w & 0x7FFF) + 1;
      if (t1 == VMT_STRING || t1 == VMT_VARIABLE)
        return r.NextRun(t1, count) ? nullptr : "a copy that finds a slot of another kind";
      HeldSlotsCopied(at, st, int64_t(count) * VM_SlotSize[t1]);
      return nullptr;
    }
    case 7:  // conv
      if (!SlotType(t1)) return nullptr;  // raises "DoConv :: Execution Error"
      return r.Next(t1) ? nullptr : "a conversion that finds a slot of another kind";
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 19:
    case 20:
    case 21:  // the binary operators and comparisons: the right operand, then the left
      if (SlotType(t1) && !r.Next(t1)) return "an operator that finds operands of other kinds";
      if (SlotType(t2) && !r.Next(t2)) return "an operator that finds operands of other kinds";
      return nullptr;
    case 17:  // neg
    case 18:  // not
      if (SlotType(t1) && !r.Next(t1)) return "an operator that finds an operand of another kind";
      return nullptr;
    case 22: return nullptr;  // b
    case 23:                  // bt
    case 24:                  // bf
      return r.Next(VMT_BOOL) ? nullptr : "a conditional branch without a bool";
    case 25: {  // call
      const int32_t argc = int32_t(w & 0xFFFF);
      if (t1 == VMT_INT) {
        if (!operand) return "a call without its function";
        if (!FunctionKnown(Operand(at))) return "a call of a function that does not exist";
      } else if (t1 == VMT_VARIABLE) {
        if (!r.Next(VMT_VARIABLE) || !r.Next(VMT_VARIABLE)) return "a call without its function value and self";
      } else {
        return nullptr;  // raises "DoCall :: Execution Engine type error"
      }
      if (r.NextRun(VMT_VARIABLE, argc)) return nullptr;
      // (refused: which slot is wrong, once)
      for (int32_t i = 0; i < argc; ++i) {
        VM_CodeWalkSpend(1);
        if (r.Next(VMT_VARIABLE)) continue;
        return r.Peek() ? "a call whose argument is no value" : "a call with more arguments than values pushed";
      }
      return nullptr;
    }
    case 26: {  // pushenv
      if (w & 0x800000u) return r.Next(VMT_VARIABLE) ? nullptr : "a with-statement without its target value";
      bool known;
      int32_t code;
      if (const char* why = StackCode(at, r, &known, &code, "a with-statement without its target")) return why;
      if (known && code == -9 && !r.Next(VMT_VARIABLE)) return "a with-statement without its target value";
      return nullptr;
    }
    case 27:  // popenv
      return st && st->slot.kind == VM_SLOT_TOKEN ? nullptr : "the end of a with-statement that is not in one";
    case 28:  // ret: the value of its type (the forms without one return undefined)
      if (((w >> 16) & 0xFF) > 15 || !SlotType(t1)) return nullptr;
      return r.Next(t1) ? nullptr : "a return without its value";
    case 29: return nullptr;  // exit
    case 30:                  // popz
      if (!SlotType(t1)) return nullptr;  // discards nothing
      return r.Next(t1) ? nullptr : "a discard that finds a slot of another kind";
    default: return "an undefined opcode";
  }
}
}  // namespace

bool CodeVerifier_CheckEntries(const uint8_t* code, int32_t size, const int32_t* starts, size_t count,
                               size_t* refused, std::string* message, std::shared_ptr<const VMCodeFacts>* facts) {
  Rules rules(code);
  int32_t at = count > 0 ? starts[0] : 0;
  const char* why = "the code cannot be checked";
  *refused = 0;
  bool ok = false;
  try {
    std::shared_ptr<const VMCodeLayouts> layouts;
    ok = VM_WalkCodePaths(code, size, starts, count, &rules, &at, &why, refused, facts ? &layouts : nullptr);
    if (ok && facts) {
      auto found = std::make_shared<VMCodeFacts>();
      found->layouts = std::move(layouts);
      found->computedCodes = std::move(rules.computed);
      std::sort(found->computedCodes.begin(), found->computedCodes.end());
      found->computedCodes.erase(std::unique(found->computedCodes.begin(), found->computedCodes.end()),
                                 found->computedCodes.end());
      std::stable_sort(rules.heldCopies.begin(), rules.heldCopies.end(),
                       [](const VMHeldCopy& a, const VMHeldCopy& b) { return a.at < b.at; });
      for (VMHeldCopy& c : rules.heldCopies)
        if (found->heldCopies.empty() || found->heldCopies.back().at != c.at) found->heldCopies.push_back(std::move(c));
      *facts = std::move(found);
    }
  } catch (const std::bad_alloc&) {
    ok = false;
    why = "the code is too large to check";
  }
  if (ok) return true;
  char text[160];
  std::snprintf(text, sizeof text, "%s at offset %d", why ? why : "refused", int(at));
  *message = text;
  return false;
}

bool CodeVerifier_Check(const uint8_t* code, int32_t size, int32_t start, std::string* message,
                        std::shared_ptr<const VMCodeFacts>* facts) {
  size_t refused = 0;
  return CodeVerifier_CheckEntries(code, size, &start, 1, &refused, message, facts);
}
