// The value stack's edges: a stack that grows keeps the caller's view of its
// arguments, and every push or pop whose size the code chooses either grows
// the stack or raises an error, never reaching past the block. The inner
// runs here start while an outer run is active: the pool hands out
// neighbouring blocks, so a run that leaves its block at the low end lands in
// the outer run's arguments and frame, which the outer run reads afterwards.
#include <string>

#include "value/arg_readers.h"
#include "value/rvalue.h"
#include "vm/code_function.h"
#include "vm/vm_error.h"
#include "vm/script.h"
#include "vm/vm_exec.h"
#include "vm_fixture.h"

namespace {
CCode* g_inner = nullptr;
std::string g_innerError;

// Runs g_inner as a nested run; its result (or real -1 after an error) is the
// built-in's result.
void RunInner(RValue* result, KXObjectBase* self, KXObjectBase* other, int, RValue*) {
  RValue r = RValue_Real(-1);
  try {
    VM_ExecCode(g_inner, self, other, &r, nullptr, ArgBlock(), nullptr);
  } catch (const KXQVLException& e) {
    g_innerError = ErrorMessage(e.m_value);
  }
  *result = r;
}

void Sum(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  double s = 0;
  for (int i = 0; i < argc; ++i) s += args[i].val;
  *result = RValue_Real(s);
}

int Builtin(const char* name, BuiltinFunctionHandler h, int count) {
  int id;
  if (!Code_Function_Find(name, &id)) {
    Code_Function_Add(name, h, count);
    Code_Function_Find(name, &id);
  }
  return id;
}

// script_execute's road: runs the script whose callable id is argument 0
// as a nested run, given the other arguments; its result is the built-in's.
void ExecuteScript(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {
  CScript* script = argc > 0 ? Script_Find(KXGetInt32Sat(args, 0) - CALLABLE_SCRIPT_BASE) : nullptr;
  ArgBlock given(args + 1, argc - 1);
  if (script) VM_ExecCode(self, other, script->m_pCode, result, nullptr, given);
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
}  // namespace

class StackEdgesTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    Builtin("vm_test_run_inner", RunInner, 0);
    Builtin("vm_test_edge_sum", Sum, -1);
    Builtin("vm_test_execute", ExecuteScript, -1);
    g_innerError.clear();
  }
  // Runs the listing as an inner run of an outer run given the argument 42;
  // the outer run answers the inner result plus its own argument, read back
  // after the inner run ended.
  double Nested(const std::string& inner, int innerArgs = 0) {
    g_inner = Code(inner, 4, innerArgs);
    CCode* outer = Code("call.i vm_test_run_inner imm=0\npush.v $x$ imm=-13 id=0\nadd.v.v\n", 4, 1);
    RValue args[1] = {RValue_Real(42)};
    RValue r = RValue_Real(-1000);
    VM_ExecCode(outer, nullptr, nullptr, &r, nullptr, ArgBlock(args, 1), nullptr);
    const double d = r.val;
    RValue_Free(&r);
    return d;
  }
  // The message of the error a run of the code raises.
  static std::string RunErrorOf(CCode* c) {
    try {
      VM_ExecCode(c, nullptr, nullptr, nullptr, nullptr, ArgBlock(), nullptr);
    } catch (const KXQVLException& e) {
      return ErrorMessage(e.m_value);
    }
    return "<no error>";
  }
};

TEST_F(StackEdgesTest, ArgumentsReachTheCallerAfterTheStackGrew) {
  // depth(n) recurses n deep (the stack grows twice); then the run writes
  // argument 0 and a text into argument 1, which the caller did not pass.
  const int depth = Script("depth",
                           "push.v $n$ imm=-13 id=0\npush.i 0\nset.i.v mode=2\nbf more\npush.d 0\nconv.d.v\nret.v\n"
                           "more:\npush.v $n$ imm=-13 id=0\npush.i 1\nsub.i.v\ncall.i 100000 imm=1\npush.i 1\nadd.i.v\nret.v\n",
                           0, 1);
  ASSERT_EQ(depth, 100000);
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    CCode* c = Code("push.d 2000\nconv.d.v\ncall.i 100000 imm=1\npop.v.v $x$ imm=-13 id=0\n"
                    "push.s \"kept by the run\"\nconv.s.v\npop.v.v $x$ imm=-13 id=1\n",
                    4, 2);
    RValue one = RValue_Real(1);
    ArgBlock args(&one, 1);
    VM_ExecCode(c, nullptr, nullptr, nullptr, nullptr, args, nullptr);
    EXPECT_EQ(args[0].val, 2000) << "checking loop " << checking;
  }
  g_VM.alwaysDebugLoop = false;
}

TEST_F(StackEdgesTest, ARunDeclaringMoreArgumentsThanTheBlockHoldsGetsALargerBlock) {
  // 3,000 declared arguments, none given: all read undefined, none written
  // outside the run's block.
  CCode* c = Code("push.v $x$ imm=-13 id=255\npush.v $x$ imm=-13 id=0\nset.v.v mode=3\nconv.b.v\n", 4, 3000);
  ASSERT_EQ(c->m_argumentCount, 3000);
  g_inner = c;
  CCode* outer = Code("call.i vm_test_run_inner imm=0\npush.v $x$ imm=-13 id=0\nadd.v.v\n", 4, 1);
  RValue args[1] = {RValue_Real(42)};
  RValue r;
  VM_ExecCode(outer, nullptr, nullptr, &r, nullptr, ArgBlock(args, 1), nullptr);
  EXPECT_EQ(r.val, 43) << "undefined equals undefined; the outer argument is intact";
  // A count no stack may hold is refused.
  EXPECT_EQ(RunErrorOf(Code("push.d 1\nconv.d.v\n", 4, 100000000)), "stack overflow");
}

TEST_F(StackEdgesTest, PushesPastTheBlockGrowTheStack) {
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    // 2,100 arguments pushed one by one, then summed by a built-in.
    EXPECT_EQ(Nested(Repeat("push.d 1\nconv.d.v\n", 2100) + "call.i vm_test_edge_sum imm=2100\n"), 2142)
        << g_innerError;
    // 2,100 locals pushed by the run loop's inline form.
    EXPECT_EQ(Nested("push.d 1\nconv.d.v\npop.v.v $a$ imm=-7\n" + Repeat("push.l.v $a$ imm=-7\n", 2100) +
                     "call.i vm_test_edge_sum imm=2100\n"),
              2142)
        << g_innerError;
    // dup of 2,048 values pushes 32 KB more.
    EXPECT_EQ(Nested(Repeat("push.d 1\nconv.d.v\n", 2048) + "dup.v imm=2047\ncall.i vm_test_edge_sum imm=4096\n"),
              4138)
        << g_innerError;
    // A loop that only pushes ends at the stack's limit.
    EXPECT_EQ(Nested("top:\npush.d 1\nconv.d.v\nb top\n"), 41);
    EXPECT_EQ(g_innerError, "stack overflow");
    g_innerError.clear();
    EXPECT_EQ(g_VM.stackBytes, 0) << "every run's stack is given back to the budget";
  }
  g_VM.alwaysDebugLoop = false;
}

TEST_F(StackEdgesTest, PopsPastTheRunsValuesAreErrors) {
  struct Case {
    const char* listing;
  } cases[] = {
      {"call.i vm_test_edge_sum imm=65535\n"},                     // a built-in taking 65,535 arguments
      {"push.d 1\nconv.d.v\ncall.i vm_test_edge_sum imm=3\n"},      // one more than there are
      {"push.d 1\nconv.d.v\npush.d 2\nconv.d.v\npop.e.v imm=0x0040\n"},  // exchange below the values
      {"push.d 1\nconv.d.v\npush.d 2\nconv.d.v\npop.e.v imm=0x4004\n"},  // exchange moving the top past them
      {"push.d 1\nconv.d.v\ndup.v imm=4\n"},                        // dup of five values over one
      {"push.i 7\ndup.i imm=32767\n"},                              // dup of 32,768 slots (128 KB) over one
      {"push.d 1\nconv.d.v\ndup.v imm=0x87ff\n"},                   // dup's move mode over 2,047 values
      {"push.i 1\ndup.i imm=0x8801\n"},                             // moved below a slot that is not there
      {"push.i 5\npush.i 5\npopenv types=0xf0\n"},                  // a break out of a with-statement never entered
      {"push.i -1\npush.i -1\npopenv 0\n"},                         // words in the shape of a list record
      {"push.i 3\npush.i 3\npopenv 0\n"},                           // words in the shape of a pending record
      {"push.d 1\nconv.d.v\npush.v $q$ imm=-10\n"},                 // a member read without its key
      {"push.d 1\nconv.d.v\npop.v.v $q$ imm=-9\n"},                 // a store through a target not there
      {"push.d 1\nconv.d.v\npush.i 0\npopaf\n"},                     // an element store without its reference
  };
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    for (const Case& c : cases) {
      EXPECT_EQ(Nested(c.listing), 41) << c.listing;
      EXPECT_EQ(g_innerError, "stack underflow") << c.listing;
      g_innerError.clear();
    }
    // A return whose value is not there, and a call passing more arguments
    // than its caller holds.
    const int empty = Script("empty_ret", "ret.v\n");
    EXPECT_EQ(Nested("call.i " + std::to_string(empty) + " imm=0\n"), 41);
    EXPECT_EQ(g_innerError, "stack underflow");
    g_innerError.clear();
    const int two = Script("two_args", "push.v $x$ imm=-13 id=1\nret.v\n", 4, 2);
    EXPECT_EQ(Nested("push.d 1\nconv.d.v\ncall.i " + std::to_string(two) + " imm=9\n"), 41);
    EXPECT_EQ(g_innerError, "stack underflow");
    g_innerError.clear();
  }
  g_VM.alwaysDebugLoop = false;
}

TEST_F(StackEdgesTest, AnErrorHandsTheArgumentsBackAndClosesTheOpenCalls) {
  // The run replaces its given text argument, calls a script with a fresh
  // text that then fails: the caller holds the replacement (the text it gave
  // was released by the run), and the open call's argument is released.
  const int fails = Script("fails_with_text", "push.l.v $nothere$ imm=-7\nret.v\n", 4, 1);
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    CCode* c = Code("push.s \"new\"\npush.s \" text\"\nadd.s.s\nconv.s.v\npop.v.v $x$ imm=-13 id=0\n"
                    "push.s \"fresh\"\npush.s \" argument\"\nadd.s.s\nconv.s.v\ncall.i " +
                        std::to_string(fails) + " imm=1\n",
                    4, 1);
    ArgBlock args(1);
    RValue given;
    given.SetString("given text");
    args.Take(0, &given);
    EXPECT_THROW(VM_ExecCode(c, nullptr, nullptr, nullptr, nullptr, args, nullptr), KXQVLException);
    ASSERT_EQ(args[0].Kind(), KIND_STRING);
    EXPECT_STREQ(args[0].GetString(), "new text") << "checking loop " << checking;
  }
  g_VM.alwaysDebugLoop = false;
}

// A script that runs itself through a built-in nests a run per call: the
// nesting ends with "stack overflow", as a recursion inside one run does,
// before the native stack runs out; every run is closed on the way out.
TEST_F(StackEdgesTest, RunsNestedTooDeepRaiseStackOverflow) {
  const int again = Script("again", "push.i 100000\nconv.i.v\ncall.i vm_test_execute imm=1\nret.v\n");
  ASSERT_EQ(again, 100000);
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    EXPECT_EQ(RunErrorOf(Code("push.i 100000\nconv.i.v\ncall.i vm_test_execute imm=1\n")), "stack overflow")
        << "checking loop " << checking;
    EXPECT_EQ(g_VM.currentRun, nullptr);
    EXPECT_EQ(g_VM.stackBytes, 0);
  }
  g_VM.alwaysDebugLoop = false;
  // A run nested within the bound still runs.
  EXPECT_EQ(Nested("push.d 1\nconv.d.v\n"), 43);
}
