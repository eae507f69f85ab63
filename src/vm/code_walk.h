// Walking every path of a code block with the layout of the stack.
//
// Stack slots carry no types; the code says them. Every instruction word
// carries the types of what it takes and pushes, so walking the code from
// an entry to an instruction, along every branch, gives the layout of the
// stack before it. The code verifier walks each block once with its rules
// (VM_WalkCodePaths); unwinding walks the code of a frame to find what its
// stack holds (VM_StackLayoutsAt).
//
// A layout is an immutable list of slots from the top down, its nodes
// interned: a layout is copied by its pointer, two layouts with the same
// slots are the same pointer, and two with the same shape (the same slots
// but for the constants known) share their shape's pointer. A walk's memory
// is therefore its nodes, which grow with the instructions walked, not with
// the places where paths meet.
//
// What the walk knows of a slot besides its kind and size is the constant
// it holds where the code gives one (instance codes and with-targets taken
// from the stack, try targets). Where paths meet, only the constants all of
// them agree on are kept, and only those that can still matter there: an
// int32 that an instance code or with-target reads as one of the codes that
// change what it takes or whether the path goes on (-10, -9, -7, -5), and a
// value that can be a try target (-1, or a place in the code). Any other
// constant (a loop's count kept on the stack) reads no differently from an
// unknown one, so it is forgotten where paths meet, and a loop whose count
// changes is not walked again for it.
//
// The walk goes from one place where paths meet to the next, the first in
// the code first: a place is walked once every path from the code before it
// has reached it, so code without loops (conditional values held on the
// stack by the dozen) is walked once. A loop's head (a place that a branch
// from itself or from later code leads to, or that a path from later code
// reaches) keeps no constant at all, so a path round a loop changes nothing
// there and each loop is walked once, however loops nest. A place is walked
// again only where a path reaches it late (code first reached from later
// code) and changes what it brings: each path hands a place its layout in
// place of what it handed on an earlier walk, and what a walk no longer
// reaches is taken back. What the walk ends with is therefore the layouts
// every path agrees with as it ends, whatever the order of the walk; the
// walk refuses nothing on the way, and once it has ended the code is judged
// on those layouts and what the run relies on is read from them (see
// VMCodeRules::Settled). Each pair of layouts is merged once, and the walk's
// work (instructions, nodes made and compared) has a budget of a small
// multiple of the code's size; code that would take more is refused. What a loop's head forgets is a constant carried
// into a loop, which compiled code never reads as an instance code or a try
// target there: read so, it would be an instance code the code computes, or
// a try refused.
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
  VMStackSlot slot;
  bool forgets;  // this slot or one below holds a constant that is forgotten where paths meet
  int64_t bytes;  // of this slot and every slot below it
  // The same slots with those constants forgotten (made when first asked for).
  mutable const VMLayoutNode* kept;
};
using VMLayout = const VMLayoutNode*;  // null: the empty stack

inline int64_t VM_LayoutBytes(VMLayout l) { return l ? l->bytes : 0; }
// The slot `depth` slots below the top (0: the top), or null.
inline const VMStackSlot* VM_LayoutSlot(VMLayout l, size_t depth) {
  while (l && depth--) l = l->below;
  return l ? &l->slot : nullptr;
}
// The slots bottom first.
std::vector<VMStackSlot> VM_LayoutSlots(VMLayout l);

// The rules a walk of every path checks besides the layouts themselves (the
// code verifier's). `Before` sees each instruction reached with the layout
// before it (as often as a path brings a layout that differs), `AtEnd` the
// layout where a path runs off the end of the code; each answers null, or
// why the code is refused. Once the walk has passed the code, `Settled`
// sees each instruction reached once, in the order of the code, with its
// layout as the walk ended: what the run relies on is read there, never from
// a layout an earlier pass over a place had (a place walked again, its
// constants lost, may take other slots after it).
class VMCodeRules {
 public:
  virtual const char* Before(int32_t at, uint32_t word, VMLayout layout) = 0;
  virtual const char* AtEnd(VMLayout layout) = 0;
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
// walked once, however many entries it has; the walk's time and memory grow
// with the code's size. With `layouts`, what it learnt of the layouts is
// kept there.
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

// One instruction's effect on a layout as the walks take it, for a second,
// plain check of a block written apart from the walk (the tests'): the
// layout after it on the way to the next instruction (`next`), and the places
// its branches and try targets lead to with their layouts. False when the
// layout does not allow the instruction.
struct VMStepOutcome {
  bool next = false;
  std::vector<VMStackSlot> after;
  std::vector<std::pair<int32_t, std::vector<VMStackSlot>>> jumps;
};
class VMLayoutStepper {
 public:
  VMLayoutStepper(const uint8_t* code, int32_t size);
  ~VMLayoutStepper();
  bool Step(int32_t at, const std::vector<VMStackSlot>& before, VMStepOutcome* out);

 private:
  struct Walk;
  std::unique_ptr<Walk> walk_;
};

// The instructions every walk has stepped over so far (a count for tests
// and measurements of what walks cost).
uint64_t VM_CodeWalkSteps();
// The work every walk has done so far: instructions stepped over, layout
// nodes made and nodes compared where paths meet (what a walk's time and
// memory follow).
uint64_t VM_CodeWalkWork();
