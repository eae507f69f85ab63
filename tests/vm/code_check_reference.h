// A plain second check of a code block, written apart from the load
// check's walk, for comparing the two: every instruction reached is visited
// again whenever what its predecessors hand it changes, until nothing
// changes; the layout before an instruction is made afresh each time from
// what its predecessors hand it now (never kept from an earlier visit), and
// what the run relies on (computed instance codes, the values and texts a
// copy by a number type copies, the layout before each instruction) is read
// after, from the final layouts. It shares with the walk only what one
// instruction does to a layout (VMLayoutStepper) and the rules one
// instruction is held to (CodeVerifier_RuleAt); the order of visits, the
// merging of layouts where paths meet, the refusals of the final state and
// the facts are its own.
//
// Where paths meet (a branch target of any instruction, an entry, a try
// target), a layout keeps only the constants all its paths agree on and of
// those only the ones that can still matter there: an int32 -10, -9, -7 or
// -5, and a value -1 or a word-aligned place inside the code. A place that a
// branch from itself or from later code leads to, or that a path from later
// code reaches, keeps none.
#pragma once
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vm/code_facts.h"
#include "vm/code_verifier.h"
#include "vm/code_walk.h"
#include "vm/vm_opcodes.h"

namespace code_reference {

using Slots = std::vector<VMStackSlot>;  // bottom first

struct Result {
  bool accepted = false;
  std::string why;                  // when refused
  bool gaveUp = false;              // no fixed point within the bound (refused)
  std::vector<int32_t> computed;    // ascending
  std::vector<VMHeldCopy> held;     // ascending
  std::map<int32_t, Slots> layouts;  // the layout before each instruction reached
};

inline bool SameSlot(const VMStackSlot& a, const VMStackSlot& b) {
  return a.size == b.size && a.kind == b.kind && a.known == b.known && (!a.known || a.value == b.value);
}
inline bool SameSlots(const Slots& a, const Slots& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!SameSlot(a[i], b[i])) return false;
  return true;
}

class Checker {
 public:
  Checker(const uint8_t* code, int32_t size) : code_(code), size_(size), stepper_(code, size) {}

  Result Check(const std::vector<int32_t>& entries) {
    Result r;
    if (!code_ || size_ <= 0 || (size_ & 3)) return Refuse(r, "the code is empty or ends inside a word");
    Scan();
    for (int32_t e : entries) {
      if (!starts_.count(e)) return Refuse(r, "an entry off the instruction starts");
      joins_.insert(e);
    }
    // Entries hand an empty layout.
    for (int32_t e : entries) Contribute(e, Key(-1, e), Arrival{Slots{}, -1, true});
    for (int32_t e : entries) Push(e);
    // Visit until nothing changes (bounded: a bound met is a refusal).
    const int64_t bound = 4 * int64_t(starts_.size()) + 100;
    int64_t visits = 0;
    while (!work_.empty()) {
      const int32_t at = work_.front();
      work_.pop_front();
      queued_.erase(at);
      if (++visits > bound) {
        r.gaveUp = true;
        return Refuse(r, "no fixed point within the bound");
      }
      Visit(at);
    }
    return Settle(r);
  }

 private:
  struct Arrival {
    Slots layout;
    int32_t from;  // -1: an entry
    bool jumped;   // by a branch or try target, not by running on
  };
  // What one instruction handed one place (a place may get a run-on and
  // jumps from one instruction: the key tells them apart).
  static int64_t Key(int32_t from, int32_t edge) { return (int64_t(from) << 20) ^ int64_t(edge & 0xFFFFF); }

  Result& Refuse(Result& r, const char* why) {
    r.accepted = false;
    r.why = why;
    return r;
  }
  uint32_t Word(int32_t at) const {
    uint32_t w;
    std::memcpy(&w, code_ + at, 4);
    return w;
  }
  int32_t Length(int32_t at) const { return int32_t(VM_InstructionLength(Word(at))); }

  void Scan() {
    for (int32_t o = 0; o + 4 <= size_;) {
      const uint32_t w = Word(o);
      const int32_t len = int32_t(VM_InstructionLength(w));
      if (o + len > size_) break;
      starts_.insert(o);
      const unsigned slot = VM_WordSlot(w);
      if (VM_WordOpcode(w) != VMOP_EXTENDED && (slot == 22 || slot == 23 || slot == 24 || slot == 26 || slot == 27)) {
        const int32_t t = o + 4 * VM_WordBranch(w);
        if (t >= 0 && t < size_ && (t & 3) == 0) {
          joins_.insert(t);
          if (t <= o) heads_.insert(t);
        }
      }
      o += len;
    }
  }

  bool KeptWhereMeeting(const VMStackSlot& s) const {
    if (s.kind == VM_SLOT_RAW && s.size == 4) return s.value == -10 || s.value == -9 || s.value == -7 || s.value == -5;
    if (s.kind == VM_SLOT_VALUE) return s.value == -1 || (s.value >= 0 && s.value < size_ && (s.value & 3) == 0);
    return false;
  }

  void Push(int32_t at) {
    if (queued_.insert(at).second) work_.push_back(at);
  }

  void Contribute(int32_t to, int64_t key, Arrival a) {
    contributions_[to][key] = std::move(a);
  }

  // The layout a place has from what is handed to it now; false when the
  // paths meeting there disagree on the slots.
  bool Layout(int32_t at, Slots* layout, bool* reached) const {
    *reached = false;
    const auto found = contributions_.find(at);
    if (found == contributions_.end() || found->second.empty()) return true;
    *reached = true;
    const bool join = joins_.count(at) || tryTargets_.count(at);
    bool first = true;
    for (const auto& [key, a] : found->second) {
      Slots s = a.layout;
      if (join) {
        const bool head = heads_.count(at) || (a.jumped && a.from >= at);
        for (VMStackSlot& slot : s)
          if (slot.known && (head || !KeptWhereMeeting(slot))) slot.known = false;
      }
      for (VMStackSlot& slot : s)
        if (!slot.known) slot.value = 0;
      if (first) {
        *layout = s;
        first = false;
        continue;
      }
      if (s.size() != layout->size()) return false;
      for (size_t i = 0; i < s.size(); ++i) {
        VMStackSlot& mine = (*layout)[i];
        if (mine.size != s[i].size || mine.kind != s[i].kind) return false;
        if (mine.known && (!s[i].known || s[i].value != mine.value)) {
          mine.known = false;
          mine.value = 0;
        }
      }
    }
    return true;
  }

  // Visits an instruction: its layout made afresh from what it is handed,
  // and what it hands on in place of what it handed before.
  void Visit(int32_t at) {
    Slots layout;
    bool reached = false;
    const bool agree = Layout(at, &layout, &reached);
    std::map<int32_t, std::map<int64_t, Arrival>> handed;
    if (reached && agree && starts_.count(at)) {
      VMStepOutcome out;
      if (stepper_.Step(at, layout, &out)) {
        if (out.next) handed[at + Length(at)][Key(at, -1)] = Arrival{out.after, at, false};
        int32_t n = 0;
        for (auto& [to, slots] : out.jumps) {
          handed[to][Key(at, n++)] = Arrival{slots, at, true};
          if (!joins_.count(to)) tryTargets_.insert(to);
        }
      }
    }
    // take back what it handed before, hand the new
    std::set<int32_t> touched;
    for (const auto& [to, keys] : handedBy_[at]) {
      for (int64_t key : keys) contributions_[to].erase(key);
      touched.insert(to);
    }
    handedBy_[at].clear();
    for (auto& [to, arrivals] : handed) {
      for (auto& [key, a] : arrivals) {
        handedBy_[at][to].push_back(key);
        Contribute(to, key, std::move(a));
      }
      touched.insert(to);
    }
    for (int32_t to : touched) {
      if (to < 0 || to >= size_) continue;
      Slots now;
      bool there = false;
      const bool ok = Layout(to, &now, &there);
      const auto known = seen_.find(to);
      const bool changed = known == seen_.end() ? there : (!there || !ok || !SameSlots(known->second, now));
      if (there && ok)
        seen_[to] = now;
      else
        seen_.erase(to);
      if (changed || !ok) Push(to);
    }
  }

  // The final state: every place reached is held to the rules with its
  // final layout, every path's end is checked, and the facts are read.
  Result& Settle(Result& r) {
    for (const auto& [to, arrivals] : contributions_) {
      if (arrivals.empty()) continue;
      if (to == size_) {
        for (const auto& [key, a] : arrivals)
          if (CodeVerifier_RuleAt(code_, size_, size_, a.layout)) return Refuse(r, "the end's rule");
        continue;
      }
      if (!starts_.count(to)) return Refuse(r, "a path leads off the instruction starts");
      Slots layout;
      bool reached;
      if (!Layout(to, &layout, &reached)) return Refuse(r, "paths meet with different stacks");
      if (tryTargets_.count(to))
        for (const auto& [key, a] : arrivals)
          if (!a.jumped) return Refuse(r, "a try target is also reached by running on");
      if (CodeVerifier_RuleAt(code_, size_, to, layout)) return Refuse(r, "an instruction's rule");
      VMStepOutcome out;
      if (!stepper_.Step(to, layout, &out)) return Refuse(r, "the stack does not hold what the instruction takes");
      r.layouts[to] = layout;
    }
    for (const auto& [at, layout] : r.layouts) Facts(at, layout, r);
    r.accepted = true;
    return r;
  }

  // The facts of one instruction with its final layout.
  void Facts(int32_t at, const Slots& layout, Result& r) const {
    const uint32_t w = Word(at);
    if (VM_WordOpcode(w) == VMOP_EXTENDED) return;
    const unsigned t1 = VM_WordType1(w), t2 = VM_WordType2(w);
    // the slot `depth` slots below the top
    auto slot = [&](size_t depth) -> const VMStackSlot* {
      return depth < layout.size() ? &layout[layout.size() - 1 - depth] : nullptr;
    };
    auto codeAt = [&](size_t depth) {
      const VMStackSlot* s = slot(depth);
      if (s && s->kind == VM_SLOT_RAW && s->size == 4 && !s->known) r.computed.push_back(at);
    };
    // a variable reference whose code the stack gives, `depth` slots down
    auto reference = [&](bool isPush, size_t depth) {
      if (!VM_WordHasOperand(w)) return;
      int32_t operand;
      std::memcpy(&operand, code_ + at + 4, 4);
      const uint32_t ref = uint32_t(operand);
      if (ref & (1u << 29)) return;  // the code in the immediate
      const bool noIndex = ref & (1u << 31), create = ref & (1u << 28);
      const bool index = isPush ? (!noIndex || create) : !noIndex;
      codeAt(depth + (index ? 1 : 0));
    };
    switch (VM_WordSlot(w)) {
      case 0:
        if (t1 == VMT_VARIABLE) reference(true, 0);
        break;
      case 5:
        if (t1 == VMT_VARIABLE) reference(false, 0);
        if (t1 == VMT_INT && t2 <= VMT_STRING && t2 != VMT_FLOAT) reference(false, 1);
        break;
      case 26:
        if (!(w & 0x800000u)) codeAt(0);
        break;
      case 6: {
        if (((w >> 16) & 0xFF) > 6 || (w & 0x8000) || t1 == VMT_STRING || t1 == VMT_VARIABLE) break;
        const int64_t bytes = int64_t((w & 0x7FFF) + 1) * VM_SlotSize[t1];
        VMHeldCopy copy{at, {}};
        int64_t offset = 0;
        for (size_t d = 0; d < layout.size() && offset < bytes; ++d) {
          const VMStackSlot& s = *slot(d);
          if (s.kind == VM_SLOT_VALUE || s.kind == VM_SLOT_STRING)
            copy.slots.push_back(VMHeldSlot{int32_t(offset), s.kind == VM_SLOT_STRING});
          offset += s.size;
        }
        if (!copy.slots.empty()) r.held.push_back(copy);
        break;
      }
      default: break;
    }
  }

  const uint8_t* code_;
  int32_t size_;
  VMLayoutStepper stepper_;
  std::set<int32_t> starts_, joins_, heads_, tryTargets_;
  std::map<int32_t, std::map<int64_t, Arrival>> contributions_;      // by place: what each path hands it
  std::map<int32_t, std::map<int32_t, std::vector<int64_t>>> handedBy_;  // by instruction: what it handed where
  std::map<int32_t, Slots> seen_;  // the layouts places had when last looked at
  std::deque<int32_t> work_;
  std::set<int32_t> queued_;
};

// The check of `size` bytes of code entered at `entries`.
inline Result Check(const uint8_t* code, int32_t size, const std::vector<int32_t>& entries) {
  return Checker(code, size).Check(entries);
}

// Where the fast check and the reference differ on a block: "" when they
// agree on every fact (whether it passes; the computed codes, the copies'
// held slots and the layout before each instruction reached, when it does).
inline std::string Differences(const uint8_t* code, int32_t size, const std::vector<int32_t>& entries) {
  size_t refused = 0;
  std::string why;
  std::shared_ptr<const VMCodeFacts> facts;
  const bool fast = CodeVerifier_CheckEntries(code, size, entries.data(), entries.size(), &refused, &why, &facts);
  const Result ref = Check(code, size, entries);
  if (fast != ref.accepted)
    return std::string("the fast check ") + (fast ? "passes" : "refuses (" + why + ")") + ", the reference " +
           (ref.accepted ? "passes" : "refuses (" + ref.why + ")");
  if (!fast) return "";
  if (facts->computedCodes != ref.computed) return "computed instance codes differ";
  if (facts->heldCopies.size() != ref.held.size()) return "the copies over held slots differ";
  for (size_t i = 0; i < ref.held.size(); ++i) {
    const VMHeldCopy &a = facts->heldCopies[i], &b = ref.held[i];
    if (a.at != b.at || a.slots.size() != b.slots.size()) return "the copies over held slots differ";
    for (size_t k = 0; k < a.slots.size(); ++k)
      if (a.slots[k].offset != b.slots[k].offset || a.slots[k].text != b.slots[k].text)
        return "the held slots of the copy at " + std::to_string(a.at) + " differ";
  }
  std::vector<VMLayoutGoal> goals;
  for (const auto& [at, layout] : ref.layouts) {
    VMLayoutGoal g;
    g.at = at;
    goals.push_back(g);
  }
  if (!facts->layouts || !VM_CheckedLayoutsAt(*facts->layouts, code, size, goals.data(), goals.size()))
    return "the kept layouts do not reach every instruction";
  for (const VMLayoutGoal& g : goals)
    if (!SameSlots(g.layout, ref.layouts.at(g.at))) return "the layout before " + std::to_string(g.at) + " differs";
  return "";
}

}  // namespace code_reference
