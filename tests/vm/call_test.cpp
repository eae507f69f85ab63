// Built-in and script calls, frames, returns and stack growth.
#include <cstring>
#include <string>
#include <vector>

#include "value/arg_readers.h"
#include "vm/code_function.h"
#include "vm/vm_exec.h"
#include "vm/script.h"
#include "vm/vm_profiler.h"
#include "vm_fixture.h"

namespace {
int g_lastArgc = -1;
// Result: the sum of its real arguments.
void Sum(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  g_lastArgc = argc;
  double s = 0;
  for (int i = 0; i < argc; ++i) s += args[i].val;
  *result = RValue_Real(s);
}
int SumId() {
  int id;
  if (!Code_Function_Find("vm_test_sum", &id)) {
    Code_Function_Add("vm_test_sum", Sum, -1);
    Code_Function_Find("vm_test_sum", &id);
  }
  return id;
}
}  // namespace

class CallTest : public VmTest {
 protected:
  // A run while the profiler runs.
  RValue RunProfiled(const std::string& listing);
};

TEST_F(CallTest, BuiltinResultTakesThePlaceOfItsArguments) {
  SumId();
  RValue r = Run("call.i vm_test_sum imm=0\n");
  EXPECT_EQ(g_lastArgc, 0);
  EXPECT_EQ(r.val, 0);
  // Three arguments shrink the stack by two slots: the 7 below survives.
  r = Run("push.d 7\nconv.d.v\npush.d 1\nconv.d.v\npush.d 2\nconv.d.v\npush.d 3\nconv.d.v\n"
          "call.i vm_test_sum imm=3\nadd.v.v\n");
  EXPECT_EQ(g_lastArgc, 3);
  EXPECT_EQ(r.val, 13);
  // An odd number of raw int slots below leaves the arguments misaligned;
  // the built-in still receives an ordinary value array.
  r = Run("push.i 9\npush.d 1\nconv.d.v\npush.d 2\nconv.d.v\ncall.i vm_test_sum imm=2\npop.v.v $a$ imm=-7\n"
          "conv.i.v\npush.l.v $a$ imm=-7\nadd.v.v\n");
  EXPECT_EQ(r.val, 12);
}

TEST_F(CallTest, ScriptsSeeMissingArgumentsUndefinedAndReturnInPlace) {
  // script: argument 2 is undefined when called with one argument
  const int s = Script("three", "push.v $x$ imm=-13 id=2\npush.v $x$ imm=-13 id=1\nset.v.v mode=3\nconv.b.v\nret.v\n", 0, 3);
  RValue r = Run("push.d 1\nconv.d.v\ncall.i " + std::to_string(s) + " imm=1\n");
  EXPECT_EQ(r.Kind(), KIND_BOOL);
  EXPECT_EQ(r.val, 1);
  // a script's value replaces its two arguments: 5 - (2 + 3)... the 5 stays below
  const int add = Script("add2", "push.v $x$ imm=-13 id=0\npush.v $x$ imm=-13 id=1\nadd.v.v\nret.v\n", 0, 2);
  r = Run("push.d 10\nconv.d.v\npush.d 3\nconv.d.v\npush.d 2\nconv.d.v\ncall.i " + std::to_string(add) +
          " imm=2\nsub.v.v\n");
  EXPECT_EQ(r.val, 5);
}

TEST_F(CallTest, ExitAndRunningOffTheEnd) {
  const int ex = Script("ex", "exit\n");
  const int off = Script("off", "push.d 1\npopz.d\n");
  RValue r = Run("call.i " + std::to_string(ex) + " imm=0\n");
  EXPECT_EQ(r.Kind(), KIND_UNDEFINED);
  r = Run("call.i " + std::to_string(off) + " imm=0\n");
  EXPECT_EQ(r.Kind(), KIND_REAL);
  EXPECT_EQ(r.val, 0);
  // exit at depth 0 ends the run, leaving the result untouched
  r = RValue_Real(42);
  CCode* c = Code("exit\npush.d 1\nconv.d.v\n");
  VM_ExecCode(c, nullptr, nullptr, &r, nullptr, ArgBlock(), nullptr);
  EXPECT_EQ(r.val, 42);
}

// ret of every type gives its caller a value: a raw number or text as the
// value its slot reads as, and the forms without an operand (a type byte
// above 15, types 7 to 14) undefined, as exit does, in place of a slot the
// caller would read unwritten.
TEST_F(CallTest, EveryReturnFormGivesItsCallerAValue) {
  const struct {
    const char* body;
    const char* result;
  } kCases[] = {
      {"push.i 7\nret.i\n", "r:7"},
      {"push.d 2.5\nret.d\n", "r:2.5"},
      {"push.s \"text\"\nret.s\n", "s:text"},
      {"push.i 7\nconv.i.v\nret.v\n", "r:7"},
      {"push.i 7\nret types=0x25\n", "k5:0"},
      {"ret.u\n", "k5:0"},
      {"ret.e\n", "k5:0"},
  };
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    for (const auto& c : kCases) {
      const int s = Script("returner", c.body);
      for (const std::string& caller : {"call.i " + std::to_string(s) + " imm=0\nret.v\n", std::string(c.body)}) {
        RValue r = Run(caller);
        EXPECT_EQ(ValueText(r), c.result) << c.body << " from " << caller << (checking ? " (checking loop)" : "");
        RValue_Free(&r);
      }
      Script_ClearInMemory();
    }
  }
  g_VM.alwaysDebugLoop = false;
}

TEST_F(CallTest, DeepRecursionGrowsTheStack) {
  // depth(n) = n <= 0 ? 0 : 1 + depth(n - 1), with 2000 frames
  const int depth = Script("depth",
                           "push.v $n$ imm=-13 id=0\npush.i 0\nset.i.v mode=2\nbf more\npush.d 0\nconv.d.v\nret.v\n"
                           "more:\npush.v $n$ imm=-13 id=0\npush.i 1\nsub.i.v\ncall.i 100000 imm=1\npush.i 1\nadd.i.v\nret.v\n",
                           0, 1);
  ASSERT_EQ(depth, 100000);
  RValue r = Run("push.d 2000\nconv.d.v\ncall.i 100000 imm=1\n");
  EXPECT_EQ(r.val, 2000);
  // sum(n) = n <= 0 ? 0 : sum(n - 1) + n: each call reads its argument
  // again after the stack moved under it, in both loops.
  const int sum = Script("sum",
                         "push.v $n$ imm=-13 id=0\npush.i 0\nset.i.v mode=2\nbf more\npush.d 0\nconv.d.v\nret.v\n"
                         "more:\npush.v $n$ imm=-13 id=0\npush.i 1\nsub.i.v\ncall.i 100001 imm=1\n"
                         "push.v $n$ imm=-13 id=0\nadd.v.v\nret.v\n",
                         0, 1);
  ASSERT_EQ(sum, 100001);
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    r = Run("push.d 2000\nconv.d.v\ncall.i 100001 imm=1\n");
    EXPECT_EQ(r.val, 2000 * 2001 / 2) << "checking loop " << checking;
  }
  g_VM.alwaysDebugLoop = false;
}

TEST_F(CallTest, IndirectScriptCallAndMissingScripts) {
  const int add = Script("add2", "push.v $x$ imm=-13 id=0\npush.v $x$ imm=-13 id=1\nadd.v.v\nret.v\n", 0, 2);
  // 499999: the first argument names the script
  RValue r = Run("push.d 4\nconv.d.v\npush.d 3\nconv.d.v\npush.d " + std::to_string(add) +
                 "\nconv.d.v\ncall.i 499999 imm=3\n");
  EXPECT_EQ(r.val, 7);
  EXPECT_EQ(RunError("call.i 100077 imm=0\n"), "call to non-existent script\n");
}

TEST_F(CallTest, ArgumentWritesReachTheCaller) {
  CCode* c = Code("push.d 9\nconv.d.v\npop.v.v $x$ imm=-13 id=0\n", 0, 1);
  RValue one = RValue_Real(1);
  ArgBlock args(&one, 1);
  VM_ExecCode(c, nullptr, nullptr, nullptr, nullptr, args, nullptr);
  EXPECT_EQ(args[0].val, 9);
}

TEST_F(CallTest, CodeFunctionRegistry) {
  const int before = g_BuiltinFunctions.count;
  for (int i = 0; i < 501; ++i) Code_Function_Add("vm_test_many", Sum, 2);
  EXPECT_GE(g_BuiltinFunctions.capacity, before + 501);
  int id;
  ASSERT_TRUE(Code_Function_Find("vm_test_many", &id));
  EXPECT_EQ(id, before);  // the first registration wins
  EXPECT_FALSE(Code_Function_Find("", &id));
  EXPECT_EQ(id, -1);
  EXPECT_FALSE(Code_Function_Find(nullptr, &id));
  EXPECT_EQ(Code_Function_GetArgCount(100000), -1);
  EXPECT_EQ(Code_Function_GetArgCount(499999), -1);
  EXPECT_EQ(Code_Function_GetArgCount(-5), -100);
  EXPECT_EQ(Code_Function_GetArgCount(g_BuiltinFunctions.count), -100);
  EXPECT_EQ(Code_Function_GetArgCount(500000), -100);  // no extension function 0
  const char* name = "untouched";
  Code_Function_Get(g_BuiltinFunctions.count, &name, nullptr, nullptr);
  EXPECT_STREQ(name, "untouched");
  Code_Function_Replace("vm_test_many", nullptr);
  BuiltinFunctionHandler h = Sum;
  Code_Function_Get(before, nullptr, &h, nullptr);
  EXPECT_EQ(h, nullptr);
  Code_Function_Get(before + 1, nullptr, &h, nullptr);
  EXPECT_EQ(h, &Sum);
}

TEST_F(CallTest, TheCheckingLoopGivesTheSameResultsAsTheFastLoop) {
  // The checking loop dispatches by handler slot, without the specialised,
  // fused and inline forms; both must agree.
  const int fib = Script("fib",
                         "push.v $n$ imm=-13 id=0\npush.i 2\nset.i.v mode=1\nbf rec\npush.v $n$ imm=-13 id=0\nret.v\n"
                         "rec:\npush.v $n$ imm=-13 id=0\npush.i 1\nsub.i.v\ncall.i 100000 imm=1\n"
                         "push.v $n$ imm=-13 id=0\npush.i 2\nsub.i.v\ncall.i 100000 imm=1\nadd.v.v\nret.v\n",
                         0, 1, 4);
  ASSERT_EQ(fib, 100000);
  const char* listings[] = {
      "push.i 15\nconv.i.v\ncall.i 100000 imm=1\n",
      "push.d 0\nconv.d.v\npop.v.v $a$ imm=-7\npush.d 0\nconv.d.v\npop.v.v $b$ imm=-7\n"
      "top:\npush.l.v $b$ imm=-7\npush.d 100\nset.d.v mode=1\nbf done\n"
      "push.l.v $a$ imm=-7\npush.l.v $b$ imm=-7\npush.i 3\nmul.i.v\nadd.v.v\npush.d 97\nmod.d.v\npop.v.v $a$ imm=-7\n"
      "push.l.v $b$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $b$ imm=-7\nb top\ndone:\npush.l.v $a$ imm=-7\n",
      "push.s \"\"\nconv.s.v\npop.v.v $a$ imm=-7\npush.i 0\nconv.i.v\npop.v.v $b$ imm=-7\n"
      "top:\npush.l.v $b$ imm=-7\npush.i 5\nset.i.v mode=1\nbf done\n"
      "push.l.v $a$ imm=-7\npush.s \"ab\"\nadd.s.v\npop.v.v $a$ imm=-7\n"
      "push.l.v $b$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $b$ imm=-7\nb top\ndone:\npush.l.v $a$ imm=-7\n",
      // a sieve over a local array: element reads, element truth branches, stores
      "push.b true\npush.i 30\npop.v.b $a$ imm=-7 ref=0x04\npush.i 0\nconv.i.v\npop.v.v $b$ imm=-7\n"
      "fill:\npush.l.v $b$ imm=-7\npush.i 30\nset.i.v mode=2\nbf filled\npush.b true\npush.l.v $b$ imm=-7\n"
      "conv.v.i\npop.v.b $a$ imm=-7 ref=0x04\npush.l.v $b$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $b$ imm=-7\nb fill\n"
      "filled:\npush.i 0\nconv.i.v\npop.v.v $c$ imm=-7\npush.i 2\nconv.i.v\npop.v.v $b$ imm=-7\n"
      "outer:\npush.l.v $b$ imm=-7\npush.i 30\nset.i.v mode=2\nbf done\npush.l.v $b$ imm=-7\nconv.v.i\n"
      "push.v $a$ imm=-7 ref=0x04\nconv.v.b\nbf next\npush.l.v $c$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $c$ imm=-7\n"
      "push.l.v $b$ imm=-7\npush.l.v $b$ imm=-7\nadd.v.v\npop.v.v $d$ imm=-7\n"
      "inner:\npush.l.v $d$ imm=-7\npush.i 30\nset.i.v mode=2\nbf next\npush.b false\npush.l.v $d$ imm=-7\n"
      "conv.v.i\npop.v.b $a$ imm=-7 ref=0x04\npush.l.v $d$ imm=-7\npush.l.v $b$ imm=-7\nadd.v.v\npop.v.v $d$ imm=-7\n"
      "b inner\nnext:\npush.l.v $b$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $b$ imm=-7\nb outer\ndone:\npush.l.v $c$ imm=-7\n",
  };
  const double expected[] = {610, -1, -1, 10};  // -1: only the agreement is checked
  for (size_t n = 0; n < std::size(listings); ++n) {
    const char* listing = listings[n];
    RValue fast = Run(listing);
    if (expected[n] >= 0) {
      EXPECT_EQ(fast.val, expected[n]) << listing;
    }
    g_VM.alwaysDebugLoop = true;
    RValue checking = Run(listing);
    g_VM.alwaysDebugLoop = false;
    ASSERT_EQ(fast.Kind(), checking.Kind()) << listing;
    if (fast.Kind() == KIND_STRING)
      EXPECT_STREQ(fast.GetString(), checking.GetString()) << listing;
    else
      EXPECT_EQ(fast.val, checking.val) << listing;
    RValue_Free(&fast);
    RValue_Free(&checking);
  }
}

namespace {
std::string g_padKinds;
// Registered as taking three arguments; records the kinds it reads.
void ReadsThree(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  g_padKinds = std::to_string(argc) + ":";
  for (int i = 0; i < 3; ++i) g_padKinds += args[i].Kind() == KIND_UNDEFINED ? "u" : args[i].Kind() == KIND_REAL ? "r" : "?";
  *result = RValue_Real(argc);
}
}  // namespace

TEST_F(CallTest, BuiltinsReadArgumentsNotPassedAsUndefined) {
  int id;
  if (!Code_Function_Find("vm_test_reads_three", &id)) Code_Function_Add("vm_test_reads_three", ReadsThree, 3);
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    // Values pushed and dropped before the call leave stale slots where the
    // missing arguments would be; the built-in reads undefined there, and
    // its result takes the place of the one argument given.
    RValue r = Run("push.d 5\nconv.d.v\npush.d 6\nconv.d.v\npush.d 7\nconv.d.v\npopz.v\npopz.v\n"
                   "push.d 1\nconv.d.v\ncall.i vm_test_reads_three imm=1\nadd.v.v\n");
    EXPECT_EQ(g_padKinds, "1:ruu");
    EXPECT_EQ(r.val, 6) << "5 + the argument count";
    r = Run("call.i vm_test_reads_three imm=0\n");
    EXPECT_EQ(g_padKinds, "0:uuu");
    EXPECT_EQ(r.val, 0);
  }
  g_VM.alwaysDebugLoop = false;
}

namespace {
int g_directCalls = 0, g_handlerCalls = 0;
// Registered with two arguments: args[0] - args[1] (- args[2] when three
// are passed) through the handler,
// which reads its arguments as numbers (a string that is none raises);
// minus the count of arguments passed when fewer.
void Difference(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  ++g_handlerCalls;
  *result = RValue_Real(argc < 2 ? -argc : KXGetReal(args, 0) - KXGetReal(args, 1));
  if (argc == 3) result->val -= KXGetReal(args, 2);
}
// Its direct form: two or three reals with a first one not negative; declines the
// rest. A first argument of 1000 answers the text "big" (a value that
// dropping it must release), one of 2000 answers true.
bool DifferenceDirect(RValue* result, int argc, RValue* args) {
  if (argc < 2 || argc > 3 || args[0].kind != KIND_REAL || args[1].kind != KIND_REAL || args[0].val < 0 ||
      (argc == 3 && args[2].kind != KIND_REAL))
    return false;
  ++g_directCalls;
  if (args[0].val == 1000) {
    result->InitString("big");
    result->kind = KIND_STRING;
    result->flags = 0;
    return true;
  }
  if (args[0].val == 2000) {
    *result = RValue_Bool(true);
    return true;
  }
  *result = RValue_Real(args[0].val - args[1].val - (argc == 3 ? args[2].val : 0));
  return true;
}
int g_profiled = 0;
void CountSample(int, int) { ++g_profiled; }
void NoSample() {}
void NoPause(bool) {}
}  // namespace

RValue CallTest::RunProfiled(const std::string& listing) {
  VM_Profiler_Install(CountSample, NoSample, NoPause);
  g_VMProfiler.running = true;
  RValue r = Run(listing);
  g_VMProfiler.running = false;
  return r;
}

// A built-in's direct form answers the calls it takes in both loops (also as
// the fused push.l; push.l; call.i form); everything it declines, calls with
// too few arguments, the profiler running and a replaced handler go through
// the handler, with its errors.
TEST_F(CallTest, DirectFormsAnswerOrLeaveTheCallToTheHandler) {
  int id;
  if (!Code_Function_Find("vm_test_difference", &id)) {
    Code_Function_Add("vm_test_difference", Difference, 2, DifferenceDirect);
    Code_Function_Find("vm_test_difference", &id);
  }
  // a = A; b = B; 100 + difference(push a, push b): args[0] is b.
  auto listing = [](const char* a, const char* b) {
    return std::string("push.") + a + "\npop.v.v $a$ imm=-7\npush." + b +
           "\npop.v.v $b$ imm=-7\npush.d 100\nconv.d.v\n"
           "push.l.v $a$ imm=-7\npush.l.v $b$ imm=-7\ncall.i vm_test_difference imm=2\nadd.v.v\n";
  };
  // a = A; b = B; c = C; 100 + difference(push a, push b, push c): c - b - a.
  auto listing3 = [](const char* a, const char* b, const char* c) {
    return std::string("push.") + a + "\npop.v.v $a$ imm=-7\npush." + b + "\npop.v.v $b$ imm=-7\npush." + c +
           "\npop.v.v $c$ imm=-7\npush.d 100\nconv.d.v\n"
           "push.l.v $a$ imm=-7\npush.l.v $b$ imm=-7\npush.l.v $c$ imm=-7\n"
           "call.i vm_test_difference imm=3\nadd.v.v\n";
  };
  // c = C; a = A; b = B; c += difference(push a, push b); c (the fused
  // push.l c; push.l a; push.l b; call.i; add.v.v; pop.v.v c form).
  auto added = [](const char* c, const char* a, const char* b) {
    return std::string("push.") + c + "\npop.v.v $c$ imm=-7\npush." + a + "\npop.v.v $a$ imm=-7\npush." + b +
           "\npop.v.v $b$ imm=-7\npush.l.v $c$ imm=-7\npush.l.v $a$ imm=-7\npush.l.v $b$ imm=-7\n"
           "call.i vm_test_difference imm=2\nadd.v.v\npop.v.v $c$ imm=-7\npush.l.v $c$ imm=-7\n";
  };
  // The same with the result dropped: the 100 below is the result.
  auto drop = [](std::string l) { return l.replace(l.rfind("add.v.v"), 7, "popz.v"); };
  auto dropped = [&](const char* a, const char* b) { return drop(listing(a, b)); };
  struct Case {
    std::string listing;
    double result;
    int direct, handler;
  } cases[] = {
      {listing("d 5\nconv.d.v", "d 7\nconv.d.v"), 102, 1, 0},
      {listing("d 5\nconv.d.v", "d -1\nconv.d.v"), 94, 0, 1},          // declined
      {listing("d 5\nconv.d.v", "s \"9\"\nconv.s.v"), 104, 0, 1},      // a string local
      {listing("b true\nconv.b.v", "d 7\nconv.d.v"), 106, 0, 1},        // a bool local
      {"push.d 3\nconv.d.v\npush.d 8\nconv.d.v\ncall.i vm_test_difference imm=2\n", 5, 1, 0},
      {"push.d 100\nconv.d.v\npush.d 8\nconv.d.v\ncall.i vm_test_difference imm=1\nadd.v.v\n", 99, 0, 1},
      // A dropped result, a plain number or a text.
      {dropped("d 5\nconv.d.v", "d 7\nconv.d.v"), 100, 1, 0},
      {dropped("d 5\nconv.d.v", "d 1000\nconv.d.v"), 100, 1, 0},
      // Three locals: the third one checked like the others.
      {listing3("d 5\nconv.d.v", "d 7\nconv.d.v", "d 20\nconv.d.v"), 108, 1, 0},
      {listing3("s \"2\"\nconv.s.v", "d 7\nconv.d.v", "d 20\nconv.d.v"), 111, 0, 1},
      {listing3("d 5\nconv.d.v", "d 7\nconv.d.v", "d -1\nconv.d.v"), 87, 0, 1},  // declined
      {drop(listing3("d 5\nconv.d.v", "d 7\nconv.d.v", "d 20\nconv.d.v")), 100, 1, 0},
      {drop(listing3("d 5\nconv.d.v", "d 7\nconv.d.v", "d 1000\nconv.d.v")), 100, 1, 0},
      // The result added to a local: answered, declined, a sum that is no
      // real (a bool adds as 1), an argument that is none.
      {added("d 100\nconv.d.v", "d 5\nconv.d.v", "d 7\nconv.d.v"), 102, 1, 0},
      {added("d 100\nconv.d.v", "d 5\nconv.d.v", "d -1\nconv.d.v"), 94, 0, 1},
      {added("b true\nconv.b.v", "d 5\nconv.d.v", "d 7\nconv.d.v"), 3, 1, 0},
      {added("d 100\nconv.d.v", "b true\nconv.b.v", "d 7\nconv.d.v"), 106, 0, 1},
      {added("d 100\nconv.d.v", "d 5\nconv.d.v", "d 2000\nconv.d.v"), 101, 1, 0},  // a bool result
  };
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    for (const Case& c : cases) {
      g_directCalls = g_handlerCalls = 0;
      RValue r = Run(c.listing);
      EXPECT_EQ(r.val, c.result) << c.listing;
      EXPECT_EQ(g_directCalls, c.direct) << c.listing << (checking ? " (checking loop)" : "");
      EXPECT_EQ(g_handlerCalls, c.handler) << c.listing << (checking ? " (checking loop)" : "");
      RValue_Free(&r);
    }
    // The handler's error names the built-in.
    EXPECT_NE(RunError(listing("d 5\nconv.d.v", "s \"x\"\nconv.s.v")).find("vm_test_difference argument 1"),
              std::string::npos);
  }
  g_VM.alwaysDebugLoop = false;
  // The profiler sees every call: they all take the handler's path.
  g_directCalls = g_handlerCalls = g_profiled = 0;
  RValue r = RunProfiled(cases[0].listing);
  EXPECT_EQ(r.val, 102);
  EXPECT_EQ(g_handlerCalls, 1);
  EXPECT_EQ(g_directCalls, 0);
  EXPECT_GE(g_profiled, 1);
  // A replaced handler loses the direct form that answered for the old one,
  // also in code that ran the direct form before (each fused form: two
  // locals, three, the result added, a lone call).
  const std::string once[] = {cases[0].listing, cases[8].listing, cases[13].listing, cases[4].listing};
  std::vector<CCode*> ran;
  for (const std::string& l : once) {
    ran.push_back(Code(l));
    g_directCalls = g_handlerCalls = 0;
    RValue first = RValue_OfKind(KIND_UNDEFINED);
    VM_ExecCode(ran.back(), nullptr, nullptr, &first, nullptr, ArgBlock(), nullptr);
    EXPECT_EQ(g_directCalls, 1) << l;
    RValue_Free(&first);
  }
  Code_Function_Replace("vm_test_difference", Difference);
  g_directCalls = g_handlerCalls = 0;
  r = Run(cases[0].listing);
  EXPECT_EQ(r.val, 102);
  EXPECT_EQ(g_directCalls, 0);
  EXPECT_EQ(g_handlerCalls, 1);
  const double answers[] = {102, 108, 102, 5};
  for (size_t i = 0; i < ran.size(); ++i) {
    g_directCalls = g_handlerCalls = 0;
    RValue again = RValue_OfKind(KIND_UNDEFINED);
    VM_ExecCode(ran[i], nullptr, nullptr, &again, nullptr, ArgBlock(), nullptr);
    EXPECT_EQ(again.val, answers[i]) << once[i];
    EXPECT_EQ(g_directCalls, 0) << once[i];
    EXPECT_EQ(g_handlerCalls, 1) << once[i];
    RValue_Free(&again);
  }
}

namespace {
int g_inPlaceCalls = 0;
// A built-in with an in-place form: its arguments as the digits of one
// number, the first argument first (so that their order shows). The
// handler reads them as numbers and answers minus the count passed when
// fewer than two; the direct and in-place forms take two or three reals
// with a first one not negative, the in-place form declining a first
// argument of 50 (which the direct form answers). A first argument of 1000
// answers the text "big", one of 2000 answers true.
void Digits(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  ++g_handlerCalls;
  double d = argc < 2 ? -argc : 0;
  for (int i = 0; i < argc && argc >= 2; ++i) d = d * 10 + KXGetReal(args, i);
  *result = RValue_Real(d);
}
bool DigitsAnswer(RValue* result, const RValue* a0, const RValue* a1, const RValue* a2) {
  if (a0->val == 1000) {
    result->InitString("big");
    result->kind = KIND_STRING;
    result->flags = 0;
  } else if (a0->val == 2000) {
    *result = RValue_Bool(true);
  } else {
    *result = RValue_Real((a0->val * 10 + a1->val) * (a2 ? 10 : 1) + (a2 ? a2->val : 0));
  }
  return true;
}
bool DigitsDirect(RValue* result, int argc, RValue* args) {
  if (argc < 2 || argc > 3 || args[0].kind != KIND_REAL || args[1].kind != KIND_REAL || args[0].val < 0 ||
      (argc == 3 && args[2].kind != KIND_REAL))
    return false;
  ++g_directCalls;
  return DigitsAnswer(result, &args[0], &args[1], argc == 3 ? &args[2] : nullptr);
}
bool DigitsInPlace(RValue* result, const RValue* a0, const RValue* a1, const RValue* a2) {
  if (a0->kind != KIND_REAL || a1->kind != KIND_REAL || a0->val < 0 || a0->val == 50 || (a2 && a2->kind != KIND_REAL))
    return false;
  ++g_inPlaceCalls;
  return DigitsAnswer(result, a0, a1, a2);
}
}  // namespace

// A built-in's in-place form answers the fused calls of locals it takes
// (two locals, three, the result dropped or added to a local); what it
// declines goes to the direct form, then to the handler. The checking loop,
// the profiler and a replaced handler never reach it.
TEST_F(CallTest, InPlaceFormsAnswerFusedCallsOfLocals) {
  int id;
  if (!Code_Function_Find("vm_test_digits", &id)) Code_Function_Add("vm_test_digits", Digits, 2, DigitsDirect, DigitsInPlace);
  const auto locals = [](std::vector<const char*> values) {
    std::string l;
    const char* names[] = {"a", "b", "c"};
    for (size_t i = 0; i < values.size(); ++i)
      l += std::string("push.") + values[i] + "\npop.v.v $" + names[i] + "$ imm=-7\n";
    return l;
  };
  // push a; push b (; push c); call: the last pushed is the first argument
  const std::string call2 = "push.l.v $a$ imm=-7\npush.l.v $b$ imm=-7\ncall.i vm_test_digits imm=2\n";
  const std::string call3 = "push.l.v $a$ imm=-7\npush.l.v $b$ imm=-7\npush.l.v $c$ imm=-7\ncall.i vm_test_digits imm=3\n";
  const std::string hundred = "push.d 100\nconv.d.v\n";
  // c += digits(push a, push b); c
  const std::string added = "push.l.v $c$ imm=-7\n" + call2 + "add.v.v\npop.v.v $c$ imm=-7\npush.l.v $c$ imm=-7\n";
  const char* one = "d 1\nconv.d.v";
  const char* two = "d 2\nconv.d.v";
  const char* fifty = "d 50\nconv.d.v";
  const char* big = "d 1000\nconv.d.v";
  struct Case {
    std::string listing;
    double result;
    int inPlace, direct, handler;  // in the fast loop
  } cases[] = {
      {locals({one, two}) + hundred + call2 + "add.v.v\n", 121, 1, 0, 0},
      {locals({one, fifty}) + hundred + call2 + "add.v.v\n", 601, 0, 1, 0},               // to the direct form
      {locals({one, "d -1\nconv.d.v"}) + hundred + call2 + "add.v.v\n", 91, 0, 0, 1},    // to the handler
      {locals({one, "s \"9\"\nconv.s.v"}) + hundred + call2 + "add.v.v\n", 191, 0, 0, 1},
      {locals({one, two}) + hundred + call2 + "popz.v\n", 100, 1, 0, 0},
      {locals({one, big}) + hundred + call2 + "popz.v\n", 100, 1, 0, 0},  // a text dropped
      {locals({one, big}) + call2, 0, 1, 0, 0},                            // a text kept
      {locals({one, two, "d 3\nconv.d.v"}) + hundred + call3 + "add.v.v\n", 421, 1, 0, 0},
      {locals({one, two, fifty}) + hundred + call3 + "add.v.v\n", 5121, 0, 1, 0},
      {locals({one, two, "d 3\nconv.d.v"}) + hundred + call3 + "popz.v\n", 100, 1, 0, 0},
      {locals({one, two, "d 100\nconv.d.v"}) + added, 121, 1, 0, 0},
      {locals({one, fifty, "d 100\nconv.d.v"}) + added, 601, 0, 1, 0},
      {locals({one, "d 2000\nconv.d.v", "d 100\nconv.d.v"}) + added, 101, 1, 0, 0},  // a bool result
      {locals({one, two, "b true\nconv.b.v"}) + added, 22, 1, 0, 0},                 // a sum that is no real
  };
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    for (const Case& c : cases) {
      g_inPlaceCalls = g_directCalls = g_handlerCalls = 0;
      RValue r = Run(c.listing);
      if (r.Kind() == KIND_STRING)
        EXPECT_STREQ(r.GetString(), "big") << c.listing;
      else
        EXPECT_EQ(r.val, c.result) << c.listing;
      const std::string loop = checking ? " (checking loop)" : "";
      EXPECT_EQ(g_inPlaceCalls, checking ? 0 : c.inPlace) << c.listing << loop;
      EXPECT_EQ(g_directCalls, checking ? c.inPlace + c.direct : c.direct) << c.listing << loop;
      EXPECT_EQ(g_handlerCalls, c.handler) << c.listing << loop;
      RValue_Free(&r);
    }
  }
  g_VM.alwaysDebugLoop = false;
  // The profiler sees every call.
  g_inPlaceCalls = g_directCalls = g_handlerCalls = 0;
  RValue r = RunProfiled(cases[0].listing);
  EXPECT_EQ(r.val, 121);
  EXPECT_EQ(g_inPlaceCalls + g_directCalls, 0);
  EXPECT_EQ(g_handlerCalls, 1);
  // Code that ran the in-place form goes to the new handler once it is
  // replaced (two locals, three, the result added).
  std::vector<CCode*> ran;
  for (int i : {0, 7, 10}) {
    ran.push_back(Code(cases[i].listing));
    RValue first = RValue_OfKind(KIND_UNDEFINED);
    g_inPlaceCalls = 0;
    VM_ExecCode(ran.back(), nullptr, nullptr, &first, nullptr, ArgBlock(), nullptr);
    EXPECT_EQ(g_inPlaceCalls, 1) << cases[i].listing;
    RValue_Free(&first);
  }
  Code_Function_Replace("vm_test_digits", Digits);
  for (CCode* code : ran) {
    g_inPlaceCalls = g_directCalls = g_handlerCalls = 0;
    RValue again = RValue_OfKind(KIND_UNDEFINED);
    VM_ExecCode(code, nullptr, nullptr, &again, nullptr, ArgBlock(), nullptr);
    EXPECT_EQ(g_inPlaceCalls + g_directCalls, 0);
    EXPECT_EQ(g_handlerCalls, 1);
    RValue_Free(&again);
  }
}

namespace {
int g_answerCalls = 0;
// Digits' answering form: the in-place form's answer, returned.
BuiltinAnswer DigitsReturned(const RValue* a0, const RValue* a1, const RValue* a2) {
  RValue r;
  const int inPlaceCalls = g_inPlaceCalls;
  if (!DigitsInPlace(&r, a0, a1, a2)) return {0, 0, BUILTIN_DECLINED};
  g_inPlaceCalls = inPlaceCalls;
  ++g_answerCalls;
  BuiltinAnswer answer;
  std::memcpy(&answer, &r, sizeof answer);
  return answer;
}
}  // namespace

// Where a built-in has an answering form, the fused calls of locals take
// it over the in-place form, with the same results: pushed, dropped (a text
// too) or added to a local (a result that is no real, or a sum that is no
// real, going on to the add); a call it declines goes to the direct form.
TEST_F(CallTest, AnsweringFormsAnswerFusedCallsOfLocals) {
  int id;
  if (!Code_Function_Find("vm_test_digits_returned", &id))
    Code_Function_Add("vm_test_digits_returned", Digits, 2, DigitsDirect, DigitsInPlace, DigitsReturned);
  const auto run = [this](std::vector<double> locals, const std::string& tail) {
    std::string l;
    const char* names[] = {"a", "b", "c"};
    for (size_t i = 0; i < locals.size(); ++i)
      l += "push.d " + std::to_string(locals[i]) + "\nconv.d.v\npop.v.v $" + names[i] + "$ imm=-7\n";
    return Run(l + tail);
  };
  const std::string call2 = "push.l.v $a$ imm=-7\npush.l.v $b$ imm=-7\ncall.i vm_test_digits_returned imm=2\n";
  const std::string call3 = "push.l.v $a$ imm=-7\npush.l.v $b$ imm=-7\npush.l.v $c$ imm=-7\n"
                            "call.i vm_test_digits_returned imm=3\n";
  const std::string hundred = "push.d 100\nconv.d.v\n";
  const std::string added = "push.l.v $c$ imm=-7\n" + call2 + "add.v.v\npop.v.v $c$ imm=-7\npush.l.v $c$ imm=-7\n";
  struct Case {
    std::vector<double> locals;
    std::string tail;
    const char* result;
    int answered, direct;
  } cases[] = {
      {{1, 2}, hundred + call2 + "add.v.v\n", "121", 1, 0},
      {{1, 50}, hundred + call2 + "add.v.v\n", "601", 0, 1},  // declined
      {{1, 1000}, call2, "big", 1, 0},
      {{1, 1000}, hundred + call2 + "popz.v\n", "100", 1, 0},  // a text dropped
      {{1, 2, 3}, hundred + call3 + "popz.v\n", "100", 1, 0},
      {{1, 2, 3}, hundred + call3 + "add.v.v\n", "421", 1, 0},
      {{1, 2, 100}, added, "121", 1, 0},
      {{1, 2000, 100}, added, "101", 1, 0},  // a bool result
      {{1, 50, 100}, added, "601", 0, 1},
  };
  for (const Case& c : cases) {
    g_answerCalls = g_inPlaceCalls = g_directCalls = g_handlerCalls = 0;
    RValue r = run(c.locals, c.tail);
    EXPECT_EQ(r.Kind() == KIND_STRING ? std::string(r.GetString()) : std::to_string(int(r.val)), c.result) << c.tail;
    EXPECT_EQ(g_answerCalls, c.answered) << c.tail;
    EXPECT_EQ(g_directCalls, c.direct) << c.tail;
    EXPECT_EQ(g_inPlaceCalls + g_handlerCalls, 0) << c.tail;
    RValue_Free(&r);
  }
}

namespace {
// Digits with every form noting the first argument of each call it
// answers.
std::vector<double> g_tally;
void TallyHandler(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {
  g_tally.push_back(KXGetReal(args, 0));
  Digits(result, self, other, argc, args);
}
bool TallyDirect(RValue* result, int argc, RValue* args) {
  const double first = args[0].val;
  if (!DigitsDirect(result, argc, args)) return false;
  g_tally.push_back(first);
  return true;
}
bool TallyInPlace(RValue* result, const RValue* a0, const RValue* a1, const RValue* a2) {
  if (!DigitsInPlace(result, a0, a1, a2)) return false;
  g_tally.push_back(a0->val);
  return true;
}
BuiltinAnswer TallyReturned(const RValue* a0, const RValue* a1, const RValue* a2) {
  const BuiltinAnswer answer = DigitsReturned(a0, a1, a2);
  if (answer.kind != BUILTIN_DECLINED) g_tally.push_back(a0->val);
  return answer;
}
int g_loopPumps = 0;
void CountLoopPump() { ++g_loopPumps; }
}  // namespace

// A counted loop whose whole body is a fused call of locals through an
// answering form runs as its ops run one by one in the checking loop: the
// same calls in the same order, the same result, the same branches counted
// and messages pumped, for every test and sense of the loop's head, a step
// down, a call declined or answered with a text on the way, and a pump due
// inside the loop.
TEST_F(CallTest, LoopsOfOneAnsweredCallRunAsTheirOps) {
  int id;
  if (!Code_Function_Find("vm_test_tally", &id))
    Code_Function_Add("vm_test_tally", TallyHandler, 2, TallyDirect, TallyInPlace, TallyReturned);
  // c += tally(d, a), or tally(d, b, a) dropped
  const std::string added = "push.l.v $c$ imm=-7\npush.l.v $a$ imm=-7\npush.l.v $d$ imm=-7\n"
                            "call.i vm_test_tally imm=2\nadd.v.v\npop.v.v $c$ imm=-7\n";
  const std::string dropped = "push.l.v $a$ imm=-7\npush.l.v $b$ imm=-7\npush.l.v $d$ imm=-7\n"
                              "call.i vm_test_tally imm=3\npopz.v\n";
  struct Case {
    int from, limit, mode;
    const char* branch;
    int step;
    const std::string& body;
    uint32_t branchesBefore;
  } cases[] = {
      {0, 20, 1, "bf", 1, added, 0},      {0, 20, 2, "bf", 1, added, 0},  {20, 0, 6, "bf", -1, added, 0},
      {0, 12, 5, "bt", 1, dropped, 0},    {0, 10, 4, "bf", 2, dropped, 0}, {40, 60, 1, "bf", 1, added, 0},
      {995, 1005, 1, "bf", 1, dropped, 0}, {0, 20, 1, "bf", 1, added, 4090}, {0, 20, 2, "bf", 1, dropped, 4093},
  };
  g_VM.processMessages = CountLoopPump;
  for (const Case& c : cases) {
    const std::string listing =
        "push.d 7\nconv.d.v\npop.v.v $a$ imm=-7\npush.d 3\nconv.d.v\npop.v.v $b$ imm=-7\n"
        "push.d 0\nconv.d.v\npop.v.v $c$ imm=-7\npush.d " + std::to_string(c.from) +
        "\nconv.d.v\npop.v.v $d$ imm=-7\nhead:\npush.l.v $d$ imm=-7\npush.i " + std::to_string(c.limit) +
        "\nset.i.v mode=" + std::to_string(c.mode) + "\n" + c.branch + " done\n" + c.body +
        "push.l.v $d$ imm=-7\npush.i " + std::to_string(c.step) +
        "\nadd.i.v\npop.v.v $d$ imm=-7\nb head\ndone:\npush.l.v $c$ imm=-7\n";
    std::string seen[2];
    for (bool checking : {false, true}) {
      g_VM.alwaysDebugLoop = checking;
      g_tally.clear();
      g_VM.branchCount = c.branchesBefore;
      g_loopPumps = 0;
      RValue r = Run(listing);
      seen[checking] = ValueText(r) + " branches " + std::to_string(g_VM.branchCount) + " pumps " +
                       std::to_string(g_loopPumps) + " calls";
      for (double first : g_tally) seen[checking] += " " + std::to_string(int(first));
      RValue_Free(&r);
    }
    EXPECT_EQ(seen[0], seen[1]) << listing;
  }
  g_VM.alwaysDebugLoop = false;
  g_VM.processMessages = nullptr;
}

namespace {
int g_scriptSamples = 0, g_closedSamples = 0;
void CountScriptSample(int kind, int) {
  if (kind == 1) ++g_scriptSamples;
}
void CountClosedSample() { ++g_closedSamples; }
void NoPauseHere(bool) {}
void StartProfiler(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  g_VMProfiler.running = true;
  *result = RValue_Real(0);
}
}  // namespace

// Every script call made while the profiler runs opens a sample that its
// return closes, in both loops and recursively; a call that was already open
// when the profiler started closes none.
TEST_F(CallTest, TheProfilerBracketsTheScriptCallsItSawStart) {
  int id;
  if (!Code_Function_Find("vm_test_start_profiler", &id)) Code_Function_Add("vm_test_start_profiler", StartProfiler, 0);
  // down(n): n more calls of itself, answering n.
  const int down = Script("down",
                          "push.v $n$ imm=-13 id=0\npush.i 0\nset.i.v mode=2\nbf more\npush.d 0\nconv.d.v\nret.v\n"
                          "more:\npush.v $n$ imm=-13 id=0\npush.i 1\nsub.i.v\ncall.i 100000 imm=1\npush.i 1\nadd.i.v\nret.v\n",
                          0, 1, CODE_FLAG_NO_LOCALS);
  ASSERT_EQ(down, 100000);
  const int starter = Script("starter", "call.i vm_test_start_profiler imm=0\npopz.v\npush.d 2\nconv.d.v\ncall.i " +
                                            std::to_string(down) + " imm=1\nret.v\n");
  VM_Profiler_Install(CountScriptSample, CountClosedSample, NoPauseHere);
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    g_scriptSamples = g_closedSamples = 0;
    g_VMProfiler.running = true;
    RValue r = Run("push.d 5\nconv.d.v\ncall.i " + std::to_string(down) + " imm=1\n");
    EXPECT_EQ(r.val, 5);
    EXPECT_EQ(g_scriptSamples, 6) << "checking loop " << checking;
    EXPECT_EQ(g_closedSamples, 6) << "checking loop " << checking;
    // Started inside starter's call: down's three calls are bracketed,
    // starter's own call is not closed.
    g_VMProfiler.running = false;
    g_scriptSamples = g_closedSamples = 0;
    r = Run("call.i " + std::to_string(starter) + " imm=0\n");
    g_VMProfiler.running = false;
    EXPECT_EQ(r.val, 2);
    EXPECT_EQ(g_scriptSamples, 3) << "checking loop " << checking;
    EXPECT_EQ(g_closedSamples, 3) << "checking loop " << checking;
  }
  g_VM.alwaysDebugLoop = false;
}

// A script whose code entry starts inside its buffer (a shared block) runs
// from its start offset on every call: the first call, which threads the
// buffer, and the later ones that land on the entry's kept first op, in both
// loops.
TEST_F(CallTest, ScriptCallsEnterAtTheEntrysStartOffset) {
  const int tail = Script("tail", "push.d 1\nconv.d.v\nret.v\npush.d 20\nconv.d.v\nret.v\n", 0, 0, CODE_FLAG_NO_LOCALS);
  codes.back()->m_startOffset = 20;  // the second push.d (12 + 4 + 4 bytes on)
  const std::string call = "call.i " + std::to_string(tail) + " imm=0\n";
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    RValue r = Run(call + call + "add.v.v\n" + call + "add.v.v\n");
    EXPECT_EQ(r.val, 60) << "checking loop " << checking;
  }
  g_VM.alwaysDebugLoop = false;
}
