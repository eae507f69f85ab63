#include "vm/vm_unwind.h"

#include <cstring>
#include <new>
#include <unordered_map>

#include "value/ref_string.h"
#include "vm/code_function.h"
#include "vm/exception_dispatch.h"
#include "vm/vm_buffer.h"
#include "vm/vm_exec.h"
#include "vm/vm_frame.h"
#include "vm/vm_strings.h"
#include "vm/vm_value.h"

namespace {
using Layout = std::vector<VMStackSlot>;

// Variable reference bits (as the pushes and stores read them).
constexpr uint32_t REF_CREATE = 1u << 28;
constexpr uint32_t REF_IMMEDIATE = 1u << 29;
constexpr uint32_t REF_PLUS_ID = 1u << 30;
constexpr uint32_t REF_NO_INDEX = 1u << 31;

// The bytes of an operand of an arithmetic, comparison or conversion
// instruction by its type (".s" 4, ".v" 16, numbers their size, others 0).
int32_t OperandSize(unsigned type) { return type <= VMT_STRING ? VM_SlotSize[type] : 0; }

void Push(Layout& st, int32_t size, VMSlotKind kind, bool known = false, int32_t value = 0) {
  st.push_back(VMStackSlot{size, kind, known, value});
}

// Takes `bytes` off the top. Raw slots may be cut; a held value may not.
bool Pop(Layout& st, int32_t bytes) {
  if (bytes < 0) return false;
  while (bytes > 0) {
    if (st.empty()) return false;
    VMStackSlot& top = st.back();
    if (top.size <= bytes) {
      bytes -= top.size;
      st.pop_back();
    } else if (top.kind == VM_SLOT_RAW) {
      top.size -= bytes;
      top.known = false;
      bytes = 0;
    } else {
      return false;
    }
  }
  return true;
}

// The top `bytes` as whole slots (in `group`, bottom first), taken off.
bool TakeGroup(Layout& st, int32_t bytes, Layout& group) {
  group.clear();
  while (bytes > 0) {
    if (st.empty() || st.back().size > bytes) return false;
    bytes -= st.back().size;
    group.insert(group.begin(), st.back());
    st.pop_back();
  }
  return bytes == 0;
}

// The constant an instruction takes as a 4-byte int from the top.
bool TopConstant(const Layout& st, int32_t* value) {
  if (st.empty()) return false;
  const VMStackSlot& top = st.back();
  if (top.size != 4 || top.kind != VM_SLOT_RAW || !top.known) return false;
  *value = top.value;
  return true;
}

// Size of the value a store takes (by its second type); 0 for none it takes.
int32_t StoreValueSize(unsigned t2) {
  switch (t2) {
    case VMT_DOUBLE:
    case VMT_LONG: return 8;
    case VMT_INT:
    case VMT_BOOL:
    case VMT_STRING: return 4;
    case VMT_VARIABLE: return 16;
    default: return 0;
  }
}

bool IsTryHook(int32_t id);

enum class Outcome { kNext, kEnds, kUnsure };

struct Edge {
  int32_t to;
  Layout layout;
  int32_t from = -1;    // the instruction that leads there (-1: the entry)
  size_t entry = 0;     // the entry whose path it is (by its place among the starts)
};

class CodeWalk {
 public:
  CodeWalk(const uint8_t* code, int32_t size, VMCodeRules* rules = nullptr)
      : code_(code), size_(size), rules_(rules) {}

  bool Run(const int32_t* starts, size_t count, int32_t goal, Layout* out, int32_t* operandBytes);
  int32_t FailedAt() const { return failAt_; }
  const char* Why() const { return why_; }
  size_t FailedEntry() const { return failEntry_; }

 private:
  bool Fail(int32_t at, const char* why) {
    failAt_ = at;
    why_ = why;
    failEntry_ = entry_;
    return false;
  }
  bool IsStart(int32_t o) const { return o >= 0 && o < size_ && (o & 3) == 0 && starts_[o >> 2]; }
  uint32_t Word(int32_t o) const {
    uint32_t w;
    std::memcpy(&w, code_ + o, 4);
    return w;
  }
  int32_t Operand(int32_t o) const {
    int32_t v;
    std::memcpy(&v, code_ + o + 4, 4);
    return v;
  }
  int32_t BranchTarget(int32_t o, uint32_t w) const { return o + 4 * VM_WordBranch(w); }
  bool VariableReference(uint32_t w, int32_t o, bool isPush, bool local, Layout& st, int32_t& taken) const;
  bool TryTargets(uint32_t w, const Layout& before, const Layout& after, std::vector<Edge>& edges);
  Outcome Step(int32_t o, Layout& st, std::vector<Edge>& edges, int32_t* touched);

  const uint8_t* code_;
  int32_t size_;
  VMCodeRules* rules_;  // null: a walk for unwinding, which gives up instead of refusing
  int32_t failAt_ = -1;
  const char* why_ = nullptr;
  size_t entry_ = 0;  // the entry whose path is being walked
  size_t failEntry_ = 0;
  int32_t truncatedAt_ = -1;  // where the instructions stop fitting in the code
  std::vector<bool> starts_;   // by word: an instruction starts there
  std::vector<bool> joins_;    // by word: paths meet there (branch and try targets)
  std::vector<bool> visited_;  // by word
};

// An instance code and its targets taken by a variable push or store: the
// index (when there is one), the code (unless it is the immediate), then
// for codes -9 and -10 the target value (and key). A store to a local
// (`local`) takes no targets in the fast loop, so there a code from the
// stack must name none.
bool CodeWalk::VariableReference(uint32_t w, int32_t o, bool isPush, bool local, Layout& st,
                                 int32_t& taken) const {
  int32_t code = VM_WordImmediate(w);
  if (VM_WordHasOperand(w)) {
    const uint32_t ref = uint32_t(Operand(o));
    const bool hasIndex = isPush ? (!(ref & REF_NO_INDEX) || (ref & REF_CREATE)) : !(ref & REF_NO_INDEX);
    if (hasIndex) {
      taken += 4;
      if (!Pop(st, 4)) return false;
    }
    if (ref & REF_IMMEDIATE) {
      if (ref & REF_PLUS_ID) code += 100000;
    } else {
      // a code known only when the code runs may name a target that takes more
      taken += 4;
      if (!TopConstant(st, &code) || !Pop(st, 4)) return false;
      if (local && (code == -9 || code == -10)) return false;
    }
  }
  const int32_t targets = code == -9 ? 16 : code == -10 ? 32 : 0;
  taken += targets;
  return Pop(st, targets);
}

// "@@try_hook@@" with constant targets: its catch and finally code start
// with the stack as it was before the hook's arguments, the thrown value
// pushed.
bool IsTryHook(int32_t id) {
  return id >= 0 && id < g_BuiltinFunctions.count && g_BuiltinFunctions.entries[id].handler == F_TryHook;
}

bool CodeWalk::TryTargets(uint32_t w, const Layout& before, const Layout& after, std::vector<Edge>& edges) {
  const int32_t argc = int32_t(w & 0xFFFF);
  if (before.size() < size_t(argc < 2 ? argc : 2) || after.empty()) return false;
  for (int32_t i = 0; i < argc && i < 2; ++i) {
    const VMStackSlot& arg = before[before.size() - 1 - size_t(i)];
    if (arg.kind != VM_SLOT_VALUE || arg.size != 16 || !arg.known) return false;
    if (arg.value == -1) continue;
    if (!IsStart(arg.value)) return false;
    Layout there(after.begin(), after.end() - 1);  // without the hook's result
    Push(there, 16, VM_SLOT_VALUE);
    edges.push_back(Edge{arg.value, std::move(there), -1});
  }
  return true;
}

// What the instruction at `o` does to the layout, as its handler does it:
// `st` becomes the layout after it on the way to the next instruction
// (kNext), or it ends the code or always raises (kEnds); branches and try
// targets are added to `edges`. `touched` is how many bytes of the top it
// reads or takes.
Outcome CodeWalk::Step(int32_t o, Layout& st, std::vector<Edge>& edges, int32_t* touched) {
  const uint32_t w = Word(o);
  const unsigned t1 = VM_WordType1(w), t2 = VM_WordType2(w);
  const unsigned mode = VM_WordMode(w);
  // (the bytes of the top it reads or takes)
  int32_t taken = 0;
  auto pop = [&](int32_t bytes) {
    taken += bytes;
    return Pop(st, bytes);
  };
  auto take = [&](int32_t bytes, Layout& g) {
    taken += bytes;
    return TakeGroup(st, bytes, g);
  };
  *touched = 0;
  if (VM_WordOpcode(w) == VMOP_EXTENDED) {
    switch (VM_WordImmediate(w)) {
      case VMX_CHKINDEX: *touched = 4; return st.empty() ? Outcome::kUnsure : Outcome::kNext;
      case VMX_PUSHAF:
      case VMX_PUSHAC:
        *touched = 20;
        if (!pop(20)) return Outcome::kUnsure;
        Push(st, 16, VM_SLOT_VALUE);
        return Outcome::kNext;
      case VMX_POPAF: *touched = 36; return pop(36) ? Outcome::kNext : Outcome::kUnsure;
      case VMX_SETOWNER: *touched = 4; return pop(4) ? Outcome::kNext : Outcome::kUnsure;
      case VMX_ISSTATICOK: Push(st, 4, VM_SLOT_RAW); return Outcome::kNext;
      case VMX_SETSTATIC: return Outcome::kNext;
      case VMX_BREAK: return Outcome::kUnsure;  // a breakpoint stands for a word kept elsewhere
      default: return Outcome::kEnds;
    }
  }
  Outcome result = Outcome::kNext;
  switch (VM_WordSlot(w)) {
    case 0:  // push
      switch (t1) {
        case VMT_DOUBLE:
        case VMT_LONG: Push(st, 8, VM_SLOT_RAW); break;
        case VMT_FLOAT:
        case VMT_BOOL: Push(st, 4, VM_SLOT_RAW); break;
        case VMT_INT: Push(st, 4, VM_SLOT_RAW, VM_WordHasOperand(w), VM_WordHasOperand(w) ? Operand(o) : 0); break;
        case VMT_STRING:
        case VMT_DEBUGSTRING: Push(st, 4, VM_SLOT_STRING); break;
        case VMT_EXCHANGE: Push(st, 4, VM_SLOT_RAW, true, VM_WordImmediate(w)); break;
        case VMT_VARIABLE:
          if (!VariableReference(w, o, true, false, st, taken)) return Outcome::kUnsure;
          Push(st, 16, VM_SLOT_VALUE);
          break;
        default: break;
      }
      break;
    case 1:  // push.l, push.g, push.b: a value, nothing taken
    case 2:
    case 3: Push(st, 16, VM_SLOT_VALUE); break;
    case 4: Push(st, 4, VM_SLOT_RAW, true, VM_WordImmediate(w)); break;  // push.i
    case 5: {  // pop
      if (t1 == VMT_EXCHANGE) {
        // The top slot of the second type moved below n bytes, then the top
        // moved by m bytes.
        const int32_t size = VM_SlotSize[t2];
        const int32_t n = 4 * int32_t(int8_t(w & 0xFF));
        const int32_t m = 4 * int32_t(int8_t((w >> 8) & 0xFF));
        if (size > 0 && n >= 0) {
          Layout moved, under;
          if (!take(size, moved) || !take(n, under)) return Outcome::kUnsure;
          st.insert(st.end(), moved.begin(), moved.end());
          st.insert(st.end(), under.begin(), under.end());
        }
        if (m > 0 && !pop(m)) return Outcome::kUnsure;
        if (m < 0) Push(st, -m, VM_SLOT_RAW);
        break;
      }
      if (t1 != VMT_INT && t1 != VMT_VARIABLE) return Outcome::kEnds;
      const bool toLocal =
          t1 == VMT_VARIABLE && t2 == VMT_VARIABLE && VM_WordImmediate(w) == -7 && VM_WordHasOperand(w);
      if (t1 == VMT_INT) {
        const int32_t size = StoreValueSize(t2);
        if (size == 0) return Outcome::kEnds;
        if (!pop(size)) return Outcome::kUnsure;
      }
      if (!VariableReference(w, o, false, toLocal, st, taken)) return Outcome::kUnsure;
      if (t1 == VMT_VARIABLE) {
        if (t2 == VMT_DELETE) {
          Push(st, 16, VM_SLOT_VALUE);
        } else if (t2 != VMT_UNDEFINED) {
          const int32_t size = StoreValueSize(t2);
          if (size == 0) return Outcome::kEnds;
          if (!pop(size)) return Outcome::kUnsure;
        }
      }
      break;
    }
    case 6: {  // dup
      if (((w >> 16) & 0xFF) > 6) break;
      const uint32_t imm = w & 0xFFFF;
      Layout group;
      if (!(imm & 0x8000)) {
        const int32_t count = int32_t(imm & 0x7FFF) + 1;
        const int32_t bytes = count * VM_SlotSize[t1];
        *touched = bytes;
        if (!take(bytes, group)) return Outcome::kUnsure;
        st.insert(st.end(), group.begin(), group.end());
        if (t1 == VMT_STRING) {
          // each word copied as a new handle of a copy of its text
          for (int32_t i = 0; i < count; ++i) Push(st, 4, VM_SLOT_STRING);
          break;
        }
        for (const VMStackSlot& s : group) {
          // values are copied as values; a raw copy of a held value would hold it twice
          if ((t1 == VMT_VARIABLE) != (s.kind == VM_SLOT_VALUE) || s.kind == VM_SLOT_STRING ||
              s.kind == VM_SLOT_TOKEN)
            return Outcome::kUnsure;
          st.push_back(s);
        }
        break;
      }
      if (t1 != VMT_INT && t1 != VMT_VARIABLE) return Outcome::kEnds;
      const int32_t slot = t1 == VMT_INT ? 4 : 16;
      const int32_t a = int32_t(imm & 0x7FF) * slot, b = int32_t((imm >> 11) & 0xF) * slot;
      *touched = a + b;
      if (a == 0) break;
      Layout under;
      if (!take(a, group) || !take(b, under)) return Outcome::kUnsure;
      st.insert(st.end(), group.begin(), group.end());
      st.insert(st.end(), under.begin(), under.end());
      break;
    }
    case 7: {  // conv
      if (mode & 3) {
        if (!pop(OperandSize(t1))) return Outcome::kUnsure;
        if (mode & 1)
          Push(st, 4, VM_SLOT_RAW);
        else
          Push(st, 16, VM_SLOT_VALUE);
        break;
      }
      if (t1 > VMT_STRING || (t2 > VMT_STRING && t2 != VMT_VARIABLE)) return Outcome::kEnds;
      if (t1 == VMT_VARIABLE && t2 == VMT_VARIABLE) break;
      int32_t value = 0;
      const bool known = t1 == VMT_INT && TopConstant(st, &value);
      if (!pop(VM_SlotSize[t1])) return Outcome::kUnsure;
      if (t2 == VMT_VARIABLE)
        Push(st, 16, VM_SLOT_VALUE, known, value);
      else if (t2 == VMT_STRING)
        Push(st, 4, VM_SLOT_STRING);
      else
        Push(st, VM_SlotSize[t2], VM_SLOT_RAW, known && t2 == VMT_INT, value);
      break;
    }
    case 8:    // mul
    case 9:    // div
    case 10:   // rem
    case 11:   // mod
    case 12:   // add
    case 13:   // sub
    case 14:   // and
    case 15:   // or
    case 16:   // xor
    case 19:   // shl
    case 20: {  // shr
      const unsigned slot = VM_WordSlot(w);
      const bool script = slot == 12   ? (mode == 1 || mode == 2)
                          : slot == 10 ? false
                          : slot <= 13 ? mode == 1
                                       : mode != 0;
      if (!pop(OperandSize(t1)) || !pop(OperandSize(t2))) return Outcome::kUnsure;
      if (script || t1 == VMT_VARIABLE || t2 == VMT_VARIABLE) {
        Push(st, 16, VM_SLOT_VALUE);
        break;
      }
      // Two raw operands: the result's slot follows from their types.
      auto numeric = [](unsigned t) { return t == VMT_DOUBLE || t == VMT_INT || t == VMT_LONG; };
      unsigned lt = t2, rt = t1;
      if (slot != 12 && slot != 8) {  // strings become reals but for add and mul
        if (lt == VMT_STRING) lt = VMT_DOUBLE;
        if (rt == VMT_STRING) rt = VMT_DOUBLE;
      }
      const int32_t number = lt == VMT_INT && rt == VMT_INT ? 4 : 8;
      if ((slot == 12 && lt == VMT_STRING && rt == VMT_STRING) ||
          (slot == 8 && rt == VMT_STRING && (lt == VMT_DOUBLE || lt == VMT_INT))) {
        Push(st, 4, VM_SLOT_STRING);
      } else if (slot == 12 && rt == VMT_STRING && numeric(lt)) {
        Push(st, lt == VMT_INT ? 4 : 8, VM_SLOT_RAW);
      } else if (slot >= 14 && slot <= 16 && lt == VMT_BOOL && rt == VMT_BOOL) {
        Push(st, 4, VM_SLOT_RAW);
      } else if (slot >= 14 && slot <= 15 &&
                 ((lt == VMT_BOOL && rt == VMT_DOUBLE) || (lt == VMT_DOUBLE && rt == VMT_BOOL))) {
        Push(st, 8, VM_SLOT_RAW);
      } else if (numeric(lt) && numeric(rt)) {
        const bool shift32 = slot >= 19 && lt == VMT_INT && (rt == VMT_INT || rt == VMT_DOUBLE);
        Push(st, shift32 ? (rt == VMT_INT ? 4 : 8) : number, VM_SLOT_RAW);
      } else {
        return Outcome::kEnds;  // the operator refuses these types
      }
      break;
    }
    case 17:    // neg
    case 18: {  // not
      const bool neg = VM_WordSlot(w) == 17;
      if (mode == 1 || mode == 2) {
        if (!pop(OperandSize(t1))) return Outcome::kUnsure;
        if (!neg && mode == 1)
          Push(st, 4, VM_SLOT_RAW);
        else
          Push(st, 16, VM_SLOT_VALUE);
      } else if (t1 == VMT_STRING) {
        if (!pop(4)) return Outcome::kUnsure;
        Push(st, 16, VM_SLOT_VALUE);
      } else if (t1 <= VMT_VARIABLE) {
        // in place, the same size
        Layout group;
        if (!take(VM_SlotSize[t1], group)) return Outcome::kUnsure;
        Push(st, VM_SlotSize[t1], t1 == VMT_VARIABLE ? VM_SLOT_VALUE : VM_SLOT_RAW);
      }
      break;
    }
    case 21:  // set
      if (!pop(OperandSize(t1)) || !pop(OperandSize(t2))) return Outcome::kUnsure;
      Push(st, 4, VM_SLOT_RAW);
      break;
    case 22:  // b
      edges.push_back(Edge{BranchTarget(o, w), std::move(st), o});
      result = Outcome::kEnds;
      break;
    case 23:  // bt
    case 24:  // bf
      if (!pop(4)) return Outcome::kUnsure;
      edges.push_back(Edge{BranchTarget(o, w), st, o});
      break;
    case 25: {  // call
      if (t1 != VMT_INT && t1 != VMT_VARIABLE) return Outcome::kEnds;
      const int32_t argc = int32_t(w & 0xFFFF);
      const bool hook = t1 == VMT_INT && VM_WordHasOperand(w) && IsTryHook(Operand(o));
      const Layout before = hook ? st : Layout();
      if (!pop((t1 == VMT_VARIABLE ? 32 : 0) + 16 * argc)) return Outcome::kUnsure;
      Push(st, 16, VM_SLOT_VALUE);
      if (hook && !TryTargets(w, before, st, edges)) return Outcome::kUnsure;
      for (Edge& x : edges) x.from = o;
      break;
    }
    case 26: {  // pushenv
      if (w & 0x800000u) {
        if (!pop(16)) return Outcome::kUnsure;
      } else {
        int32_t code;
        if (!TopConstant(st, &code) || !pop(4)) return Outcome::kUnsure;
        if (code == -7 || code == -5) return Outcome::kEnds;
        if (code == -9 && !pop(16)) return Outcome::kUnsure;
      }
      Push(st, 8, VM_SLOT_TOKEN);
      edges.push_back(Edge{BranchTarget(o, w), st, o});
      break;
    }
    case 27: {  // popenv
      if (st.empty() || st.back().kind != VM_SLOT_TOKEN) return Outcome::kUnsure;
      *touched = 8;
      if (((w >> 16) & 0xFF) != 0xF0) edges.push_back(Edge{BranchTarget(o, w), st, o});  // the next instance
      st.pop_back();
      break;
    }
    case 28:  // ret
      *touched = ((w >> 16) & 0xFF) > 15 || t1 == VMT_EXCHANGE ? 0 : OperandSize(t1);
      return Outcome::kEnds;
    case 29:  // exit
      return Outcome::kEnds;
    case 30:  // popz
    case 31:
      if (!pop(OperandSize(t1))) return Outcome::kUnsure;
      break;
    default:
      return Outcome::kUnsure;
  }
  if (*touched == 0) *touched = taken;
  return result;
}

bool SameShape(const Layout& a, const Layout& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].size != b[i].size || a[i].kind != b[i].kind) return false;
  return true;
}

// Keeps in `held` only the constants both layouts agree on; true when that
// changed anything.
bool MergeConstants(Layout& held, const Layout& other) {
  bool changed = false;
  for (size_t i = 0; i < held.size(); ++i) {
    if (held[i].known && (!other[i].known || other[i].value != held[i].value)) {
      held[i].known = false;
      changed = true;
    }
  }
  return changed;
}

bool CodeWalk::Run(const int32_t* starts, size_t count, int32_t goal, Layout* out, int32_t* operandBytes) {
  if (!code_ || size_ <= 0) return Fail(0, "the code is empty");
  // (the interpreter reads code in whole words)
  if (rules_ && (size_ & 3) != 0) return Fail(size_ & ~3, "the code ends inside a word");
  const size_t words = size_t(size_) / 4 + 1;
  starts_.assign(words, false);
  joins_.assign(words, false);
  visited_.assign(words, false);
  int64_t instructions = 0;
  for (int32_t o = 0; o + 4 <= size_;) {
    const uint32_t w = Word(o);
    const int32_t len = int32_t(VM_InstructionLength(w));
    if (o + len > size_) {  // truncated: refused when reached
      truncatedAt_ = o;
      break;
    }
    starts_[size_t(o) >> 2] = true;
    const unsigned slot = VM_WordSlot(w);
    if (VM_WordOpcode(w) != VMOP_EXTENDED && (slot == 22 || slot == 23 || slot == 24 || slot == 26 || slot == 27)) {
      const int32_t t = BranchTarget(o, w);
      if (t >= 0 && t < size_ && (t & 3) == 0) joins_[size_t(t) >> 2] = true;
    }
    o += len;
    ++instructions;
  }
  // Entries into the same code are walked together, each from an empty
  // stack: every entry is a place where paths meet, so a path of one entry
  // that reaches another entry's code (by a branch or by running on) is
  // held to the stack that code is checked with, and each instruction is
  // checked once however many entries reach it.
  for (size_t i = 0; i < count; ++i) {
    entry_ = i;
    const int32_t start = starts[i];
    if (!IsStart(start))
      return Fail(start, start == truncatedAt_ ? "an instruction runs past the end of the code"
                                               : "the entry does not start on an instruction");
    joins_[size_t(start) >> 2] = true;
  }
  if (!rules_ && !IsStart(goal)) return false;

  std::unordered_map<int32_t, Layout> met;  // the layout where paths meet
  std::vector<Edge> work;
  for (size_t i = count; i-- > 0;) work.push_back(Edge{starts[i], {}, -1, i});  // the first entry first
  std::vector<Edge> edges;
  bool goalSeen = false;
  // each constant is forgotten at most once per place
  int64_t budget = 8 * instructions + 64 * int64_t(count);
  while (!work.empty()) {
    Edge e = std::move(work.back());
    work.pop_back();
    int32_t o = e.to;
    Layout st = std::move(e.layout);
    int32_t from = e.from;
    entry_ = e.entry;
    bool jumped = true;
    for (;;) {
      if (--budget < 0) return Fail(o, "the code has too many paths to follow");
      if (o == size_) {  // the end of the code
        if (rules_) {
          if (const char* why = rules_->AtEnd(st)) return Fail(from, why);
        }
        break;
      }
      if (!IsStart(o)) {  // refused when reached
        if (!rules_) break;
        // (the walk goes on from a start to the next one, unless that runs past the end)
        if (!jumped) return Fail(o, "an instruction runs past the end of the code");
        return Fail(from, o < 0 || o > size_ ? "a branch leads outside the code"
                                             : "a branch leads into the middle of an instruction");
      }
      const size_t word = size_t(o) >> 2;
      if (joins_[word]) {
        auto it = met.find(o);
        if (it == met.end()) {
          // a try target reached before by another path
          if (visited_[word]) return Fail(o, "a try target is also reached by other code");
          met.emplace(o, st);
        } else {
          if (!SameShape(it->second, st)) return Fail(o, "paths meet here with different stacks");
          if (visited_[word] && !MergeConstants(it->second, st)) break;
          st = it->second;
        }
      }
      visited_[word] = true;
      edges.clear();
      int32_t touched = 0;
      if (o == goal) {
        if (goalSeen && !SameShape(*out, st)) return false;
        *out = st;
        goalSeen = true;
      }
      if (rules_) {
        if (const char* why = rules_->Before(o, Word(o), st)) return Fail(o, why);
      }
      const Outcome r = Step(o, st, edges, &touched);
      if (r == Outcome::kUnsure) return Fail(o, "the stack does not hold what the instruction takes");
      // (only branches and the ends of code end a path that the check
      // follows: no compiler emits an instruction whose types always fail)
      if (r == Outcome::kEnds && rules_) {
        const unsigned slot = VM_WordSlot(Word(o));
        if (slot != 22 && slot != 28 && slot != 29) return Fail(o, "an instruction whose operands always fail");
      }
      if (o == goal) *operandBytes = touched;
      for (Edge& x : edges) {
        if (x.to >= 0 && x.to < size_ && (x.to & 3) == 0) joins_[size_t(x.to) >> 2] = true;
        x.entry = entry_;
        work.push_back(std::move(x));
      }
      if (r == Outcome::kEnds) break;
      from = o;
      jumped = false;
      o += int32_t(VM_InstructionLength(Word(o)));
    }
  }
  return rules_ ? true : goalSeen;
}

// Whether a slot still holds what the layout says it does.
bool StillHeld(const uint8_t* p, const VMStackSlot& slot) {
  if (slot.kind == VM_SLOT_STRING) {
    const uint32_t handle = VM_Load<uint32_t>(p);
    return handle == 0 || VM_StringSlot_Peek(handle) != nullptr;
  }
  if (slot.kind == VM_SLOT_VALUE) {
    const uint32_t kind = VM_Load<uint32_t>(p + 12) & KIND_MASK;
    return kind <= KIND_ITERATOR || kind == KIND_UNSET;
  }
  return true;
}
}  // namespace

bool VM_StackLayoutAt(const VMBuffer* buffer, int32_t start, int32_t at, std::vector<VMStackSlot>* layout,
                      int32_t* operandBytes) {
  if (!buffer) return false;
  *operandBytes = 0;
  // (it runs while an error unwinds: a walk that cannot get its memory
  // releases nothing)
  try {
    CodeWalk walk(buffer->m_pBuffer, buffer->m_size);
    return walk.Run(&start, 1, at, layout, operandBytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool VM_WalkCodePaths(const uint8_t* code, int32_t size, const int32_t* starts, size_t count, VMCodeRules* rules,
                      int32_t* at, const char** why, size_t* entry) {
  CodeWalk walk(code, size, rules);
  Layout unused;
  int32_t operands = 0;
  if (walk.Run(starts, count, -1, &unused, &operands)) return true;
  *at = walk.FailedAt();
  *why = walk.Why();
  *entry = walk.FailedEntry();
  return false;
}

void VM_ReleaseFrameValues(VMExecState* s, const uint8_t* limit) {
  uint8_t* const top = s->opTop;
  s->opTop = nullptr;  // (at most once for a position)
  if (!top || !s->pCCode || !s->pBuffer) return;
  uint8_t* const floor = VM_StackFloor(s);
  if (top >= floor) return;  // nothing pushed
  Layout layout;
  int32_t operands = 0;
  if (!VM_StackLayoutAt(s->pBuffer, s->pCCode->m_startOffset, s->curOffset, &layout, &operands)) return;
  int64_t total = 0;
  for (const VMStackSlot& slot : layout) total += slot.size;
  if (floor - total != top) return;  // the code and the stack disagree
  // Slots from the bottom: those entirely below the limit and above the
  // instruction's operands go; first check that every one still reads as
  // what it should be.
  const uint8_t* const operandEnd = top + operands;
  for (int pass = 0; pass < 2; ++pass) {
    uint8_t* end = floor;
    for (const VMStackSlot& slot : layout) {
      uint8_t* const p = end - slot.size;
      end = p;
      if (p + slot.size > limit || p < operandEnd) continue;
      if (pass == 0) {
        if (!StillHeld(p, slot)) return;
      } else if (slot.kind == VM_SLOT_VALUE) {
        // texts and arrays (pointer values, element references among them,
        // are the holders' of what they name)
        const uint32_t kind = VM_Load<uint32_t>(p + 12) & KIND_MASK;
        if (kind == KIND_STRING || kind == KIND_ARRAY) VM_FreeStackValue(p);
      } else if (slot.kind == VM_SLOT_STRING) {
        RefString::Release(VM_StringSlot_Take(VM_Load<uint32_t>(p)));
        VM_Store<uint32_t>(p, 0);
      }
    }
  }
}

uint8_t* VM_AbandonCall(VMExecState* s) {
  VM_ReleaseFrameValues(s, VM_StackFloor(s));
  const VMFastOp* const resume = s->pFrame->resumeOp;
  uint8_t* const above = VM_PopFrame(VM_StackFloor(s), s);
  // The caller stands at its call: its operands (callee, self value and the
  // given arguments) ended where the callee's arguments end.
  s->opTop = nullptr;
  if (resume && s->pBuffer && resume->index > 0) {
    const VMFastOp* const call = s->pBuffer->m_pFast + (resume->index - 1);
    const uint32_t w = VM_Load<uint32_t>(s->Code() + call->at);
    if (VM_WordSlot(w) == 25) {
      const int32_t argc = int32_t(w & 0xFFFF);
      s->curOffset = call->at;
      s->opTop = above - 16 * argc - (VM_WordType1(w) == VMT_VARIABLE ? 32 : 0);
    }
  }
  return above;
}
