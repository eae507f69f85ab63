// The load check's walk against a plain second check written apart from it
// (code_check_reference.h: every instruction visited until nothing changes,
// the facts read after): on thousands of generated blocks (loops whose
// bodies change a constant held on the stack, loops entered at their
// condition, two entries into one loop, nested tries, with-statements,
// conditional instance codes -9, -10, -7 and -5 beside computed ones, deep
// stacks, copies by a number type over values and texts) and as many of
// them mutated (constants turned into instance codes, branches moved), the
// two agree on whether the block passes and, when it does, on every fact
// the run trusts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "code_check_fixture.h"
#include "code_check_reference.h"
#include "code_words.h"
#include "vm/code_function.h"
#include "vm/code_verifier.h"
#include "vm/js_helper_builtins.h"
#include "vm/vm_opcodes.h"
#include "vm_fixture.h"

namespace {

// Writes random blocks as listings. It keeps a model of the stack (what
// each slot is: 'i' an int32 with its constant when it has one, 'd', 'v',
// 's') so that most blocks make sense; where the model and the code part
// (a loop that changes an instance code), the checks judge.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  std::string Block() {
    out_.clear();
    stack_.clear();
    labels_ = 0;
    out_ += "push.i 0\nconv.i.v\npop.v.v $a$ imm=-7\n";
    // a base held below everything: raw words, values, texts, codes
    const int base = Pick(6);
    for (int i = 0; i < base; ++i) PushAny();
    Statements(0, 4 + Pick(10));
    while (!stack_.empty()) Pop();
    out_ += Pick(2) ? "push.i 1\nconv.i.v\nret.v\n" : "exit\n";
    return out_;
  }

 private:
  struct Slot {
    char kind;
    bool known;
    int value;
  };
  int Pick(int n) { return int(rng_() % uint32_t(n)); }
  std::string Label() { return "L" + std::to_string(labels_++); }
  int Constant() {
    static const int kConstants[] = {-10, -9, -7, -5, -1, 0, 4, 8, 12, 3, 100};
    return kConstants[Pick(int(sizeof kConstants / sizeof kConstants[0]))];
  }
  static const char* Suffix(char kind) {
    switch (kind) {
      case 'd': return "d";
      case 'v': return "v";
      case 's': return "s";
      default: return "i";
    }
  }
  void PushInt(int value) {
    out_ += "push.i " + std::to_string(value) + "\n";
    stack_.push_back({'i', true, value});
  }
  void PushComputed() {
    out_ += "push.l.v $a$ imm=-7\nconv.v.i\n";
    stack_.push_back({'i', false, 0});
  }
  void PushAny() {
    switch (Pick(7)) {
      case 0: PushInt(Constant()); break;
      case 1: PushComputed(); break;
      case 2:
        out_ += "push.d 1\n";
        stack_.push_back({'d', false, 0});
        break;
      case 3: {
        const int v = Constant();
        out_ += "push.i " + std::to_string(v) + "\nconv.i.v\n";
        stack_.push_back({'v', true, v});
        break;
      }
      case 4:
        out_ += "push.i 7\nconv.i.s\n";
        stack_.push_back({'s', false, 0});
        break;
      default:
        out_ += "push.l.v $a$ imm=-7\n";
        stack_.push_back({'v', false, 0});
        break;
    }
  }
  void Pop() {
    out_ += std::string("popz.") + Suffix(stack_.back().kind) + "\n";
    stack_.pop_back();
  }
  void Condition() { out_ += "push.l.v $a$ imm=-7\nconv.v.b\n"; }
  // Takes the stack back to `depth` slots.
  void Balance(size_t depth) {
    while (stack_.size() > depth) Pop();
  }
  // An instance code the code takes from the stack: the targets a known
  // -9 or -10 takes, as the model sees them.
  void TakeCode() {
    const Slot code = stack_.back();
    stack_.pop_back();
    if (code.known && code.value == -9 && !stack_.empty()) stack_.pop_back();
    if (code.known && code.value == -10 && stack_.size() >= 2) stack_.resize(stack_.size() - 2);
  }

  void Statements(size_t floor, int count) {
    for (int i = 0; i < count; ++i) Statement(floor);
  }

  void Statement(size_t floor) {
    const int depthHere = int(labels_);
    const bool nest = depthHere < 40;
    switch (Pick(nest ? 13 : 7)) {
      case 0:
      case 1: PushAny(); break;
      case 2:
        if (stack_.size() > floor) Pop();
        break;
      case 3:  // a read whose instance code the stack gives
        if (stack_.size() > floor && stack_.back().kind == 'i') {
          out_ += "push.v $b$ ref=0x10 id=100001\n";
          TakeCode();
          stack_.push_back({'v', false, 0});
        } else {
          PushInt(Pick(2) ? -9 : Constant());
        }
        break;
      case 4:  // a store whose instance code the stack gives, over a value
        if (stack_.size() >= floor + 2 && stack_.back().kind == 'i' && stack_[stack_.size() - 2].kind == 'v') {
          out_ += "pop.v.v $b$ ref=0x10 id=100001\n";
          TakeCode();
          if (!stack_.empty()) stack_.pop_back();
        } else {
          out_ += "push.l.v $a$ imm=-7\n";
          stack_.push_back({'v', false, 0});
        }
        break;
      case 5: {  // a copy by a number type of the top slots, or of values
        if (stack_.size() <= floor) break;
        const size_t k = 1 + size_t(Pick(int(std::min<size_t>(4, stack_.size() - floor))));
        int bytes = 0;
        for (size_t j = stack_.size() - k; j < stack_.size(); ++j)
          bytes += stack_[j].kind == 'v' ? 16 : stack_[j].kind == 'd' ? 8 : 4;
        const bool byValues = stack_.back().kind == 'v' && Pick(3) == 0;
        if (byValues) {
          out_ += "dup.v 0\n";
          stack_.push_back(stack_.back());
          break;
        }
        out_ += "dup.i imm=" + std::to_string(bytes / 4 - 1) + "\n";
        for (size_t j = stack_.size() - k, n = stack_.size(); j < n; ++j) stack_.push_back(stack_[j]);
        break;
      }
      case 6:  // the top int32 changed (a loop's count, an instance code computed)
        if (stack_.size() > floor && stack_.back().kind == 'i') {
          Pop();
          if (Pick(2))
            PushInt(Constant());
          else
            PushComputed();
        }
        break;
      case 7: {  // a conditional value of one kind, two constants (or one computed)
        const std::string no = Label(), end = Label();
        Condition();
        out_ += "bf " + no + "\n";
        const bool value = Pick(3) == 0;
        const int a = Constant(), b = Constant();
        const bool computed = Pick(4) == 0;
        auto one = [&](int v, bool comp) {
          if (comp)
            out_ += value ? "push.l.v $a$ imm=-7\n" : "push.l.v $a$ imm=-7\nconv.v.i\n";
          else
            out_ += "push.i " + std::to_string(v) + "\n" + (value ? "conv.i.v\n" : "");
        };
        one(a, false);
        out_ += "b " + end + "\n" + no + ":\n";
        one(b, computed);
        out_ += end + ":\n";
        stack_.push_back({value ? 'v' : 'i', !computed && a == b, a});
        break;
      }
      case 8: {  // a loop; its body may change the int32 on top
        const std::string head = Label(), end = Label();
        out_ += head + ":\n";
        Condition();
        out_ += "bf " + end + "\n";
        const size_t depth = stack_.size();
        Statements(depth, 1 + Pick(4));
        Balance(depth);
        if (depth > floor && stack_.back().kind == 'i' && Pick(2)) {
          Pop();
          PushInt(Constant());
        }
        out_ += "b " + head + "\n" + end + ":\n";
        break;
      }
      case 9: {  // a loop entered at its condition, or two entries into one loop
        const std::string body = Label(), test = Label();
        const size_t depth = stack_.size();
        if (Pick(2)) {
          out_ += "b " + test + "\n" + body + ":\n";
          Statements(depth, 1 + Pick(3));
          Balance(depth);
          out_ += test + ":\n";
          Condition();
          out_ += "bt " + body + "\n";
        } else {
          const std::string middle = Label();
          Condition();
          out_ += "bt " + middle + "\n" + body + ":\n";
          Statements(depth, 1 + Pick(3));
          Balance(depth);
          out_ += middle + ":\n";
          Statements(depth, 1 + Pick(3));
          Balance(depth);
          Condition();
          out_ += "bt " + body + "\n";
        }
        break;
      }
      case 10: {  // try/catch, its body statements (tries nest)
        const std::string handler = Label(), after = Label();
        out_ += "push.i &" + handler + "\nconv.i.v\npush.i -1\nconv.i.v\ncall.i @@try_hook@@ imm=2\npopz.v\n";
        const size_t depth = stack_.size();
        Statements(depth, 1 + Pick(4));
        Balance(depth);
        out_ += "call.i @@try_unhook@@ imm=0\npopz.v\nb " + after + "\n" + handler + ":\npopz.v\n" +
                "call.i @@try_unhook@@ imm=0\npopz.v\n" + after + ":\n";
        break;
      }
      case 11: {  // a with-statement over a code (constant or computed)
        const std::string body = Label(), end = Label();
        const int code = Pick(3) ? -1 : Constant();
        if (Pick(3))
          out_ += "push.i " + std::to_string(code) + "\n";
        else
          out_ += "push.l.v $a$ imm=-7\nconv.v.i\n";
        out_ += "pushenv " + end + "\n" + body + ":\n";
        const size_t depth = stack_.size();
        Statements(depth, Pick(3));
        Balance(depth);
        out_ += end + ":\npopenv " + body + "\n";
        break;
      }
      default: {  // a deep stack of int32 codes held over a loop
        const size_t depth = stack_.size();
        const int n = 8 + Pick(40);
        for (int j = 0; j < n; ++j) PushInt(Pick(2) ? -9 : Constant());
        Statement(stack_.size());
        Balance(depth);
        break;
      }
    }
  }

  std::mt19937 rng_;
  std::string out_;
  std::vector<Slot> stack_;
  int labels_ = 0;
};

// The block with a few words changed: an int32 constant made an instance
// code, a branch moved by a word or two.
void Mutate(std::vector<uint8_t>& code, std::mt19937& rng) {
  std::vector<size_t> pushes, branches;
  for (size_t at = 0; at + 4 <= code.size(); at += VM_InstructionLength(WordAt(code, at))) {
    const uint32_t w = WordAt(code, at);
    if (VM_WordOpcode(w) == VMOP_PUSH && VM_WordType1(w) == VMT_INT && VM_WordHasOperand(w)) pushes.push_back(at);
    const unsigned slot = VM_WordSlot(w);
    if (VM_WordOpcode(w) != VMOP_EXTENDED && slot >= 22 && slot <= 24) branches.push_back(at);
  }
  const int n = 1 + int(rng() % 3);
  for (int i = 0; i < n; ++i) {
    if (!pushes.empty() && rng() % 2) {
      static const int32_t kCodes[] = {-10, -9, -7, -5, -1};
      const size_t at = pushes[rng() % pushes.size()];
      PutWord(code, at + 4, uint32_t(kCodes[rng() % 5]));
    } else if (!branches.empty()) {
      const size_t at = branches[rng() % branches.size()];
      const uint32_t w = WordAt(code, at);
      const int32_t moved = VM_WordBranch(w) + int32_t(rng() % 5) - 2;
      PutWord(code, at, (w & 0xFF800000u) | (uint32_t(moved) & 0x7FFFFFu));
    }
  }
}

class CodeWalkReferenceTest : public CodeCheckTest {
 protected:
  CodeWalkReferenceTest() : CodeCheckTest("generated") {}
};

}  // namespace

// The generated blocks are searched in four parts, each a test of its own,
// so that each ends well within a test's time-out on a loaded machine.
constexpr uint32_t kReferenceParts = 4;
class CodeWalkReferenceParts : public CodeWalkReferenceTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(CodeWalkReferenceParts, TheWalkAndAPlainFixedPointAgreeOnEveryFactOfGeneratedCode) {
  const uint32_t part = GetParam();
  std::mt19937 rng(98 + part);
  int compared = 0, passed = 0, mutatedCompared = 0, mutatedPassed = 0, gaveUp = 0;
  // (CODE_REFERENCE_BLOCKS sets another count in all, for a longer search)
  const char* blocks = std::getenv("CODE_REFERENCE_BLOCKS");
  const uint32_t count = blocks ? uint32_t(std::strtoul(blocks, nullptr, 10)) : 1000;
  const uint32_t first = uint32_t(uint64_t(count) * part / kReferenceParts) + 1;
  const uint32_t last = uint32_t(uint64_t(count) * (part + 1) / kReferenceParts);
  for (uint32_t seed = first; seed <= last; ++seed) {
    Generator g(seed);
    const std::string listing = g.Block();
    std::vector<uint8_t> code = Assemble(listing);
    if (code.empty()) continue;
    for (int round = 0; round < 2; ++round) {
      if (round == 1) Mutate(code, rng);
      const std::vector<int32_t> entries{0};
      const std::string diff = code_reference::Differences(code.data(), int32_t(code.size()), entries);
      ASSERT_EQ(diff, "") << "seed " << seed << (round ? " (mutated)" : "") << "\n" << listing;
      const code_reference::Result ref = code_reference::Check(code.data(), int32_t(code.size()), entries);
      gaveUp += ref.gaveUp;
      (round ? mutatedCompared : compared)++;
      (round ? mutatedPassed : passed) += ref.accepted;
    }
  }
  std::printf("compared %d generated blocks (%d pass) and %d mutated (%d pass); the reference gave up on %d\n",
              compared, passed, mutatedCompared, mutatedPassed, gaveUp);
  // (most generated blocks pass: their facts are compared, not only refusals)
  EXPECT_GT(passed, compared / 2);
}
INSTANTIATE_TEST_SUITE_P(Seeds, CodeWalkReferenceParts, ::testing::Range(0u, kReferenceParts));
