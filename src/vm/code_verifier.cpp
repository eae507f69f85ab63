#include "vm/code_verifier.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "vm/code_function.h"
#include "vm/extension.h"
#include "vm/script.h"
#include "vm/vm_opcodes.h"
#include "vm/vm_strings.h"
#include "vm/vm_unwind.h"

namespace {
using Layout = std::vector<VMStackSlot>;

constexpr uint32_t REF_IMMEDIATE = 1u << 29;
constexpr uint32_t REF_CREATE = 1u << 28;
constexpr uint32_t REF_NO_INDEX = 1u << 31;

// Whether a type code names a stack slot (d f i l b v s).
bool SlotType(unsigned t) { return t <= VMT_STRING; }

// The kind of slot a type names.
VMSlotKind KindOf(unsigned t) {
  return t == VMT_VARIABLE ? VM_SLOT_VALUE : t == VMT_STRING ? VM_SLOT_STRING : VM_SLOT_RAW;
}

// Whether a function id names a built-in, a script, the indirect script call
// or an extension function.
bool FunctionKnown(int32_t id) {
  if (id >= 0 && id < g_BuiltinFunctions.count) return true;
  if (id == CALLABLE_SCRIPT_INDIRECT) return true;
  if (id >= CALLABLE_SCRIPT_BASE && id < CALLABLE_EXTENSION_BASE) return id - CALLABLE_SCRIPT_BASE < Script_Count();
  return id >= CALLABLE_EXTENSION_BASE && Extension_GetArgCount(id - CALLABLE_EXTENSION_BASE) != -100;
}

class Rules final : public VMCodeRules {
 public:
  Rules(const uint8_t* code, int32_t size) : code_(code), size_(size) {}

  const char* Before(int32_t at, uint32_t w, const Layout& st) override;
  const char* AtEnd(const Layout& st) override {
    // what a run's caller reads as its result: nothing, or a value
    if (!st.empty() && (st.back().kind != VM_SLOT_VALUE || st.back().size != 16))
      return "the code ends with a stack top that is no value";
    return nullptr;
  }

 private:
  int32_t Operand(int32_t at) const {
    int32_t v;
    std::memcpy(&v, code_ + at + 4, 4);
    return v;
  }
  // The slot `depth` slots below the top (0: the top) is of type t.
  static bool Holds(const Layout& st, size_t depth, unsigned t) {
    if (depth >= st.size() || !SlotType(t)) return false;
    const VMStackSlot& s = st[st.size() - 1 - depth];
    return s.kind == KindOf(t) && s.size == VM_SlotSize[t];
  }
  // Slots from the top, top first, of the given types.
  static bool HoldsAll(const Layout& st, std::initializer_list<unsigned> types) {
    size_t depth = 0;
    for (unsigned t : types)
      if (!Holds(st, depth++, t)) return false;
    return true;
  }
  const char* Reference(uint32_t w, int32_t at, bool isPush, const Layout& st, size_t& depth) const;

  const uint8_t* code_;
  int32_t size_;
};

// A variable reference's operands from the stack (from `depth` slots down):
// the index, the instance code unless it is in the immediate, then the
// target value (and key) of codes -9 and -10. `depth` moves past them.
const char* Rules::Reference(uint32_t w, int32_t at, bool isPush, const Layout& st, size_t& depth) const {
  // (without an operand the immediate is the code, and there is no index)
  const uint32_t ref = VM_WordHasOperand(w) ? uint32_t(Operand(at)) : REF_IMMEDIATE | REF_NO_INDEX;
  const bool hasIndex = isPush ? (!(ref & REF_NO_INDEX) || (ref & REF_CREATE)) : !(ref & REF_NO_INDEX);
  if (hasIndex && !Holds(st, depth++, VMT_INT)) return "an array index that is no int32";
  int32_t code = VM_WordImmediate(w);
  if (!(ref & REF_IMMEDIATE)) {
    if (!Holds(st, depth, VMT_INT)) return "an instance code that is no int32";
    const VMStackSlot& s = st[st.size() - 1 - depth++];
    if (!s.known) return "an instance code that the code does not give";
    code = s.value;
  }
  if (code == -9 && !Holds(st, depth, VMT_VARIABLE)) return "an instance target that is no value";
  if (code == -10 && !(Holds(st, depth, VMT_VARIABLE) && Holds(st, depth + 1, VMT_VARIABLE)))
    return "an instance target or key that is no value";
  depth += code == -9 ? 1 : code == -10 ? 2 : 0;
  return nullptr;
}

const char* Rules::Before(int32_t at, uint32_t w, const Layout& st) {
  const uint8_t opcode = VM_WordOpcode(w);
  if (!VM_IsKnownOpcode(opcode)) return "an undefined opcode";
  const unsigned t1 = VM_WordType1(w), t2 = VM_WordType2(w);
  if (opcode == VMOP_EXTENDED) {
    switch (VM_WordImmediate(w)) {
      case VMX_CHKINDEX:
      case VMX_SETOWNER: return Holds(st, 0, VMT_INT) ? nullptr : "an index that is no int32";
      case VMX_PUSHAF:
      case VMX_PUSHAC: return HoldsAll(st, {VMT_INT, VMT_VARIABLE}) ? nullptr : "an element access without index and array";
      case VMX_POPAF:
        return HoldsAll(st, {VMT_INT, VMT_VARIABLE, VMT_VARIABLE}) ? nullptr
                                                                     : "an element store without index, array and value";
      case VMX_ISSTATICOK:
      case VMX_SETSTATIC: return nullptr;
      case VMX_BREAK: return "a breakpoint word in loaded code";
      default: return "an undefined extended operation";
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
        case VMT_EXCHANGE: return nullptr;
        case VMT_VARIABLE: {
          size_t depth = 0;
          return Reference(w, at, true, st, depth);
        }
        default: return "a push of an undefined type";
      }
    case 1:  // push.l, push.g, push.b
    case 2:
    case 3: return operand ? nullptr : "a variable push without its variable";
    case 4: return nullptr;  // push.i
    case 5: {               // pop
      size_t depth = 0;
      if (t1 == VMT_EXCHANGE) {
        if (t2 != VMT_EXCHANGE && !SlotType(t2)) return "an exchange of an undefined type";
        return SlotType(t2) && !Holds(st, 0, t2) ? "an exchange that finds a slot of another kind" : nullptr;
      }
      if (t1 == VMT_INT) {
        if (!SlotType(t2) || t2 == VMT_FLOAT) return "a store of an undefined type";
        if (!Holds(st, 0, t2)) return "a store that finds a value of another kind";
        depth = 1;
        return Reference(w, at, false, st, depth);
      }
      if (t1 != VMT_VARIABLE) return "a store of an undefined type";
      if (t2 == VMT_DELETE || t2 == VMT_UNDEFINED) return Reference(w, at, false, st, depth);
      if (!SlotType(t2) || t2 == VMT_FLOAT) return "a store of an undefined type";
      if (const char* why = Reference(w, at, false, st, depth)) return why;
      // the value lies under the reference's operands
      return Holds(st, depth, t2) ? nullptr : "a store that finds a value of another kind";
    }
    case 6:  // dup
      if (((w >> 16) & 0xFF) > 6) return nullptr;  // the form that does nothing
      if (w & 0x8000) return t1 == VMT_INT || t1 == VMT_VARIABLE ? nullptr : "a swap of an undefined type";
      if (t1 == VMT_STRING || t1 == VMT_VARIABLE) {
        const int32_t count = int32_t(w & 0x7FFF) + 1;
        for (int32_t i = 0; i < count; ++i)
          if (!Holds(st, size_t(i), t1)) return "a copy that finds a slot of another kind";
      }
      return nullptr;
    case 7:  // conv
      if (!SlotType(t1)) return "a conversion of an undefined type";
      if (!(VM_WordMode(w) & 3) && !SlotType(t2)) return "a conversion to an undefined type";
      return Holds(st, 0, t1) ? nullptr : "a conversion that finds a slot of another kind";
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
    case 21:  // the binary operators and comparisons
      if (!SlotType(t1) || !SlotType(t2)) return "an operator of an undefined type";
      return Holds(st, 0, t1) && Holds(st, 1, t2) ? nullptr : "an operator that finds operands of other kinds";
    case 17:  // neg
    case 18:  // not
      if (!SlotType(t1)) return "an operator of an undefined type";
      return Holds(st, 0, t1) ? nullptr : "an operator that finds an operand of another kind";
    case 22: return nullptr;  // b
    case 23:                  // bt
    case 24:                  // bf
      return Holds(st, 0, VMT_BOOL) ? nullptr : "a conditional branch without a bool";
    case 25: {  // call
      const int32_t argc = int32_t(w & 0xFFFF);
      size_t depth = 0;
      if (t1 == VMT_INT) {
        if (!operand) return "a call without its function";
        if (!FunctionKnown(Operand(at))) return "a call of a function that does not exist";
      } else if (t1 == VMT_VARIABLE) {
        if (!HoldsAll(st, {VMT_VARIABLE, VMT_VARIABLE})) return "a call without its function value and self";
        depth = 2;
      } else {
        return "a call of an undefined type";
      }
      if (st.size() < depth + size_t(argc)) return "a call with more arguments than values pushed";
      for (int32_t i = 0; i < argc; ++i)
        if (!Holds(st, depth + size_t(i), VMT_VARIABLE)) return "a call whose argument is no value";
      return nullptr;
    }
    case 26:  // pushenv
      if (w & 0x800000u) return Holds(st, 0, VMT_VARIABLE) ? nullptr : "a with-statement without its target value";
      if (!Holds(st, 0, VMT_INT) || !st.back().known) return "a with-statement whose target the code does not give";
      if (st.back().value == -9 && !Holds(st, 1, VMT_VARIABLE)) return "a with-statement without its target value";
      return nullptr;
    case 27:  // popenv
      return !st.empty() && st.back().kind == VM_SLOT_TOKEN ? nullptr : "the end of a with-statement that is not in one";
    case 28:  // ret
      if (((w >> 16) & 0xFF) > 15 || t1 == VMT_EXCHANGE) return AtEnd(st);
      if (t1 != VMT_VARIABLE) return "a return of something that is no value";
      return Holds(st, 0, VMT_VARIABLE) ? nullptr : "a return without its value";
    case 29: return nullptr;  // exit
    case 30:                  // popz
      if (!SlotType(t1)) return "a discard of an undefined type";
      return Holds(st, 0, t1) ? nullptr : "a discard that finds a slot of another kind";
    default: return "an undefined opcode";
  }
}
}  // namespace

bool CodeVerifier_CheckEntries(const uint8_t* code, int32_t size, const int32_t* starts, size_t count,
                               size_t* refused, std::string* message) {
  Rules rules(code, size);
  int32_t at = count > 0 ? starts[0] : 0;
  const char* why = "the code cannot be checked";
  *refused = 0;
  bool ok = false;
  try {
    ok = VM_WalkCodePaths(code, size, starts, count, &rules, &at, &why, refused);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (ok) return true;
  char text[160];
  std::snprintf(text, sizeof text, "%s at offset %d", why ? why : "refused", int(at));
  *message = text;
  return false;
}

bool CodeVerifier_Check(const uint8_t* code, int32_t size, int32_t start, std::string* message) {
  size_t refused = 0;
  return CodeVerifier_CheckEntries(code, size, &start, 1, &refused, message);
}
