// Random code blocks for the tests of the load check, written a word at a
// time (no assembler: thousands of blocks cost little). A model of the
// stack (each slot's kind, and the int32 or value constant the code gives
// it) keeps most blocks sensible; where the model and the code part (a loop
// that changes an instance code, a conditional value of two constants), the
// checks judge. The forms: every instruction family (pushes of every type,
// variable reads and stores whose instance code the stack gives, -9 and -10
// with their targets (and now and then over raw bytes and texts, which the
// checks must refuse), copies by value, text and number type, the move forms
// of dup and pop.e with every count their fields hold, conversions of
// every mode, operators over every pair of number types, comparisons,
// calls by id and by value, the extended operations), loops entered at
// their head, at their condition and in two places, returns and exits
// inside loops, with-statements over constant and computed targets with
// breaks out of them, and tries: catch, finally entered by a throw and by
// the try's normal way out running on into it, catch and finally, nested,
// with throws, errors, exits and returns inside them. Mutate changes a few
// words of a block (constants into instance codes, branches moved, types
// and counts changed).
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "code_words.h"
#include "vm/code_function.h"
#include "vm/vm_opcodes.h"
#include "vm/vm_strings.h"

namespace code_generator {

// The functions the blocks call, found once the helper built-ins exist.
struct Functions {
  int hook = -1, unhook = -1, throws = -1, finishCatch = -1, finishFinally = -1, array = -1, global = -1;
  Functions() {
    Code_Function_Find("@@try_hook@@", &hook);
    Code_Function_Find("@@try_unhook@@", &unhook);
    Code_Function_Find("@@throw@@", &throws);
    Code_Function_Find("@@finish_catch@@", &finishCatch);
    Code_Function_Find("@@finish_finally@@", &finishFinally);
    Code_Function_Find("@@NewQVLArray@@", &array);
    Code_Function_Find("@@Global@@", &global);
  }
};

// Words with labels: a branch or a constant push may name a label placed
// before or after it.
class Writer {
 public:
  int32_t At() const { return int32_t(code_.size()); }
  void W(uint32_t w) {
    const size_t at = code_.size();
    code_.resize(at + 4);
    std::memcpy(code_.data() + at, &w, 4);
  }
  int Label() {
    labels_.push_back(-1);
    return int(labels_.size() - 1);
  }
  void Place(int label) { labels_[size_t(label)] = At(); }
  // A branch-form word to a label.
  void Branch(uint8_t opcode, int label, uint32_t extra = 0) {
    fixups_.push_back({At(), label, true});
    W(uint32_t(opcode) << 24 | extra);
  }
  // push.i of a label's offset (an int32 constant).
  void PushPlace(int label) {
    W(Word(VMOP_PUSH, VMT_INT));
    fixups_.push_back({At(), label, false});
    W(0);
  }
  std::vector<uint8_t> Finish() {
    for (const Fixup& f : fixups_) {
      const int32_t to = labels_[size_t(f.label)];
      uint32_t w;
      std::memcpy(&w, code_.data() + f.at, 4);
      if (f.branch)
        w = (w & 0xFF800000u) | (uint32_t((to - f.at) / 4) & 0x7FFFFFu);
      else
        w = uint32_t(to);
      std::memcpy(code_.data() + f.at, &w, 4);
    }
    return code_;
  }

 private:
  struct Fixup {
    int32_t at;
    int label;
    bool branch;
  };
  std::vector<uint8_t> code_;
  std::vector<int32_t> labels_;
  std::vector<Fixup> fixups_;
};

// A block and its entries.
struct Block {
  std::vector<uint8_t> code;
  std::vector<int32_t> entries;
};

// The choices a generator makes: from a seeded random sequence, or from
// given bytes (one byte a choice; after them, a sequence seeded by their
// count), so that a fuzzer's change of one byte changes one choice.
class Choices {
 public:
  explicit Choices(uint32_t seed) : rng_(seed) {}
  Choices(const uint8_t* bytes, size_t count) : rng_(uint32_t(count)), bytes_(bytes), count_(count) {}
  uint32_t operator()() { return at_ < count_ ? bytes_[at_++] : rng_(); }

 private:
  std::mt19937 rng_;
  const uint8_t* bytes_ = nullptr;
  size_t count_ = 0, at_ = 0;
};

class Generator {
 public:
  Generator(uint32_t seed, const Functions& f, int statements = 12)
      : Generator(Choices(seed), f, statements) {}
  Generator(Choices choices, const Functions& f, int statements = 12)
      : rng_(choices), f_(f), statements_(statements) {
    text_ = VM_Strings_Find("generated text");
    if (text_ < 0) text_ = VM_Strings_Add("generated text");
  }

  Block Make() {
    Block b;
    // a function body inside the block, entered at its own start, now and then
    int over = -1;
    if (Pick(6) == 0) {
      over = w_.Label();
      w_.Branch(VMOP_B, over);
      b.entries.push_back(w_.At());
      Body(3);
      w_.Place(over);
    }
    b.entries.insert(b.entries.begin(), 0);
    Body(statements_);
    b.code = w_.Finish();
    return b;
  }

 private:
  struct Slot {
    char kind;  // 'i' int32, 'b' bool, 'd' double, 'v' value, 's' text, 't' with-token
    bool known;
    int32_t value;
  };
  int Pick(int n) { return int(rng_() % uint32_t(n)); }
  static int32_t Bytes(char k) { return k == 'v' ? 16 : k == 'd' ? 8 : k == 't' ? 8 : 4; }
  static unsigned Type(char k) {
    switch (k) {
      case 'd': return VMT_DOUBLE;
      case 'v': return VMT_VARIABLE;
      case 's': return VMT_STRING;
      case 'b': return VMT_BOOL;
      default: return VMT_INT;
    }
  }
  int32_t Constant() {
    static const int32_t kConstants[] = {-10, -9, -7, -5, -4, -1, 0, 4, 8, 12, 3, 100};
    return kConstants[Pick(int(std::size(kConstants)))];
  }
  // A local's reference (its id 100000 + n, the code in the immediate).
  static uint32_t Local(int n) { return 0xA0000000u | uint32_t(100000 + n); }

  // ---- instructions, with the model ----
  void Int(int32_t v) {
    if (Pick(2)) {
      w_.W(Word(VMOP_PUSH, VMT_INT));
      w_.W(uint32_t(v));
    } else {
      w_.W(Word(VMOP_PUSHI, VMT_INT, 0, v));
    }
    s_.push_back({'i', true, v});
  }
  void Double() {
    w_.W(Word(VMOP_PUSH, VMT_DOUBLE));
    w_.W(0);
    w_.W(0x3FF00000u);
    s_.push_back({'d', false, 0});
  }
  void Truth(uint32_t v) {
    w_.W(Word(VMOP_PUSH, VMT_BOOL));
    w_.W(v);
    s_.push_back({'b', false, 0});
  }
  void Text() {
    w_.W(Word(VMOP_PUSH, VMT_STRING));
    w_.W(uint32_t(text_));
    s_.push_back({'s', false, 0});
  }
  void Computed() {
    ReadLocal();
    w_.W(Word(VMOP_CONV, VMT_VARIABLE, VMT_INT));
    s_.back() = {'i', false, 0};
  }
  void ReadLocal() {
    w_.W(Word(VMOP_PUSHLOC, VMT_VARIABLE, 0, -7));
    w_.W(Local(Pick(2)));
    s_.push_back({'v', false, 0});
  }
  void Convert(char to, int mode = 0) {
    const Slot from = s_.back();
    w_.W(Word(VMOP_CONV, Type(from.kind), Type(to), 0, unsigned(mode)));
    s_.back() = {to, from.known && from.kind == 'i' && (to == 'v' || to == 'i'), from.value};
  }
  void Pop() {
    w_.W(Word(VMOP_POPZ, Type(s_.back().kind)));
    PopSlot();
  }
  void PushAny() {
    switch (Pick(9)) {
      case 0: Int(Constant()); break;
      case 1: Computed(); break;
      case 2: Double(); break;
      case 3:
        Int(Constant());
        Convert('v');
        break;
      case 4:
        if (Pick(2)) {
          Text();
        } else {
          Int(7);
          Convert('s');
        }
        break;
      case 5: Truth(1); break;
      case 6: {  // push.e: an int32 in the immediate
        const int32_t c = Constant();
        w_.W(Word(VMOP_PUSH, VMT_EXCHANGE, 0, c));
        s_.push_back({'i', true, c});
        break;
      }
      default: ReadLocal(); break;
    }
  }
  void Condition() {
    ReadLocal();
    Convert('b');
  }
  void Balance(size_t depth) {
    while (s_.size() > depth) Pop();
  }
  // A call of a built-in by id with `argc` values on the top.
  void Call(int id, int argc) {
    w_.W(Word(VMOP_CALL, VMT_INT, 0, argc));
    w_.W(uint32_t(id));
    s_.resize(s_.size() - size_t(argc));
    s_.push_back({'v', false, 0});
  }
  void Discard() { Pop(); }
  // An instance code the code takes from the stack: the targets a known
  // -9 or -10 takes, as the model sees them.
  void TakeCode() {
    const Slot code = s_.back();
    PopSlot();
    if (code.known && (code.value == -9 || code.value == -10)) TakeBytes(code.value == -9 ? 16 : 32);
  }
  // The slots of the top `bytes` taken (a target's, whatever their kinds).
  void TakeBytes(int32_t bytes) {
    while (bytes > 0 && !s_.empty()) {
      bytes -= Bytes(s_.back().kind);
      PopSlot();
    }
  }
  // (a target over less than it takes leaves the model short of slots: the
  // checks refuse that block, and the model only goes on to its end)
  void PopSlot() {
    if (!s_.empty()) s_.pop_back();
  }
  bool TopIs(char k, size_t floor) const { return s_.size() > floor && s_.back().kind == k; }
  bool TopAre(char k, size_t n, size_t floor) const {
    if (s_.size() < floor + n) return false;
    for (size_t i = 0; i < n; ++i)
      if (s_[s_.size() - 1 - i].kind != k) return false;
    return true;
  }

  void Body(int count) {
    const size_t depth = s_.size();
    Statements(depth, count);
    Balance(depth);
    switch (Pick(3)) {
      case 0: w_.W(Word(VMOP_EXIT)); break;
      case 1:
        Int(1);
        Convert('v');
        w_.W(Word(VMOP_RET, VMT_VARIABLE));
        PopSlot();
        break;
      default:  // running off the end with a value left, or nothing
        if (Pick(2)) {
          ReadLocal();
          w_.W(Word(VMOP_EXIT));
          PopSlot();
        } else {
          w_.W(Word(VMOP_EXIT));
        }
        break;
    }
  }

  void Statements(size_t floor, int count) {
    for (int i = 0; i < count; ++i) Statement(floor);
  }

  void Statement(size_t floor) {
    const bool nest = ++nested_ < 24 && w_.At() < 6000;
    const int kinds = nest ? 24 : 14;
    switch (Pick(kinds)) {
      case 0:
      case 1: PushAny(); break;
      case 2:
        if (s_.size() > floor) Pop();
        break;
      case 3: Read(floor); break;
      case 4: Store(floor); break;
      case 5: Copy(floor); break;
      case 6: Moves(floor); break;
      case 7: Operator(floor); break;
      case 8: Extended(floor); break;
      case 9:  // the top int32 changed (a loop's count, an instance code computed)
        if (TopIs('i', floor)) {
          Pop();
          if (Pick(2))
            Int(Constant());
          else
            Computed();
        }
        break;
      case 10: CallByValue(floor); break;
      case 11: ArrayOf(floor); break;
      case 12: Conditional(); break;
      case 13: {  // a deep stack of int32 codes held over a statement
        const size_t depth = s_.size();
        const int n = 4 + Pick(24);
        for (int j = 0; j < n; ++j) Int(Pick(2) ? -9 : Constant());
        Statement(s_.size());
        Balance(depth);
        break;
      }
      case 14:
      case 15: Loop(floor); break;
      case 16: LoopAtCondition(); break;
      case 17:
      case 18: Try(); break;
      case 19:
      case 20: TryFinally(); break;
      case 21: With(); break;
      case 22: Return(); break;
      default: Throw(); break;
    }
    --nested_;
  }

  // A read whose instance code the stack gives (a constant or computed),
  // indexed now and then.
  void Read(size_t floor) {
    if (Pick(128) == 0) {
      RawTarget(Pick(2) ? -9 : -10);
      floor = s_.size() - 1;
    }
    if (!TopIs('i', floor)) {
      Int(Pick(2) ? -9 : Constant());
      return;
    }
    const bool indexed = Pick(3) == 0;
    if (indexed) Int(0);
    w_.W(Word(VMOP_PUSH, VMT_VARIABLE, 0, -1));
    w_.W(indexed ? 100001u : 0x80000000u | 100001u);
    if (indexed) PopSlot();
    TakeCode();
    s_.push_back({'v', false, 0});
  }
  // A store whose instance code the stack gives, over a value.
  void Store(size_t floor) {
    if (s_.size() >= floor + 2 && s_.back().kind == 'i' && s_[s_.size() - 2].kind == 'v') {
      w_.W(Word(VMOP_POP, VMT_VARIABLE, VMT_VARIABLE, -1));
      w_.W(0x80000000u | 100001u);
      TakeCode();
      if (!s_.empty()) PopSlot();
    } else if (TopIs('v', floor) && Pick(2)) {
      w_.W(Word(VMOP_POP, VMT_VARIABLE, VMT_VARIABLE, -7));
      w_.W(Local(Pick(2)));
      PopSlot();
    } else {
      ReadLocal();
    }
  }
  // Copies: by a number type over the top slots (values and texts among
  // them), of values, of texts.
  void Copy(size_t floor) {
    if (s_.size() <= floor) return;
    if (TopIs('t', floor)) return;
    const size_t most = std::min<size_t>(4, s_.size() - floor);
    size_t k = 1 + size_t(Pick(int(most)));
    if (TopAre('v', k, floor) && Pick(2)) {
      w_.W(Word(VMOP_DUP, VMT_VARIABLE, 0, int(k) - 1));
    } else if (TopAre('s', k, floor) && Pick(2)) {
      w_.W(Word(VMOP_DUP, VMT_STRING, 0, int(k) - 1));
      for (size_t j = 0; j < k; ++j) s_.push_back({'s', false, 0});
      return;
    } else {
      int32_t bytes = 0;
      for (size_t j = s_.size() - k; j < s_.size(); ++j) {
        if (s_[j].kind == 't') return;
        bytes += Bytes(s_[j].kind);
      }
      if (bytes % 8 == 0 && Pick(2))
        w_.W(Word(VMOP_DUP, VMT_DOUBLE, 0, bytes / 8 - 1));
      else
        w_.W(Word(VMOP_DUP, VMT_INT, 0, bytes / 4 - 1));
    }
    for (size_t j = s_.size() - k, n = s_.size(); j < n; ++j) s_.push_back(s_[j]);
  }
  // The move forms: dup's (the top a slots under the next b) and pop.e's
  // exchange of the top two slots of a type.
  void Moves(size_t floor) {
    if (Pick(3) == 0) return DeepMove(floor);
    if (TopAre('v', 2, floor)) {
      if (Pick(2)) {
        w_.W(Word(VMOP_POP, VMT_EXCHANGE, VMT_VARIABLE, 4));  // n = 16: the top two values exchanged
      } else {
        w_.W(Word(VMOP_DUP, VMT_VARIABLE, 0, 0x8000 | 1 << 11 | 1));  // a = 1, b = 1
      }
      std::swap(s_[s_.size() - 1], s_[s_.size() - 2]);
      return;
    }
    if (TopAre('i', 2, floor) || (s_.size() >= floor + 2 && Bytes(s_.back().kind) == 4 &&
                                   Bytes(s_[s_.size() - 2].kind) == 4 && s_.back().kind != 'd')) {
      if (s_.back().kind == 'i' && Pick(2))
        w_.W(Word(VMOP_POP, VMT_EXCHANGE, VMT_INT, 1));  // n = 4
      else
        w_.W(Word(VMOP_DUP, VMT_INT, 0, 0x8000 | 1 << 11 | 1));
      std::swap(s_[s_.size() - 1], s_[s_.size() - 2]);
      return;
    }
    PushAny();
  }
  // Code -9 or -10 over what is no value: raw bytes (an int32, a double,
  // sixteen bytes of doubles and int32 as large as a value, a truth) or a
  // text under it.
  void RawTarget(int32_t code) {
    switch (Pick(8)) {
      case 0: Int(Constant()); break;
      case 1: Double(); break;
      case 2:
      case 3:
      case 4:
        Double();
        if (Pick(2)) {
          Double();
        } else {
          Int(Constant());
          Int(Constant());
        }
        break;
      case 5: Truth(1); break;
      default: Text(); break;
    }
    if (code == -10) ReadLocal();
    Int(code);
  }
  // An operator over two raw numbers of any pair of types (int32 or
  // double; truths for the logical ones): an int32 when both are, a double
  // otherwise.
  void Arith(size_t floor) {
    static const uint8_t kOps[] = {VMOP_MUL, VMOP_DIV, VMOP_REM, VMOP_MOD, VMOP_ADD, VMOP_SUB,
                                   VMOP_AND, VMOP_OR,  VMOP_XOR, VMOP_SHL, VMOP_SHR};
    const uint8_t op = kOps[Pick(int(std::size(kOps)))];
    const bool logical = op == VMOP_AND || op == VMOP_OR || op == VMOP_XOR;
    if (logical && Pick(3) == 0) {  // two truths: an int32
      Truth(0);
      Truth(1);
    } else {
      if (!TopIs('i', floor) && !TopIs('d', floor)) Pick(2) ? Int(Constant()) : Double();
      Pick(2) ? Int(Constant()) : Double();
    }
    const char right = s_.back().kind, left = s_[s_.size() - 2].kind;
    w_.W(Word(op, Type(right), Type(left)));
    PopSlot();
    s_.back() = {(left == 'i' && right == 'i') || (left == 'b' && right == 'b') ? 'i' : 'd', false, 0};
  }
  // The move form of dup over a run of int32 (or of values): the top `a`
  // slots put under the next `b`, with counts over the whole of each field
  // the run allows (b up to 15).
  void DeepMove(size_t floor) {
    const bool values = Pick(3) == 0;
    const char kind = values ? 'v' : 'i';
    size_t run = 0;
    while (run < 20 && TopAre(kind, run + 1, floor)) ++run;
    if (run < 2) {
      const int n = 2 + Pick(values ? 6 : 18);
      for (int i = 0; i < n; ++i) values ? ReadLocal() : Int(Constant());
      run = size_t(n);
    }
    const int a = 1 + Pick(std::min(int(run) - 1, 4));
    const int b = Pick(std::min(int(run) - a, 15) + 1);
    w_.W(Word(VMOP_DUP, values ? VMT_VARIABLE : VMT_INT, 0, 0x8000 | b << 11 | a));
    std::rotate(s_.end() - a - b, s_.end() - a, s_.end());
  }
  // Operators, comparisons and conversions over what the top holds.
  void Operator(size_t floor) {
    if (Pick(4) == 0) return Arith(floor);
    if (TopAre('v', 2, floor)) {
      static const uint8_t kOps[] = {VMOP_ADD, VMOP_SUB, VMOP_MUL, VMOP_AND, VMOP_SET};
      const uint8_t op = kOps[Pick(int(std::size(kOps)))];
      w_.W(Word(op, VMT_VARIABLE, VMT_VARIABLE, 0, op == VMOP_SET ? unsigned(1 + Pick(6)) : unsigned(Pick(3))));
      PopSlot();
      PopSlot();
      s_.push_back(op == VMOP_SET ? Slot{'b', false, 0} : Slot{'v', false, 0});
      return;
    }
    if (TopAre('i', 2, floor)) {
      static const uint8_t kOps[] = {VMOP_ADD, VMOP_SUB, VMOP_MUL, VMOP_DIV, VMOP_SHL, VMOP_SET};
      const uint8_t op = kOps[Pick(int(std::size(kOps)))];
      w_.W(Word(op, VMT_INT, VMT_INT, 0, op == VMOP_SET ? 3 : 0));
      PopSlot();
      PopSlot();
      s_.push_back({op == VMOP_SET ? 'b' : 'i', false, 0});
      return;
    }
    if (TopIs('v', floor) && Pick(2)) {
      // a value with a typed constant, or negated, or made a number or a truth
      switch (Pick(4)) {
        case 0:
          Int(2);
          w_.W(Word(VMOP_ADD, VMT_INT, VMT_VARIABLE));
          PopSlot();
          s_.back() = {'v', false, 0};
          break;
        case 1:
          w_.W(Word(VMOP_NEG, VMT_VARIABLE));
          s_.back() = {'v', false, 0};
          break;
        case 2:
          w_.W(Word(VMOP_CONV, VMT_VARIABLE, VMT_VARIABLE, 0, 2));  // the script number conversion
          s_.back() = {'v', false, 0};
          break;
        default:
          w_.W(Word(VMOP_NOT, VMT_VARIABLE, 0, 0, 1));  // the script truth's negation, a raw bool
          s_.back() = {'b', false, 0};
          break;
      }
      return;
    }
    if (TopIs('i', floor)) {
      switch (Pick(3)) {
        case 0: Convert('d'); break;
        case 1: Convert('v'); break;
        default: w_.W(Word(VMOP_NOT, VMT_INT)); s_.back().known = false; break;
      }
      return;
    }
    if (TopIs('s', floor)) {
      w_.W(Word(VMOP_NEG, VMT_STRING));  // a raw text becomes a value
      s_.back() = {'v', false, 0};
      return;
    }
    PushAny();
  }
  // The extended operations over the shapes they take.
  void Extended(size_t floor) {
    auto ext = [&](int sub) { w_.W(0xFFFF0000u | (uint32_t(sub) & 0xFFFF)); };  // (types 15: no operand)
    if (s_.size() >= floor + 2 && s_.back().kind == 'i' && s_[s_.size() - 2].kind == 'v') {
      if (Pick(3) == 0) {
        ext(-1);  // chkindex
        return;
      }
      ext(Pick(2) ? -2 : -4);  // pushaf, pushac
      PopSlot();
      s_.back() = {'v', false, 0};
      if (TopAre('v', 2, floor) && Pick(2)) {  // popaf: the value under the reference
        Int(0);
        ext(-3);
        s_.resize(s_.size() - 3);
      }
      return;
    }
    switch (Pick(3)) {
      case 0:
        ext(-6);  // isstaticok
        s_.push_back({'i', false, 0});
        break;
      case 1: ext(-7); break;  // setstatic
      default:
        if (TopIs('i', floor)) {
          ext(-5);  // setowner
          PopSlot();
        } else {
          ReadLocal();
          Int(0);
        }
        break;
    }
  }
  // A call of a function value: arguments, self, callee.
  void CallByValue(size_t floor) {
    const int argc = Pick(3);
    for (int i = 0; i < argc; ++i) ReadLocal();
    w_.W(Word(VMOP_CALL, VMT_INT));
    w_.W(uint32_t(f_.global));
    s_.push_back({'v', false, 0});
    ReadLocal();
    w_.W(Word(VMOP_CALLV, VMT_VARIABLE, 0, argc));
    s_.resize(s_.size() - size_t(argc) - 2);
    s_.push_back({'v', false, 0});
    (void)floor;
  }
  // An array of the top values (a literal), or of new ones.
  void ArrayOf(size_t floor) {
    size_t k = 0;
    while (k < 6 && TopAre('v', k + 1, floor)) ++k;
    if (k == 0) {
      ReadLocal();
      k = 1;
    }
    Call(f_.array, int(k));
  }
  // c ? x : y of one kind, two constants (or one computed).
  void Conditional() {
    const int no = w_.Label(), end = w_.Label();
    Condition();
    w_.Branch(VMOP_BF, no);
    PopSlot();
    const bool value = Pick(3) == 0;
    const int32_t a = Constant(), b = Pick(3) ? a : Constant();
    const bool computed = Pick(4) == 0;
    Int(a);
    if (value) Convert('v');
    PopSlot();
    w_.Branch(VMOP_B, end);
    w_.Place(no);
    if (computed) {
      Computed();
      if (value) Convert('v');
    } else {
      Int(b);
      if (value) Convert('v');
    }
    PopSlot();
    w_.Place(end);
    s_.push_back({value ? 'v' : 'i', !computed && a == b, a});
  }
  // A loop at its head; its body may change the int32 on top, return, or
  // leave by a branch out.
  void Loop(size_t floor) {
    const int head = w_.Label(), end = w_.Label();
    w_.Place(head);
    Condition();
    w_.Branch(VMOP_BF, end);
    PopSlot();
    const size_t depth = s_.size();
    Statements(depth, 1 + Pick(3));
    Balance(depth);
    if (depth > floor && TopIs('i', floor) && Pick(2)) {
      Pop();
      Int(Constant());
    }
    w_.Branch(VMOP_B, head);
    w_.Place(end);
  }
  // A loop entered at its condition, or in two places.
  void LoopAtCondition() {
    const int body = w_.Label(), test = w_.Label();
    const size_t depth = s_.size();
    if (Pick(2)) {
      w_.Branch(VMOP_B, test);
      w_.Place(body);
      Statements(depth, 1 + Pick(3));
      Balance(depth);
      w_.Place(test);
      Condition();
      w_.Branch(VMOP_BT, body);
      PopSlot();
    } else {
      const int middle = w_.Label();
      Condition();
      w_.Branch(VMOP_BT, middle);
      PopSlot();
      w_.Place(body);
      Statements(depth, 1 + Pick(2));
      Balance(depth);
      w_.Place(middle);
      Statements(depth, 1 + Pick(2));
      Balance(depth);
      Condition();
      w_.Branch(VMOP_BT, body);
      PopSlot();
    }
  }
  // A return or an exit, when a condition holds (inside loops, tries and
  // with-statements too).
  void Return() {
    const int skip = w_.Label();
    Condition();
    w_.Branch(VMOP_BF, skip);
    PopSlot();
    if (Pick(2)) {
      ReadLocal();
      w_.W(Word(VMOP_RET, VMT_VARIABLE));
      PopSlot();
    } else {
      w_.W(Word(VMOP_EXIT));
    }
    w_.Place(skip);
  }
  // A throw of a value, or an error that ends the path (an operator over
  // types it refuses).
  void Throw() {
    if (Pick(3) == 0) {
      const int skip = w_.Label();
      Condition();
      w_.Branch(VMOP_BF, skip);
      PopSlot();
      w_.W(Word(VMOP_PUSH, VMT_BOOL));
      w_.W(1);
      w_.W(Word(VMOP_PUSH, VMT_STRING));
      w_.W(uint32_t(text_));
      w_.W(Word(VMOP_ADD, VMT_STRING, VMT_BOOL));  // "DoAdd :: Execution Error": the path ends
      w_.Place(skip);
      return;
    }
    ReadLocal();
    Call(f_.throws, 1);
    Pop();
  }
  // The hook's arguments (argument 0, the catch target, pushed last) and
  // its call.
  void Hook(int catchLabel, int finallyLabel) {
    for (int label : {finallyLabel, catchLabel}) {
      if (label < 0) {
        Int(-1);
      } else {
        w_.PushPlace(label);
        s_.push_back({'i', true, 0});
      }
      Convert('v');
    }
    Call(f_.hook, 2);
    Pop();
  }
  void Unhook() {
    Call(f_.unhook, 0);
    Pop();
  }
  // The thrown value (or the normal way's value) taken off at a handler.
  void TakeThrown() {
    if (Pick(2)) {
      w_.W(Word(VMOP_POP, VMT_VARIABLE, VMT_VARIABLE, -7));
      w_.W(Local(2));
    } else {
      w_.W(Word(VMOP_POPZ, VMT_VARIABLE));
    }
    PopSlot();
  }
  // try/catch: the catch code starts with the thrown value pushed.
  void Try() {
    const int handler = w_.Label(), after = w_.Label();
    const bool withFinally = Pick(3) == 0;
    const int fin = withFinally ? w_.Label() : -1;
    Hook(handler, fin);
    const size_t depth = s_.size();
    Statements(depth, 1 + Pick(3));
    Balance(depth);
    Unhook();
    if (withFinally) {
      // the normal way out runs on into the finally code with its value
      Int(0);
      Convert('v');
      w_.Branch(VMOP_B, fin);
      PopSlot();
    } else {
      w_.Branch(VMOP_B, after);
    }
    w_.Place(handler);
    s_.push_back({'v', false, 0});
    TakeThrown();
    Unhook();
    Call(f_.finishCatch, 0);
    Pop();
    Statements(depth, Pick(2));
    Balance(depth);
    if (withFinally) {
      Int(0);
      Convert('v');
      PopSlot();
      w_.Place(fin);
      s_.push_back({'v', false, 0});
      TakeThrown();
      Statements(depth, Pick(2));
      Balance(depth);
      Call(f_.finishFinally, 0);
      Pop();
    }
    w_.Place(after);
  }
  // try/finally whose normal way out runs on into the finally code with a
  // value where the throw puts the thrown one; the finally code takes the
  // handler off on both ways. Exits, returns and throws inside it now and
  // then.
  void TryFinally() {
    const int fin = w_.Label();
    Hook(-1, fin);
    const size_t depth = s_.size();
    Statements(depth, 1 + Pick(3));
    Balance(depth);
    if (Pick(2)) {
      Int(0);
      Convert('v');
    } else {
      ReadLocal();
    }
    PopSlot();
    w_.Place(fin);
    s_.push_back({'v', false, 0});
    Unhook();
    TakeThrown();
    Statements(depth, Pick(3));
    Balance(depth);
    Call(f_.finishFinally, 0);
    Pop();
  }
  // A with-statement over a code (constant or computed), its body leaving
  // by a break now and then.
  void With() {
    const int body = w_.Label(), end = w_.Label(), after = w_.Label();
    const int pick = Pick(40) == 0 ? 4 : Pick(4);
    if (pick == 0) {
      Computed();
    } else if (pick == 4) {
      RawTarget(-9);
    } else if (pick == 1) {
      ReadLocal();
      Int(-9);
    } else {
      Int(Pick(3) ? -1 : Constant());
    }
    const Slot code = s_.back();
    PopSlot();
    if (code.known && code.value == -9) TakeBytes(16);
    w_.Branch(VMOP_PUSHENV, end);
    s_.push_back({'t', false, 0});
    w_.Place(body);
    const size_t depth = s_.size();
    Statements(depth, Pick(3));
    Balance(depth);
    const bool leaves = Pick(3) == 0;
    if (leaves) {
      const int stay = w_.Label();
      Condition();
      w_.Branch(VMOP_BF, stay);
      PopSlot();
      w_.W(uint32_t(VMOP_POPENV) << 24 | 0xF00000u);  // the break form
      w_.Branch(VMOP_B, after);
      w_.Place(stay);
    }
    w_.Place(end);
    w_.Branch(VMOP_POPENV, body);
    PopSlot();
    w_.Place(after);
  }

  Choices rng_;
  const Functions& f_;
  int statements_;
  int text_ = 0;
  int nested_ = 0;
  Writer w_;
  std::vector<Slot> s_;
};

// A few words of the block changed: an int32 constant made an instance
// code, a branch moved by a word or two, a type or a count changed.
inline void Mutate(std::vector<uint8_t>& code, std::mt19937& rng) {
  std::vector<size_t> pushes, branches, typed;
  for (size_t at = 0; at + 4 <= code.size(); at += VM_InstructionLength(WordAt(code, at))) {
    const uint32_t w = WordAt(code, at);
    if (at + VM_InstructionLength(w) > code.size()) break;
    if (VM_WordOpcode(w) == VMOP_PUSH && VM_WordType1(w) == VMT_INT && VM_WordHasOperand(w)) pushes.push_back(at);
    const unsigned slot = VM_WordSlot(w);
    if (VM_WordOpcode(w) != VMOP_EXTENDED && slot >= 22 && slot <= 24) branches.push_back(at);
    if (!VM_WordHasOperand(w) && VM_WordOpcode(w) != VMOP_EXTENDED && !VM_WordIsBranch(w)) typed.push_back(at);
  }
  const int n = 1 + int(rng() % 3);
  for (int i = 0; i < n; ++i) {
    const uint32_t kind = rng() % 5;
    if (kind <= 1 && !pushes.empty()) {
      static const int32_t kCodes[] = {-10, -9, -7, -5, -1};
      const size_t at = pushes[rng() % pushes.size()];
      PutWord(code, at + 4, uint32_t(kCodes[rng() % 5]));
    } else if (kind <= 3 && !branches.empty()) {
      const size_t at = branches[rng() % branches.size()];
      const uint32_t w = WordAt(code, at);
      const int32_t moved = VM_WordBranch(w) + int32_t(rng() % 5) - 2;
      PutWord(code, at, (w & 0xFF800000u) | (uint32_t(moved) & 0x7FFFFFu));
    } else if (!typed.empty()) {
      // (a word without operand keeps its length: its types and immediate)
      const size_t at = typed[rng() % typed.size()];
      const uint32_t w = WordAt(code, at);
      static const unsigned kTypes[] = {VMT_DOUBLE, VMT_INT, VMT_BOOL, VMT_VARIABLE, VMT_STRING};
      PutWord(code, at,
              rng() % 2 ? (w & 0xFFF0FFFFu) | kTypes[rng() % 5] << 16 : (w & 0xFFFF0000u) | (rng() % 4));
    }
  }
}

}  // namespace code_generator
