// The load check against a second check read apart from it
// (code_check_reference.h: its own instruction table, its own walk, sweep
// after sweep until nothing changes, the facts read after) on thousands of
// generated blocks (code_generator.h: every instruction form, loops of
// every entry, with-statements and their breaks, tries of every shape) and
// as many of them mutated: the two agree on whether each block passes and,
// when it does, on every fact the run trusts, and neither gives up. And the
// load check's verdict and facts are the same whatever the order in which
// its walk takes the places ready to be walked: in the order of the code,
// reversed and shuffled, over generated, mutated and hand-laid blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "code_check_fixture.h"
#include "code_check_reference.h"
#include "code_generator.h"
#include "code_words.h"
#include "support/test_paths.h"
#include "vm/code_verifier.h"
#include "vm/code_walk.h"
#include "vm/vm_opcodes.h"

namespace {

class CodeWalkReferenceTest : public CodeCheckTest {
 protected:
  CodeWalkReferenceTest() : CodeCheckTest("generated") {}
  void TearDown() override {
    VM_SetCodeWalkOrder(VM_WALK_SEARCH_ORDER);
    VM_SetCodeWalkBudget(0);
    CodeCheckTest::TearDown();
  }
};

// The blocks of one part of a search: `count` in all (CODE_REFERENCE_BLOCKS
// sets another count, for a longer search), this part's share.
struct Share {
  uint32_t first, last;
};
Share PartOf(uint32_t part, uint32_t parts, uint32_t count) {
  const char* blocks = std::getenv("CODE_REFERENCE_BLOCKS");
  if (blocks) count = uint32_t(std::strtoul(blocks, nullptr, 10));
  return {uint32_t(uint64_t(count) * part / parts) + 1, uint32_t(uint64_t(count) * (part + 1) / parts)};
}

// The load check's answer and every fact it gives, as one text: the verdict
// (why, where, which entry), the units of work it took, the computed codes,
// the held slots of each copy, and the layouts it kept (from which the
// layout before every instruction follows).
std::string Outcome(const std::vector<uint8_t>& code, const std::vector<int32_t>& entries) {
  size_t refused = 0;
  std::string why;
  std::shared_ptr<const VMCodeFacts> facts;
  const uint64_t work = VM_CodeWalkWork();
  const bool passed = CodeVerifier_CheckEntries(code.data(), int32_t(code.size()), entries.data(), entries.size(),
                                                &refused, &why, &facts);
  const std::string spent = " (work " + std::to_string(VM_CodeWalkWork() - work) + ")";
  if (!passed) return "refused by entry " + std::to_string(refused) + ": " + why + spent;
  std::ostringstream out;
  out << "passed" << spent << "\n";
  out << "computed";
  for (int32_t at : facts->computedCodes) out << ' ' << at;
  out << "\nheld";
  for (const VMHeldCopy& c : facts->heldCopies) {
    out << ' ' << c.at << ':';
    for (const VMHeldSlot& s : c.slots) out << s.offset << (s.text ? "s" : "v") << ',';
  }
  out << "\nlayouts";
  for (const auto& [at, layout] : VM_KeptLayouts(*facts->layouts)) {
    out << ' ' << at << ':';
    for (const VMStackSlot& s : layout) out << int(s.kind) << s.size << (s.known ? "=" + std::to_string(s.value) : "") << ',';
  }
  return out.str();
}

}  // namespace

// The comparison, in eight parts (each a test of its own, so that each
// ends in well under a minute under the sanitizers on a loaded machine): the generated blocks
// agree and pass mostly (their facts compared, not only refusals); the
// mutated ones agree; neither side gives up on any.
constexpr uint32_t kReferenceParts = 8;
class CodeWalkReferenceParts : public CodeWalkReferenceTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(CodeWalkReferenceParts, TheLoadCheckAndASecondReadingAgreeOnEveryFactOfGeneratedCode) {
  const code_generator::Functions functions;
  const Share share = PartOf(GetParam(), kReferenceParts, 2000);
  std::mt19937 rng(98 + GetParam());
  int compared = 0, passed = 0, mutatedCompared = 0, mutatedPassed = 0, gaveUp = 0;
  for (uint32_t seed = share.first; seed <= share.last; ++seed) {
    code_generator::Block b = code_generator::Generator(seed, functions).Make();
    for (int round = 0; round < 2; ++round) {
      if (round == 1) code_generator::Mutate(b.code, rng);
      const code_reference::Comparison c = code_reference::Compare(b.code.data(), int32_t(b.code.size()), b.entries);
      gaveUp += c.gaveUp;
      ASSERT_TRUE(c.Agree()) << "seed " << seed << (round ? " (mutated)" : "") << ": " << c.differs;
      (round ? mutatedCompared : compared)++;
      (round ? mutatedPassed : passed) += c.accepted;
    }
  }
  std::printf("compared %d generated blocks (%d pass) and %d mutated (%d pass); either side gave up on %d\n", compared,
              passed, mutatedCompared, mutatedPassed, gaveUp);
  EXPECT_GT(passed, compared * 3 / 4);
}
INSTANTIATE_TEST_SUITE_P(Seeds, CodeWalkReferenceParts, ::testing::Range(0u, kReferenceParts));

namespace {
// Hand-laid blocks whose order of places the walk could once take
// otherwise: loops entered at their condition and in two places, holding
// constants that their bodies change; tries whose targets code also runs
// into; with-statements left by a break; seed 2482 of the first generator
// of blocks (and its mutation), whose verdict once depended on the order.
std::vector<std::string> HandLaidListings() {
  const std::string hook = "push.i &fin\nconv.i.v\npush.i -1\nconv.i.v\ncall.i @@try_hook@@ imm=2\npopz.v\n";
  const std::string cond = "push.l.v $a$ imm=-7\nconv.v.b\n";
  return {
      // a loop entered at its condition whose body sets the code it holds
      "push.l.v $a$ imm=-7\npush.i -9\nb test\nbody:\npopz.i\npush.i -9\ntest:\n" + cond +
          "bt body\npush.v $b$ ref=0x10 id=100001\npopz.v\nexit\n",
      // two ways into a loop, each with another code held
      "push.l.v $a$ imm=-7\npush.i -5\n" + cond + "bt middle\nbody:\npopz.i\npush.i -9\nmiddle:\n" + cond +
          "bt body\npush.v $b$ ref=0x10 id=100001\npopz.v\npopz.v\nexit\n",
      // a finally that the try's normal way runs into, in a loop
      "top:\n" + cond + "bf done\n" + hook + "push.i 0\nconv.i.v\nfin:\ncall.i @@try_unhook@@ imm=0\npopz.v\npopz.v\n" +
          "call.i @@finish_finally@@ imm=0\npopz.v\nb top\ndone:\nexit\n",
      // the same with a value where the throw puts one, nested in a catch
      "push.i &catch\nconv.i.v\npush.i -1\nconv.i.v\ncall.i @@try_hook@@ imm=2\npopz.v\n" + hook +
          "push.l.v $a$ imm=-7\nfin:\ncall.i @@try_unhook@@ imm=0\npopz.v\npop.v.v $e$ imm=-7\n"
          "call.i @@finish_finally@@ imm=0\npopz.v\ncall.i @@try_unhook@@ imm=0\npopz.v\nb after\n"
          "catch:\npopz.v\ncall.i @@try_unhook@@ imm=0\npopz.v\ncall.i @@finish_catch@@ imm=0\npopz.v\nafter:\nexit\n",
      // six conditional paths, each lowering the constants held at one
      // join, then 800 straight instructions (where a bound of visits by
      // instruction once gave up)
      [&] {
        std::string code = "push.i -9\npush.i -10\npush.i -7\npush.i -5\n";
        for (int i = 0; i < 6; ++i)
          code += cond + "bf p" + std::to_string(i) + "\npopz.i\npush.i " + std::to_string(i) + "\np" +
                  std::to_string(i) + ":\n";
        for (int i = 0; i < 400; ++i) code += "push.i 1\npopz.i\n";
        return code + "popz.i\npopz.i\npopz.i\npopz.i\nexit\n";
      }(),
      // a with-statement left by a break, its body a loop holding a code
      "push.i -1\npushenv end\nbody:\npush.i -9\nloop:\n" + cond + "bf out\n" + cond +
          "bt loop\npopz.i\npopenv types=0xf0\nb after\nout:\npopz.i\nend:\npopenv body\nafter:\nexit\n",
  };
}
}  // namespace

// The verdict and every fact (the computed codes, the held slots of every
// copy, the layout and operand bytes before every instruction) are the same
// with the ready places taken in the order of the code, reversed and
// shuffled as in the walk's own order: over the hand-laid blocks, seed 2482
// of the first generator and its mutation, and generated blocks and their
// mutations, 10,000 and more in all.
class CodeWalkOrderParts : public CodeWalkReferenceTest, public ::testing::WithParamInterface<uint32_t> {};
constexpr uint32_t kOrderParts = 8;

TEST_P(CodeWalkOrderParts, TheVerdictAndTheFactsAreTheSameInEveryWalkOrder) {
  const code_generator::Functions functions;
  struct Case {
    std::string name;
    std::vector<uint8_t> code;
    std::vector<int32_t> entries;
  };
  std::vector<Case> cases;
  if (GetParam() == 0) {
    int n = 0;
    for (const std::string& listing : HandLaidListings()) cases.push_back({"hand-laid " + std::to_string(n++), Assemble(listing), {0}});
    std::ifstream in(TestPaths_Source() + "/tests/vm/code_blocks/seed_2482.listing");
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_FALSE(text.str().empty());
    cases.push_back({"seed 2482", Assemble(text.str()), {0}});
    cases.push_back(cases.back());
    cases.back().name = "seed 2482 mutated";
    ASSERT_EQ(WordAt(cases.back().code, 936), 0xFFFFFFF7u);
    PutWord(cases.back().code, 936, 0xFFFFFFFFu);
  }
  const Share share = PartOf(GetParam(), kOrderParts, 5000);
  std::mt19937 rng(7 + GetParam());
  int blocks = 0, passed = 0;
  for (uint32_t seed = share.first; seed <= share.last || !cases.empty(); ++seed) {
    std::vector<Case> now;
    if (!cases.empty()) {
      now.swap(cases);
      --seed;
    } else {
      // (smaller blocks than the comparison's: many of them)
      code_generator::Block b = code_generator::Generator(seed, functions, 6).Make();
      now.push_back({"seed " + std::to_string(seed), b.code, b.entries});
      now.push_back(now.back());
      now.back().name += " mutated";
      code_generator::Mutate(now.back().code, rng);
    }
    for (const Case& c : now) {
      VM_SetCodeWalkOrder(VM_WALK_SEARCH_ORDER);
      const std::string own = Outcome(c.code, c.entries);
      passed += own.rfind("refused", 0) != 0;
      ++blocks;
      for (VMWalkOrder order : {VM_WALK_CODE_ORDER, VM_WALK_REVERSED, VM_WALK_SHUFFLED}) {
        VM_SetCodeWalkOrder(order, seed);
        ASSERT_EQ(Outcome(c.code, c.entries), own) << c.name << ", order " << int(order);
      }
    }
  }
  VM_SetCodeWalkOrder(VM_WALK_SEARCH_ORDER);
  std::printf("%d blocks walked in four orders alike (%d pass)\n", blocks, passed);
  EXPECT_GT(passed, blocks / 3);
}
INSTANTIATE_TEST_SUITE_P(Seeds, CodeWalkOrderParts, ::testing::Range(0u, kOrderParts));

// At the edge of its budget the check gives one verdict in every order of
// its walk: its work is the same in every order (the paths that meet at a
// place are merged in the order of their ways, and what its nodes take is
// counted alike however many a place finds already made). Four paths of
// 16,384 values each, each over two of the constants kept where paths meet
// (-5 and -9, in four arrangements), meet at one place: with a budget
// of exactly the work the walk takes, every order passes; with one unit
// less, every order refuses, at the entry.
TEST_F(CodeWalkReferenceTest, AtTheBudgetsEdgeEveryOrderGivesOneVerdict) {
  const std::string cond = "push.l.v $a$ imm=-7\nconv.v.b\n";
  std::string values;
  for (int i = 0; i < 16384; ++i) values += "push.l.v $a$ imm=-7\n";
  const char* const constants[4][2] = {{"-5", "-9"}, {"-5", "-5"}, {"-9", "-9"}, {"-9", "-5"}};
  std::string listing = cond + "bt p1\n" + cond + "bt p2\n" + cond + "bt p3\n";
  for (int p = 0; p < 4; ++p) {
    if (p > 0) listing += "p" + std::to_string(p) + ":\n";
    listing += std::string("push.i ") + constants[p][0] + "\npush.i " + constants[p][1] + "\n" + values;
    if (p < 3) listing += "b join\n";
  }
  listing += "join:\n";
  for (int i = 0; i < 16384; ++i) listing += "popz.v\n";
  listing += "popz.i\npopz.i\nexit\n";
  const std::vector<uint8_t> code = Assemble(listing);
  // (the verdict and the work: the facts of every order are compared above)
  auto verdict = [&] {
    std::string why;
    const uint64_t before = VM_CodeWalkWork();
    const bool passed = CodeVerifier_Check(code.data(), int32_t(code.size()), 0, &why);
    return (passed ? std::string("passed") : "refused: " + why) + " (work " +
           std::to_string(VM_CodeWalkWork() - before) + ")";
  };
  const std::string own = verdict();
  ASSERT_EQ(own.rfind("passed (work ", 0), 0u) << own;
  const int64_t work = std::stoll(own.substr(std::strlen("passed (work ")));
  const VMWalkOrder orders[] = {VM_WALK_SEARCH_ORDER, VM_WALK_CODE_ORDER, VM_WALK_REVERSED, VM_WALK_SHUFFLED};
  for (const int64_t budget : {work, work - 1}) {
    VM_SetCodeWalkBudget(budget);
    for (const VMWalkOrder order : orders) {
      VM_SetCodeWalkOrder(order, 11);
      const std::string outcome = verdict();
      if (budget == work) {
        EXPECT_EQ(outcome, own) << "order " << int(order);
      } else {
        EXPECT_EQ(outcome.rfind("refused: the code is too large to check at offset 0", 0), 0u)
            << "order " << int(order) << ": " << outcome;
      }
    }
  }
  VM_SetCodeWalkBudget(0);
}

// The two checks agree on the hand-laid blocks above and on forms that
// always raise, over operands of their types and of others (a conversion
// to no type over a text, found by the differential fuzz target: a form
// that raises reads its operands first, so they must be its own).
TEST_F(CodeWalkReferenceTest, HandLaidBlocksAndRaisingFormsAgree) {
  std::vector<std::vector<uint8_t>> blocks;
  for (const std::string& listing : HandLaidListings()) blocks.push_back(Assemble(listing));
  const std::vector<uint8_t> value = Assemble("push.l.v $a$ imm=-7\n");
  const std::vector<uint8_t> operands[] = {Assemble("push.i 7\nconv.i.s\n"), value, Assemble("push.d 1\n"),
                                           Assemble("push.i 1\n")};
  const uint32_t raising[] = {
      Word(VMOP_CONV, VMT_DOUBLE, 14),          // to no type
      Word(VMOP_CONV, VMT_VARIABLE, 14),        // the same from a value
      Word(VMOP_ADD, VMT_STRING, VMT_BOOL),     // a pair add refuses
      Word(VMOP_POPV, VMT_FLOAT, VMT_VARIABLE),  // "Instruction malformed"
      Word(VMOP_POPV, VMT_INT, VMT_FLOAT),       // "Pop :: Execution Engine"
      Word(VMOP_CALLV, VMT_BOOL),                // "DoCall :: Execution Engine type error"
      Word(VMOP_RET, VMT_DOUBLE),
  };
  for (const auto& operand : operands)
    for (const uint32_t w : raising) {
      std::vector<uint8_t> code = value;
      code.insert(code.end(), operand.begin(), operand.end());
      code.resize(code.size() + 8);
      PutWord(code, code.size() - 8, w);
      PutWord(code, code.size() - 4, Word(VMOP_EXIT));
      blocks.push_back(code);
    }
  for (const auto& code : blocks) {
    const code_reference::Comparison c = code_reference::Compare(code.data(), int32_t(code.size()), {0});
    EXPECT_TRUE(c.Agree()) << c.differs;
  }
}
