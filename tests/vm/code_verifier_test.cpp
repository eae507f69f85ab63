// Code is checked before it may run: forged stack layouts, undefined
// instructions, branches that land off the instruction starts and operands
// that name nothing are refused with the offset of the instruction, while
// the shapes the compiler emits pass.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "support/test_paths.h"
#include "value/code_variable.h"
#include "value/js_call.h"
#include "value/js_object.h"
#include "value/ref_array.h"
#include "vm/variable_targets.h"
#include "vm/code_function.h"
#include "vm/code_verifier.h"
#include "vm/code_walk.h"
#include "vm/js_helper_builtins.h"
#include "vm/vm_call.h"
#include "vm/vm_error.h"
#include "value/gc.h"
#include "value/object_base.h"
#include "vm/vm_exec.h"
#include "vm/vm_opcodes.h"
#include "code_check_fixture.h"
#include "code_words.h"
#include "vm_fixture.h"

namespace {
struct Case {
  const char* name;
  const char* listing;
  const char* why;  // expected message; null: accepted
};
}  // namespace

class CodeVerifierTest : public CodeCheckTest {
 protected:
  CodeVerifierTest() : CodeCheckTest("verified") {}
  // The verifier's answer: "" when accepted, else its message.
  static std::string Check(const std::vector<uint8_t>& code, int32_t start = 0) {
    std::string why;
    return CodeVerifier_Check(code.data(), int32_t(code.size()), start, &why) ? "" : why;
  }
};

// The issue's forgery: four int32 pushes read as one value by a discard,
// which would free the pointer 0x000100000001.
TEST_F(CodeVerifierTest, FourIntsDiscardedAsAValueAreRefused) {
  const auto code = Assemble("push.i 1\npush.i 1\npush.i 1\npush.i 1\npopz.v\n");
  ASSERT_EQ(code.size(), 36u);  // four 8-byte pushes, then the discard
  EXPECT_EQ(Check(code), "a discard that finds a slot of another kind at offset 32");
}

// Mutations of compiled code that crashed the interpreter.
TEST_F(CodeVerifierTest, MutationsOfCompiledCodeAreRefused) {
  const std::string listing =
      "push.s \"text\"\nconv.s.v\ncall.i @@throw@@ imm=1\npopz.v\n"
      "push.i 2\npush.i 3\nadd.i.i\nconv.i.v\npop.v.v $a$ imm=-7\n"
      "push.l.v $a$ imm=-7\npopz.v\nexit\n";
  const auto good = Assemble(listing);
  ASSERT_EQ(Check(good), "");
  // Offsets: push.s 0, conv 8, call 12, popz 20, push.i 24, push.i 32,
  // add 40, conv 44, pop 48, push.l 56, popz 64, exit 68.
  ASSERT_EQ(VM_WordOpcode(WordAt(good, 12)), VMOP_CALL);
  ASSERT_EQ(VM_WordSlot(WordAt(good, 40)), 12u);

  // The call's byte flipped to 0xD1, which the low five bits would run as neg.
  auto flipped = good;
  PutWord(flipped, 12, (WordAt(good, 12) & 0x00FFFFFF) | 0xD1000000u);
  EXPECT_EQ(Check(flipped), "an undefined opcode at offset 12");

  // A replaced word: the add reads two values where two int32 lie.
  auto replaced = good;
  PutWord(replaced, 40, (WordAt(good, 40) & 0xFF00FFFF) | (VMT_VARIABLE << 16) | (VMT_VARIABLE << 20));
  EXPECT_EQ(Check(replaced), "an operator that finds operands of other kinds at offset 40");

  // A conversion's target type changed: the discard of a value finds a string.
  auto retyped = good;
  PutWord(retyped, 8, (WordAt(good, 8) & 0xFF0FFFFF) | (VMT_STRING << 20));
  EXPECT_EQ(Check(retyped), "a call whose argument is no value at offset 12");
}

TEST_F(CodeVerifierTest, ForgedLayoutsAreRefused) {
  const Case kCases[] = {
      {"typed pop of the wrong kind", "push.i 1\npop.v.v $a$ imm=-7\n",
       "a store that finds a value of another kind at offset 8"},
      {"typed pop of the wrong size", "push.i 1\npopz.d\n", "a discard that finds a slot of another kind at offset 8"},
      {"arithmetic on forged slots", "push.i 1\npush.i 1\npush.i 1\npush.i 1\npush.i 5\nadd.i.v\npopz.v\n",
       "an operator that finds operands of other kinds at offset 40"},
      {"negation of a forged value", "push.d 1.0\npush.d 2.0\nneg.v\npopz.v\n",
       "an operator that finds an operand of another kind at offset 24"},
      {"branch into the middle of an instruction", "b 8\npush.d 1.0\npopz.d\n",
       "a branch leads into the middle of an instruction at offset 0"},
      {"branch outside the code", "b 64\n", "a branch leads outside the code at offset 0"},
      {"paths that meet with different stacks", "push.i 1\npush.i 1\nbt join\npush.i 2\njoin:\npopz.i\nexit\n",
       "paths meet here with different stacks at offset 28"},
      {"undefined opcode", "push.i 1\nchkindex\nbreak\n", "a breakpoint word in loaded code at offset 12"},
      {"call with more arguments than pushed", "push.i 1\nconv.i.v\ncall.i @@throw@@ imm=2\npopz.v\n",
       "a call with more arguments than values pushed at offset 12"},
      {"call of a function that does not exist", "call.i 99999 imm=0\npopz.v\n",
       "a call of a function that does not exist at offset 0"},
      {"stack underflow", "popz.v\n", "a discard that finds a slot of another kind at offset 0"},
      {"a copy that cuts a value", "push.l.v $a$ imm=-7\ndup.i imm=1\npopz.d\npopz.v\n",
       "the stack does not hold what the instruction takes at offset 8"},
      {"a copy of a with-statement's token", "push.i -1\npushenv done\nbody:\ndup.i imm=1\npopz.d\ndone:\npopenv body\nexit\n",
       "the stack does not hold what the instruction takes at offset 12"},
      {"end of a with-statement outside one", "popenv 0\n",
       "the end of a with-statement that is not in one at offset 0"},
      {"a run ending with a raw top", "push.i 1\n", "the code ends with a stack top that is no value at offset 0"},
      {"an instance target forged from ints",
       "push.i 1\npush.i 1\npush.i 1\npush.i 1\npush.e -9\npush.i 0\npush.v $a$ ref=0x00 id=100001\npopz.v\n",
       "an instance target that is no value at offset 44"},
      {"a string index outside the strings", "push.s \"x\"\npopz.s\n", nullptr},
  };
  for (const Case& c : kCases) {
    const auto code = Assemble(c.listing);
    EXPECT_EQ(Check(code), c.why ? c.why : "") << c.name;
  }
  // the string push's index past the table
  auto code = Assemble("push.s \"x\"\npopz.s\n");
  PutWord(code, 4, 0x7FFFFFF0u);
  EXPECT_EQ(Check(code), "a string index outside the strings at offset 0");
  // an opcode byte no instruction has
  code = Assemble("push.i 1\npopz.i\n");
  PutWord(code, 8, 0x1F000000u);
  EXPECT_EQ(Check(code), "an undefined opcode at offset 8");
  // a variable push whose type gives it no operand (it would read the next
  // instruction as its variable)
  code.assign(12, 0);
  PutWord(code, 0, 0xC1090000u | 0xFFF9u);  // push.l of type 9, local
  PutWord(code, 4, 0x9E050000u);            // popz.v
  PutWord(code, 8, 0x9D000000u);            // exit
  EXPECT_EQ(Check(code), "a variable push without its variable at offset 0");
  // an instruction cut by the end of the code
  code = Assemble("push.d 1.0\npopz.d\n");
  code.resize(8);
  EXPECT_EQ(Check(code), "an instruction runs past the end of the code at offset 0");
  // a length that is no whole number of words, though the code ends before
  code = Assemble("exit\n");
  code.resize(6);
  EXPECT_EQ(Check(code), "the code ends inside a word at offset 4");
}

namespace {
// `depth` nested loops of `count` turns each, the count kept on the stack as
// a repeat loop keeps it, around a body of `statements` statements a += 1.
std::string NestedLoops(int depth, int statements, int count) {
  std::string code = "push.i 0\nconv.i.v\npop.v.v $a$ imm=-7\n";
  for (int k = 0; k < depth; ++k)
    code += "push.i " + std::to_string(count) + "\nhead" + std::to_string(k) +
            ":\ndup.i imm=0\npush.i 0\nset.i.i mode=6\nbf end" + std::to_string(k) + "\n";
  for (int i = 0; i < statements; ++i) code += "push.l.v $a$ imm=-7\npush.d 1\nadd.d.v\npop.v.v $a$ imm=-7\n";
  for (int k = depth; k-- > 0;)
    code += "push.i 1\nsub.i.i\nb head" + std::to_string(k) + "\nend" + std::to_string(k) + ":\npopz.i\n";
  return code + "push.l.v $a$ imm=-7\nret.v\n";
}
}  // namespace

// The shapes the compiler emits pass: loops, try/catch with its hook
// targets, with-statements, calls, nested function bodies entered at their
// own start.
TEST_F(CodeVerifierTest, CompiledShapesPass) {
  const Case kCases[] = {
      {"loop",
       "push.i 0\nconv.i.v\npop.v.v $a$ imm=-7\ntop:\npush.l.v $a$ imm=-7\npush.i 10\nset.i.v mode=1\nbf done\n"
       "push.l.v $a$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $a$ imm=-7\nb top\ndone:\npush.l.v $a$ imm=-7\nret.v\n",
       nullptr},
      {"try and catch",
       "push.i &catch\nconv.i.v\npush.i -1\nconv.i.v\ncall.i @@try_hook@@ imm=2\npopz.v\n"
       "push.d 5\nconv.d.v\ncall.i @@throw@@ imm=1\npopz.v\n"
       "call.i @@try_unhook@@ imm=0\npopz.v\nb after\n"
       "catch:\npop.v.v $e$ imm=-7\ncall.i @@try_unhook@@ imm=0\npopz.v\ncall.i @@finish_catch@@ imm=0\npopz.v\n"
       "after:\nexit\n",
       nullptr},
      {"with-statement", "push.i -1\npushenv done\nbody:\npush.i 1\npopz.i\ndone:\npopenv body\nexit\n", nullptr},
      {"switch value left at exit", "push.i 3\nconv.i.v\ndup.v 0\npopz.v\nexit\n", nullptr},
      {"array element through an instance target",
       "push.l.v $a$ imm=-7\npush.e -9\npush.i 0\npush.v $b$ ref=0x00 id=100001\npopz.v\nexit\n", nullptr},
      // forms whose operands make them raise: the path ends there
      {"an operator over types it refuses", "push.i 1\npush.i 1\nset.i.i mode=3\npush.s \"x\"\nadd.s.b\npopz.i\n",
       nullptr},
      {"a with-statement over global", "push.i -5\npushenv done\ndone:\npopenv done\n", nullptr},
      // returns of every type: a raw number or text returns as a value
      {"a raw return", "push.i 1\nret.i\n", nullptr},
      {"a return of nothing", "ret.u\n", nullptr},
  };
  for (const Case& c : kCases) EXPECT_EQ(Check(Assemble(c.listing)), "") << c.name;
  // sixteen repeat loops nested, their counts on the stack
  EXPECT_EQ(Check(Assemble(NestedLoops(16, 20, 2))), "") << "nested loops";

  // A function body inside its parent's code, entered at its own start.
  const auto nested = Assemble("b over\ninner:\npush.i 1\nconv.i.v\nret.v\nover:\nexit\n");
  EXPECT_EQ(Check(nested, 0), "");
  EXPECT_EQ(Check(nested, 4), "");
  EXPECT_EQ(Check(nested, 6), "the entry does not start on an instruction at offset 6");
}

// Functions that share one block (a script file's) are checked together,
// the block walked once, each function from its own start with an empty
// stack. A path is followed wherever it leads, into another function's code
// too, and there it is held to the stack that code is checked with; the
// entry named is the one whose path was refused.
TEST_F(CodeVerifierTest, EntriesSharingABlockAreCheckedTogether) {
  const struct {
    const char* name;
    const char* listing;
    std::vector<int32_t> starts;
    const char* why;  // null: accepted
    size_t refused;
  } kCases[] = {
      // f 0, g 16, h 28
      {"functions side by side", "push.i 1\nconv.i.v\nret.v\npush.l.v $a$ imm=-7\nret.v\nexit\n", {0, 16, 28}, nullptr,
       0},
      {"the second function refused", "push.i 1\nconv.i.v\nret.v\npush.i 1\npopz.v\n", {0, 16},
       "a discard that finds a slot of another kind at offset 24", 1},
      // f pushes four int32 and jumps to g's discard of a value (offset 44)
      {"a branch into another function's code, that function after",
       "push.i 1\npush.i 1\npush.i 1\npush.i 1\nb into\npush.l.v $a$ imm=-7\ninto:\npopz.v\nexit\n", {0, 36},
       "a discard that finds a slot of another kind at offset 44", 0},
      {"a branch into another function's code, that function first",
       "push.i 1\npush.i 1\npush.i 1\npush.i 1\nb into\npush.l.v $a$ imm=-7\ninto:\npopz.v\nexit\n", {36, 0},
       "paths meet here with different stacks at offset 44", 1},
      {"running on into the next function with a value left", "push.i 1\npush.i 2\npopz.i\nexit\n", {0, 8},
       "paths meet here with different stacks at offset 8", 1},
      {"running on into the next function with nothing left", "push.i 1\npopz.i\nexit\n", {0, 12}, nullptr, 0},
      {"an entry inside an instruction", "push.i 1\npopz.i\nexit\n", {0, 4},
       "the entry does not start on an instruction at offset 4", 1},
  };
  for (const auto& c : kCases) {
    const auto code = Assemble(c.listing);
    std::string why;
    size_t refused = 99;
    const bool ok =
        CodeVerifier_CheckEntries(code.data(), int32_t(code.size()), c.starts.data(), c.starts.size(), &refused, &why);
    EXPECT_EQ(ok ? "" : why, c.why ? c.why : "") << c.name;
    if (!ok) {
      EXPECT_EQ(refused, c.refused) << c.name;
    }
  }
}

// The benchmarks' code passes as it stands (the functions the benchmark
// program registers stand for any known function here).
TEST_F(CodeVerifierTest, BenchmarkCodePasses) {
  class AnyFunction final : public AsmContext {
   public:
    int FunctionId(const std::string& name) override {
      const int id = AsmContext::FunctionId(name);
      return id >= 0 ? id : 0;
    }
  };
  Script("fib", "exit\n");  // the first script, which vm_fib.asm calls
  const struct {
    const char* file;
    std::vector<std::string> locals;
  } kBenches[] = {
      {"vm_fib.asm", {}},
      {"vm_fib_main.asm", {}},
      {"vm_loop.asm", {"s", "i"}},
      {"vm_sieve.asm", {"count", "rounds", "n", "i", "j", "flags"}},
      {"vm_concat.asm", {"total", "round", "s", "i"}},
      {"vm_fields.asm", {"i"}},
      {"vm_strings.asm", {"total", "r", "s", "p", "t", "u"}},
      {"vm_arrays.asm", {"total", "x", "round", "a", "i", "v", "j", "n", "s", "b"}},
      {"vm_ds_map.asm", {"m", "sum", "round", "i"}},
      {"vm_ds_list.asm", {"l", "sum", "round", "i"}},
      {"vm_ds_grid.asm", {"g", "sum", "round"}},
      {"vm_objects.asm", {"p", "hits", "m", "i"}},
  };
  for (const auto& bench : kBenches) {
    std::ifstream in(TestPaths_Source() + "/bench/" + bench.file);
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_FALSE(text.str().empty()) << bench.file;
    AnyFunction names;
    names.locals = bench.locals;
    std::vector<uint8_t> code;
    AsmError error;
    ASSERT_TRUE(Asm_Assemble(text.str(), bench.file, names, code, &error))
        << bench.file << ":" << error.line << ": " << error.message;
    EXPECT_EQ(Check(code), "") << bench.file;
  }
}

// An instance code or with-target that the code computes (a value converted
// to int32, as `a.x` and `with (a)` compile) passes in reads, stores and
// indexed forms; the check records where, taking it for one that takes no
// target. A constant code is followed as the code gives it.
TEST_F(CodeVerifierTest, ComputedInstanceCodesAndWithTargetsPass) {
  const std::string computed = "push.l.v $a$ imm=-7\nconv.v.i\n";  // 12 bytes
  const std::string value = "push.d 1\nconv.d.v\n";                // 16 bytes
  const struct {
    const char* name;
    std::string listing;
    std::vector<int32_t> recorded;
  } kCases[] = {
      {"a read", computed + "push.v $b$ ref=0x10 id=100001\npopz.v\nexit\n", {12}},
      {"an indexed read", computed + "push.i 0\npush.v $b$ ref=0x00 id=100001\npopz.v\nexit\n", {20}},
      {"a store", value + computed + "pop.v.v $b$ ref=0x10 id=100001\nexit\n", {28}},
      {"an indexed store", value + computed + "push.i 0\npop.v.v $b$ ref=0x00 id=100001\nexit\n", {36}},
      {"a with-statement", computed + "pushenv done\nbody:\npush.i 1\npopz.i\ndone:\npopenv body\nexit\n", {12}},
      {"a constant target", "push.l.v $a$ imm=-7\npush.e -9\npush.v $b$ ref=0x10 id=100001\npopz.v\nexit\n", {}},
  };
  for (const auto& c : kCases) {
    const auto code = Assemble(c.listing);
    std::string why;
    std::shared_ptr<const VMCodeFacts> facts;
    ASSERT_TRUE(CodeVerifier_Check(code.data(), int32_t(code.size()), 0, &why, &facts)) << c.name << ": " << why;
    EXPECT_EQ(facts->computedCodes, c.recorded) << c.name;
  }
}

// The interpreter holds checked code to its check: a computed instance code
// or with-target of -9 or -10, which would take a target the check did not
// see, is refused when it runs; every other value runs.
TEST_F(CodeVerifierTest, ComputedCodesThatWouldTakeATargetAreRefusedWhenTheyRun) {
  const int g = Code_Variable_IdOf("computed_code");
  const int x = Code_Variable_IdOf("computed_x");
  auto set = [](int id, double v) {
    RValue r = RValue_Real(v);
    Variable_Global_SetValue(id, ARRAY_NO_INDEX, &r);
  };
  set(x, 7);
  const std::string code = "push.g.v $computed_code$ imm=-5\nconv.v.i\n";
  const std::string read = code + "push.v $computed_x$ ref=0x10 id=" + std::to_string(x) + "\nret.v\n";
  const std::string with = code + "pushenv done\nbody:\ndone:\npopenv body\npush.d 1\nconv.d.v\nret.v\n";
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    set(g, -5);  // global
    RValue r = Run(read);
    EXPECT_EQ(r.val, 7);
    set(g, -4);  // noone: the body is skipped
    r = Run(with);
    EXPECT_EQ(r.val, 1);
    for (int target : {-9, -10}) {
      set(g, target);
      EXPECT_EQ(RunError(read), "Variable computed_x: an instance code computed at run time cannot be " +
                                    std::to_string(target) + " (the code gives no target)");
    }
    set(g, -9);
    EXPECT_EQ(RunError(with), "with-statement: a target computed at run time cannot be -9 (the code gives no target value)");
  }
  g_VM.alwaysDebugLoop = false;
}

// A copy by a number type copies whole slots of any kind but with-tokens: a
// compound assignment copies a target value and its instance code with
// "dup.i 4". The check records the values and texts among the bytes copied,
// and each slot of the copy holds its own count: the copy and the original
// are both given back, and the text a global holds is held by it still.
TEST_F(CodeVerifierTest, CopiesByANumberTypeCountTheValuesAndTextsTheyCopy) {
  const std::string held = "push.g.v $held_text$ imm=-5\n";
  const struct {
    const char* name;
    std::string listing;
    std::vector<std::pair<int32_t, bool>> copied;  // (offset in the copy, a text)
  } kCases[] = {
      {"a value and an int32", held + "push.i 7\ndup.i imm=4\npopz.i\npopz.v\npopz.i\nret.v\n", {{4, false}}},
      {"a text and an int32",
       "push.s \"t\"\npush.i 7\ndup.i imm=1\npopz.i\npopz.s\npopz.i\npopz.s\n" + held + "ret.v\n", {{4, true}}},
      {"a value and a double, by eights", held + "push.d 1\ndup.d imm=2\npopz.d\npopz.v\npopz.d\nret.v\n",
       {{8, false}}},
  };
  RefString* holder = HoldGlobalText("held_text", "held by the global");
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    for (const auto& c : kCases) {
      const auto code = Assemble(c.listing);
      std::string why;
      std::shared_ptr<const VMCodeFacts> facts;
      ASSERT_TRUE(CodeVerifier_Check(code.data(), int32_t(code.size()), 0, &why, &facts)) << c.name << ": " << why;
      ASSERT_EQ(facts->heldCopies.size(), 1u) << c.name;
      std::vector<std::pair<int32_t, bool>> copied;
      for (const VMHeldSlot& h : facts->heldCopies[0].slots) copied.emplace_back(h.offset, h.text);
      EXPECT_EQ(copied, c.copied) << c.name;
      RValue r = Run(c.listing);
      ASSERT_EQ(r.Kind(), KIND_STRING) << c.name;
      EXPECT_EQ(r.pRefString, holder) << c.name;
      EXPECT_EQ(holder->m_refCount, 2) << c.name << (checking ? " (checking loop)" : "");
      RValue_Free(&r);
    }
  }
  g_VM.alwaysDebugLoop = false;
  RValue none = RValue_OfKind(KIND_UNDEFINED);
  Variable_Global_SetValue(Code_Variable_IdOf("held_text"), ARRAY_NO_INDEX, &none);
}


// Loops nested in one another with their counts on the stack (repeat loops)
// pass however deep they nest and however large their body: a count that
// changes is forgotten where the loop's paths meet, so no loop is walked
// again for it. They run as checked.
TEST_F(CodeVerifierTest, NestedLoopsWithTheirCountsOnTheStackPass) {
  const struct {
    int depth, statements;
  } kShapes[] = {{10, 20}, {9, 200}, {8, 2000}, {16, 2000}};
  for (const auto& c : kShapes)
    EXPECT_EQ(Check(Assemble(NestedLoops(c.depth, c.statements, 2))), "")
        << c.depth << " loops around " << c.statements << " statements";
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    RValue r = Run(NestedLoops(10, 20, 2));
    EXPECT_EQ(ValueText(r), "r:20480") << (checking ? "checking loop" : "fast loop");
    // sixteen around 2,000 statements, once each
    r = Run(NestedLoops(16, 2000, 1));
    EXPECT_EQ(ValueText(r), "r:2000") << "16 loops" << (checking ? " (checking loop)" : " (fast loop)");
  }
  g_VM.alwaysDebugLoop = false;
}

namespace {
// `depth` nested repeat loops whose counts are values (`push.i N; conv.i.v`,
// kept where paths meet: 4 and 8 look like places in the code), the
// innermost first in `counts` (1 past its end), around `statements`
// statements a += 1.
std::string NestedValueLoops(int depth, int statements, std::vector<int> counts) {
  std::string code = "push.i 0\nconv.i.v\npop.v.v $a$ imm=-7\n";
  for (int k = 0; k < depth; ++k) {
    const size_t inner = size_t(depth - 1 - k);
    code += "push.i " + std::to_string(inner < counts.size() ? counts[inner] : 1) + "\nconv.i.v\nvhead" +
            std::to_string(k) + ":\ndup.v 0\npush.i 0\nset.i.v mode=6\nbf vend" + std::to_string(k) + "\n";
  }
  for (int i = 0; i < statements; ++i) code += "push.l.v $a$ imm=-7\npush.d 1\nadd.d.v\npop.v.v $a$ imm=-7\n";
  for (int k = depth; k-- > 0;)
    code += "push.i 1\nsub.i.v\nb vhead" + std::to_string(k) + "\nvend" + std::to_string(k) + ":\npopz.v\n";
  return code + "push.l.v $a$ imm=-7\nret.v\n";
}

// `count` conditional values held on the stack at once, element i being
// (i even ? a : b) ? yes : no, with a true and b false; each a value made
// from an int32 (`raw`: the int32 is held across the join and converted
// after it). Then `consumer` takes them (it names a call and its count).
std::string ConditionalValues(int count, int yes, int no, bool raw, bool named, const std::string& consumer) {
  std::string code = "push.i 1\nconv.i.v\npop.v.v $a$ imm=-7\npush.i 0\nconv.i.v\npop.v.v $b$ imm=-7\n";
  const std::string conv = "conv.i.v\n";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    code += std::string("push.l.v ") + (i % 2 ? "$b$" : "$a$") + " imm=-7\nconv.v.b\nbf no" + n + "\npush.i " +
            std::to_string(yes) + "\n" + (raw ? "" : conv) + "b join" + n + "\nno" + n + ":\npush.i " +
            std::to_string(no) + "\n" + (raw ? "" : conv) + "join" + n + ":\n" + (raw ? conv : "");
    if (named) code += "push.s \"m" + n + "\"\nconv.s.v\n";
  }
  return code + consumer + "ret.v\n";
}

// Result: the sum of its real arguments.
void SumOfArguments(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  double s = 0;
  for (int i = 0; i < argc; ++i) s += args[i].val;
  *result = RValue_Real(s);
}

// The instructions of a code block.
uint64_t Instructions(const std::vector<uint8_t>& code) {
  uint64_t n = 0;
  for (size_t at = 0; at + 4 <= code.size(); at += VM_InstructionLength(WordAt(code, at))) ++n;
  return n;
}
}  // namespace

// Every shape the compiler emits is checked at a cost linear in its code:
// conditional values held on the stack at once (an array literal, a call's
// arguments, a struct literal), each with a constant kept where paths meet
// (0, -1, a multiple of 4 below the code's size, an instance code held as an
// int32), and nested loops whose counts are such constants. The walk steps
// over each instruction at most three times (a walk that goes over the code
// after each join again, as one that walks in no order does, takes tens of
// times that here). Each shape runs to its result in both loops.
TEST_F(CodeVerifierTest, CompiledShapesAreCheckedInLinearTime) {
  int sum;
  if (!Code_Function_Find("vm_test_verifier_sum", &sum)) Code_Function_Add("vm_test_verifier_sum", SumOfArguments, -1);
  const struct {
    int yes, no;
    bool raw;
  } kConstants[] = {{0, 1, false},  {-1, 1, false}, {8, 2, false},   {4, -1, false},
                    {0, 64, false}, {-9, 1, true},  {-5, -10, true}};
  const int kValues = 64;
  for (const auto& k : kConstants) {
    const std::string pair = std::to_string(k.yes) + " : " + std::to_string(k.no) + (k.raw ? " (int32)" : "");
    const std::string n = std::to_string(kValues);
    const struct {
      const char* shape;
      std::string listing;
    } kShapes[] = {
        {"array literal", ConditionalValues(kValues, k.yes, k.no, k.raw, false, "call.i @@NewQVLArray@@ imm=" + n + "\n")},
        {"call", ConditionalValues(kValues, k.yes, k.no, k.raw, false, "call.i vm_test_verifier_sum imm=" + n + "\n")},
        {"struct literal",
         ConditionalValues(kValues, k.yes, k.no, k.raw, true, "call.i @@NewObject@@ imm=" + std::to_string(2 * kValues) + "\n")},
    };
    for (const auto& shape : kShapes) {
      const std::string where = std::string(shape.shape) + " of c ? " + pair;
      const auto code = Assemble(shape.listing);
      const uint64_t before = VM_CodeWalkSteps();
      ASSERT_EQ(Check(code), "") << where;
      EXPECT_LE(VM_CodeWalkSteps() - before, 3 * Instructions(code)) << where;
      for (bool checking : {false, true}) {
        g_VM.alwaysDebugLoop = checking;
        const std::string loop = checking ? " (checking loop)" : " (fast loop)";
        RValue r = Run(shape.listing);
        if (shape.listing.find("@@NewQVLArray@@") != std::string::npos) {
          ASSERT_EQ(r.Kind(), KIND_ARRAY) << where << loop;
          ASSERT_EQ(r.pArray->Length(), kValues) << where << loop;
          // (the first element is the value pushed last)
          EXPECT_EQ(r.pArray->Element(0)->val, k.no) << where << loop;
          EXPECT_EQ(r.pArray->Element(kValues - 1)->val, k.yes) << where << loop;
        } else if (shape.listing.find("vm_test_verifier_sum") != std::string::npos) {
          EXPECT_EQ(ValueText(r), ValueText(RValue_Real(kValues / 2 * (k.yes + k.no)))) << where << loop;
        } else {
          ASSERT_EQ(r.Kind(), KIND_OBJECT) << where << loop;
          RValue m;
          JS_Object_GetOwnProperty(r.pObj, &m, "m0");
          EXPECT_EQ(m.val, k.yes) << where << loop;
          JS_Object_GetOwnProperty(r.pObj, &m, ("m" + std::to_string(kValues - 1)).c_str());
          EXPECT_EQ(m.val, k.no) << where << loop;
        }
        RValue_Free(&r);
      }
      g_VM.alwaysDebugLoop = false;
    }
  }

  // Sixteen nested loops of value counts 4 and 8 (and of int32 counts that
  // are instance codes, -9) around 2,000 statements.
  const struct {
    const char* name;
    std::string listing;
  } kLoops[] = {
      {"16 loops of 4", NestedValueLoops(16, 2000, std::vector<int>(16, 4))},
      {"16 loops of 8", NestedValueLoops(16, 2000, std::vector<int>(16, 8))},
      {"16 loops of -9 (int32)", NestedLoops(16, 2000, -9)},
      {"16 loops of 4 (int32)", NestedLoops(16, 2000, 4)},
  };
  for (const auto& c : kLoops) {
    const auto code = Assemble(c.listing);
    const uint64_t before = VM_CodeWalkSteps();
    EXPECT_EQ(Check(code), "") << c.name;
    EXPECT_LE(VM_CodeWalkSteps() - before, 3 * Instructions(code)) << c.name;
  }
  // They run as checked: the innermost loops counting 4 and 8, the others
  // once (sixteen of 4 would not end in a test's time).
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    RValue r = Run(NestedValueLoops(16, 2000, {4, 8}));
    EXPECT_EQ(ValueText(r), "r:64000") << (checking ? "checking loop" : "fast loop");
    r = Run(NestedValueLoops(3, 20, {4, 8, 4}));
    EXPECT_EQ(ValueText(r), "r:2560") << (checking ? "checking loop" : "fast loop");
  }
  g_VM.alwaysDebugLoop = false;
}

namespace {
// The offset of the first copy ("dup") in a block.
int32_t FirstCopyAt(const std::vector<uint8_t>& code) {
  for (size_t at = 0; at + 4 <= code.size(); at += VM_InstructionLength(WordAt(code, at)))
    if (VM_WordOpcode(WordAt(code, at)) != VMOP_EXTENDED && VM_WordSlot(WordAt(code, at)) == 6) return int32_t(at);
  return -1;
}
}  // namespace

// A loop head holds an instance code -9 over a target value the first time
// round; the path back sets the code to -5, so the head is walked again with
// a code the code computes, which takes no target. A read by that code then
// leaves the target value on the stack, and the copy after it ("dup.i",
// over bytes that differ from the first walk's) copies what the last walk
// found: the target value and the read value, each counted ("game one"), or
// the read value, the target value and four raw words that the first walk
// had taken for a value ("game two": they would read as a text at
// 0x414141414148). The facts the run trusts are those of the last walk; the
// games run as they are checked, the code -5 reading the global.
TEST_F(CodeVerifierTest, APlaceWalkedAgainWithOtherSlotsGivesTheFactsOfItsLastWalk) {
  const int x = Code_Variable_IdOf("walked_x");
  RValue seven = RValue_Real(7);
  Variable_Global_SetValue(x, ARRAY_NO_INDEX, &seven);
  const std::string fourInts = "push.i 1\npush.i 0\npush.i 16705\npush.i 1094795592\n";
  const std::string loop = "push.i -9\nhead:\npush.l.v $a$ imm=-7\nconv.v.b\nbf back\n"
                           "push.v $walked_x$ ref=0x10 id=" + std::to_string(x) + "\n";
  const std::string back = "back:\npopz.i\npush.i -5\npush.i 1\nconv.i.v\npop.v.v $a$ imm=-7\nb head\n";
  const std::string start = "push.i 0\nconv.i.v\npop.v.v $a$ imm=-7\n";
  const struct {
    const char* name;
    std::string listing;
    std::vector<std::pair<int32_t, bool>> copied;  // (offset in the copy, a text)
  } kGames[] = {
      {"game one", start + fourInts + "push.s \"target\"\nconv.s.v\n" + loop + "dup.i imm=7\nret.v\n" + back,
       {{0, false}, {16, false}}},
      {"game two",
       start + "push.s \"below\"\nconv.s.v\n" + fourInts + "push.s \"target\"\nconv.s.v\n" + loop +
           "dup.i imm=11\nret.v\n" + back,
       {{0, false}, {16, false}}},
  };
  for (const auto& g : kGames) {
    const auto code = Assemble(g.listing);
    std::string why;
    std::shared_ptr<const VMCodeFacts> facts;
    ASSERT_TRUE(CodeVerifier_Check(code.data(), int32_t(code.size()), 0, &why, &facts)) << g.name << ": " << why;
    const VMHeldCopy* held = facts->HeldCopyAt(FirstCopyAt(code));
    ASSERT_NE(held, nullptr) << g.name;
    std::vector<std::pair<int32_t, bool>> copied;
    for (const VMHeldSlot& h : held->slots) copied.emplace_back(h.offset, h.text);
    EXPECT_EQ(copied, g.copied) << g.name;
    for (bool checking : {false, true}) {
      g_VM.alwaysDebugLoop = checking;
      RValue r = Run(g.listing);
      EXPECT_EQ(ValueText(r), "r:7") << g.name << (checking ? " (checking loop)" : " (fast loop)");
      RValue_Free(&r);
    }
    g_VM.alwaysDebugLoop = false;
  }
}

namespace {
struct Words : CodeWords<Words> {
  // push.i VALUE (the form with its operand)
  Words& PushInt(int32_t v) { return W(Word(VMOP_PUSH, VMT_INT)).W(uint32_t(v)); }
  // push.b 1, then a conditional branch to the word at `to`
  Words& BranchIfTo(int32_t to) {
    W(Word(VMOP_PUSH, VMT_BOOL)).W(1);
    return W(uint32_t(VMOP_BT) << 24 | (uint32_t((to - At()) / 4) & 0x7FFFFFu));
  }
  Words& BranchTo(int32_t to) { return W(uint32_t(VMOP_B) << 24 | (uint32_t((to - At()) / 4) & 0x7FFFFFu)); }
  // Writes the branch word at `at` again, to the word at `to`.
  void Retarget(int32_t at, int32_t to) {
    uint32_t w;
    std::memcpy(&w, code.data() + at, 4);
    w = (w & 0xFF800000u) | (uint32_t((to - at) / 4) & 0x7FFFFFu);
    std::memcpy(code.data() + at, &w, 4);
  }
};

// The work of checking a block (instructions, layout nodes made and
// compared), and the check's answer.
uint64_t CheckWork(const std::vector<uint8_t>& code, std::string* why) {
  const uint64_t before = VM_CodeWalkWork();
  why->clear();
  if (!CodeVerifier_Check(code.data(), int32_t(code.size()), 0, why)) {
    // (the work is what it took to refuse)
  }
  return VM_CodeWalkWork() - before;
}
}  // namespace

// Cost rows. A layout 32,000 slots deep meets 4,000 branches whose layouts
// differ from the first one's at its bottom (an instance code -5 against
// -9): each pair of layouts is merged once, so the check costs a small
// multiple of a straight block of the same instructions, not 4,000 walks
// down 32,000 slots. A 1 MB block of copies of 32,768 slots each
// ("dup.i imm=32767") is refused with a message once its layouts pass a
// small multiple of its size, not after billions of nodes.
TEST_F(CodeVerifierTest, DeepLayoutsMeetingManyPathsAndWideCopiesCostWhatTheCodeCosts) {
  const int kDepth = 32000, kBranches = 4000;
  auto deep = [&](bool meeting) {
    Words w;
    // bf to the second half; each half pushes its own 32,001 codes
    w.W(Word(VMOP_PUSH, VMT_BOOL)).W(1);
    const int32_t split = w.At();
    w.W(uint32_t(VMOP_BF) << 24);
    w.PushInt(-5);
    for (int i = 0; i < kDepth; ++i) w.PushInt(-9);
    const int32_t firstJump = w.At();
    w.BranchTo(0);
    w.Retarget(split, w.At());
    w.PushInt(-9);
    for (int i = 0; i < kDepth; ++i) w.PushInt(-9);
    std::vector<int32_t> jumps;
    for (int i = 0; i < kBranches; ++i) {
      if (meeting) {
        jumps.push_back(w.At() + 8);
        w.BranchIfTo(0);
      } else {
        w.W(Word(VMOP_PUSH, VMT_BOOL)).W(1).W(Word(VMOP_POPZ, VMT_BOOL));
      }
    }
    const int32_t join = w.At();
    w.Retarget(firstJump, join);
    for (int32_t at : jumps) w.Retarget(at, join);
    w.W(Word(VMOP_EXIT));
    return w.code;
  };
  std::string why;
  const uint64_t plain = CheckWork(deep(false), &why);
  EXPECT_EQ(why, "");
  const uint64_t meeting = CheckWork(deep(true), &why);
  EXPECT_EQ(why, "");
  EXPECT_LE(meeting, 4 * plain) << "a layout " << kDepth << " deep meeting " << kBranches << " branches";

  // 1 MB: 32,768 int32 pushed, then copies of all of them
  Words wide;
  for (int i = 0; i < 32768; ++i) wide.W(Word(VMOP_PUSHI, VMT_INT, 0, 1));
  while (wide.At() + 8 <= (1 << 20)) wide.W(Word(VMOP_DUP, VMT_INT, 0, 32767));
  wide.W(Word(VMOP_EXIT));
  const uint64_t work = CheckWork(wide.code, &why);
  EXPECT_NE(why.find("the code is too large to check"), std::string::npos) << why;
  // a plain block of the same size: 1 MB of int32 pushes and discards
  Words flat;
  while (flat.At() + 12 <= (1 << 20)) flat.W(Word(VMOP_PUSHI, VMT_INT, 0, 1)).W(Word(VMOP_POPZ, VMT_INT));
  flat.W(Word(VMOP_EXIT));
  const uint64_t flatWork = CheckWork(flat.code, &why);
  EXPECT_EQ(why, "");
  EXPECT_LE(work, 8 * flatWork) << "1 MB of copies of 32,768 slots";
}

// A try target that code also runs into passes where what the code brings
// there agrees with what a throw brings (the stack before the hook's
// arguments, a value on it): a finally that the try's normal way out runs
// into with a value, once, in a loop, nested in a catch; a catch the code
// runs into the same way. It is refused where the layouts differ: nothing,
// a text or an int32 where the throw puts a value. The ones that pass run
// as checked, the normal way's value reaching the finally code.
TEST_F(CodeVerifierTest, TryTargetsThatCodeRunsIntoPassWhereTheLayoutsAgree) {
  const std::string finallyHook = "push.i &fin\nconv.i.v\npush.i -1\nconv.i.v\ncall.i @@try_hook@@ imm=2\npopz.v\n";
  const std::string finallyCode =
      "fin:\ncall.i @@try_unhook@@ imm=0\npopz.v\npop.v.v $e$ imm=-7\ncall.i @@finish_finally@@ imm=0\npopz.v\n";
  const std::string value = "push.i 7\nconv.i.v\n";
  const struct {
    const char* name;
    std::string listing;
    bool passes;
  } kCases[] = {
      {"a finally run into", finallyHook + value + finallyCode + "push.l.v $e$ imm=-7\nret.v\n", true},
      {"a finally run into in a loop",
       "push.i 0\nconv.i.v\npop.v.v $a$ imm=-7\ntop:\npush.l.v $a$ imm=-7\npush.i 3\nset.i.v mode=1\nbf done\n" +
           finallyHook + "push.l.v $a$ imm=-7\n" + finallyCode +
           "push.l.v $e$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $a$ imm=-7\nb top\ndone:\npush.l.v $e$ imm=-7\nret.v\n",
       true},
      {"a finally run into inside a catch",
       "push.i -1\nconv.i.v\npush.i &catch\nconv.i.v\ncall.i @@try_hook@@ imm=2\npopz.v\n" + finallyHook + value +
           finallyCode + "call.i @@try_unhook@@ imm=0\npopz.v\nb after\ncatch:\npopz.v\ncall.i @@try_unhook@@ imm=0\n"
           "popz.v\ncall.i @@finish_catch@@ imm=0\npopz.v\nafter:\npush.l.v $e$ imm=-7\nret.v\n",
       true},
      {"a catch run into",
       "push.i -1\nconv.i.v\npush.i &fin\nconv.i.v\ncall.i @@try_hook@@ imm=2\npopz.v\n" + value +
           "fin:\npop.v.v $e$ imm=-7\ncall.i @@try_unhook@@ imm=0\npopz.v\npush.l.v $e$ imm=-7\nret.v\n",
       true},
      {"nothing where the throw puts a value", finallyHook + finallyCode + "exit\n", false},
      {"a text where the throw puts a value", finallyHook + "push.i 7\nconv.i.s\n" + finallyCode + "exit\n", false},
      {"an int32 where the throw puts a value", finallyHook + "push.i 7\n" + finallyCode + "exit\n", false},
  };
  for (const auto& c : kCases) {
    const auto code = Assemble(c.listing);
    if (c.passes) {
      EXPECT_EQ(Check(code), "") << c.name;
      for (bool checking : {false, true}) {
        g_VM.alwaysDebugLoop = checking;
        RValue r = Run(c.listing);
        EXPECT_EQ(ValueText(r), c.name == std::string("a finally run into in a loop") ? "r:2" : "r:7")
            << c.name << (checking ? " (checking loop)" : " (fast loop)");
        RValue_Free(&r);
      }
      g_VM.alwaysDebugLoop = false;
      continue;
    }
    // (refused at the target: the finally code's first instruction, the
    // constant the hook's finally argument holds)
    const int32_t target = int32_t(WordAt(code, 4));
    EXPECT_EQ(Check(code), "paths meet here with different stacks at offset " + std::to_string(target)) << c.name;
  }
}

// The check counts all its work (copies and discards of many slots, nodes
// found as well as made, the rules' own loops) and the work is linear in
// the code: (a) 32,768 values pushed, then turns of a copy of all of them,
// an array of the copies and its discard: each turn after the first costs a
// few units (each copy of one layout is made once), and the block loads; (b) a place reached first with an int32 and then by
// thousands of branches each with a text: each branch costs the same few
// units (the paths are held against the first once). Both within a small
// multiple of a plain block of the same size.
TEST_F(CodeVerifierTest, WideCopiesAndPathsThatDisagreeCostWorkLinearInTheCode) {
  int array = -1;
  ASSERT_TRUE(Code_Function_Find("@@NewQVLArray@@", &array));
  auto wide = [&](int turns) {
    Words w;
    for (int n = 0; n < 32768; ++n) w.W(Word(VMOP_PUSHLOC, VMT_VARIABLE, 0, -7)).W(0xA0000000u | 100000u);
    for (int i = 0; i < turns; ++i)
      w.W(Word(VMOP_DUP, VMT_VARIABLE, 0, 32767))
          .W(Word(VMOP_CALL, VMT_INT, 0, int16_t(uint16_t(32768))))
          .W(uint32_t(array))
          .W(Word(VMOP_POPZ, VMT_VARIABLE));
    w.W(Word(VMOP_EXIT));
    return w.code;
  };
  auto unlike = [&](int branches) {
    Words w;
    w.W(Word(VMOP_PUSH, VMT_BOOL)).W(1);
    const int32_t split = w.At();
    w.W(uint32_t(VMOP_BF) << 24).W(Word(VMOP_PUSHI, VMT_INT, 0, 5));
    const int32_t first = w.At();
    w.BranchTo(0);
    w.Retarget(split, w.At());
    std::vector<int32_t> jumps;
    for (int i = 0; i < branches; ++i) {
      w.W(Word(VMOP_PUSHI, VMT_INT, 0, 7)).W(Word(VMOP_CONV, VMT_INT, VMT_STRING));
      jumps.push_back(w.At() + 8);
      w.BranchIfTo(0).W(Word(VMOP_POPZ, VMT_STRING));
    }
    w.Retarget(first, w.At());
    for (int32_t at : jumps) w.Retarget(at, w.At());
    w.W(Word(VMOP_POPZ, VMT_INT)).W(Word(VMOP_EXIT));
    return w.code;
  };
  auto plain = [](size_t bytes) {
    Words w;
    while (size_t(w.At()) + 12 <= bytes) w.W(Word(VMOP_PUSHI, VMT_INT, 0, 1)).W(Word(VMOP_POPZ, VMT_INT));
    w.W(Word(VMOP_EXIT));
    return w.code;
  };
  std::string why;
  // (a): 1,000 and 2,000 turns load; the second thousand costs little more
  const auto a1 = wide(1000), a2 = wide(2000);
  const uint64_t wa1 = CheckWork(a1, &why);
  EXPECT_EQ(why, "");
  const uint64_t wa2 = CheckWork(a2, &why);
  EXPECT_EQ(why, "");
  EXPECT_LE(wa2 - wa1, 40u * 1000) << "a thousand more turns of a wide copy";
  EXPECT_LE(wa2, 10 * CheckWork(plain(a2.size()), &why)) << "2,000 turns of a wide copy";
  // (b): 10,000 and 20,000 branches, refused; twice the branches, twice the work
  const auto b1 = unlike(10000), b2 = unlike(20000);
  const uint64_t wb1 = CheckWork(b1, &why);
  EXPECT_EQ(why.rfind("paths meet here with different stacks", 0), 0u) << why;
  const uint64_t wb2 = CheckWork(b2, &why);
  EXPECT_LE(wb2, 2 * wb1 + 1000) << "twice the branches that disagree";
  EXPECT_LE(wb2, 2 * CheckWork(plain(b2.size()), &why)) << "20,000 branches that disagree";
}
