#include "vm/code_walk.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <queue>
#include <tuple>

#include "base/memory_manager.h"
#include "vm/code_function.h"
#include "vm/exception_dispatch.h"
#include "vm/vm_opcodes.h"

namespace {
uint64_t g_walkSteps = 0;
uint64_t g_walkWork = 0;  // every unit of every walk's work (see code_walk.h)
VMWalkOrder g_walkOrder = VM_WALK_SEARCH_ORDER;
uint32_t g_walkSeed = 0;
int64_t g_walkBudget = 0;  // (tests: a budget of its own)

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

// Whether a binary operator reads both operands as script values (its
// result a value), by its handler slot and mode.
bool ScriptOperator(unsigned slot, unsigned mode) {
  return slot == 12 ? (mode == 1 || mode == 2) : slot == 10 ? false : slot <= 13 ? mode == 1 : mode != 0;
}

// The slot a typed binary operator (by handler slot) leaves over two raw
// operands of the types `lt` (left) and `rt` (right); `refused` when it
// raises on them ("Execution Error").
struct RawResult {
  bool refused;
  int32_t size;
  VMSlotKind kind;
};
RawResult OperatorResult(unsigned slot, unsigned lt, unsigned rt) {
  auto numeric = [](unsigned t) { return t == VMT_DOUBLE || t == VMT_INT || t == VMT_LONG; };
  if (slot != 12 && slot != 8) {  // strings become reals but for add and mul
    if (lt == VMT_STRING) lt = VMT_DOUBLE;
    if (rt == VMT_STRING) rt = VMT_DOUBLE;
  }
  if ((slot == 12 && lt == VMT_STRING && rt == VMT_STRING) ||
      (slot == 8 && rt == VMT_STRING && (lt == VMT_DOUBLE || lt == VMT_INT)))
    return {false, 4, VM_SLOT_STRING};
  if (slot == 12 && rt == VMT_STRING && numeric(lt)) return {false, lt == VMT_INT ? 4 : 8, VM_SLOT_RAW};
  if (slot >= 14 && slot <= 16 && lt == VMT_BOOL && rt == VMT_BOOL) return {false, 4, VM_SLOT_RAW};
  if (slot >= 14 && slot <= 15 && ((lt == VMT_BOOL && rt == VMT_DOUBLE) || (lt == VMT_DOUBLE && rt == VMT_BOOL)))
    return {false, 8, VM_SLOT_RAW};
  if (!numeric(lt) || !numeric(rt)) return {true, 0, VM_SLOT_RAW};
  const bool shift32 = slot >= 19 && lt == VMT_INT && (rt == VMT_INT || rt == VMT_DOUBLE);
  const int32_t size = shift32 ? (rt == VMT_INT ? 4 : 8) : lt == VMT_INT && rt == VMT_INT ? 4 : 8;
  return {false, size, VM_SLOT_RAW};
}

// Whether the word always ends its path: the instruction never goes on to
// the next one, whatever the stack holds (a branch, a return, an exit, and
// the forms that always raise).
bool AlwaysEnds(uint32_t w) {
  const unsigned t1 = VM_WordType1(w), t2 = VM_WordType2(w);
  if (VM_WordOpcode(w) == VMOP_EXTENDED) {
    switch (VM_WordImmediate(w)) {
      case VMX_CHKINDEX:
      case VMX_PUSHAF:
      case VMX_PUSHAC:
      case VMX_POPAF:
      case VMX_SETOWNER:
      case VMX_ISSTATICOK:
      case VMX_SETSTATIC:
      case VMX_BREAK: return false;
      default: return true;  // "Unhandled break instruction"
    }
  }
  switch (VM_WordSlot(w)) {
    case 5:  // pop
      if (t1 == VMT_EXCHANGE) return false;
      if (t1 != VMT_INT && t1 != VMT_VARIABLE) return true;  // "Instruction malformed"
      if (t1 == VMT_INT) return StoreValueSize(t2) == 0;    // "Pop :: Execution Engine"
      return t2 != VMT_DELETE && t2 != VMT_UNDEFINED && StoreValueSize(t2) == 0;
    case 7:  // conv
      if (VM_WordMode(w) & 3) return false;
      return t1 > VMT_STRING || (t2 > VMT_STRING && t2 != VMT_VARIABLE);  // "DoConv :: Execution Error"
    case 22: return true;  // b
    case 25: return t1 != VMT_INT && t1 != VMT_VARIABLE;  // "DoCall :: Execution Engine type error"
    case 28:  // ret
    case 29:  // exit
      return true;
    default: {
      // the binary operators: the pairs of raw types they refuse
      const unsigned slot = VM_WordSlot(w);
      if ((slot < 8 || slot > 16) && slot != 19 && slot != 20) return false;
      if (ScriptOperator(slot, VM_WordMode(w)) || t1 == VMT_VARIABLE || t2 == VMT_VARIABLE) return false;
      return OperatorResult(slot, t2, t1).refused;
    }
  }
}

// Whether the word leads to a branch target (b, bt, bf, pushenv, popenv but
// its break form).
bool Branches(uint32_t w) {
  if (VM_WordOpcode(w) == VMOP_EXTENDED) return false;
  const unsigned slot = VM_WordSlot(w);
  if (slot == 27) return ((w >> 16) & 0xFF) != 0xF0;
  return slot == 22 || slot == 23 || slot == 24 || slot == 26;
}

// A table of answers by key in one block of entries that doubles (no
// allocation for each entry: a walk of a short block allocates little).
template <class K, class V, class H>
class FlatTable {
 public:
  V* Find(const K& k) {
    if (slots_.empty()) return nullptr;
    for (size_t i = H()(k) & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      if (!slots_[i].used) return nullptr;
      if (slots_[i].key == k) return &slots_[i].value;
    }
  }
  void Put(const K& k, const V& v) {
    if (2 * (count_ + 1) > slots_.size()) {
      std::vector<Entry> old(slots_.empty() ? 16 : slots_.size() * 2);
      old.swap(slots_);
      for (const Entry& e : old)
        if (e.used) Place(e.key, e.value);
    }
    if (V* there = Find(k)) {
      *there = v;
      return;
    }
    Place(k, v);
    ++count_;
  }

 private:
  struct Entry {
    K key{};
    V value{};
    bool used = false;
  };
  void Place(const K& k, const V& v) {
    size_t i = H()(k) & (slots_.size() - 1);
    while (slots_[i].used) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = Entry{k, v, true};
  }
  std::vector<Entry> slots_;
  size_t count_ = 0;
};
inline size_t MixPointer(const void* p) {
  uint64_t h = reinterpret_cast<uintptr_t>(p) * 0x9E3779B97F4A7C15ull;
  return size_t(h ^ (h >> 29));
}
struct PointerHash {
  size_t operator()(const void* p) const { return MixPointer(p); }
};

// The longest run of one kind a node counts (VMLayoutNode::run); runs that
// long are never asked about.
constexpr uint32_t kMaxRun = (1u << 29) - 1;

// The interned nodes of one walk. A node is made once for each distinct
// (layout below, slot); a slot whose constant is not known holds value 0,
// so that equal slots meet in one node. Every node asked for, made or found,
// is a unit of the walk's work, and every node made one more: what a walk
// spends on its nodes is the same whatever the order of its places.
//
// A node's pushes are found from it: a list of its children (the stack
// being pushed is at hand, so a push onto a layout seen for the first time
// touches nothing else), until it has more than a few, which then go into a
// table; pushes onto a node of another arena (a walk going on from the
// layouts a check kept) go into the table too, that node left as it is.
class LayoutArena {
 public:
  LayoutArena(size_t limit, int32_t codeSize) : limit_(limit), codeSize_(codeSize), id_(NextId()) {}
  LayoutArena(LayoutArena&&) = default;
  LayoutArena& operator=(LayoutArena&&) = default;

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
    if (const VMLayout* known = kept_.Find(l)) return *known;
    pending_.clear();
    VMLayout base = l;
    const VMLayout* known = nullptr;
    while (base && base->forgets && !(known = kept_.Find(base))) {
      pending_.push_back(base);
      base = base->below;
    }
    if (known) base = *known;
    for (size_t i = pending_.size(); i-- > 0;) {
      VMStackSlot s = pending_[i]->slot;
      if (!KeptWhereMeeting(s)) s.known = false;
      base = Make(base, s);
      if (!base) return nullptr;
      kept_.Put(pending_[i], base);
    }
    return base;
  }

  // The layout `below` with `s` pushed; null (and `full`) once the walk has
  // made as many nodes as it may. A node asked for is a unit of work (the
  // few children compared on the way, or the probes of the table, with
  // it), and one made another.
  VMLayout Make(VMLayout below, VMStackSlot s) {
    ++g_walkWork;
    if (!s.known) s.value = 0;
    // where its siblings are listed (null: in the table)
    const VMLayoutNode** list = !below ? &root_ : below->arena == id_ ? &below->children : nullptr;
    if (list && (below ? below->tabled : rootTabled_)) list = nullptr;
    if (list) {
      int listed = 0;
      for (const VMLayoutNode* c = *list; c; c = c->sibling, ++listed)
        if (Same(c->slot, s)) return c;
      if (listed >= kListed) {
        // (many children: from now on in the table)
        for (const VMLayoutNode* c = *list; c; c = c->sibling) Insert(c);
        *list = nullptr;
        if (below) below->tabled = 1;
        else rootTabled_ = true;
        list = nullptr;
      }
    }
    if (!list) {
      if (const VMLayoutNode* found = Find(below, s)) return found;
    }
    if (count_ >= limit_) {
      full = true;
      return nullptr;
    }
    const bool shaped = !s.known && (!below || below->shape == below);
    VMLayout shape = nullptr;
    if (!shaped) {
      shape = Make(below ? below->shape : nullptr, VMStackSlot{s.size, s.kind, false, 0});
      if (!shape) return nullptr;
    }
    ++g_walkWork;
    VMLayoutNode* n = Allocate();
    n->below = below;
    n->shape = shaped ? n : shape;
    n->children = nullptr;
    n->sibling = nullptr;
    n->bytes = (below ? below->bytes : 0) + s.size;
    n->slot = s;
    n->run = below && below->slot.kind == s.kind && below->slot.size == s.size && below->run < kMaxRun ? below->run + 1 : 1;
    n->forgets = !KeptWhereMeeting(s) || (below && below->forgets);
    n->marked = 0;
    n->tabled = 0;
    n->arena = id_;
    if (list) {
      n->sibling = *list;
      *list = n;
    } else {
      Insert(n);
    }
    return n;
  }

  bool full = false;
  size_t Count() const { return count_; }
  void Limit(size_t limit) { limit_ = limit; }
  size_t Limit() const { return limit_; }

  // The arena keeps its nodes but makes no more (its table goes).
  void Seal() { std::vector<const VMLayoutNode*>().swap(table_); }

 private:
  // Children listed before they go into the table.
  static constexpr int kListed = 8;
  static uint32_t NextId() {
    static std::atomic<uint32_t> next{0};
    return ++next;
  }
  static bool Same(const VMStackSlot& a, const VMStackSlot& b) {
    return a.size == b.size && a.kind == b.kind && a.known == b.known && a.value == b.value;
  }
  static size_t Hash(VMLayout below, const VMStackSlot& s) {
    uint64_t h = reinterpret_cast<uintptr_t>(below) * 0x9E3779B97F4A7C15ull;
    h ^= (uint64_t(uint32_t(s.size)) << 32 | uint64_t(s.kind) << 8 | uint64_t(s.known)) * 0xC2B2AE3D27D4EB4Full;
    h ^= uint64_t(uint32_t(s.value)) * 0x165667B19E3779F9ull;
    return size_t(h ^ (h >> 29));
  }
  const VMLayoutNode* Find(VMLayout below, const VMStackSlot& s) {
    if (table_.empty()) return nullptr;
    for (size_t i = Hash(below, s) & (table_.size() - 1);; i = (i + 1) & (table_.size() - 1)) {
      const VMLayoutNode* n = table_[i];
      if (!n) return nullptr;
      if (n->below == below && Same(n->slot, s)) return n;
    }
  }
  // Nodes come in chunks that double up to a bound: a walk of a few
  // instructions (unwinding a short function) takes little. (Every field
  // of a node is written as it is made: the chunks are not cleared first.)
  struct FreeChunk {
    void operator()(VMLayoutNode* p) const { MemoryManager::Free(p); }
  };
  VMLayoutNode* Allocate() {
    if (chunks_.empty() || used_ == chunkSize_) {
      if (!chunks_.empty() && chunkSize_ < 4096) chunkSize_ *= 2;
      auto* chunk = static_cast<VMLayoutNode*>(
          MemoryManager::Alloc(sizeof(VMLayoutNode) * chunkSize_, __FILE__, __LINE__, false));
      if (!chunk) throw std::bad_alloc();
      chunks_.emplace_back(chunk);
      used_ = 0;
    }
    ++count_;
    return &chunks_.back().get()[used_++];
  }
  void Insert(const VMLayoutNode* n) {
    if (2 * (tabled_ + 1) > table_.size()) {
      std::vector<const VMLayoutNode*> old(table_.empty() ? 64 : table_.size() * 2, nullptr);
      old.swap(table_);
      g_walkWork += old.size() / 4;  // (the table's growth, a constant share per node)
      for (const VMLayoutNode* m : old)
        if (m) Place(m);
    }
    Place(n);
    ++tabled_;
  }
  void Place(const VMLayoutNode* n) {
    size_t i = Hash(n->below, n->slot) & (table_.size() - 1);
    while (table_[i]) i = (i + 1) & (table_.size() - 1);
    table_[i] = n;
  }

  size_t limit_;
  int32_t codeSize_;
  uint32_t id_;
  std::vector<const VMLayoutNode*> pending_;
  // Each layout's with the constants forgotten that are forgotten where
  // paths meet (made when first asked for).
  FlatTable<const void*, VMLayout, PointerHash> kept_;
  size_t count_ = 0;
  size_t used_ = 0;
  size_t chunkSize_ = 32;
  std::vector<std::unique_ptr<VMLayoutNode, FreeChunk>> chunks_;
  const VMLayoutNode* root_ = nullptr;  // the pushes onto the empty stack
  bool rootTabled_ = false;
  size_t tabled_ = 0;  // nodes in the table
  std::vector<const VMLayoutNode*> table_;
};

// A hook's try targets (-1: none).
using TryPair = std::array<int32_t, 2>;

// The tables of one walk, by word of the code and by hook. A thread keeps
// one set between its walks (a game's load checks thousands of short
// blocks); a large walk's tables go with it.
struct WalkTables {
  std::vector<bool> starts;       // an instruction starts there
  std::vector<bool> branchJoins;  // a branch leads there
  std::vector<bool> checkpoints;  // every 32nd instruction
  std::vector<int32_t> runOn;     // the next instruction, when the word may go on to it (-1: none)
  std::vector<int32_t> branch;    // the branch target, when it is an instruction start (-1: none)
  std::vector<int32_t> hook;      // the hook's place among the hooks (-1: no hook)
  std::vector<int32_t> hooks;     // the hooks' offsets
  std::vector<TryPair> tries;     // by hook: the targets the places are ordered with (rule 2)
  std::vector<TryPair> gave;      // by hook: what a pass found it gives
  std::vector<bool> gaveAny;      // by hook: the pass reached it
  std::vector<uint8_t> color;     // the search: 0 not yet, 1 on its path, 2 done
  std::vector<uint8_t> backWays;  // the ways back from there (bit per way)
  std::vector<bool> heads;        // a way back leads there
  std::vector<bool> joins;        // paths meet there: branch targets, entries, try targets
  std::vector<int32_t> owner;     // the entry whose search reached it first (-1: none)
  std::vector<int32_t> inbox;     // its first contribution (-1: none)
  std::vector<const VMLayoutNode*> layout;  // its layout as the pass made it
  std::vector<bool> reached;
  std::vector<int32_t> order;  // the places in the search's reverse postorder
  std::vector<std::pair<int32_t, uint8_t>> path;
  bool busy = false;

  // Empties them for a walk of `words` words.
  void Start(size_t words) {
    starts.assign(words, false);
    branchJoins.assign(words, false);
    checkpoints.assign(words, false);
    runOn.assign(words, -1);
    branch.assign(words, -1);
    hook.assign(words, -1);
    hooks.clear();
    tries.clear();
  }
  // Done with them: a large walk's tables are freed.
  void Finish() {
    busy = false;
    if (starts.size() > (size_t(1) << 16)) *this = WalkTables();
  }
};
thread_local WalkTables t_tables;

enum class Outcome { kNext, kEnds, kUnsure };

// The ways on from an instruction (rule 3's order).
enum Way : uint8_t { kRunOn = 0, kBranch = 1, kTry0 = 2, kTry1 = 3 };

struct Edge {
  int32_t to;
  VMLayout layout;
  Way way;
};

class CodeWalk {
 public:
  CodeWalk(const uint8_t* code, int32_t size, VMCodeRules* rules, size_t nodeLimit)
      : code_(code),
        size_(size),
        rules_(rules),
        arena_(nodeLimit, size),
        own_(t_tables.busy ? std::make_unique<WalkTables>() : nullptr),
        t_(own_ ? *own_ : t_tables),
        starts_(t_.starts),
        branchJoins_(t_.branchJoins),
        checkpoints_(t_.checkpoints),
        color_(t_.color),
        backWays_(t_.backWays),
        heads_(t_.heads),
        joins_(t_.joins),
        owner_(t_.owner),
        inbox_(t_.inbox),
        layout_(t_.layout),
        reached_(t_.reached),
        order_(t_.order) {
    t_.busy = true;
  }
  ~CodeWalk() { t_.Finish(); }
  CodeWalk(const CodeWalk&) = delete;
  CodeWalk& operator=(const CodeWalk&) = delete;

  bool Run(const int32_t* starts, size_t count, VMLayoutGoal* goals, size_t goalCount);
  // Keeps the layouts a successful Run learnt (call before Run).
  void Record() { record_ = true; }
  // (once: the walk's nodes may go with them)
  std::shared_ptr<const VMCodeLayouts> Learnt();
  // The layout before the instruction at `at`, walking along the code from
  // the layout `st` before the instruction at `from`; the bytes that
  // instruction touches in `touched`. False when the code does not lead
  // there without a branch or an end between.
  bool StepTo(int32_t from, VMLayout st, int32_t at, VMLayout* layout, int32_t* touched);
  int32_t FailedAt() const { return failAt_; }
  const char* Why() const { return why_; }
  size_t FailedEntry() const { return failEntry_; }

 private:
  bool Fail(int32_t at, const char* why, size_t entry = 0) {
    failAt_ = at;
    why_ = why;
    failEntry_ = entry;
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
  bool HookAt(int32_t o) const {
    const uint32_t w = Word(o);
    return VM_WordOpcode(w) == VMOP_CALL && VM_WordType1(w) == VMT_INT && VM_WordHasOperand(w) && IsTryHook(Operand(o));
  }
  // The work done so far past the budget.
  bool OverBudget() const { return int64_t(g_walkWork - workStart_) > budget_; }
  // Past the budget or the bound of nodes: refused at the first entry,
  // whichever it met first (which may depend on the order of the walk; the
  // work and the nodes of the whole walk do not).
  bool FailCost() { return Fail(entry0_, "the code is too large to check"); }

  // ---- layout operations (false when the layout does not allow it) ----
  bool Push(VMLayout& st, int32_t size, VMSlotKind kind, bool known = false, int32_t value = 0) {
    st = arena_.Make(st, VMStackSlot{size, kind, known, value});
    return st != nullptr;
  }
  // Takes `bytes` off the top. Raw slots may be cut; a held value may not.
  bool PopPlain(VMLayout& st, int32_t bytes) {
    if (bytes < 0) return false;
    while (bytes > 0) {
      if (!st) return false;
      ++g_walkWork;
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
  // What a copy, a discard or a move of many slots makes of a layout, made
  // once for each (layout, operation): `kDrop` takes `a` bytes off;
  // `kCopyNumbers` pushes again the whole slots of the top `a` bytes (no
  // with-token among them), `kCopyValues` the same of values only,
  // `kCopyTexts` a new text for each word of the top `a` bytes (whole
  // slots); `kMove` puts the whole slots of the top `a` bytes under the
  // whole slots of the `b` bytes below them.
  enum GroupOp : uint8_t { kDrop, kCopyNumbers, kCopyValues, kCopyTexts, kMove };
  static constexpr int64_t kWideGroup = 256;  // bytes from which an operation's result is kept
  bool Group(VMLayout& st, GroupOp op, int32_t a, int32_t b = 0) {
    if (a < 0 || b < 0) return false;
    // (few slots: made each time, as a push or a pop of them would be)
    if (int64_t(a) + b < kWideGroup) return op == kDrop ? PopPlain(st, a) : GroupOnce(st, op, a, b);
    const OpKey key{st, uint64_t(op) << 56 | uint64_t(uint32_t(a)) << 24 | uint64_t(uint32_t(b) & 0xFFFFFF)};
    const bool keyed = uint32_t(b) <= 0xFFFFFF;
    if (keyed) {
      ++g_walkWork;
      if (const Result* found = groups_.Find(key)) {
        if (found->failed) return false;
        st = found->layout;
        return true;
      }
    }
    VMLayout after = st;
    const bool ok = GroupOnce(after, op, a, b);
    if (arena_.full) return false;  // (no answer to keep)
    if (keyed) groups_.Put(key, Result{ok ? after : nullptr, !ok});
    st = after;
    return ok;
  }
  bool GroupOnce(VMLayout& st, GroupOp op, int32_t a, int32_t b) {
    if (op == kDrop) return PopPlain(st, a);
    // the whole slots of the top `a` bytes, top first
    taken_.clear();
    VMLayout l = st;
    for (int32_t left = a; left > 0; l = l->below) {
      ++g_walkWork;
      if (!l || l->slot.size > left) return false;
      left -= l->slot.size;
      taken_.push_back(l);
    }
    switch (op) {
      case kCopyNumbers:
      case kCopyValues:
        for (size_t i = taken_.size(); i-- > 0;) {
          const VMStackSlot& s = taken_[i]->slot;
          if (op == kCopyValues ? s.kind != VM_SLOT_VALUE : s.kind == VM_SLOT_TOKEN) return false;
          if (!Push(st, s.size, s.kind, s.known, s.value)) return false;
        }
        return true;
      case kCopyTexts:
        for (int32_t i = 0; i < a / 4; ++i)
          if (!Push(st, 4, VM_SLOT_STRING)) return false;
        return true;
      case kMove: {
        const size_t moved = taken_.size();
        for (int32_t left = b; left > 0; l = l->below) {
          ++g_walkWork;
          if (!l || l->slot.size > left) return false;
          left -= l->slot.size;
          taken_.push_back(l);
        }
        VMLayout out = l;
        for (size_t i = moved; i-- > 0;)
          if (!Push(out, taken_[i]->slot.size, taken_[i]->slot.kind, taken_[i]->slot.known, taken_[i]->slot.value))
            return false;
        for (size_t i = taken_.size(); i-- > moved;)
          if (!Push(out, taken_[i]->slot.size, taken_[i]->slot.kind, taken_[i]->slot.known, taken_[i]->slot.value))
            return false;
        st = out;
        return true;
      }
      default: return false;
    }
  }
  // The constant an instruction takes as a 4-byte int from the top.
  static bool TopConstant(VMLayout st, int32_t* value) {
    if (!st || st->slot.size != 4 || st->slot.kind != VM_SLOT_RAW || !st->slot.known) return false;
    *value = st->slot.value;
    return true;
  }
  // The layout `held` keeps where paths meet with `other` (the same shape):
  // only the constants both know alike. Each pair of layouts is merged once
  // (a deep layout meeting thousands of paths that bring one layout costs
  // its depth once, not each time).
  VMLayout Merge(VMLayout held, VMLayout other) {
    if (held == other) return held;
    ++g_walkWork;
    const LayoutPair key{held, other};
    if (const VMLayout* memo = merged_.Find(key)) return *memo;
    const VMLayout merged = MergeOnce(held, other);
    merged_.Put(key, merged);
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

  // ---- the walk (see code_walk.h) ----
  int64_t Scan();
  // The try targets of the hooks whose arguments are pushed right before them.
  void HooksPushedBefore();
  // The search of rule 3: the places in its order, the owners, the loop heads
  // and the ways back.
  void Search(const int32_t* starts, size_t count);
  // The ways on from the instruction at `o` that lead to instruction starts.
  int32_t WayTarget(int32_t o, Way way) const;
  // The places in a topological order of the ways forward (VMWalkOrder).
  void Reorder();
  // One pass over the places in order, each from what its ways forward bring.
  void Pass(const int32_t* starts, size_t count, VMLayoutGoal* goals, size_t goalCount);
  void Visit(int32_t p, VMLayoutGoal* goals, size_t goalCount);
  // A path from `from` by `way` arriving at `to` with `layout`.
  void Deliver(int32_t from, Way way, int32_t to, VMLayout layout);
  void Contribute(int32_t to, VMLayout layout, int32_t owner, int32_t from, Way way);
  // A refusal: `phase` orders the refusals at one place (0: its own
  // instruction, 1: a way out of it, 2: a way back to it), `fatal` whether a
  // walk for unwinding gives up on it.
  void Refuse(int32_t at, const char* why, int32_t entry, int phase, int32_t by, bool fatal = true);

  const uint8_t* code_;
  int32_t size_;
  VMCodeRules* rules_;  // null: a walk for unwinding, which gives up instead of refusing
  LayoutArena arena_;
  int32_t failAt_ = -1;
  const char* why_ = nullptr;
  size_t failEntry_ = 0;
  int32_t truncatedAt_ = -1;  // where the instructions stop fitting in the code
  std::unique_ptr<WalkTables> own_;  // (another walk of this thread has the thread's tables)
  WalkTables& t_;
  std::vector<bool>& starts_;
  std::vector<bool>& branchJoins_;
  std::vector<bool>& checkpoints_;
  std::vector<VMStackSlot> scratch_;
  std::vector<VMLayout> taken_;
  std::vector<Edge> edges_;
  bool record_ = false;
  bool stepping_ = false;  // StepTo: try targets are not followed
  int64_t budget_ = 0;
  int32_t entry0_ = 0;  // the first entry's offset
  uint64_t workStart_ = 0;

  // Per word, for the places of one pass (WalkTables).
  std::vector<uint8_t>& color_;
  std::vector<uint8_t>& backWays_;
  std::vector<bool>& heads_;
  std::vector<bool>& joins_;
  std::vector<int32_t>& owner_;
  std::vector<int32_t>& inbox_;
  std::vector<VMLayout>& layout_;
  std::vector<bool>& reached_;
  std::vector<int32_t>& order_;
  struct Contribution {
    VMLayout layout;
    int32_t owner, from;
    Way way;
    int32_t next;  // the place's next contribution (-1: none)
  };
  std::vector<Contribution> contributions_;
  std::vector<const Contribution*> meeting_;  // a place's contributions in the order of their ways
  struct Back {
    int32_t to, from, owner;
    Way way;
    VMLayout layout;
  };
  std::vector<Back> backs_;
  struct Refusal {
    int32_t at;
    int phase;
    int32_t by;
    const char* why;
    int32_t entry;
    bool fatal;
  };
  std::vector<Refusal> refusals_;

  // Group results, by layout and operation.
  struct OpKey {
    VMLayout layout;
    uint64_t op;
    bool operator==(const OpKey& o) const { return layout == o.layout && op == o.op; }
  };
  struct OpKeyHash {
    size_t operator()(const OpKey& k) const { return MixPointer(k.layout) ^ size_t(k.op * 0xC2B2AE3D27D4EB4Full); }
  };
  struct Result {
    VMLayout layout;
    bool failed;
  };
  FlatTable<OpKey, Result, OpKeyHash> groups_;
  struct LayoutPair {
    VMLayout held, other;
    bool operator==(const LayoutPair& o) const { return held == o.held && other == o.other; }
  };
  struct PairHash {
    size_t operator()(const LayoutPair& p) const { return MixPointer(p.held) * 31 ^ MixPointer(p.other); }
  };
  FlatTable<LayoutPair, VMLayout, PairHash> merged_;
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
      if (!PopPlain(st, 4)) return false;
    }
    if (ref & REF_IMMEDIATE) {
      if (ref & REF_PLUS_ID) code += 100000;
    } else {
      taken += 4;
      const bool known = TopConstant(st, &code);
      if (!st || st->slot.size != 4 || st->slot.kind != VM_SLOT_RAW || !PopPlain(st, 4)) return false;
      if (!known) return true;
      if (local && (code == -9 || code == -10)) return false;
    }
  }
  const int32_t targets = code == -9 ? 16 : code == -10 ? 32 : 0;
  taken += targets;
  return PopPlain(st, targets);
}

// "@@try_hook@@" with constant targets: its catch and finally code start
// with the stack as it was before the hook's arguments, the thrown value
// pushed, and no constant known below it: a throw may come from anywhere
// in the try, whose code may have replaced a constant with another value
// of its kind.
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
    VMLayout there = after->below ? after->below->shape : nullptr;  // without the hook's result
    if (!Push(there, 16, VM_SLOT_VALUE)) return false;
    edges.push_back(Edge{s.value, there, i == 0 ? kTry0 : kTry1});
  }
  return true;
}

// What the instruction at `o` does to the layout, as its handler does it:
// `st` becomes the layout after it on the way to the next instruction
// (kNext), or its word always ends the path (kEnds, AlwaysEnds); branches
// and try targets are added to `edges`. `touched` is how many bytes of the
// top it reads or takes: its own operands, which it gives back itself when
// it raises.
Outcome CodeWalk::Step(int32_t o, VMLayout& st, std::vector<Edge>& edges, int32_t* touched) {
  const uint32_t w = Word(o);
  const unsigned t1 = VM_WordType1(w), t2 = VM_WordType2(w);
  const unsigned mode = VM_WordMode(w);
  int32_t taken = 0;
  auto pop = [&](int32_t bytes) {
    taken += bytes;
    return PopPlain(st, bytes);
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
          taken += size + n;
          if (!Group(st, kMove, size, n)) return unsure;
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
        // A copy of texts makes a new text of each; of values copies
        // values; one by a number type copies whole slots of any kind but
        // with-tokens (a with-statement's record is one), the values and
        // texts among them each counted (the check records where).
        const GroupOp op = t1 == VMT_STRING ? kCopyTexts : t1 == VMT_VARIABLE ? kCopyValues : kCopyNumbers;
        if (!Group(st, op, bytes)) return unsure;
        break;
      }
      // the move form of other types raises and leaves the stack as it was
      if (t1 != VMT_INT && t1 != VMT_VARIABLE) break;
      const int32_t slot = t1 == VMT_INT ? 4 : 16;
      const int32_t a = int32_t(imm & 0x7FF) * slot, b = int32_t((imm >> 11) & 0xF) * slot;
      *touched = a + b;
      if (a == 0) break;
      if (!Group(st, kMove, a, b)) return unsure;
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
      if (!pop(OperandSize(t1)) || !pop(OperandSize(t2))) return unsure;
      if (ScriptOperator(VM_WordSlot(w), mode) || t1 == VMT_VARIABLE || t2 == VMT_VARIABLE) {
        if (!push(16, VM_SLOT_VALUE)) return unsure;
        break;
      }
      // Two raw operands: the result's slot follows from their types.
      const RawResult raw = OperatorResult(VM_WordSlot(w), t2, t1);
      if (raw.refused) {
        *touched = taken;
        return Outcome::kEnds;  // the operator refuses these types: "Execution Error"
      }
      if (!push(raw.size, raw.kind)) return unsure;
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
        // in place, the same size (whole slots)
        const int32_t size = VM_SlotSize[t1];
        taken += size;
        for (int32_t left = size; left > 0; st = st->below) {
          ++g_walkWork;
          if (!st || st->slot.size > left) return unsure;
          left -= st->slot.size;
        }
        if (!push(size, t1 == VMT_VARIABLE ? VM_SLOT_VALUE : VM_SLOT_RAW)) return unsure;
      }
      break;
    }
    case 21:  // set
      if (!pop(OperandSize(t1)) || !pop(OperandSize(t2)) || !push(4, VM_SLOT_RAW)) return unsure;
      break;
    case 22:  // b
      edges.push_back(Edge{BranchTarget(o, w), st, kBranch});
      result = Outcome::kEnds;
      break;
    case 23:  // bt
    case 24:  // bf
      if (!pop(4)) return unsure;
      edges.push_back(Edge{BranchTarget(o, w), st, kBranch});
      break;
    case 25: {  // call
      if (t1 != VMT_INT && t1 != VMT_VARIABLE) return Outcome::kEnds;  // "DoCall :: Execution Engine type error"
      const int32_t argc = int32_t(w & 0xFFFF);
      const bool hook = t1 == VMT_INT && VM_WordHasOperand(w) && IsTryHook(Operand(o));
      const VMLayout before = st;
      const int32_t bytes = (t1 == VMT_VARIABLE ? 32 : 0) + 16 * argc;
      taken += bytes;
      if (!Group(st, kDrop, bytes) || !push(16, VM_SLOT_VALUE)) return unsure;
      if (hook && !TryTargets(w, before, st, edges)) return unsure;
      break;
    }
    case 26: {  // pushenv
      if (w & 0x800000u) {
        if (!pop(16)) return unsure;
      } else {
        // a target the code does not give is no local, global or value (the
        // interpreter refuses -9 there); a local or a global (-7, -5) raises
        // "Cannot use ... in with statement", and the walk goes on into the
        // body as though it had entered (more paths than run, none fewer)
        int32_t code = 0;
        const bool known = TopConstant(st, &code);
        if (!st || st->slot.size != 4 || st->slot.kind != VM_SLOT_RAW || !pop(4)) return unsure;
        if (known && code == -9 && !pop(16)) return unsure;
      }
      if (!push(8, VM_SLOT_TOKEN)) return unsure;
      edges.push_back(Edge{BranchTarget(o, w), st, kBranch});
      break;
    }
    case 27: {  // popenv
      if (!st || st->slot.kind != VM_SLOT_TOKEN) return unsure;
      *touched = 8;
      if (((w >> 16) & 0xFF) != 0xF0) edges.push_back(Edge{BranchTarget(o, w), st, kBranch});  // the next instance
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
  int64_t instructions = 0;
  int32_t o = 0;
  for (; o + 4 <= size_;) {
    const uint32_t w = Word(o);
    const int32_t len = int32_t(VM_InstructionLength(w));
    if (o + len > size_) {  // truncated: refused when reached
      truncatedAt_ = o;
      break;
    }
    starts_[size_t(o) >> 2] = true;
    if ((instructions & 31) == 0) checkpoints_[size_t(o) >> 2] = true;
    if (Branches(w)) {
      const int32_t t = BranchTarget(o, w);
      if (t >= 0 && t < size_ && (t & 3) == 0) branchJoins_[size_t(t) >> 2] = true;
    }
    if (HookAt(o)) {
      t_.hook[size_t(o) >> 2] = int32_t(t_.hooks.size());
      t_.hooks.push_back(o);
      t_.tries.push_back(TryPair{-1, -1});
    }
    o += len;
    ++instructions;
  }
  // the ways on that lead to instruction starts (rule 1)
  for (int32_t at = 0; at < o; at += int32_t(VM_InstructionLength(Word(at)))) {
    const uint32_t w = Word(at);
    const int32_t next = at + int32_t(VM_InstructionLength(w));
    if (!AlwaysEnds(w) && IsStart(next)) t_.runOn[size_t(at) >> 2] = next;
    if (Branches(w) && IsStart(BranchTarget(at, w))) t_.branch[size_t(at) >> 2] = BranchTarget(at, w);
  }
  g_walkWork += 2 * uint64_t(instructions);
  return instructions;
}

void CodeWalk::HooksPushedBefore() {
  // (the last four instructions before each hook: push, conv.i.v, push, conv.i.v)
  std::array<int32_t, 4> last{-1, -1, -1, -1};
  auto constant = [&](int32_t o, int32_t* v) {
    if (o < 0) return false;
    const uint32_t w = Word(o);
    if (VM_WordOpcode(w) == VMOP_PUSHI) {
      *v = VM_WordImmediate(w);
      return true;
    }
    if (VM_WordOpcode(w) != VMOP_PUSH) return false;
    if (VM_WordType1(w) == VMT_EXCHANGE) {
      *v = VM_WordImmediate(w);
      return true;
    }
    if (VM_WordType1(w) != VMT_INT || !VM_WordHasOperand(w)) return false;
    *v = Operand(o);
    return true;
  };
  auto toValue = [&](int32_t o) {
    if (o < 0) return false;
    const uint32_t w = Word(o);
    return VM_WordOpcode(w) == VMOP_CONV && VM_WordMode(w) == 0 && VM_WordType1(w) == VMT_INT &&
           VM_WordType2(w) == VMT_VARIABLE;
  };
  for (int32_t o = 0; o + 4 <= size_ && IsStart(o);) {
    if (HookAt(o)) {
      const int32_t argc = int32_t(Word(o) & 0xFFFF);
      TryPair targets{-1, -1};
      bool plain = argc <= 2;
      // argument 0 was pushed last
      for (int32_t i = 0; plain && i < argc; ++i) {
        int32_t v = 0;
        plain = toValue(last[3 - 2 * i]) && constant(last[2 - 2 * i], &v) && (v == -1 || IsStart(v));
        targets[size_t(i)] = v;
      }
      if (plain) t_.tries[size_t(t_.hook[size_t(o) >> 2])] = targets;
    }
    last = {last[1], last[2], last[3], o};
    o += int32_t(VM_InstructionLength(Word(o)));
  }
}

int32_t CodeWalk::WayTarget(int32_t o, Way way) const {
  const size_t word = size_t(o) >> 2;
  switch (way) {
    case kRunOn: return t_.runOn[word];
    case kBranch: return t_.branch[word];
    default: {
      const int32_t hook = t_.hook[word];
      if (hook < 0) return -1;
      const int32_t t = t_.tries[size_t(hook)][way == kTry0 ? 0 : 1];
      return t != -1 && IsStart(t) ? t : -1;
    }
  }
}

void CodeWalk::Search(const int32_t* starts, size_t count) {
  const size_t words = size_t(size_) / 4 + 1;
  color_.assign(words, 0);
  backWays_.assign(words, 0);
  heads_.assign(words, false);
  joins_ = branchJoins_;
  owner_.assign(words, -1);
  order_.clear();
  for (const TryPair& targets : t_.tries)
    for (int32_t t : targets)
      if (t != -1 && IsStart(t)) joins_[size_t(t) >> 2] = true;
  for (size_t i = 0; i < count; ++i) joins_[size_t(starts[i]) >> 2] = true;
  // (without recursion: a place and the next way of it to take)
  std::vector<std::pair<int32_t, uint8_t>>& path = t_.path;
  path.clear();
  for (size_t i = 0; i < count; ++i) {
    const size_t root = size_t(starts[i]) >> 2;
    if (color_[root]) continue;
    color_[root] = 1;
    owner_[root] = int32_t(i);
    path.emplace_back(starts[i], 0);
    while (!path.empty()) {
      auto& [at, next] = path.back();
      if (next > kTry1) {
        color_[size_t(at) >> 2] = 2;
        order_.push_back(at);
        path.pop_back();
        continue;
      }
      const Way way = Way(next++);
      const int32_t to = WayTarget(at, way);
      ++g_walkWork;
      if (to < 0) continue;
      const size_t word = size_t(to) >> 2;
      if (color_[word] == 1) {  // a way back
        backWays_[size_t(at) >> 2] |= uint8_t(1u << way);
        heads_[word] = true;
      } else if (color_[word] == 0) {
        color_[word] = 1;
        owner_[word] = int32_t(i);
        path.emplace_back(to, 0);
      }
    }
  }
  std::reverse(order_.begin(), order_.end());
}

void CodeWalk::Reorder() {
  if (g_walkOrder == VM_WALK_SEARCH_ORDER) return;
  // Kahn's order over the ways forward, the ready places taken by the policy
  const size_t words = size_t(size_) / 4 + 1;
  std::vector<int32_t> waiting(words, 0);
  for (int32_t at : order_)
    for (uint8_t way = kRunOn; way <= kTry1; ++way) {
      const int32_t to = WayTarget(at, Way(way));
      if (to >= 0 && !(backWays_[size_t(at) >> 2] & (1u << way))) ++waiting[size_t(to) >> 2];
    }
  auto key = [&](int32_t at) -> uint64_t {
    switch (g_walkOrder) {
      case VM_WALK_CODE_ORDER: return uint64_t(uint32_t(at));
      case VM_WALK_REVERSED: return ~uint64_t(uint32_t(at));
      default: {
        uint64_t h = (uint64_t(uint32_t(at)) + 1) * 0x9E3779B97F4A7C15ull ^ uint64_t(g_walkSeed) * 0xC2B2AE3D27D4EB4Full;
        h ^= h >> 31;
        return h * 0x165667B19E3779F9ull;
      }
    }
  };
  std::priority_queue<std::pair<uint64_t, int32_t>, std::vector<std::pair<uint64_t, int32_t>>, std::greater<>> ready;
  for (int32_t at : order_)
    if (waiting[size_t(at) >> 2] == 0) ready.emplace(key(at), at);
  std::vector<int32_t> sorted;
  sorted.reserve(order_.size());
  while (!ready.empty()) {
    const int32_t at = ready.top().second;
    ready.pop();
    sorted.push_back(at);
    for (uint8_t way = kRunOn; way <= kTry1; ++way) {
      const int32_t to = WayTarget(at, Way(way));
      if (to >= 0 && !(backWays_[size_t(at) >> 2] & (1u << way)) && --waiting[size_t(to) >> 2] == 0)
        ready.emplace(key(to), to);
    }
  }
  order_ = std::move(sorted);
}

void CodeWalk::Refuse(int32_t at, const char* why, int32_t entry, int phase, int32_t by, bool fatal) {
  refusals_.push_back(Refusal{at, phase, by, why, entry < 0 ? 0 : entry, fatal});
}

void CodeWalk::Contribute(int32_t to, VMLayout layout, int32_t owner, int32_t from, Way way) {
  const size_t word = size_t(to) >> 2;
  contributions_.push_back(Contribution{layout, owner, from, way, inbox_[word]});
  inbox_[word] = int32_t(contributions_.size() - 1);
}

void CodeWalk::Deliver(int32_t from, Way way, int32_t to, VMLayout layout) {
  const int32_t owner = owner_[size_t(from) >> 2];
  if (to == size_) {  // the end of the code
    if (rules_) {
      if (const char* why = rules_->AtEnd(layout)) Refuse(from, why, owner, 1, from, false);
    }
    return;
  }
  if (!IsStart(to)) {
    if (way == kRunOn)
      Refuse(to, "an instruction runs past the end of the code", owner, 1, from, false);
    else
      Refuse(from, to < 0 || to > size_ ? "a branch leads outside the code" : "a branch leads into the middle of an instruction",
             owner, 1, from, false);
    return;
  }
  if (way >= kTry0) {
    // (a try target the places were not ordered with: the walk is made again)
    const int32_t hook = t_.hook[size_t(from) >> 2];
    if (hook < 0 || t_.tries[size_t(hook)][way == kTry0 ? 0 : 1] != to) return;
  }
  if (backWays_[size_t(from) >> 2] & (1u << way)) {
    backs_.push_back(Back{to, from, owner, way, layout});
    return;
  }
  const size_t word = size_t(to) >> 2;
  // A loop's head keeps no constant; any other place where paths meet keeps
  // those that can still matter there.
  if (heads_[word])
    layout = layout ? layout->shape : nullptr;
  else if (joins_[word])
    layout = arena_.Kept(layout);
  if (arena_.full) return;
  Contribute(to, layout, owner, from, way);
}

void CodeWalk::Visit(int32_t p, VMLayoutGoal* goals, size_t goalCount) {
  const size_t word = size_t(p) >> 2;
  if (inbox_[word] < 0) return;  // no path forward reaches it
  // The first path is the one of the first entry, from the first place, by
  // the first way: whatever the order of the walk.
  auto before = [](const Contribution& a, const Contribution& b) {
    if (a.owner != b.owner) return a.owner < b.owner;
    if (a.from != b.from) return a.from < b.from;
    return a.way < b.way;
  };
  const Contribution* first = &contributions_[size_t(inbox_[word])];
  for (int32_t c = first->next; c >= 0; c = contributions_[size_t(c)].next) {
    ++g_walkWork;
    if (before(contributions_[size_t(c)], *first)) first = &contributions_[size_t(c)];
  }
  const VMLayout shape = first->layout ? first->layout->shape : nullptr;
  const Contribution* unlike = nullptr;
  for (int32_t c = inbox_[word]; c >= 0; c = contributions_[size_t(c)].next) {
    const Contribution& k = contributions_[size_t(c)];
    if ((k.layout ? k.layout->shape : nullptr) != shape && (!unlike || before(k, *unlike))) unlike = &k;
  }
  const uint32_t w = Word(p);
  if (unlike) {
    // paths that disagree: what the first of them brings is held to the
    // rules first
    if (rules_) {
      if (const char* why = rules_->Before(p, w, first->layout)) return Refuse(p, why, first->owner, 0, p);
    }
    return Refuse(p, "paths meet here with different stacks", unlike->owner, 0, p);
  }
  // (merged in the order of their ways, so that the layouts merged, and
  // so the work, are the same whatever the order of the walk)
  meeting_.clear();
  for (int32_t c = inbox_[word]; c >= 0; c = contributions_[size_t(c)].next) meeting_.push_back(&contributions_[size_t(c)]);
  if (meeting_.size() > 1) {
    g_walkWork += meeting_.size();  // (the first path was found above with as many)
    std::sort(meeting_.begin(), meeting_.end(), [&](const Contribution* a, const Contribution* b) { return before(*a, *b); });
  }
  VMLayout layout = first->layout;
  for (size_t i = 0; i < meeting_.size() && layout != shape; ++i) {
    layout = Merge(layout, meeting_[i]->layout);
    if (arena_.full) return;
  }
  reached_[word] = true;
  layout_[word] = layout;
  const int32_t owner = owner_[word];
  if (rules_) {
    if (const char* why = rules_->Before(p, w, layout)) return Refuse(p, why, owner, 0, p);
  }
  for (size_t g = 0; g < goalCount; ++g)
    if (goals[g].at == p) {
      goals[g].found = true;
      goals[g].layout = VM_LayoutSlots(layout);
    }
  VMLayout st = layout;
  edges_.clear();
  int32_t touched = 0;
  const Outcome r = Step(p, st, edges_, &touched);
  if (arena_.full) return;
  for (size_t g = 0; g < goalCount; ++g)
    if (goals[g].at == p) goals[g].operandBytes = touched;
  if (r == Outcome::kUnsure) return Refuse(p, "the stack does not hold what the instruction takes", owner, 0, p);
  if (const int32_t hook = t_.hook[word]; hook >= 0) {
    TryPair gave{-1, -1};
    for (const Edge& e : edges_)
      if (e.way >= kTry0) gave[e.way == kTry0 ? 0 : 1] = e.to;
    t_.gave[size_t(hook)] = gave;
    t_.gaveAny[size_t(hook)] = true;
  }
  for (const Edge& e : edges_) Deliver(p, e.way, e.to, e.layout);
  if (r != Outcome::kNext) return;
  const int32_t next = p + int32_t(VM_InstructionLength(w));
  // (the search took the same ways: an instruction that goes on where its
  // word was taken to end would leave a path unwalked)
  if (IsStart(next) && t_.runOn[word] != next) return Refuse(p, "the walk cannot follow this instruction", owner, 0, p);
  Deliver(p, kRunOn, next, st);
}

void CodeWalk::Pass(const int32_t* starts, size_t count, VMLayoutGoal* goals, size_t goalCount) {
  const size_t words = size_t(size_) / 4 + 1;
  inbox_.assign(words, -1);
  layout_.assign(words, nullptr);
  reached_.assign(words, false);
  contributions_.clear();
  backs_.clear();
  refusals_.clear();
  t_.gave.assign(t_.hooks.size(), TryPair{-1, -1});
  t_.gaveAny.assign(t_.hooks.size(), false);
  for (size_t g = 0; g < goalCount; ++g) {
    goals[g].found = false;
    goals[g].layout.clear();
    goals[g].operandBytes = 0;
  }
  for (size_t i = 0; i < count; ++i) Contribute(starts[i], nullptr, int32_t(i), -1, kRunOn);
  for (const int32_t p : order_) {
    Visit(p, goals, goalCount);
    if (arena_.full || OverBudget()) {
      FailCost();
      return;
    }
  }
  // the ways back bring the slots of their heads
  for (const Back& b : backs_) {
    ++g_walkWork;
    const size_t word = size_t(b.to) >> 2;
    if (!reached_[word]) {
      // (a place whose ways forward all failed earlier, or that code which
      // ends its path by its layout left; refused)
      Refuse(b.to, "a place is reached only by paths back to it", b.owner, 2, b.from);
    } else if ((b.layout ? b.layout->shape : nullptr) != (layout_[word] ? layout_[word]->shape : nullptr)) {
      Refuse(b.to, "paths meet here with different stacks", b.owner, 2, b.from);
    }
  }
}

bool CodeWalk::Run(const int32_t* starts, size_t count, VMLayoutGoal* goals, size_t goalCount) {
  if (!code_ || size_ <= 0) return Fail(0, "the code is empty");
  // (the interpreter reads code in whole words)
  if (rules_ && (size_ & 3) != 0) return Fail(size_ & ~3, "the code ends inside a word");
  workStart_ = g_walkWork;
  entry0_ = count > 0 ? starts[0] : 0;
  t_.Start(size_t(size_) / 4 + 1);
  const int64_t instructions = Scan();
  for (size_t i = 0; i < count; ++i) {
    const int32_t start = starts[i];
    if (!IsStart(start))
      return Fail(start, start == truncatedAt_ ? "an instruction runs past the end of the code"
                                               : "the entry does not start on an instruction",
                  i);
  }
  // (every unit of work, and every node: a small multiple of the code's
  // size for any code a compiler emits, with the walks a try's targets ask
  // for; code a compiler emits takes at most some fourteen units and one
  // node and a quarter for each instruction; a check never takes more than
  // a few times what a plain block of its size takes, in time or memory)
  budget_ = rules_ && g_walkBudget > 0 ? g_walkBudget : 32 * instructions + 64 * int64_t(count) + 4096;
  arena_.Limit(std::min(arena_.Limit(), size_t(4 * instructions) + 1024));
  HooksPushedBefore();
  for (int round = 0;; ++round) {
    // Rule 2: a hook reached gives other targets than the places were
    // ordered with; they are ordered again with what it gives (a few times
    // at most for code a compiler emits: once for each try inside a catch).
    if (round == 16) return Fail(starts[0], "the code has too many paths to follow");
    Search(starts, count);
    Reorder();
    if (OverBudget()) return FailCost();
    Pass(starts, count, goals, goalCount);
    if (why_) return false;  // the budget
    bool again = false;
    for (size_t hook = 0; hook < t_.hooks.size(); ++hook) {
      if (!t_.gaveAny[hook] || t_.tries[hook] == t_.gave[hook]) continue;
      t_.tries[hook] = t_.gave[hook];
      again = true;
    }
    if (!again) break;
  }
  // The first refusal in the code (rule 6).
  const Refusal* first = nullptr;
  for (const Refusal& r : refusals_) {
    if (!rules_ && !r.fatal) continue;  // (unwinding gives up only where it cannot be sure)
    if (!first || std::make_tuple(r.at, r.phase, r.by) < std::make_tuple(first->at, first->phase, first->by))
      first = &r;
  }
  if (first) return Fail(first->at, first->why, size_t(first->entry));
  if (rules_) {
    // (what the facts take counts too: the walk stops once past its budget)
    for (int32_t o = 0; o < size_; o += 4)
      if (reached_[size_t(o) >> 2]) {
        ++g_walkWork;
        rules_->Settled(o, Word(o), layout_[size_t(o) >> 2]);
        if (OverBudget()) return FailCost();
      }
  }
  return true;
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
std::shared_ptr<const VMCodeLayouts> CodeWalk::Learnt() {
  auto kept = std::make_shared<VMCodeLayouts>(size_);
  // The places kept, and the nodes their layouts hold (marked, each once).
  size_t held = 0;
  for (int32_t offset = 0; offset < size_; offset += 4) {
    const size_t word = size_t(offset) >> 2;
    if (!reached_[word] || !(joins_[word] || checkpoints_[word])) continue;
    for (VMLayout l = layout_[word]; l && !l->marked; l = l->below) {
      l->marked = 1;
      ++held;
    }
    kept->at.push_back(offset);
    kept->layouts.push_back(layout_[word]);
  }
  if (2 * held >= arena_.Count()) {
    // Most of the walk's nodes are kept: they stay where they are.
    kept->arena = std::move(arena_);
  } else {
    // The layouts are made again in an arena of their own: the walk's nodes
    // of every other place go with it. Each node is made once, the walk's
    // node noting where in its list of children (which no walk reads now).
    std::vector<VMLayout> pending;
    for (VMLayout& layout : kept->layouts) {
      pending.clear();
      VMLayout base = layout;
      for (; base && base->marked; base = base->below) pending.push_back(base);
      VMLayout copy = base ? base->children : nullptr;
      for (size_t i = pending.size(); i-- > 0;) {
        copy = kept->arena.Make(copy, pending[i]->slot);
        pending[i]->children = copy;
        pending[i]->marked = 0;
      }
      layout = copy;
    }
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
size_t NodeLimit(int32_t size) { return size_t(size > 0 ? size : 0) * 2 + (size_t(1) << 17); }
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
  if (walk.Run(starts, count, nullptr, 0)) {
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
    // (a few nodes for each goal, made beside the kept ones; the bound is
    // the check's, which passed this code)
    CodeWalk walk(code, size, nullptr, NodeLimit(size));
    // Goals in ascending order go on from where the one before stopped when
    // no kept place lies between them.
    std::vector<size_t> order(goalCount);
    for (size_t g = 0; g < goalCount; ++g) order[g] = g;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return goals[a].at < goals[b].at; });
    size_t lastKept = size_t(-1);
    int32_t from = -1;
    VMLayout st = nullptr;
    for (const size_t g : order) {
      VMLayoutGoal& goal = goals[g];
      goal.found = false;
      goal.layout.clear();
      goal.operandBytes = 0;
      // the nearest kept place at or before the goal's
      const auto it = std::upper_bound(layouts.at.begin(), layouts.at.end(), goal.at);
      if (it == layouts.at.begin()) return false;
      const size_t kept = size_t(it - layouts.at.begin()) - 1;
      if (kept != lastKept || from < 0 || from > goal.at) {
        lastKept = kept;
        from = layouts.at[kept];
        st = layouts.layouts[kept];
      }
      VMLayout layout = nullptr;
      if (!walk.StepTo(from, st, goal.at, &layout, &goal.operandBytes)) return false;
      from = goal.at;
      st = layout;
      goal.found = true;
      goal.layout = VM_LayoutSlots(layout);
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::vector<std::pair<int32_t, std::vector<VMStackSlot>>> VM_KeptLayouts(const VMCodeLayouts& layouts) {
  std::vector<std::pair<int32_t, std::vector<VMStackSlot>>> kept;
  for (size_t i = 0; i < layouts.at.size(); ++i) kept.emplace_back(layouts.at[i], VM_LayoutSlots(layouts.layouts[i]));
  return kept;
}

void VM_SetCodeWalkBudget(int64_t units) { g_walkBudget = units; }

void VM_SetCodeWalkOrder(VMWalkOrder order, uint32_t seed) {
  g_walkOrder = order;
  g_walkSeed = seed;
}
uint64_t VM_CodeWalkSteps() { return g_walkSteps; }
uint64_t VM_CodeWalkWork() { return g_walkWork; }
void VM_CodeWalkSpend(uint64_t units) { g_walkWork += units; }
