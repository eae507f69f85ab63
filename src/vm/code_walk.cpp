#include "vm/code_walk.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <functional>
#include <new>
#include <queue>
#include <unordered_map>

#include "vm/code_function.h"
#include "vm/exception_dispatch.h"
#include "vm/vm_opcodes.h"

namespace {
uint64_t g_walkSteps = 0;
uint64_t g_walkWork = 0;  // instructions stepped over, nodes made and nodes compared

// Variable reference bits (as the pushes and stores read them).
constexpr uint32_t REF_CREATE = 1u << 28;
constexpr uint32_t REF_IMMEDIATE = 1u << 29;
constexpr uint32_t REF_PLUS_ID = 1u << 30;
constexpr uint32_t REF_NO_INDEX = 1u << 31;

// The bytes of an operand of an arithmetic, comparison or conversion
// instruction by its type (".s" 4, ".v" 16, numbers their size, others 0).
int32_t OperandSize(unsigned type) { return type <= VMT_STRING ? VM_SlotSize[type] : 0; }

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

// "@@try_hook@@", whose constant targets are places the code goes on from.
bool IsTryHook(int32_t id) {
  return id >= 0 && id < g_BuiltinFunctions.count && g_BuiltinFunctions.entries[id].handler == F_TryHook;
}

// The interned nodes of one walk. A node is made once for each distinct
// (layout below, slot); a slot whose constant is not known holds value 0,
// so that equal slots meet in one node.
class LayoutArena {
 public:
  LayoutArena(size_t limit, int32_t codeSize) : limit_(limit), codeSize_(codeSize) { table_.assign(64, nullptr); }

  // Whether a slot's constant is kept where paths meet: one that reads
  // otherwise than an unknown one there (see code_walk.h).
  bool KeptWhereMeeting(const VMStackSlot& s) const {
    if (!s.known) return true;
    if (s.kind == VM_SLOT_RAW && s.size == 4)
      return s.value == -10 || s.value == -9 || s.value == -7 || s.value == -5;
    if (s.kind == VM_SLOT_VALUE) return s.value == -1 || (s.value >= 0 && s.value < codeSize_ && (s.value & 3) == 0);
    return false;
  }

  // `l` with the constants forgotten that are not kept where paths meet;
  // null (and `full`) once the walk has made as many nodes as it may. Each
  // node's is made once.
  VMLayout Kept(VMLayout l) {
    if (!l || !l->forgets) return l;
    if (l->kept) return l->kept;
    pending_.clear();
    VMLayout base = l;
    while (base && base->forgets && !base->kept) {
      pending_.push_back(base);
      base = base->below;
    }
    if (base && base->forgets) base = base->kept;
    for (size_t i = pending_.size(); i-- > 0;) {
      VMStackSlot s = pending_[i]->slot;
      if (!KeptWhereMeeting(s)) s.known = false;
      base = Make(base, s);
      if (!base) return nullptr;
      pending_[i]->kept = base;
    }
    return base;
  }

  // The layout `below` with `s` pushed; null (and `full`) once the walk has
  // made as many nodes as it may.
  VMLayout Make(VMLayout below, VMStackSlot s) {
    if (!s.known) s.value = 0;
    const size_t h = Hash(below, s);
    size_t i = h & (table_.size() - 1);
    for (;; i = (i + 1) & (table_.size() - 1)) {
      const VMLayoutNode* n = table_[i];
      if (!n) break;
      if (n->below == below && Same(n->slot, s)) return n;
    }
    if (count_ >= limit_) {
      full = true;
      return nullptr;
    }
    // (its shape first: that may insert, and so move the table)
    const bool shaped = !s.known && (!below || below->shape == below);
    VMLayout shape = nullptr;
    if (!shaped) {
      shape = Make(below ? below->shape : nullptr, VMStackSlot{s.size, s.kind, false, 0});
      if (!shape) return nullptr;
    }
    VMLayoutNode* n = Allocate();
    n->below = below;
    n->shape = shaped ? n : shape;
    n->slot = s;
    n->forgets = !KeptWhereMeeting(s) || (below && below->forgets);
    n->bytes = (below ? below->bytes : 0) + s.size;
    n->kept = nullptr;
    Insert(n, h);
    return n;
  }

  bool full = false;
  size_t Count() const { return count_; }

  // The arena keeps its nodes but makes no more (its table goes).
  void Seal() { std::vector<const VMLayoutNode*>().swap(table_); }

 private:
  static bool Same(const VMStackSlot& a, const VMStackSlot& b) {
    return a.size == b.size && a.kind == b.kind && a.known == b.known && a.value == b.value;
  }
  static size_t Hash(VMLayout below, const VMStackSlot& s) {
    uint64_t h = reinterpret_cast<uintptr_t>(below) * 0x9E3779B97F4A7C15ull;
    h ^= (uint64_t(uint32_t(s.size)) << 32 | uint64_t(s.kind) << 8 | uint64_t(s.known)) * 0xC2B2AE3D27D4EB4Full;
    h ^= uint64_t(uint32_t(s.value)) * 0x165667B19E3779F9ull;
    return size_t(h ^ (h >> 29));
  }
  // Nodes come in chunks that double up to a bound: a walk of a few
  // instructions (unwinding a short function) takes little.
  VMLayoutNode* Allocate() {
    if (chunks_.empty() || used_ == chunkSize_) {
      if (!chunks_.empty() && chunkSize_ < 4096) chunkSize_ *= 2;
      chunks_.emplace_back(new VMLayoutNode[chunkSize_]);
      used_ = 0;
    }
    ++count_;
    ++g_walkWork;
    return &chunks_.back()[used_++];
  }
  void Insert(const VMLayoutNode* n, size_t h) {
    if (2 * (count_ + 1) > table_.size()) {
      std::vector<const VMLayoutNode*> old(table_.size() * 2, nullptr);
      old.swap(table_);
      for (const VMLayoutNode* m : old)
        if (m) Place(m, Hash(m->below, m->slot));
    }
    Place(n, h);
  }
  void Place(const VMLayoutNode* n, size_t h) {
    size_t i = h & (table_.size() - 1);
    while (table_[i]) i = (i + 1) & (table_.size() - 1);
    table_[i] = n;
  }

  size_t limit_;
  int32_t codeSize_;
  std::vector<const VMLayoutNode*> pending_;
  size_t count_ = 0;
  size_t used_ = 0;
  size_t chunkSize_ = 32;
  std::vector<std::unique_ptr<VMLayoutNode[]>> chunks_;
  std::vector<const VMLayoutNode*> table_;
};

enum class Outcome { kNext, kEnds, kUnsure };


struct Edge {
  int32_t to;
  VMLayout layout;
  int32_t from = -1;  // the instruction that leads there (-1: the entry)
};

class CodeWalk {
 public:
  CodeWalk(const uint8_t* code, int32_t size, VMCodeRules* rules, size_t nodeLimit)
      : code_(code), size_(size), rules_(rules), arena_(nodeLimit, size) {}

  bool Run(const int32_t* starts, size_t count, VMLayoutGoal* goals, size_t goalCount);
  // Finds the instruction starts, the places branches lead to and the loop
  // heads among them; the count of instructions.
  int64_t Scan();
  // One instruction's step for VMLayoutStepper (after Scan).
  Outcome StepOne(int32_t o, VMLayout& st, std::vector<Edge>& edges) {
    int32_t touched;
    return Step(o, st, edges, &touched);
  }
  LayoutArena& Arena() { return arena_; }
  // After a successful Run: goes over the code once more from each place
  // where paths meet with the layout it ended with, showing the rules each
  // instruction (Settled) and keeping the layouts Record asks for. Each
  // instruction reached is seen once, with its layout in the walk's final
  // state. False (a fault of the walk) when a step fails that passed.
  bool Settle();
  // Settle: whether a path from `from` may go on to `to` (the end of the
  // code with its rule, or an instruction start).
  bool Reaches(int32_t to, VMLayout st, int32_t from, bool jumped);
  // Keeps the layouts a successful Run learnt (call before Run).
  void Record() { record_ = true; }
  std::shared_ptr<const VMCodeLayouts> Learnt() const;
  // The layout before the instruction at `at`, walking along the code from
  // the layout `st` before the instruction at `from`; the bytes that
  // instruction touches in `touched`. False when the code does not lead
  // there without a branch or an end between.
  bool StepTo(int32_t from, VMLayout st, int32_t at, VMLayout* layout, int32_t* touched);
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
  bool IsStart(int32_t o) const { return o >= 0 && o < size_ && (o & 3) == 0 && starts_[size_t(o) >> 2]; }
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

  // ---- layout operations (false when the layout does not allow it) ----
  bool Push(VMLayout& st, int32_t size, VMSlotKind kind, bool known = false, int32_t value = 0) {
    st = arena_.Make(st, VMStackSlot{size, kind, known, value});
    return st != nullptr;
  }
  // Takes `bytes` off the top. Raw slots may be cut; a held value may not.
  bool Pop(VMLayout& st, int32_t bytes) {
    if (bytes < 0) return false;
    while (bytes > 0) {
      if (!st) return false;
      const VMStackSlot& top = st->slot;
      if (top.size <= bytes) {
        bytes -= top.size;
        st = st->below;
      } else if (top.kind == VM_SLOT_RAW) {
        return Push(st = st->below, top.size - bytes, VM_SLOT_RAW);
      } else {
        return false;
      }
    }
    return true;
  }
  // The top `bytes` as whole slots (into `group`, bottom first), taken off.
  bool TakeGroup(VMLayout& st, int32_t bytes, std::vector<VMStackSlot>& group) {
    group.clear();
    while (bytes > 0) {
      if (!st || st->slot.size > bytes) return false;
      bytes -= st->slot.size;
      group.push_back(st->slot);
      st = st->below;
    }
    for (size_t i = 0, j = group.size(); i + 1 < j; ++i, --j) std::swap(group[i], group[j - 1]);
    return true;
  }
  bool PushGroup(VMLayout& st, const std::vector<VMStackSlot>& group) {
    for (const VMStackSlot& s : group)
      if (!Push(st, s.size, s.kind, s.known, s.value)) return false;
    return true;
  }
  // The constant an instruction takes as a 4-byte int from the top.
  static bool TopConstant(VMLayout st, int32_t* value) {
    if (!st || st->slot.size != 4 || st->slot.kind != VM_SLOT_RAW || !st->slot.known) return false;
    *value = st->slot.value;
    return true;
  }
  // The layout `held` keeps where paths meet with `other` (the same shape):
  // only the constants both know alike.
  // Each pair of layouts is merged once (a deep layout meeting thousands
  // of paths that bring one layout costs its depth once, not each time);
  // the nodes compared count in the walk's budget.
  VMLayout Merge(VMLayout held, VMLayout other) {
    if (held == other) return held;
    const auto [memo, first] = merged_.try_emplace(std::make_pair(held, other), nullptr);
    if (!first) return memo->second;
    const VMLayout merged = MergeOnce(held, other);
    // (the table may have grown meanwhile)
    merged_[std::make_pair(held, other)] = merged;
    return merged;
  }
  VMLayout MergeOnce(VMLayout held, VMLayout other) {
    scratch_.clear();
    bool changed = false;
    VMLayout a = held, b = other;
    for (; a != b; a = a->below, b = b->below) {
      VMStackSlot s = a->slot;
      if (s.known && (!b->slot.known || b->slot.value != s.value)) {
        s.known = false;
        changed = true;
      }
      scratch_.push_back(s);
    }
    spent_ += int64_t(scratch_.size());
    g_walkWork += scratch_.size();
    if (!changed) return held;
    VMLayout merged = a;
    for (size_t i = scratch_.size(); i-- > 0;)
      if (!Push(merged, scratch_[i].size, scratch_[i].kind, scratch_[i].known, scratch_[i].value)) return nullptr;
    return merged;
  }

  bool VariableReference(uint32_t w, int32_t o, bool isPush, bool local, VMLayout& st, int32_t& taken);
  bool TryTargets(uint32_t w, VMLayout before, VMLayout after, std::vector<Edge>& edges);
  Outcome Step(int32_t o, VMLayout& st, std::vector<Edge>& edges, int32_t* touched);
  // A path arriving at `to` with the layout `st`, from the instruction at
  // `from` (`jumped`: by a branch or try target, not by running on); `key`
  // tells the paths apart (the instruction and which of its ways), so that
  // a path walked again hands its new layout in place of its old one.
  bool Arrive(int32_t to, VMLayout st, int32_t from, bool jumped, int64_t key);
  // The path `key` no longer reaches `to`.
  void Withdraw(int32_t to, int64_t key);
  // What a place's paths agree on now.
  struct Join;
  void Recompute(Join& j);
  // Walks the code from the place where paths meet at `o`, with its layout,
  // up to the next such place or an end.
  bool WalkFrom(int32_t o, VMLayout st, VMLayoutGoal* goals, size_t goalCount, std::vector<VMLayout>& goalShapes);

  const uint8_t* code_;
  int32_t size_;
  VMCodeRules* rules_;  // null: a walk for unwinding, which gives up instead of refusing
  LayoutArena arena_;
  int32_t failAt_ = -1;
  const char* why_ = nullptr;
  size_t entry_ = 0;  // the entry whose path is being walked
  size_t failEntry_ = 0;
  int32_t truncatedAt_ = -1;  // where the instructions stop fitting in the code
  std::vector<bool> starts_;   // by word: an instruction starts there
  std::vector<bool> joins_;    // by word: paths meet there (branch and try targets, entries)
  std::vector<bool> loopHeads_;  // by word: a branch from there or from later code leads there
  std::vector<bool> branchTargets_;  // by word: a branch leads there, or an entry starts there
  std::vector<VMStackSlot> group_, under_, scratch_;
  std::vector<Edge> edges_;
  // What Record keeps: the layouts where paths meet, and at every 32nd
  // instruction, as the walk ends (Settle).
  bool record_ = false;
  bool stepping_ = false;  // StepTo: try targets are not followed
  std::vector<bool> checkpoints_;  // by word
  std::unordered_map<int32_t, VMLayout> passed_;
  // A place where paths meet: what each path reaching it hands it now, and
  // the layout they agree on (`conflict`: they disagree on the slots).
  struct Join {
    VMLayout layout = nullptr;
    std::unordered_map<int64_t, VMLayout> from;
    VMLayout first = nullptr;  // what the first path to reach it brought
    bool conflict = false;
    size_t entry = 0;          // the entry whose walk reached it first
    size_t conflictEntry = 0;  // the entry whose walk found the paths disagreeing
    bool queued = false;
    bool walked = false;
  };
  // (only those places: a walk for unwinding a short stretch of a large
  // block allocates little)
  std::unordered_map<int32_t, Join> met_;
  // By place where paths meet: where its walk last handed layouts (place, key).
  std::unordered_map<int32_t, std::vector<std::pair<int32_t, int64_t>>> handed_;
  std::vector<std::pair<int32_t, int64_t>> handing_;
  // The places to walk from, the first in the code first.
  std::priority_queue<int32_t, std::vector<int32_t>, std::greater<int32_t>> queue_;
  int64_t budget_ = 0;
  int64_t spent_ = 0;  // instructions stepped over and nodes compared, in the budget with the nodes made
  struct PairHash {
    size_t operator()(const std::pair<VMLayout, VMLayout>& p) const {
      return std::hash<const void*>()(p.first) * 31 ^ std::hash<const void*>()(p.second);
    }
  };
  std::unordered_map<std::pair<VMLayout, VMLayout>, VMLayout, PairHash> merged_;
};

// An instance code and its targets taken by a variable push or store: the
// index (when there is one), the code (unless it is the immediate), then
// for codes -9 and -10 the target value (and key). A code from the stack
// that the code does not give as a constant takes no targets (the
// interpreter refuses -9 and -10 there). A store to a local (`local`) takes
// no targets in the fast loop, so there a constant code from the stack must
// name none.
bool CodeWalk::VariableReference(uint32_t w, int32_t o, bool isPush, bool local, VMLayout& st, int32_t& taken) {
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
      taken += 4;
      const bool known = TopConstant(st, &code);
      if (!st || st->slot.size != 4 || st->slot.kind != VM_SLOT_RAW || !Pop(st, 4)) return false;
      if (!known) return true;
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
bool CodeWalk::TryTargets(uint32_t w, VMLayout before, VMLayout after, std::vector<Edge>& edges) {
  const int32_t argc = int32_t(w & 0xFFFF);
  if (!after) return false;
  if (stepping_) return true;  // (only the way along the code is followed)
  VMLayout arg = before;
  for (int32_t i = 0; i < argc && i < 2; ++i, arg = arg->below) {
    if (!arg) return false;
    const VMStackSlot& s = arg->slot;
    if (s.kind != VM_SLOT_VALUE || s.size != 16 || !s.known) return false;
    if (s.value == -1) continue;
    if (!IsStart(s.value)) return false;
    VMLayout there = after->below;  // without the hook's result
    if (!Push(there, 16, VM_SLOT_VALUE)) return false;
    edges.push_back(Edge{s.value, there, -1});
  }
  return true;
}

// What the instruction at `o` does to the layout, as its handler does it:
// `st` becomes the layout after it on the way to the next instruction
// (kNext), or it ends the code or always raises (kEnds); branches and try
// targets are added to `edges`. `touched` is how many bytes of the top it
// reads or takes: its own operands, which it gives back itself when it
// raises.
Outcome CodeWalk::Step(int32_t o, VMLayout& st, std::vector<Edge>& edges, int32_t* touched) {
  const uint32_t w = Word(o);
  const unsigned t1 = VM_WordType1(w), t2 = VM_WordType2(w);
  const unsigned mode = VM_WordMode(w);
  int32_t taken = 0;
  auto pop = [&](int32_t bytes) {
    taken += bytes;
    return Pop(st, bytes);
  };
  auto take = [&](int32_t bytes, std::vector<VMStackSlot>& g) {
    taken += bytes;
    return TakeGroup(st, bytes, g);
  };
  auto push = [&](int32_t size, VMSlotKind kind, bool known = false, int32_t value = 0) {
    return Push(st, size, kind, known, value);
  };
  const Outcome unsure = Outcome::kUnsure;
  *touched = 0;
  ++g_walkSteps;
  ++g_walkWork;
  Outcome result = Outcome::kNext;
  if (VM_WordOpcode(w) == VMOP_EXTENDED) {
    switch (VM_WordImmediate(w)) {
      case VMX_CHKINDEX:
        *touched = 4;
        return st && st->slot.size == 4 && st->slot.kind == VM_SLOT_RAW ? Outcome::kNext : unsure;
      case VMX_PUSHAF:
      case VMX_PUSHAC:
        *touched = 20;
        return pop(20) && push(16, VM_SLOT_VALUE) ? Outcome::kNext : unsure;
      case VMX_POPAF: *touched = 36; return pop(36) ? Outcome::kNext : unsure;
      case VMX_SETOWNER: *touched = 4; return pop(4) ? Outcome::kNext : unsure;
      case VMX_ISSTATICOK: return push(4, VM_SLOT_RAW) ? Outcome::kNext : unsure;
      case VMX_SETSTATIC: return Outcome::kNext;
      case VMX_BREAK: return unsure;  // a breakpoint stands for a word kept elsewhere
      default: return Outcome::kEnds;  // "Unhandled break instruction"
    }
  }
  switch (VM_WordSlot(w)) {
    case 0:  // push
      switch (t1) {
        case VMT_DOUBLE:
        case VMT_LONG:
          if (!push(8, VM_SLOT_RAW)) return unsure;
          break;
        case VMT_FLOAT:
        case VMT_BOOL:
          if (!push(4, VM_SLOT_RAW)) return unsure;
          break;
        case VMT_INT:
          if (!push(4, VM_SLOT_RAW, VM_WordHasOperand(w), VM_WordHasOperand(w) ? Operand(o) : 0)) return unsure;
          break;
        case VMT_STRING:
        case VMT_DEBUGSTRING:
          if (!push(4, VM_SLOT_STRING)) return unsure;
          break;
        case VMT_EXCHANGE:
          if (!push(4, VM_SLOT_RAW, true, VM_WordImmediate(w))) return unsure;
          break;
        case VMT_VARIABLE:
          if (!VariableReference(w, o, true, false, st, taken) || !push(16, VM_SLOT_VALUE)) return unsure;
          break;
        default: break;  // types 8 to 14 push nothing
      }
      break;
    case 1:  // push.l, push.g, push.b: a value, nothing taken
    case 2:
    case 3:
      if (!push(16, VM_SLOT_VALUE)) return unsure;
      break;
    case 4:  // push.i
      if (!push(4, VM_SLOT_RAW, true, VM_WordImmediate(w))) return unsure;
      break;
    case 5: {  // pop
      if (t1 == VMT_EXCHANGE) {
        // The top slot of the second type moved below n bytes, then the top
        // moved by m bytes.
        const int32_t size = VM_SlotSize[t2];
        const int32_t n = 4 * int32_t(int8_t(w & 0xFF));
        const int32_t m = 4 * int32_t(int8_t((w >> 8) & 0xFF));
        if (size > 0 && n >= 0) {
          if (!take(size, group_) || !take(n, under_)) return unsure;
          if (!PushGroup(st, group_) || !PushGroup(st, under_)) return unsure;
        }
        if (m > 0 && !pop(m)) return unsure;
        if (m < 0 && !push(-m, VM_SLOT_RAW)) return unsure;
        break;
      }
      if (t1 != VMT_INT && t1 != VMT_VARIABLE) return Outcome::kEnds;  // "Instruction malformed"
      const bool toLocal =
          t1 == VMT_VARIABLE && t2 == VMT_VARIABLE && VM_WordImmediate(w) == -7 && VM_WordHasOperand(w);
      if (t1 == VMT_INT) {
        const int32_t size = StoreValueSize(t2);
        if (size == 0) return Outcome::kEnds;  // "Pop :: Execution Engine"
        if (!pop(size)) return unsure;
      }
      if (!VariableReference(w, o, false, toLocal, st, taken)) return unsure;
      if (t1 == VMT_VARIABLE) {
        if (t2 == VMT_DELETE) {
          if (!push(16, VM_SLOT_VALUE)) return unsure;
        } else if (t2 != VMT_UNDEFINED) {
          const int32_t size = StoreValueSize(t2);
          if (size == 0) {  // "Pop :: Execution Engine": the reference's operands are taken
            *touched = taken;
            return Outcome::kEnds;
          }
          if (!pop(size)) return unsure;
        }
      }
      break;
    }
    case 6: {  // dup
      if (((w >> 16) & 0xFF) > 6) break;  // the form that does nothing
      const uint32_t imm = w & 0xFFFF;
      if (!(imm & 0x8000)) {
        const int32_t count = int32_t(imm & 0x7FFF) + 1;
        const int32_t bytes = count * VM_SlotSize[t1];
        *touched = bytes;
        if (!take(bytes, group_) || !PushGroup(st, group_)) return unsure;
        if (t1 == VMT_STRING) {
          // each word copied as a new handle of a copy of its text
          for (int32_t i = 0; i < count; ++i)
            if (!push(4, VM_SLOT_STRING)) return unsure;
          break;
        }
        for (const VMStackSlot& s : group_) {
          // A copy of values copies values; one by a number type copies whole
          // slots of any kind but with-tokens (a with-statement's record is
          // one), the values and texts among them each counted (the check
          // records where).
          if (t1 == VMT_VARIABLE ? s.kind != VM_SLOT_VALUE : s.kind == VM_SLOT_TOKEN) return unsure;
          if (!push(s.size, s.kind, s.known, s.value)) return unsure;
        }
        break;
      }
      // the move form of other types raises and leaves the stack as it was
      if (t1 != VMT_INT && t1 != VMT_VARIABLE) break;
      const int32_t slot = t1 == VMT_INT ? 4 : 16;
      const int32_t a = int32_t(imm & 0x7FF) * slot, b = int32_t((imm >> 11) & 0xF) * slot;
      *touched = a + b;
      if (a == 0) break;
      if (!take(a, group_) || !take(b, under_) || !PushGroup(st, group_) || !PushGroup(st, under_)) return unsure;
      break;
    }
    case 7: {  // conv
      if (mode & 3) {
        if (!pop(OperandSize(t1))) return unsure;
        if (!push(mode & 1 ? 4 : 16, mode & 1 ? VM_SLOT_RAW : VM_SLOT_VALUE)) return unsure;
        break;
      }
      if (t1 > VMT_STRING || (t2 > VMT_STRING && t2 != VMT_VARIABLE)) {  // "DoConv :: Execution Error"
        *touched = OperandSize(t1);
        return Outcome::kEnds;
      }
      if (t1 == VMT_VARIABLE && t2 == VMT_VARIABLE) break;
      int32_t value = 0;
      const bool known = t1 == VMT_INT && TopConstant(st, &value);
      if (!pop(VM_SlotSize[t1])) return unsure;
      bool pushed;
      if (t2 == VMT_VARIABLE)
        pushed = push(16, VM_SLOT_VALUE, known, value);
      else if (t2 == VMT_STRING)
        pushed = push(4, VM_SLOT_STRING);
      else
        pushed = push(VM_SlotSize[t2], VM_SLOT_RAW, known && t2 == VMT_INT, value);
      if (!pushed) return unsure;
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
      if (!pop(OperandSize(t1)) || !pop(OperandSize(t2))) return unsure;
      if (script || t1 == VMT_VARIABLE || t2 == VMT_VARIABLE) {
        if (!push(16, VM_SLOT_VALUE)) return unsure;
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
      bool pushed;
      if ((slot == 12 && lt == VMT_STRING && rt == VMT_STRING) ||
          (slot == 8 && rt == VMT_STRING && (lt == VMT_DOUBLE || lt == VMT_INT))) {
        pushed = push(4, VM_SLOT_STRING);
      } else if (slot == 12 && rt == VMT_STRING && numeric(lt)) {
        pushed = push(lt == VMT_INT ? 4 : 8, VM_SLOT_RAW);
      } else if (slot >= 14 && slot <= 16 && lt == VMT_BOOL && rt == VMT_BOOL) {
        pushed = push(4, VM_SLOT_RAW);
      } else if (slot >= 14 && slot <= 15 &&
                 ((lt == VMT_BOOL && rt == VMT_DOUBLE) || (lt == VMT_DOUBLE && rt == VMT_BOOL))) {
        pushed = push(8, VM_SLOT_RAW);
      } else if (numeric(lt) && numeric(rt)) {
        const bool shift32 = slot >= 19 && lt == VMT_INT && (rt == VMT_INT || rt == VMT_DOUBLE);
        pushed = push(shift32 ? (rt == VMT_INT ? 4 : 8) : number, VM_SLOT_RAW);
      } else {
        *touched = taken;
        return Outcome::kEnds;  // the operator refuses these types: "Execution Error"
      }
      if (!pushed) return unsure;
      break;
    }
    case 17:    // neg
    case 18: {  // not
      const bool neg = VM_WordSlot(w) == 17;
      if (mode == 1 || mode == 2) {
        if (!pop(OperandSize(t1))) return unsure;
        if (!push(!neg && mode == 1 ? 4 : 16, !neg && mode == 1 ? VM_SLOT_RAW : VM_SLOT_VALUE)) return unsure;
      } else if (t1 == VMT_STRING) {
        if (!pop(4) || !push(16, VM_SLOT_VALUE)) return unsure;
      } else if (t1 <= VMT_VARIABLE) {
        // in place, the same size
        if (!take(VM_SlotSize[t1], group_)) return unsure;
        if (!push(VM_SlotSize[t1], t1 == VMT_VARIABLE ? VM_SLOT_VALUE : VM_SLOT_RAW)) return unsure;
      }
      break;
    }
    case 21:  // set
      if (!pop(OperandSize(t1)) || !pop(OperandSize(t2)) || !push(4, VM_SLOT_RAW)) return unsure;
      break;
    case 22:  // b
      edges.push_back(Edge{BranchTarget(o, w), st, o});
      result = Outcome::kEnds;
      break;
    case 23:  // bt
    case 24:  // bf
      if (!pop(4)) return unsure;
      edges.push_back(Edge{BranchTarget(o, w), st, o});
      break;
    case 25: {  // call
      if (t1 != VMT_INT && t1 != VMT_VARIABLE) return Outcome::kEnds;  // "DoCall :: Execution Engine type error"
      const int32_t argc = int32_t(w & 0xFFFF);
      const bool hook = t1 == VMT_INT && VM_WordHasOperand(w) && IsTryHook(Operand(o));
      const VMLayout before = st;
      if (!pop((t1 == VMT_VARIABLE ? 32 : 0) + 16 * argc) || !push(16, VM_SLOT_VALUE)) return unsure;
      if (hook && !TryTargets(w, before, st, edges)) return unsure;
      for (Edge& x : edges) x.from = o;
      break;
    }
    case 26: {  // pushenv
      if (w & 0x800000u) {
        if (!pop(16)) return unsure;
      } else {
        // a target the code does not give is no local, global or value (the
        // interpreter refuses -9 there)
        int32_t code = 0;
        const bool known = TopConstant(st, &code);
        if (!st || st->slot.size != 4 || st->slot.kind != VM_SLOT_RAW || !pop(4)) return unsure;
        if (known && (code == -7 || code == -5)) {  // "Cannot use ... in with statement"
          *touched = 4;
          return Outcome::kEnds;
        }
        if (known && code == -9 && !pop(16)) return unsure;
      }
      if (!push(8, VM_SLOT_TOKEN)) return unsure;
      edges.push_back(Edge{BranchTarget(o, w), st, o});
      break;
    }
    case 27: {  // popenv
      if (!st || st->slot.kind != VM_SLOT_TOKEN) return unsure;
      *touched = 8;
      if (((w >> 16) & 0xFF) != 0xF0) edges.push_back(Edge{BranchTarget(o, w), st, o});  // the next instance
      st = st->below;
      break;
    }
    case 28: {  // ret: its value, by its type (none for the forms that return undefined)
      const bool none = ((w >> 16) & 0xFF) > 15 || t1 > VMT_STRING;
      *touched = none ? 0 : OperandSize(t1);
      return Outcome::kEnds;
    }
    case 29:  // exit
      return Outcome::kEnds;
    case 30:  // popz
    case 31:
      if (!pop(OperandSize(t1))) return unsure;
      break;
    default:
      return unsure;
  }
  if (*touched == 0) *touched = taken;
  return result;
}

int64_t CodeWalk::Scan() {
  const size_t words = size_t(size_) / 4 + 1;
  starts_.assign(words, false);
  joins_.assign(words, false);
  loopHeads_.assign(words, false);
  if (record_) checkpoints_.assign(words, false);
  int64_t instructions = 0;
  for (int32_t o = 0; o + 4 <= size_;) {
    const uint32_t w = Word(o);
    const int32_t len = int32_t(VM_InstructionLength(w));
    if (o + len > size_) {  // truncated: refused when reached
      truncatedAt_ = o;
      break;
    }
    starts_[size_t(o) >> 2] = true;
    if (record_ && (instructions & 31) == 0) checkpoints_[size_t(o) >> 2] = true;
    const unsigned slot = VM_WordSlot(w);
    if (VM_WordOpcode(w) != VMOP_EXTENDED && (slot == 22 || slot == 23 || slot == 24 || slot == 26 || slot == 27)) {
      const int32_t t = BranchTarget(o, w);
      if (t >= 0 && t < size_ && (t & 3) == 0) {
        joins_[size_t(t) >> 2] = true;
        if (t <= o) loopHeads_[size_t(t) >> 2] = true;
      }
    }
    o += len;
    ++instructions;
  }
  return instructions;
}

bool CodeWalk::Run(const int32_t* starts, size_t count, VMLayoutGoal* goals, size_t goalCount) {
  if (!code_ || size_ <= 0) return Fail(0, "the code is empty");
  // (the interpreter reads code in whole words)
  if (rules_ && (size_ & 3) != 0) return Fail(size_ & ~3, "the code ends inside a word");
  const int64_t instructions = Scan();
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
  branchTargets_ = joins_;

  // The walk goes from place to place where paths meet, the first in the
  // code first, so that a place is walked once all the paths from code
  // before it have reached it: code without loops is walked once. A loop's
  // head (a place a branch from itself or from later code leads to) keeps
  // no constant, so the path round the loop changes nothing there and the
  // loop is walked once. A place is walked again only when a path reaches
  // it late (from code first reached from later code: a loop entered at its
  // condition, irreducible flow) and takes constants away; each time it
  // loses one at least. What the walk ends with depends on the code alone,
  // not on the order of the walk. Compiled code stays far within the bound
  // below; code that would take more steps is refused.
  budget_ = 8 * instructions + 64 * int64_t(count) + 65536;
  std::vector<VMLayout> goalShapes(goalCount, nullptr);
  for (size_t i = 0; i < count; ++i) {  // the first entry first
    entry_ = i;
    if (!Arrive(starts[i], nullptr, -1, true, -1 - int64_t(i))) return false;
    while (!queue_.empty()) {
      const int32_t o = queue_.top();
      queue_.pop();
      const auto found = met_.find(o);
      if (found == met_.end()) continue;  // no longer reached
      Join& j = found->second;
      j.queued = false;
      // (paths that disagree are walked from no layout; if they still
      // disagree when the walk ends, the code is refused)
      if (j.conflict) continue;
      j.walked = true;
      handing_.clear();
      if (!WalkFrom(o, j.layout, goals, goalCount, goalShapes)) return false;
      // what its last walk handed no longer, is taken back
      // (its new list first: a place the taking back leaves unreached takes
      // back what this walk handed on)
      std::sort(handing_.begin(), handing_.end());
      std::vector<std::pair<int32_t, int64_t>> before = std::move(handed_[o]);
      handed_[o] = handing_;
      for (const auto& old : before)
        if (!std::binary_search(handing_.begin(), handing_.end(), old)) Withdraw(old.first, old.second);
    }
  }
  if (rules_) return true;  // (Settle judges)
  // (the first place in the code whose paths still disagree)
  const Join* conflict = nullptr;
  int32_t at = -1;
  for (const auto& [o, j] : met_)
    if (j.conflict && (!conflict || o < at)) {
      conflict = &j;
      at = o;
    }
  if (!conflict) return true;
  entry_ = conflict->conflictEntry;
  return Fail(at, "paths meet here with different stacks");
}

bool CodeWalk::Settle() {
  std::vector<int32_t> places;
  places.reserve(met_.size());
  for (const auto& [offset, join] : met_) places.push_back(offset);
  std::sort(places.begin(), places.end());
  std::vector<Edge>& edges = edges_;
  for (const int32_t place : places) {
    const Join& j = met_[place];
    entry_ = j.entry;
    if (j.conflict) {
      // paths that disagree: what the first of them brings is held to the
      // rules first
      if (rules_) {
        if (const char* why = rules_->Before(place, Word(place), j.first)) return Fail(place, why);
      }
      entry_ = j.conflictEntry;
      return Fail(place, "paths meet here with different stacks");
    }
    VMLayout st = j.layout;
    for (int32_t o = place;;) {
      const size_t word = size_t(o) >> 2;
      if (record_ && checkpoints_[word] && o != place) passed_[o] = st;
      if (rules_) {
        if (const char* why = rules_->Before(o, Word(o), st)) return Fail(o, why);
        rules_->Settled(o, Word(o), st);
      }
      edges.clear();
      int32_t touched = 0;
      const Outcome r = Step(o, st, edges, &touched);
      if (arena_.full) return Fail(o, "the code's stacks are too large to check");
      if (r == Outcome::kUnsure) return Fail(o, "the stack does not hold what the instruction takes");
      for (const Edge& x : edges)
        if (!Reaches(x.to, x.layout, o, true)) return false;
      if (r == Outcome::kEnds) break;
      const int32_t next = o + int32_t(VM_InstructionLength(Word(o)));
      if (!Reaches(next, st, o, false)) return false;
      if (next == size_ || joins_[size_t(next) >> 2]) {
        // a try target that code before it also runs into
        if (next != size_ && !branchTargets_[size_t(next) >> 2])
          return Fail(next, "a try target is also reached by other code");
        break;
      }
      o = next;
    }
  }
  return true;
}

bool CodeWalk::Reaches(int32_t to, VMLayout st, int32_t from, bool jumped) {
  if (to == size_) {  // the end of the code
    if (rules_) {
      if (const char* why = rules_->AtEnd(st)) return Fail(from, why);
    }
    return true;
  }
  if (IsStart(to)) return true;
  if (!jumped) return Fail(to, "an instruction runs past the end of the code");
  return Fail(from, to < 0 || to > size_ ? "a branch leads outside the code"
                                         : "a branch leads into the middle of an instruction");
}

bool CodeWalk::Arrive(int32_t to, VMLayout st, int32_t from, bool jumped, int64_t key) {
  // (the end of the code, and places off the instruction starts, are judged
  // when the walk has ended: Settle)
  if (to == size_ || !IsStart(to)) return true;
  // A place a path from itself or from later code reaches (a loop's head)
  // keeps no constant; any other keeps those all its paths agree on.
  if (loopHeads_[size_t(to) >> 2] || (jumped && from >= to))
    st = st ? st->shape : nullptr;
  else
    st = arena_.Kept(st);
  if (arena_.full) return Fail(to, "the code's stacks are too large to check");
  handing_.emplace_back(to, key);
  const auto [found, first] = met_.try_emplace(to);
  Join& j = found->second;
  if (first) {
    j.from.emplace(key, st);
    j.first = st;
    j.layout = st;
    j.entry = entry_;
    j.queued = true;
    queue_.push(to);
    return true;
  }
  const VMLayout held = j.layout;
  const bool conflict = j.conflict;
  const auto path = j.from.find(key);
  const bool added = path == j.from.end();
  const VMLayout old = added ? nullptr : path->second;
  if (!added && old == st) return true;  // the same as before
  if (added)
    j.from.emplace(key, st);
  else
    path->second = st;
  const VMLayout shape = held ? held->shape : nullptr;
  const bool sameShape = shape == (st ? st->shape : nullptr);
  if (!conflict && sameShape && (added || Merge(old, st) == st)) {
    // a new path, or one that lost constants: what all agree on is what
    // they agreed on before and it
    if (held != shape) j.layout = Merge(held, st);
  } else {
    Recompute(j);  // (a path that changed its slots: all paths again)
  }
  if (arena_.full) return Fail(to, "the code's stacks are too large to check");
  if ((j.layout != held || j.conflict != conflict) && j.walked && !j.queued) {
    // reached once more, by a path walked late (code first reached from
    // later code): walked again
    j.queued = true;
    queue_.push(to);
  }
  return true;
}

void CodeWalk::Recompute(Join& j) {
  j.conflict = false;
  bool first = true;
  for (const auto& [key, other] : j.from) {
    if (first) {
      j.layout = other;
      first = false;
      continue;
    }
    if ((j.layout ? j.layout->shape : nullptr) != (other ? other->shape : nullptr)) {
      j.conflict = true;
      j.conflictEntry = entry_;
      return;
    }
    j.layout = Merge(j.layout, other);
    if (arena_.full) return;
  }
}

void CodeWalk::Withdraw(int32_t place, int64_t path) {
  // (places no path reaches any more take back what their walks handed on,
  // as many as there are, without recursion)
  std::vector<std::pair<int32_t, int64_t>> gone{{place, path}};
  while (!gone.empty()) {
    const auto [to, key] = gone.back();
    gone.pop_back();
    const auto found = met_.find(to);
    if (found == met_.end()) continue;
    Join& j = found->second;
    const auto from = j.from.find(key);
    if (from == j.from.end()) continue;
    j.from.erase(from);
    if (j.from.empty()) {
      const auto handed = handed_.find(to);
      if (handed != handed_.end()) {
        gone.insert(gone.end(), handed->second.begin(), handed->second.end());
        handed_.erase(handed);
      }
      met_.erase(found);
      continue;
    }
    const VMLayout held = j.layout;
    const bool conflict = j.conflict;
    Recompute(j);
    if ((j.layout != held || j.conflict != conflict) && j.walked && !j.queued) {
      j.queued = true;
      queue_.push(to);
    }
  }
}

bool CodeWalk::WalkFrom(int32_t o, VMLayout st, VMLayoutGoal* goals, size_t goalCount,
                        std::vector<VMLayout>& goalShapes) {
  std::vector<Edge>& edges = edges_;
  int32_t from = -1;
  for (bool head = true;; head = false) {
    if (!head && (o == size_ || !IsStart(o) || joins_[size_t(o) >> 2]))
      return Arrive(o, st, from, false, int64_t(from) << 8 | 0xFF);
    // (the work so far: instructions, nodes compared and nodes made; a
    // small multiple of the code's size for any code a compiler emits)
    if (++spent_ + int64_t(arena_.Count()) > budget_)
      return Fail(o, int64_t(arena_.Count()) > spent_ ? "the code's stacks are too large to check"
                                                      : "the code has too many paths to follow");
    edges.clear();
    int32_t touched = 0;
    // (an instruction its rules refuse ends the path here: the layout may
    // be one a later walk changes; the rules are held to the final layouts
    // when the walk has ended)
    if (rules_ && rules_->Before(o, Word(o), st)) return true;
    for (size_t g = 0; g < goalCount; ++g) {
      if (goals[g].at != o) continue;
      // (a place reached with layouts of two shapes cannot be unwound)
      if (goals[g].found && goalShapes[g] != (st ? st->shape : nullptr)) return false;
      goals[g].found = true;
      goalShapes[g] = st ? st->shape : nullptr;
      goals[g].layout = VM_LayoutSlots(st);
    }
    const Outcome r = Step(o, st, edges, &touched);
    if (arena_.full) return Fail(o, "the code's stacks are too large to check");
    if (r == Outcome::kUnsure) {
      if (!rules_) return Fail(o, "the stack does not hold what the instruction takes");
      return true;  // (as a rule's refusal: judged when the walk has ended)
    }
    for (size_t g = 0; g < goalCount; ++g)
      if (goals[g].at == o) goals[g].operandBytes = touched;
    int64_t way = 0;
    for (const Edge& x : edges) {
      if (x.to >= 0 && x.to < size_ && (x.to & 3) == 0) joins_[size_t(x.to) >> 2] = true;
      if (!Arrive(x.to, x.layout, x.from, true, int64_t(o) << 8 | way++)) return false;
    }
    if (r == Outcome::kEnds) return true;
    from = o;
    o += int32_t(VM_InstructionLength(Word(o)));
  }
}

}  // namespace

class VMCodeLayouts {
 public:
  explicit VMCodeLayouts(int32_t size) : arena(size_t(-1), size) {}
  LayoutArena arena;         // the nodes of the layouts kept (sealed)
  std::vector<int32_t> at;   // ascending offsets
  std::vector<VMLayout> layouts;  // the layout before the instruction at each
};

namespace {
std::shared_ptr<const VMCodeLayouts> CodeWalk::Learnt() const {
  auto kept = std::make_shared<VMCodeLayouts>(size_);
  std::vector<std::pair<int32_t, VMLayout>> places(passed_.begin(), passed_.end());
  for (const auto& [offset, join] : met_) places.emplace_back(offset, join.layout);
  std::sort(places.begin(), places.end(),
            [](const std::pair<int32_t, VMLayout>& a, const std::pair<int32_t, VMLayout>& b) { return a.first < b.first; });
  // The layouts are made again in an arena of their own: the walk's nodes
  // of every other place go with it. Each node is made once.
  std::unordered_map<VMLayout, VMLayout> made;
  std::vector<VMLayout> pending;
  kept->at.reserve(places.size());
  kept->layouts.reserve(places.size());
  for (const auto& [offset, layout] : places) {
    pending.clear();
    VMLayout base = layout;
    for (; base; base = base->below) {
      const auto found = made.find(base);
      if (found != made.end()) break;
      pending.push_back(base);
    }
    VMLayout copy = base ? made[base] : nullptr;
    for (size_t i = pending.size(); i-- > 0;) {
      copy = kept->arena.Make(copy, pending[i]->slot);
      made.emplace(pending[i], copy);
    }
    kept->at.push_back(offset);
    kept->layouts.push_back(copy);
  }
  kept->arena.Seal();
  return kept;
}

bool CodeWalk::StepTo(int32_t from, VMLayout st, int32_t at, VMLayout* layout, int32_t* touched) {
  stepping_ = true;
  std::vector<Edge> edges;
  for (int32_t o = from; o <= at && o >= 0 && o + 4 <= size_;) {
    const uint32_t w = Word(o);
    const int32_t len = int32_t(VM_InstructionLength(w));
    if (o + len > size_) return false;
    if (o == at) {
      *layout = st;
      VMLayout after = st;
      edges.clear();
      return Step(o, after, edges, touched) != Outcome::kUnsure && !arena_.full;
    }
    edges.clear();
    int32_t ignored;
    if (Step(o, st, edges, &ignored) != Outcome::kNext || arena_.full) return false;
    o += len;
  }
  return false;
}

// Nodes a walk may make, for the instructions of `size` bytes of code: far
// more than compiled code needs, little enough that no code takes much
// memory to check.
size_t NodeLimit(int32_t size) { return size_t(size > 0 ? size : 0) * 16 + (size_t(1) << 16); }
}  // namespace

std::vector<VMStackSlot> VM_LayoutSlots(VMLayout l) {
  std::vector<VMStackSlot> slots;
  for (; l; l = l->below) slots.push_back(l->slot);
  for (size_t i = 0, j = slots.size(); i + 1 < j; ++i, --j) std::swap(slots[i], slots[j - 1]);
  return slots;
}

bool VM_WalkCodePaths(const uint8_t* code, int32_t size, const int32_t* starts, size_t count, VMCodeRules* rules,
                      int32_t* at, const char** why, size_t* entry, std::shared_ptr<const VMCodeLayouts>* layouts) {
  CodeWalk walk(code, size, rules, NodeLimit(size));
  if (layouts) walk.Record();
  if (walk.Run(starts, count, nullptr, 0) && walk.Settle()) {
    if (layouts) *layouts = walk.Learnt();
    return true;
  }
  *at = walk.FailedAt();
  *why = walk.Why();
  *entry = walk.FailedEntry();
  return false;
}

bool VM_StackLayoutsAt(const uint8_t* code, int32_t size, const int32_t* starts, size_t count, VMLayoutGoal* goals,
                       size_t goalCount) {
  for (size_t g = 0; g < goalCount; ++g) {
    goals[g].found = false;
    goals[g].layout.clear();
    goals[g].operandBytes = 0;
  }
  // (it runs while an error unwinds: a walk that cannot get its memory is unsure)
  try {
    CodeWalk walk(code, size, nullptr, NodeLimit(size));
    return walk.Run(starts, count, goals, goalCount);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool VM_CheckedLayoutsAt(const VMCodeLayouts& layouts, const uint8_t* code, int32_t size, VMLayoutGoal* goals,
                         size_t goalCount) {
  try {
    for (size_t g = 0; g < goalCount; ++g) {
      VMLayoutGoal& goal = goals[g];
      goal.found = false;
      goal.layout.clear();
      goal.operandBytes = 0;
      // the nearest kept place at or before the goal's
      const auto it = std::upper_bound(layouts.at.begin(), layouts.at.end(), goal.at);
      if (it == layouts.at.begin()) return false;
      const size_t kept = size_t(it - layouts.at.begin()) - 1;
      // (a few nodes, made beside the kept ones; the bound is the check's,
      // which passed this code)
      CodeWalk walk(code, size, nullptr, NodeLimit(size));
      VMLayout layout = nullptr;
      if (!walk.StepTo(layouts.at[kept], layouts.layouts[kept], goal.at, &layout, &goal.operandBytes)) return false;
      goal.found = true;
      goal.layout = VM_LayoutSlots(layout);
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

uint64_t VM_CodeWalkSteps() { return g_walkSteps; }
uint64_t VM_CodeWalkWork() { return g_walkWork; }

struct VMLayoutStepper::Walk {
  Walk(const uint8_t* code, int32_t size) : walk(code, size, nullptr, NodeLimit(size)) { walk.Scan(); }
  CodeWalk walk;
  std::vector<Edge> edges;
};

VMLayoutStepper::VMLayoutStepper(const uint8_t* code, int32_t size) : walk_(std::make_unique<Walk>(code, size)) {}
VMLayoutStepper::~VMLayoutStepper() = default;

bool VMLayoutStepper::Step(int32_t at, const std::vector<VMStackSlot>& before, VMStepOutcome* out) {
  out->next = false;
  out->after.clear();
  out->jumps.clear();
  LayoutArena& arena = walk_->walk.Arena();
  VMLayout st = nullptr;
  for (const VMStackSlot& s : before)
    if (!(st = arena.Make(st, s))) return false;
  walk_->edges.clear();
  const Outcome r = walk_->walk.StepOne(at, st, walk_->edges);
  if (r == Outcome::kUnsure || arena.full) return false;
  out->next = r == Outcome::kNext;
  if (out->next) out->after = VM_LayoutSlots(st);
  for (const Edge& e : walk_->edges) out->jumps.emplace_back(e.to, VM_LayoutSlots(e.layout));
  return true;
}
