// A second check of a code block, read from the instruction set's own
// description apart from the load check, for comparing the two.
//
// Its own instruction table says what each instruction takes from the stack
// and gives back (the handlers' stack effects: the data movement, operator,
// comparison and conversion, control flow and call handlers, and the
// extended operations), as typed slots; an instruction that finds other
// slots than it takes refuses the code. Its own walk follows the rules the
// load check's header states for the places, the try targets, the loop
// heads and where paths meet (vm/code_walk.h, rules 1 to 6), written again
// here: every place reached is computed again from what its predecessors
// hand it now, sweep after sweep over the code, until nothing changes; what
// the run relies on (the instance codes the code computes, the values and
// texts a copy by a number type copies, the layout before each instruction)
// is read from the final layouts. It shares nothing with the load check but
// the registries a call or a string push names.
//
// Where it cannot reach a fixed point it says so (`gaveUp`); the comparison
// then fails, and is no agreement.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vm/code_facts.h"
#include "vm/code_function.h"
#include "vm/code_verifier.h"
#include "vm/code_walk.h"
#include "vm/exception_dispatch.h"
#include "vm/extension.h"
#include "vm/script.h"
#include "vm/vm_strings.h"

namespace code_reference {

// A stack slot: 'r' raw bytes (numbers, bools), 's' a text handle, 'v' a
// whole value, 't' a with-statement's token; with the int32 or value
// constant the code gives it, when it gives one.
struct Slot {
  char kind;
  int32_t size;
  bool known;
  int32_t value;
  bool operator==(const Slot& o) const {
    return kind == o.kind && size == o.size && known == o.known && (!known || value == o.value);
  }
  bool SameShape(const Slot& o) const { return kind == o.kind && size == o.size; }
};
using Stack = std::vector<Slot>;  // bottom first

struct Result {
  bool accepted = false;
  bool gaveUp = false;              // no fixed point within its bound
  std::string why;                  // when refused
  std::vector<int32_t> computed;    // ascending
  std::vector<VMHeldCopy> held;     // ascending
  std::vector<std::pair<int32_t, Stack>> layouts;  // the layout before each instruction reached, ascending
};

// ---- the instruction set, as the handlers read the words ----

// Types of the word's type fields.
enum : unsigned { D = 0, F = 1, I = 2, L = 3, B = 4, V = 5, S = 6, DS = 7, DEL = 8, UNDEF = 9, EXCH = 15 };

struct Word {
  uint32_t w;
  uint8_t opcode() const { return uint8_t(w >> 24); }
  unsigned t1() const { return (w >> 16) & 0xF; }
  unsigned t2() const { return (w >> 20) & 0xF; }
  unsigned typeByte() const { return (w >> 16) & 0xFF; }
  unsigned mode() const { return (w >> 8) & 0xF; }
  int32_t imm() const { return int16_t(w & 0xFFFF); }
  uint32_t count() const { return w & 0xFFFF; }
  bool operand() const { return (w & 0x40000000u) != 0; }
  int32_t displacement() const { return int32_t(w << 9) >> 9; }
};

// The slot a type names on the stack: d 8, f i b 4 raw; l 8 raw; v a
// 16-byte value; s a 4-byte text handle. Other types name none.
inline bool Names(unsigned t) { return t <= S; }
inline Slot SlotOf(unsigned t) {
  switch (t) {
    case D:
    case L: return {'r', 8, false, 0};
    case V: return {'v', 16, false, 0};
    case S: return {'s', 4, false, 0};
    default: return {'r', 4, false, 0};
  }
}
// The bytes an operand of the type takes in the code after its word.
inline int32_t OperandBytes(unsigned t) {
  static const int32_t kBytes[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
  return kBytes[t & 0xF];
}
// The opcode bytes the instruction set lists.
inline bool Listed(uint8_t op) {
  static const uint8_t kListed[] = {0x05, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11,
                                    0x12, 0x13, 0x14, 0x15, 0x45, 0x80, 0x84, 0x86, 0x99, 0x9C, 0x9D, 0x9E,
                                    0xB6, 0xB7, 0xB8, 0xBA, 0xBB, 0xC0, 0xC1, 0xC2, 0xC3, 0xD9, 0xFF};
  return std::find(std::begin(kListed), std::end(kListed), op) != std::end(kListed);
}

// The raw result of a typed operator over two raw operands, by the pair
// (left type x 16 + right type) after the operator's string conversion: 'n'
// a number of `size` bytes, 's' a text; 0 when the operator raises on it.
struct Raw {
  char what;
  int32_t size;
};
inline Raw OperatorResult(uint8_t op, unsigned left, unsigned right) {
  // every operator but add and mul reads a text as a real
  if (op != 0x0C && op != 0x08) {
    if (left == S) left = D;
    if (right == S) right = D;
  }
  const unsigned pair = left * 16 + right;
  auto in = [pair](std::initializer_list<unsigned> pairs) {
    return std::find(pairs.begin(), pairs.end(), pair) != pairs.end();
  };
  const std::initializer_list<unsigned> wide = {0x00, 0x02, 0x03, 0x20, 0x23, 0x30, 0x32, 0x33};
  switch (op) {
    case 0x0C:  // add
      if (in(wide) || in({0x06, 0x36})) return {'n', 8};
      if (in({0x22, 0x26})) return {'n', 4};
      if (pair == 0x66) return {'s', 4};
      return {0, 0};
    case 0x08:  // mul: a number times a text repeats the text
      if (in(wide)) return {'n', 8};
      if (pair == 0x22) return {'n', 4};
      if (in({0x06, 0x26})) return {'s', 4};
      return {0, 0};
    case 0x0D:  // sub, div, rem, mod
    case 0x09:
    case 0x0A:
    case 0x0B:
      if (in(wide)) return {'n', 8};
      if (pair == 0x22) return {'n', 4};
      return {0, 0};
    case 0x0E:  // and, or: a bool with a real reads as a number
    case 0x0F:
      if (in(wide) || in({0x04, 0x40})) return {'n', 8};
      if (in({0x22, 0x44})) return {'n', 4};
      return {0, 0};
    case 0x10:  // xor
      if (in(wide)) return {'n', 8};
      if (in({0x22, 0x44})) return {'n', 4};
      return {0, 0};
    case 0x13:  // shl, shr: an int32 shifted by a real is a real
    case 0x14:
      if (in(wide)) return {'n', 8};
      if (pair == 0x22) return {'n', 4};
      return {0, 0};
    default: return {0, 0};
  }
}
// The typed binary operators ("add" ... "shr", but "neg", "not", "set").
inline bool BinaryOperator(uint8_t op) { return (op >= 0x08 && op <= 0x10) || op == 0x13 || op == 0x14; }
// Whether the operator reads both operands as script values (a value result).
inline bool ScriptOperator(uint8_t op, unsigned mode) {
  switch (op) {
    case 0x0C: return mode == 1 || mode == 2;
    case 0x0A: return false;
    case 0x08:
    case 0x09:
    case 0x0B:
    case 0x0D: return mode == 1;
    default: return mode != 0;
  }
}

// Whether a callable id names something: a built-in, a script, the
// indirect script call, an extension's function (numbered from 500000, as
// the loader links them: extension function 0 is 500000).
inline bool Callable(int32_t id) {
  if (id >= 0 && id < 100000) return id < g_BuiltinFunctions.count;
  if (id == 499999) return true;
  if (id >= 100000 && id < 500000) return id - 100000 < Script_Count();
  return id >= 500000 && Extension_GetArgCount(id - 500000) != -100;
}
inline bool TryHook(int32_t id) {
  return id >= 0 && id < g_BuiltinFunctions.count && g_BuiltinFunctions.entries[id].handler == F_TryHook;
}

// What one instruction does to a stack: the stack on the way to the next
// instruction (`goesOn`), the places its branch and try targets lead to with
// theirs, or a refusal; and the facts it gives.
struct Effect {
  bool refused = false;
  bool goesOn = true;
  Stack next;
  struct Jump {
    int way;  // 1 branch, 2 try target of argument 0, 3 of argument 1
    int32_t to;
    Stack stack;
  };
  std::vector<Jump> jumps;
  bool computed = false;                // takes an instance code or with-target the code computes
  std::vector<VMHeldSlot> held;         // a copy by a number type over values or texts
  std::array<int32_t, 2> tries{-1, -1};  // a try hook's targets (-1: none)
};

class Instructions {
 public:
  explicit Instructions(const uint8_t* code) : code_(code) {}

  Word At(int32_t at) const {
    uint32_t w;
    std::memcpy(&w, code_ + at, 4);
    return Word{w};
  }
  int32_t OperandAt(int32_t at) const {
    int32_t v;
    std::memcpy(&v, code_ + at + 4, 4);
    return v;
  }
  int32_t Length(int32_t at) const {
    const Word w = At(at);
    return 4 + (w.operand() ? OperandBytes(w.t1()) : 0);
  }
  bool Hook(int32_t at) const {
    const Word w = At(at);
    return w.opcode() == 0xD9 && w.t1() == I && TryHook(OperandAt(at));
  }

  // The instruction at `at` over `in`; `starts` tells the instruction starts.
  Effect Apply(int32_t at, const Stack& in, const std::set<int32_t>& starts) const {
    Effect e;
    e.next = in;
    Machine m{e.next};
    const Word w = At(at);
    const unsigned t1 = w.t1(), t2 = w.t2();
    auto refuse = [&e]() -> Effect& {
      e.refused = true;
      return e;
    };
    auto ends = [&e]() -> Effect& {
      e.goesOn = false;
      return e;
    };
    auto branch = [&](const Stack& s) { e.jumps.push_back({1, at + 4 * w.displacement(), s}); };
    if (!Listed(w.opcode())) return refuse();
    if (BinaryOperator(w.opcode())) {
      if (Names(t1) && !m.Take({t1})) return refuse();
      if (Names(t2) && !m.Take({t2})) return refuse();
      if (ScriptOperator(w.opcode(), w.mode()) || t1 == V || t2 == V) {
        m.Give(SlotOf(V));
        return e;
      }
      const Raw r = OperatorResult(w.opcode(), t2, t1);
      if (!r.what) return ends();  // "Execution Error"
      m.Give(r.what == 's' ? SlotOf(S) : Slot{'r', r.size, false, 0});
      return e;
    }
    switch (w.opcode()) {
      case 0xFF:  // the extended operations
        switch (w.imm()) {
          case -1:  // chkindex: reads the index
            return m.Has({I}) ? e : refuse();
          case -2:  // pushaf, pushac: the index and the array become the element
          case -4:
            if (!m.Take({I, V})) return refuse();
            m.Give(SlotOf(V));
            return e;
          case -3:  // popaf: the index, the reference and the value
            return m.Take({I, V, V}) ? e : refuse();
          case -5:  // setowner
            return m.Take({I}) ? e : refuse();
          case -6:  // isstaticok
            m.Give({'r', 4, false, 0});
            return e;
          case -7: return e;         // setstatic
          case 0: return refuse();   // a breakpoint's word stands for one kept elsewhere
          default: return ends();    // "Unhandled break instruction"
        }
      case 0x80:  // push, pushv
      case 0xC0:
        switch (t1) {
          case D:
          case F:
          case L:
          case B:
            if (!w.operand()) return refuse();
            m.Give(SlotOf(t1));
            return e;
          case I:
            if (!w.operand()) return refuse();
            m.Give({'r', 4, true, OperandAt(at)});
            return e;
          case S:
            if (!w.operand() || OperandAt(at) < 0 || OperandAt(at) >= VM_Strings_Count()) return refuse();
            m.Give(SlotOf(S));
            return e;
          case DS:
            if (!w.operand() || OperandAt(at) < 0 || OperandAt(at) >= VM_DebugStrings_Count()) return refuse();
            m.Give(SlotOf(S));
            return e;
          case EXCH:
            m.Give({'r', 4, true, w.imm()});
            return e;
          case V:
            if (!Reference(at, true, false, m, e)) return refuse();
            m.Give(SlotOf(V));
            return e;
          default: return e;  // pushes nothing
        }
      case 0xC1:  // push.l, push.g, push.b
      case 0xC2:
      case 0xC3:
        if (!w.operand() || OperandBytes(t1) < 4) return refuse();
        m.Give(SlotOf(V));
        return e;
      case 0x84:  // push.i
        m.Give({'r', 4, true, w.imm()});
        return e;
      case 0x05:  // pop, popv
      case 0x45: {
        if (t1 == EXCH) {
          // the top slot of the second type under n bytes, then the top
          // moved by m bytes
          const int32_t n = 4 * int8_t(w.w & 0xFF), moveTop = 4 * int8_t((w.w >> 8) & 0xFF);
          if (Names(t2)) {
            if (!m.Has({t2})) return refuse();
            if (n >= 0 && !m.Move(SlotOf(t2).size, n)) return refuse();
          }
          if (moveTop > 0 && !m.Drop(moveTop)) return refuse();
          if (moveTop < 0) m.Give({'r', -moveTop, false, 0});
          return e;
        }
        if (t1 != I && t1 != V) return ends();  // "Instruction malformed"
        const bool stored = Names(t2) && t2 != F;
        if (t1 == I) {
          if (!stored) return ends();  // "Pop :: Execution Engine"
          if (!m.Take({t2})) return refuse();
          return Reference(at, false, false, m, e) ? e : refuse();
        }
        const bool local = t2 == V && w.imm() == -7 && w.operand();
        if (!Reference(at, false, local, m, e)) return refuse();
        if (t2 == DEL) {
          m.Give(SlotOf(V));
          return e;
        }
        if (t2 == UNDEF) return e;
        if (!stored) return ends();  // "Pop :: Execution Engine"
        return m.Take({t2}) ? e : refuse();
      }
      case 0x86: {  // dup
        if (w.typeByte() > 6) return e;
        const uint32_t imm = w.count();
        if (!(imm & 0x8000)) {
          const int32_t count = int32_t(imm & 0x7FFF) + 1;
          if (t1 == V || t1 == S) {
            std::vector<unsigned> types(size_t(count), t1);
            if (!m.Has(types)) return refuse();
            if (t1 == V) return m.Copy(16 * count, false, nullptr) ? e : refuse();
            for (int32_t i = 0; i < count; ++i) m.Give(SlotOf(S));  // each a new text
            return e;
          }
          return m.Copy(count * SlotOf(t1).size, true, &e.held) ? e : refuse();
        }
        if (t1 != I && t1 != V) return e;  // the move form of other types raises, the stack as it was
        const int32_t slot = t1 == I ? 4 : 16;
        const int32_t a = int32_t(imm & 0x7FF) * slot, b = int32_t((imm >> 11) & 0xF) * slot;
        if (a == 0) return e;
        return m.Move(a, b) ? e : refuse();
      }
      case 0x07: {  // conv
        if (w.mode() & 3) {  // the script truth and number conversions
          if (Names(t1) && !m.Take({t1})) return refuse();
          m.Give((w.mode() & 1) ? Slot{'r', 4, false, 0} : SlotOf(V));
          return e;
        }
        // (a conversion that raises reads its operand first: it is its own)
        if (t1 > S) return ends();  // "DoConv :: Execution Error"
        if (!m.Has({t1})) return refuse();
        if (t2 > S) return ends();
        if (t1 == V && t2 == V) return e;
        const Slot from = m.Top();
        m.Take({t1});
        Slot to = SlotOf(t2);
        if (t1 == I && from.known && (t2 == V || t2 == I)) {
          to.known = true;
          to.value = from.value;
        }
        m.Give(to);
        return e;
      }
      case 0x11:  // neg, not
      case 0x12: {
        const bool negation = w.opcode() == 0x11;
        if (w.mode() == 1 || w.mode() == 2) {
          if (Names(t1) && !m.Take({t1})) return refuse();
          m.Give(!negation && w.mode() == 1 ? Slot{'r', 4, false, 0} : SlotOf(V));
          return e;
        }
        if (!Names(t1)) return e;  // left alone
        if (!m.Take({t1})) return refuse();
        m.Give(t1 == S ? SlotOf(V) : SlotOf(t1));  // a raw text becomes a value
        return e;
      }
      case 0x15:  // set: a bool in place of both
        if (Names(t1) && !m.Take({t1})) return refuse();
        if (Names(t2) && !m.Take({t2})) return refuse();
        m.Give({'r', 4, false, 0});
        return e;
      case 0xB6:  // b
        branch(e.next);
        return ends();
      case 0xB7:  // bt, bf: take the bool
      case 0xB8:
        if (!m.Take({B})) return refuse();
        branch(e.next);
        return e;
      case 0x99:  // call
      case 0xD9: {
        if (t1 != I && t1 != V) return ends();  // "DoCall :: Execution Engine type error"
        const int32_t argc = int32_t(w.count());
        const Stack before = e.next;
        if (t1 == I) {
          if (!w.operand() || !Callable(OperandAt(at))) return refuse();
        } else if (!m.Take({V, V})) {
          return refuse();
        }
        if (!m.Take(std::vector<unsigned>(size_t(argc), V))) return refuse();
        m.Give(SlotOf(V));
        if (t1 == I && TryHook(OperandAt(at))) {
          // the catch and finally code start with the stack as it was before
          // the arguments, no constant known in it, the thrown value on it
          for (int32_t i = 0; i < argc && i < 2; ++i) {
            const Slot& arg = before[before.size() - 1 - size_t(i)];
            if (arg.kind != 'v' || !arg.known) return refuse();
            if (arg.value == -1) continue;
            if (!starts.count(arg.value)) return refuse();
            e.tries[size_t(i)] = arg.value;
            Stack there(before.begin(), before.end() - argc);
            for (Slot& slot : there) slot = Slot{slot.kind, slot.size, false, 0};
            there.push_back(SlotOf(V));
            e.jumps.push_back({2 + i, arg.value, there});
          }
        }
        return e;
      }
      case 0xBA: {  // pushenv
        if (w.w & 0x800000u) {  // a struct's with
          if (!m.Take({V})) return refuse();
        } else {
          if (!m.Has({I})) return refuse();
          const Slot code = m.Top();
          m.Take({I});
          if (!code.known) e.computed = true;
          // (-9: the target value under the code; -7 and -5 raise, walked on)
          if (code.known && code.value == -9 && !m.Take({V})) return refuse();
        }
        m.Give({'t', 8, false, 0});
        branch(e.next);
        return e;
      }
      case 0xBB: {  // popenv
        if (m.Empty() || m.Top().kind != 't') return refuse();
        if (w.typeByte() != 0xF0) branch(e.next);  // to the body again, for the next instance
        e.next.pop_back();
        return e;
      }
      case 0x9C:  // ret
        if (w.typeByte() <= 15 && Names(t1) && !m.Has({t1})) return refuse();
        return ends();
      case 0x9D: return ends();  // exit
      case 0x9E:                 // popz
        if (Names(t1) && !m.Take({t1})) return refuse();
        return e;
      default: return refuse();
    }
  }

  // A run of the code that ends there leaves nothing, or a value.
  static bool EndAllowed(const Stack& s) { return s.empty() || s.back().kind == 'v'; }

 private:
  // A stack as the handlers take from it and give to it.
  struct Machine {
    Stack& s;
    bool Empty() const { return s.empty(); }
    const Slot& Top() const { return s.back(); }
    // The top slots are of these types, the first the top.
    bool Has(const std::vector<unsigned>& types) const {
      if (types.size() > s.size()) return false;
      for (size_t i = 0; i < types.size(); ++i)
        if (!Names(types[i]) || !s[s.size() - 1 - i].SameShape(SlotOf(types[i]))) return false;
      return true;
    }
    bool Take(const std::vector<unsigned>& types) {
      if (!Has(types)) return false;
      s.resize(s.size() - types.size());
      return true;
    }
    void Give(const Slot& slot) { s.push_back(slot); }
    // The whole slots of the top `bytes`: how many, or -1.
    int Whole(int32_t bytes, size_t below = 0) const {
      int n = 0;
      for (size_t i = s.size() - below; bytes > 0; ++n) {
        if (i == 0) return -1;
        bytes -= s[--i].size;
      }
      return bytes == 0 ? n : -1;
    }
    // `bytes` discarded: raw slots may be cut, nothing else may.
    bool Drop(int32_t bytes) {
      while (bytes > 0) {
        if (s.empty()) return false;
        Slot& top = s.back();
        if (top.size <= bytes) {
          bytes -= top.size;
          s.pop_back();
        } else if (top.kind == 'r') {
          top = Slot{'r', top.size - bytes, false, 0};
          return true;
        } else {
          return false;
        }
      }
      return true;
    }
    // The whole slots of the top `bytes` pushed again (by a number type: any
    // slot but a token, the values and texts among them told).
    bool Copy(int32_t bytes, bool byNumber, std::vector<VMHeldSlot>* held) {
      const int n = Whole(bytes);
      if (n < 0) return false;
      const size_t from = s.size() - size_t(n);
      int32_t offset = bytes;
      for (size_t i = from; i < from + size_t(n); ++i) {
        const Slot c = s[i];
        offset -= c.size;
        if (byNumber ? c.kind == 't' : c.kind != 'v') return false;
        if (held && (c.kind == 'v' || c.kind == 's')) held->push_back(VMHeldSlot{offset, c.kind == 's'});
        s.push_back(c);
      }
      if (held) std::reverse(held->begin(), held->end());
      return true;
    }
    // The whole slots of the top `a` bytes put under the whole slots of the
    // `b` bytes below them.
    bool Move(int32_t a, int32_t b) {
      const int top = Whole(a);
      if (top < 0) return false;
      const int under = Whole(b, size_t(top));
      if (under < 0) return false;
      std::rotate(s.end() - top - under, s.end() - top, s.end());
      return true;
    }
  };

  // A variable push's or store's operands on the stack, the reference's bits
  // telling: the array index (bit 31 clear; for a push also bit 28), the
  // instance code (bit 29 clear), then for -9 the target value and for -10
  // the target and its key. A code the code computes takes nothing more; a
  // store to a local (`local`) takes no targets at all.
  bool Reference(int32_t at, bool push, bool local, Machine& m, Effect& e) const {
    const Word w = At(at);
    int32_t code = w.imm();
    if (w.operand()) {
      const uint32_t ref = uint32_t(OperandAt(at));
      const bool index = push ? (!(ref & 0x80000000u) || (ref & 0x10000000u)) : !(ref & 0x80000000u);
      if (index && !m.Take({I})) return false;
      if (!(ref & 0x20000000u)) {
        if (!m.Has({I})) return false;
        const Slot c = m.Top();
        m.Take({I});
        if (!c.known) {
          e.computed = true;
          return true;
        }
        code = c.value;
        if (local && (code == -9 || code == -10)) return false;
      }
    }
    if (code == -9) return m.Take({V});
    if (code == -10) return m.Take({V, V});
    return true;
  }

  const uint8_t* code_;
};

// ---- the walk (the load check's rules 1 to 6) ----

class Checker {
 public:
  Checker(const uint8_t* code, int32_t size) : code_(code), size_(size), set_(code) {}

  Result Check(const std::vector<int32_t>& entries) {
    Result r;
    if (!code_ || size_ <= 0 || (size_ & 3)) return Refuse(r, "the code is empty or ends inside a word");
    index_.assign(size_t(size_) / 4 + 1, -1);
    for (int32_t o = 0; o + 4 <= size_ && o + set_.Length(o) <= size_; o += set_.Length(o)) {
      index_[size_t(o) / 4] = int32_t(places_.size());
      places_.push_back(o);
      starts_.insert(o);
    }
    for (int32_t e : entries) {
      if (Index(e) < 0) return Refuse(r, "an entry off the instruction starts");
      entries_.push_back(Index(e));
    }
    PushedHooks();
    for (int round = 0;; ++round) {
      if (round == 16) {
        r.gaveUp = true;
        return Refuse(r, "a try's targets do not settle");
      }
      Order();
      if (!Sweep()) {
        r.gaveUp = true;
        return Refuse(r, "no fixed point within the bound");
      }
      // the hooks reached give the targets they were ordered with
      bool again = false;
      for (size_t i = 0; i < places_.size(); ++i) {
        const Value& v = values_[i];
        if (v.state != kLayout || v.effect.refused || !set_.Hook(places_[i])) continue;
        if (tries_[places_[i]] != v.effect.tries) {
          tries_[places_[i]] = v.effect.tries;
          again = true;
        }
      }
      if (!again) break;
    }
    return Judge(r);
  }

 private:
  enum State { kNone, kLayout, kRefused };
  struct Value {
    State state = kNone;
    Stack stack;
    Effect effect;  // of the instruction over the stack
  };
  // A way into a place: from the place at `from` (an index), by `way` (0
  // running on, 1 its branch, 2 and 3 its try targets).
  struct Into {
    int32_t from;
    int way;
  };

  Result& Refuse(Result& r, const char* why) {
    r.accepted = false;
    r.why = why;
    return r;
  }
  int32_t Index(int32_t at) const {
    return at >= 0 && at < size_ && at % 4 == 0 ? index_[size_t(at) / 4] : -1;
  }

  // Rule 2: the hooks whose arguments are pushed right before them.
  void PushedHooks() {
    for (size_t k = 0; k < places_.size(); ++k) {
      const int32_t at = places_[k];
      if (!set_.Hook(at)) continue;
      const int32_t argc = int32_t(set_.At(at).count());
      std::array<int32_t, 2> targets{-1, -1};
      bool plain = argc <= 2 && k >= size_t(2 * argc);
      for (int32_t i = 0; i < argc && plain; ++i) {
        const int32_t conv = places_[k - 1 - size_t(2 * i)], push = places_[k - 2 - size_t(2 * i)];
        const Word c = set_.At(conv), p = set_.At(push);
        plain = c.opcode() == 0x07 && c.mode() == 0 && c.t1() == I && c.t2() == V;
        int32_t value = 0;
        if (p.opcode() == 0x84 || (p.opcode() == 0xC0 && p.t1() == EXCH))
          value = p.imm();
        else if (p.opcode() == 0xC0 && p.t1() == I && p.operand())
          value = set_.OperandAt(push);
        else
          plain = false;
        plain = plain && (value == -1 || Index(value) >= 0);
        targets[size_t(i)] = value;
      }
      tries_[at] = plain ? targets : std::array<int32_t, 2>{-1, -1};
    }
  }

  // The ways on from an instruction that lead to instruction starts: the
  // next one (unless it always ends), the branch, the try targets.
  struct WayList {
    int n = 0;
    std::pair<int, int32_t> ways[4];
    void Add(int way, int32_t to) { ways[n++] = {way, to}; }
  };
  WayList Ways(int32_t at) const {
    WayList list;
    const Word w = set_.At(at);
    if (GoesOn(w) && Index(at + set_.Length(at)) >= 0) list.Add(0, at + set_.Length(at));
    if (Branches(w) && Index(at + 4 * w.displacement()) >= 0) list.Add(1, at + 4 * w.displacement());
    const auto hook = tries_.find(at);
    if (hook != tries_.end())
      for (int i = 0; i < 2; ++i)
        if (hook->second[size_t(i)] != -1 && Index(hook->second[size_t(i)]) >= 0) list.Add(2 + i, hook->second[size_t(i)]);
    return list;
  }
  static bool Branches(Word w) {
    return (w.opcode() >= 0xB6 && w.opcode() <= 0xB8) || w.opcode() == 0xBA ||
           (w.opcode() == 0xBB && w.typeByte() != 0xF0);
  }
  // Whether the word may go on to the next instruction: every form but
  // those that end their path whatever the stack holds.
  bool GoesOn(Word w) const {
    switch (w.opcode()) {
      case 0xB6:
      case 0x9C:
      case 0x9D: return false;
      case 0xFF: return w.imm() >= -7 && w.imm() <= 0;
      case 0x05:
      case 0x45:
        if (w.t1() == EXCH) return true;
        if (w.t1() == I) return Names(w.t2()) && w.t2() != F;
        if (w.t1() != V) return false;
        return w.t2() == DEL || w.t2() == UNDEF || (Names(w.t2()) && w.t2() != F);
      case 0x07: return (w.mode() & 3) || (w.t1() <= S && w.t2() <= S);
      case 0x99:
      case 0xD9: return w.t1() == I || w.t1() == V;
      default:
        if (!BinaryOperator(w.opcode())) return true;
        return ScriptOperator(w.opcode(), w.mode()) || w.t1() == V || w.t2() == V ||
               OperatorResult(w.opcode(), w.t2(), w.t1()).what != 0;
    }
  }

  // Rule 3: the search from the entries; its ways back and their heads.
  void Order() {
    const size_t n = places_.size();
    back_.assign(n, 0);
    heads_.assign(n, false);
    joins_.assign(n, false);
    into_.assign(n, {});
    for (size_t i = 0; i < n; ++i) {
      const Word w = set_.At(places_[i]);
      if (Branches(w) && Index(places_[i] + 4 * w.displacement()) >= 0)
        joins_[size_t(Index(places_[i] + 4 * w.displacement()))] = true;
      const WayList ways = Ways(places_[i]);
      for (int k = 0; k < ways.n; ++k) into_[size_t(Index(ways.ways[k].second))].push_back({int32_t(i), ways.ways[k].first});
    }
    for (const auto& [at, targets] : tries_)
      for (int32_t t : targets)
        if (Index(t) >= 0) joins_[size_t(Index(t))] = true;
    for (int32_t e : entries_) joins_[size_t(e)] = true;
    std::vector<int> mark(n, 0);  // 1 on the search's path, 2 done
    struct Frame {
      int32_t place;
      WayList ways;
      int next;
    };
    for (int32_t root : entries_) {
      if (mark[size_t(root)]) continue;
      std::vector<Frame> path;
      mark[size_t(root)] = 1;
      path.push_back({root, Ways(places_[size_t(root)]), 0});
      while (!path.empty()) {
        Frame& f = path.back();
        if (f.next == f.ways.n) {
          mark[size_t(f.place)] = 2;
          path.pop_back();
          continue;
        }
        const auto [way, to] = f.ways.ways[f.next++];
        const int32_t t = Index(to);
        if (mark[size_t(t)] == 0) {
          mark[size_t(t)] = 1;
          path.push_back({t, Ways(to), 0});
        } else if (mark[size_t(t)] == 1) {
          back_[size_t(f.place)] |= 1 << way;
          heads_[size_t(t)] = true;
        }
      }
    }
  }

  // Rule 4: what the ways forward bring a place, made into its layout.
  Value Made(int32_t i) const {
    Value v;
    const int32_t at = places_[size_t(i)];
    const bool head = heads_[size_t(i)], join = joins_[size_t(i)];
    bool first = true;
    auto bring = [&](const Stack& s) {
      if (first) {
        v.stack = s;
        for (Slot& slot : v.stack)
          if (slot.known && (head || (join && !Matters(slot)))) slot = Slot{slot.kind, slot.size, false, 0};
        first = false;
        return true;
      }
      if (s.size() != v.stack.size()) return false;
      for (size_t k = 0; k < s.size(); ++k) {
        Slot& mine = v.stack[k];
        if (!mine.SameShape(s[k])) return false;
        if (mine.known && !(s[k].known && s[k].value == mine.value)) mine = {mine.kind, mine.size, false, 0};
      }
      return true;
    };
    for (int32_t e : entries_)
      if (e == i && !bring(Stack{})) return Refused(v);
    for (const Into& in : into_[size_t(i)]) {
      if (back_[size_t(in.from)] & (1 << in.way)) continue;
      const Value& there = values_[size_t(in.from)];
      if (there.state != kLayout || there.effect.refused) continue;
      const Effect& e = there.effect;
      if (in.way == 0) {
        if (e.goesOn && !bring(e.next)) return Refused(v);
        continue;
      }
      for (const Effect::Jump& j : e.jumps) {
        if (j.way != in.way || j.to != at) continue;
        if (in.way >= 2 && tries_.at(places_[size_t(in.from)])[size_t(in.way - 2)] != at) continue;
        if (!bring(j.stack)) return Refused(v);
      }
    }
    if (first) return v;
    v.state = kLayout;
    // (the instruction's effect only where its stack is new)
    const Value& held = values_[size_t(i)];
    if (held.state == kLayout && held.stack == v.stack)
      v.effect = held.effect;
    else
      v.effect = set_.Apply(at, v.stack, starts_);
    return v;
  }
  static Value& Refused(Value& v) {
    v.state = kRefused;
    v.stack.clear();
    return v;
  }
  // A constant that can still matter where paths meet: an instance code
  // that takes targets or ends a with-statement, or a try target.
  bool Matters(const Slot& s) const {
    if (s.kind == 'r' && s.size == 4) return s.value == -10 || s.value == -9 || s.value == -7 || s.value == -5;
    if (s.kind == 'v') return s.value == -1 || (s.value >= 0 && s.value < size_ && s.value % 4 == 0);
    return false;
  }

  // Sweeps over the code, each place whose predecessors changed made again
  // from what they hand it now, until a sweep changes nothing. The ways
  // forward have no cycle, so each sweep settles at least one place more: a
  // bound of one sweep for each place, and two.
  bool Sweep() {
    const size_t n = places_.size();
    values_.assign(n, Value{});
    std::vector<bool> stale(n, true);
    std::vector<std::vector<int32_t>> out(n);  // the places each hands to
    for (size_t i = 0; i < n; ++i)
      for (const Into& in : into_[i]) out[size_t(in.from)].push_back(int32_t(i));
    for (size_t sweep = 0;; ++sweep) {
      if (sweep > n + 2) return false;
      bool changed = false;
      for (size_t i = 0; i < n; ++i) {
        if (!stale[i]) continue;
        stale[i] = false;
        Value v = Made(int32_t(i));
        Value& held = values_[i];
        if (v.state == held.state && v.stack == held.stack) continue;
        held = std::move(v);
        changed = true;
        for (int32_t next : out[i]) stale[size_t(next)] = true;
      }
      if (!changed) return true;
    }
  }

  // Rules 5 and 6: every place reached is allowed, every way from it lands
  // well and its ways back bring its head's slots; then the facts.
  Result& Judge(Result& r) {
    for (size_t i = 0; i < places_.size(); ++i) {
      const Value& value = values_[i];
      const int32_t at = places_[i];
      if (value.state == kNone) continue;
      if (value.state == kRefused) return Refuse(r, "paths meet with different stacks");
      const Effect& e = value.effect;
      if (e.refused) return Refuse(r, "an instruction's layout or rule");
      auto lands = [&](int32_t to, const Stack& s) {
        return to == size_ ? Instructions::EndAllowed(s) : Index(to) >= 0;
      };
      auto backOk = [&](int32_t to, const Stack& s) {
        const Value& head = values_[size_t(Index(to))];
        return head.state == kLayout && SameShape(head.stack, s);
      };
      if (e.goesOn && !GoesOn(set_.At(at))) return Refuse(r, "an instruction goes on that its word ends");
      if (e.goesOn && !lands(at + set_.Length(at), e.next)) return Refuse(r, "a run off the code");
      if (e.goesOn && (back_[i] & 1) && !backOk(at + set_.Length(at), e.next))
        return Refuse(r, "a way back with other slots, or to a place only ways back reach");
      for (const Effect::Jump& j : e.jumps) {
        if (!lands(j.to, j.stack)) return Refuse(r, "a branch off the instructions");
        if ((back_[i] & (1 << j.way)) && !backOk(j.to, j.stack))
          return Refuse(r, "a way back with other slots, or to a place only ways back reach");
      }
      r.layouts.emplace_back(at, value.stack);
      if (e.computed) r.computed.push_back(at);
      if (!e.held.empty()) r.held.push_back(VMHeldCopy{at, e.held});
    }
    r.accepted = true;
    return r;
  }
  static bool SameShape(const Stack& a, const Stack& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!a[i].SameShape(b[i])) return false;
    return true;
  }

  const uint8_t* code_;
  int32_t size_;
  Instructions set_;
  std::vector<int32_t> index_;   // by word: the instruction's index (-1: none starts there)
  std::vector<int32_t> places_;  // the instruction starts in the code's order
  std::set<int32_t> starts_;
  std::vector<int32_t> entries_;  // indexes
  std::map<int32_t, std::array<int32_t, 2>> tries_;  // by hook's offset
  std::vector<int> back_;  // by place: the ways from it that lead back (bit per way)
  std::vector<bool> heads_, joins_;
  std::vector<std::vector<Into>> into_;  // by place
  std::vector<Value> values_;
};

// The check of `size` bytes of code entered at `entries`.
inline Result Check(const uint8_t* code, int32_t size, const std::vector<int32_t>& entries) {
  return Checker(code, size).Check(entries);
}

// The two checks of one block side by side: `differs` tells where they part
// (empty when they agree on whether it passes and, when it does, on every
// fact the run trusts); `gaveUp` that either gave up (the reference found no
// fixed point, or the load check refused the block for what checking it
// would cost), which is no agreement.
struct Comparison {
  std::string differs;
  bool gaveUp = false;
  bool accepted = false;  // (both passed)
  bool Agree() const { return differs.empty() && !gaveUp; }
};

inline Comparison Compare(const uint8_t* code, int32_t size, const std::vector<int32_t>& entries) {
  Comparison c;
  size_t refused = 0;
  std::string why;
  std::shared_ptr<const VMCodeFacts> facts;
  const bool fast = CodeVerifier_CheckEntries(code, size, entries.data(), entries.size(), &refused, &why, &facts);
  const Result ref = Check(code, size, entries);
  const bool cost = !fast && (why.find("too large to check") != std::string::npos ||
                              why.find("too many paths") != std::string::npos);
  c.gaveUp = ref.gaveUp || cost;
  if (c.gaveUp) {
    c.differs = ref.gaveUp ? "the reference gave up (" + ref.why + ")" : "the load check gave up (" + why + ")";
    return c;
  }
  if (fast != ref.accepted) {
    c.differs = std::string("the load check ") + (fast ? "passes" : "refuses (" + why + ")") + ", the reference " +
                (ref.accepted ? "passes" : "refuses (" + ref.why + ")");
    return c;
  }
  if (!fast) return c;
  c.accepted = true;
  if (facts->computedCodes != ref.computed) {
    c.differs = "computed instance codes differ";
    return c;
  }
  if (facts->heldCopies.size() != ref.held.size()) {
    c.differs = "the copies over held slots differ";
    return c;
  }
  for (size_t i = 0; i < ref.held.size(); ++i) {
    const VMHeldCopy &a = facts->heldCopies[i], &b = ref.held[i];
    bool same = a.at == b.at && a.slots.size() == b.slots.size();
    for (size_t k = 0; same && k < a.slots.size(); ++k)
      same = a.slots[k].offset == b.slots[k].offset && a.slots[k].text == b.slots[k].text;
    if (!same) {
      c.differs = "the held slots of the copy at " + std::to_string(b.at) + " differ";
      return c;
    }
  }
  std::vector<VMLayoutGoal> goals(ref.layouts.size());
  for (size_t i = 0; i < goals.size(); ++i) goals[i].at = ref.layouts[i].first;
  if (!facts->layouts || !VM_CheckedLayoutsAt(*facts->layouts, code, size, goals.data(), goals.size())) {
    c.differs = "the kept layouts do not reach every instruction";
    return c;
  }
  static const char kKinds[] = {'r', 's', 'v', 't'};
  for (size_t k = 0; k < goals.size(); ++k) {
    const VMLayoutGoal& g = goals[k];
    const Stack& mine = ref.layouts[k].second;
    bool same = g.layout.size() == mine.size();
    for (size_t i = 0; same && i < mine.size(); ++i) {
      const VMStackSlot& s = g.layout[i];
      same = kKinds[s.kind] == mine[i].kind && s.size == mine[i].size && s.known == mine[i].known &&
             (!s.known || s.value == mine[i].value);
    }
    if (!same) {
      c.differs = "the layout before " + std::to_string(g.at) + " differs";
      return c;
    }
  }
  return c;
}

// Where the two checks part on a block ("" when they agree; a give-up is
// no agreement).
inline std::string Differences(const uint8_t* code, int32_t size, const std::vector<int32_t>& entries) {
  return Compare(code, size, entries).differs;
}

}  // namespace code_reference
