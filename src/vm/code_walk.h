// Walking every path of a code block with the layout of the stack.
//
// Stack slots carry no types; the code says them. Every instruction word
// carries the types of what it takes and pushes, so walking the code from
// an entry to an instruction, along every branch, gives the layout of the
// stack before it. The code verifier walks each block with its rules
// (VM_WalkCodePaths); unwinding walks the code of a frame to find what its
// stack holds (VM_StackLayoutsAt).
//
// A layout is an immutable list of slots from the top down, its nodes
// interned: a layout is copied by its pointer, two layouts with the same
// slots are the same pointer, and two with the same shape (the same slots
// but for the constants known) share their shape's pointer.
//
// What the walk knows of a slot besides its kind and size is the constant
// it holds where the code gives one: an int32 pushed as a constant (push of
// an int32 operand, push.i, push.e), kept by the instructions that move it
// whole (conv.i.v and conv.i.i, copies, the move forms of dup and pop.e).
// The constants decide how many values an instance code or with-target
// taken from the stack takes (-9, -10; -7 and -5 in a with-statement), and
// where a try hook's code goes on.
//
// The walk's rules, which a second check can follow from this text alone:
//
// 1. The places are the instruction starts. An instruction goes on to the
//    next one unless its word always ends the path (b, ret, exit, and the
//    forms that always raise); branch-form words (b, bt, bf, pushenv and
//    popenv but its break form) lead to their targets; "@@try_hook@@"
//    called by its own call instruction leads to its try targets, the
//    constants its arguments hold (argument 0 first; -1 for none), with the
//    stack as it was before its arguments, no constant known in it (a throw
//    may come from anywhere in the try), and the thrown value, a value,
//    pushed.
// 2. Try targets are known before the places are ordered: a hook whose
//    arguments are pushed right before it (an int32 constant, conv.i.v, for
//    each) gives them; any other hook's targets are what its layout holds,
//    and the walk is made again with them until every hook reached gives
//    the targets it was walked with.
// 3. The places are ordered by a depth-first search from the entries in
//    their order, taking an instruction's ways on in this order: running on,
//    its branch, its try targets. A way to a place the search is still
//    inside (a place on the path from the entry) is a way back, and that
//    place is a loop's head. Every other way goes forward: the places and
//    those ways form a graph without cycles, and each place's layout follows
//    from the places before it alone.
// 4. A place's layout is made from what the ways forward that reach it
//    bring. Where paths meet (a branch target, an entry, a try target),
//    each brings only the constants that can still matter there: an int32
//    -10, -9, -7 or -5, and a value -1 or a word-aligned place inside the
//    code; and the place keeps those all its paths agree on. A loop's head
//    keeps no constant at all: a constant never goes round a loop. Paths
//    that bring different slots (kinds and sizes) refuse the code.
// 5. A way back must bring the slots its head has; a place that only ways
//    back reach refuses the code.
// 6. The code is refused at the first place in the code (the lowest
//    offset) that a rule refuses, that the layout does not allow, or whose
//    paths disagree. With every place's layout following from the places
//    before it, the verdict, the layouts and what the run relies on (read
//    from them once the walk has ended) are the same in whatever order the
//    places whose ways have all reached them are taken.
//
// The walk's work (instructions, nodes made, found and compared, slots
// passed over, the rules' own work) has a budget of a small multiple of the
// code's size; code that would take more is refused. Copies and discards of
// many slots are made once for each layout they start from, so a block that
// repeats a wide copy of one layout costs each copy once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

enum VMSlotKind : uint8_t {
  VM_SLOT_RAW,     // a number, bool or unknown bytes: nothing to release
  VM_SLOT_STRING,  // a ".s" handle
  VM_SLOT_VALUE,   // a ".v" value
  VM_SLOT_TOKEN,   // a with-statement's token (its record is beside the stack)
};

struct VMStackSlot {
  int32_t size;
  VMSlotKind kind;
  bool known;     // a constant whose value the code gives (instance codes, try targets)
  int32_t value;
};

// A layout's node: its top slot and the layout below it (null: the bottom).
struct VMLayoutNode {
  const VMLayoutNode* below;
  const VMLayoutNode* shape;  // the same slots with no constant known
  // (the arena's own: the nodes pushed onto this one, while they are few;
  // once its walk is over, where the node went when its layouts were kept)
  mutable const VMLayoutNode* children;
  mutable const VMLayoutNode* sibling;
  int64_t bytes;  // of this slot and every slot below it
  VMStackSlot slot;
  uint32_t run : 29;     // the slots of this slot's kind and size from this one down, this one included
  uint32_t forgets : 1;  // this slot or one below holds a constant that is forgotten where paths meet
  mutable uint32_t marked : 1;  // (a walk's own use once it is over)
  mutable uint32_t tabled : 1;  // (the arena's own: its children are in the arena's table)
  uint32_t arena;               // (the arena's own: which arena made it)
};
using VMLayout = const VMLayoutNode*;  // null: the empty stack

inline int64_t VM_LayoutBytes(VMLayout l) { return l ? l->bytes : 0; }
// The slot `depth` slots below the top (0: the top), or null.
inline const VMStackSlot* VM_LayoutSlot(VMLayout l, size_t depth) {
  while (l && depth--) l = l->below;
  return l ? &l->slot : nullptr;
}
// Whether the top `count` slots are all of the top slot's kind and size
// (without walking them).
inline bool VM_LayoutRunOf(VMLayout l, VMSlotKind kind, int32_t size, int64_t count) {
  if (count <= 0) return true;
  return l && l->slot.kind == kind && l->slot.size == size && int64_t(l->run) >= count;
}
// The slots bottom first.
std::vector<VMStackSlot> VM_LayoutSlots(VMLayout l);

// The rules a walk of every path checks besides the layouts themselves (the
// code verifier's). `Before` sees each instruction reached with its layout,
// `AtEnd` the layout where a path runs off the end of the code; each
// answers null, or why the code is refused. Once the walk has passed the
// code, `Settled` sees each instruction reached once, in the order of the
// code, with its layout: what the run relies on is read there.
class VMCodeRules {
 public:
  [[nodiscard]] virtual const char* Before(int32_t at, uint32_t word, VMLayout layout) = 0;
  [[nodiscard]] virtual const char* AtEnd(VMLayout layout) = 0;
  virtual void Settled(int32_t, uint32_t, VMLayout) {}

 protected:
  ~VMCodeRules() = default;
};

// What a walk of every path learnt of a block's stack layouts, kept for
// unwinding (VM_CheckedLayoutsAt): the layouts at the places where paths
// meet and at every 32nd instruction, from which the layout before any
// instruction follows by a short walk along the code.
class VMCodeLayouts;

// Walks every path of `size` bytes of code from each of the `count` entries
// `starts` (each with an empty stack) with `rules`: true when every
// instruction reached satisfies them, every path's layout is known, paths
// meet with the same layout (paths of different entries too) and every
// branch lands on an instruction start. Otherwise false, with the offset of
// the instruction refused and why in `at` and `why`, and in `entry` the
// place among `starts` of the entry whose path was refused. The code is
// walked once for all its entries; the walk's time and memory grow with the
// code's size. With `layouts`, what it learnt of the layouts is kept there.
bool VM_WalkCodePaths(const uint8_t* code, int32_t size, const int32_t* starts, size_t count, VMCodeRules* rules,
                      int32_t* at, const char** why, size_t* entry,
                      std::shared_ptr<const VMCodeLayouts>* layouts = nullptr);

// A place whose layout a walk for unwinding asks for: the layout before the
// instruction at `at` (bottom first) and the bytes of it that instruction
// reads or takes (`operandBytes`); `found` when a path reached it.
struct VMLayoutGoal {
  int32_t at = -1;
  bool found = false;
  std::vector<VMStackSlot> layout;
  int32_t operandBytes = 0;
};

// Walks the code of `size` bytes from the entries `starts` for the goals.
// False when the walk cannot be sure of the code (it gives up instead of
// refusing); a goal no path reaches is not found.
bool VM_StackLayoutsAt(const uint8_t* code, int32_t size, const int32_t* starts, size_t count, VMLayoutGoal* goals,
                       size_t goalCount);

// The goals in the same code from what its walk kept (`layouts`, of these
// `size` bytes of `code`): each place's layout follows from the nearest kept
// one before it, at most 31 instructions back, so the cost does not grow
// with the code. False when the kept layouts do not reach a goal's place
// along the code.
bool VM_CheckedLayoutsAt(const VMCodeLayouts& layouts, const uint8_t* code, int32_t size, VMLayoutGoal* goals,
                         size_t goalCount);

// What a walk kept (VMCodeLayouts): the places and their layouts (bottom
// first), ascending; for tests and measurements.
std::vector<std::pair<int32_t, std::vector<VMStackSlot>>> VM_KeptLayouts(const VMCodeLayouts& layouts);

// The order in which the walks take the places whose ways forward have all
// reached them (rule 6): the depth-first search's own (the default), the
// lowest offset first, the highest first, or shuffled by a seed. For tests
// that show the result does not depend on it.
enum VMWalkOrder { VM_WALK_SEARCH_ORDER, VM_WALK_CODE_ORDER, VM_WALK_REVERSED, VM_WALK_SHUFFLED };
void VM_SetCodeWalkOrder(VMWalkOrder order, uint32_t seed = 0);

// For the tests at the budget's edge: the budget of work of the walks that
// check code, in units (0: each walk's own, from the code's size).
void VM_SetCodeWalkBudget(int64_t units);

// The instructions every walk has stepped over so far (a count for tests
// and measurements of what walks cost).
uint64_t VM_CodeWalkSteps();
// The work every walk has done so far: instructions stepped over, layout
// nodes made or found, nodes compared and passed over, the search's ways and
// the rules' own work (what a walk's time and memory follow).
uint64_t VM_CodeWalkWork();
// Work done by a walk's rules (VMCodeRules), counted in the walk's budget.
void VM_CodeWalkSpend(uint64_t units);
