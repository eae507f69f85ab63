// Branches, message pumping, with-statements over objects, self and other.
#include <cstdint>
#include <string>

#include "base/memory_manager.h"
#include "value/object_base.h"
#include "vm/vm_exec.h"
#include "vm_fixture.h"

namespace {
int g_pumps = 0;
void CountPump() { ++g_pumps; }
}  // namespace

class FlowTest : public VmTest {};

TEST_F(FlowTest, BranchesPopTheirBool) {
  RValue r = Run("push.d 1\nconv.d.v\npush.b 0\nbt skip\npush.d 2\nconv.d.v\nadd.v.v\nskip:\n");
  EXPECT_EQ(r.val, 3);
  r = Run("push.d 1\nconv.d.v\npush.b 0\nbf skip\npush.d 2\nconv.d.v\nadd.v.v\nskip:\n");
  EXPECT_EQ(r.val, 1);
}

TEST_F(FlowTest, MessagesArePumpedEvery4096Branches) {
  g_VM.processMessages = CountPump;
  g_VM.branchCount = 0;
  g_pumps = 0;
  // 8192 taken branches (the loop's bt) plus 1 for the final fall-through
  RValue r = Run("push.d 0\nconv.d.v\npop.v.v $a$ imm=-7\ntop:\npush.l.v $a$ imm=-7\npush.i 1\nadd.i.v\n"
                 "pop.v.v $a$ imm=-7\npush.l.v $a$ imm=-7\npush.i 8192\nset.i.v mode=1\nbt top\n"
                 "push.l.v $a$ imm=-7\n");
  EXPECT_EQ(r.val, 8192);
  EXPECT_EQ(g_VM.branchCount, 8192u);
  EXPECT_EQ(g_pumps, 2);
  // A loop tested at its head: each round counts the test and the b that
  // goes back (run by the fast loop as one step); the 4096th branch is a b
  // when counting starts at 0, the test when it starts at 1. Both loops
  // count alike.
  const char* headTested = "push.d 0\nconv.d.v\npop.v.v $a$ imm=-7\ntop:\npush.l.v $a$ imm=-7\npush.i 3000\n"
                           "set.i.v mode=1\nbf done\npush.l.v $a$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $a$ imm=-7\n"
                           "b top\ndone:\npush.l.v $a$ imm=-7\n";
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    for (uint32_t start : {0u, 1u, 4095u}) {
      g_VM.branchCount = start;
      g_pumps = 0;
      r = Run(headTested);
      EXPECT_EQ(r.val, 3000);
      EXPECT_EQ(g_VM.branchCount, start + 6001u) << start << (checking ? " (checking loop)" : "");
      EXPECT_EQ(g_pumps, start == 4095u ? 2 : 1) << start << (checking ? " (checking loop)" : "");
    }
  }
  g_VM.alwaysDebugLoop = false;
  g_VM.processMessages = nullptr;
}

TEST_F(FlowTest, WithOverAStructAndOverOther) {
  KXObjectBase* s = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  KXObjectBase* self = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  KXObjectBase* other = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  RValue v = RValue_Real(5);
  s->Add("wx", &v, 0);
  v = RValue_Real(7);
  other->Add("wx", &v, 0);
  CCode* c = Code(
      // with (struct) { a = wx }
      "push.v $sv$ imm=-1\npushenv end1 types=0x80\nbody1:\npush.v $wx$ imm=-1\npop.v.v $a$ imm=-7\n"
      "end1:\npopenv body1\n"
      // with (other) { b = wx }
      "push.i -2\npushenv end2\nbody2:\npush.v $wx$ imm=-1\npop.v.v $b$ imm=-7\nend2:\npopenv body2\n"
      // with (noone) { a = 0 }
      "push.i -4\npushenv end3\nbody3:\npush.d 0\npop.v.d $a$ imm=-7\nend3:\npopenv body3\n"
      "push.l.v $a$ imm=-7\npush.l.v $b$ imm=-7\nadd.v.v\n");
  RValue sv = RValue_OfKind(KIND_OBJECT);
  sv.pObj = s;
  self->Add("sv", &sv, 0);
  RValue r;
  VM_ExecCode(c, self, other, &r, nullptr, ArgBlock(), nullptr);
  EXPECT_EQ(r.val, 12);
}

// A with-statement's record is kept beside the stack: words pushed in the
// shape of one are none, so "popenv" neither frees a block they name nor
// takes self and other from them.
TEST_F(FlowTest, WithRecordsMadeOfPushedWordsAreNone) {
  void* victim = KX_ALLOC(64);
  int bogus = 0;
  auto word = [](const void* p) { return "push.l " + std::to_string(reinterpret_cast<intptr_t>(p)) + "\n"; };
  // self, other, then a list record's block and cursor, or a single one's 0
  const std::string saved = word(&bogus) + word(&bogus);
  const std::string list = saved + word(victim) + word(static_cast<char*>(victim) + 8) + "push.l -1\n";
  for (bool checking : {false, true}) {
    g_VM.alwaysDebugLoop = checking;
    for (const std::string& listing :
         {list + "popenv types=0xf0\n", list + "popenv 0\n", saved + "push.l 0\npopenv 0\n"})
      EXPECT_EQ(RunError(listing), "stack underflow") << listing << (checking ? " (checking loop)" : "");
  }
  g_VM.alwaysDebugLoop = false;
  KX_FREE(victim);  // still the test's
}

TEST_F(FlowTest, InlineFormsFallBackForOperandsThatAreNotReals) {
  // int64 local plus a constant keeps int64 arithmetic
  RValue r = Run("push.l 5\npop.v.l $a$ imm=-7\npush.l.v $a$ imm=-7\npush.i 1\nadd.i.v\n");
  EXPECT_EQ(r.Kind(), KIND_INT64);
  EXPECT_EQ(r.v64, 6);
  // a string local in a compare-and-branch compares as text
  r = Run("push.s \"9\"\nconv.s.v\npop.v.v $a$ imm=-7\npush.s \"10\"\nconv.s.v\npop.v.v $b$ imm=-7\n"
          "push.d 0\nconv.d.v\npop.v.v $c$ imm=-7\n"
          "push.l.v $a$ imm=-7\npush.l.v $b$ imm=-7\nset.v.v mode=6\nbf done\n"
          "push.d 1\nconv.d.v\npop.v.v $c$ imm=-7\ndone:\npush.l.v $c$ imm=-7\n");
  EXPECT_EQ(r.val, 1);  // "9" > "10" in text order
  // a divisor too small still raises the operator's error
  EXPECT_EQ(RunError("push.d 5\nconv.d.v\npop.v.v $a$ imm=-7\npush.l.v $a$ imm=-7\npush.d 1e-12\nmod.d.v\n"),
            "DoMod :: Divide by zero");
  // the stored local takes the real result; a string left in it is replaced
  r = Run("push.s \"s\"\nconv.s.v\npop.v.v $b$ imm=-7\npush.d 2\nconv.d.v\npop.v.v $a$ imm=-7\n"
          "push.l.v $a$ imm=-7\npush.i 3\nmul.i.v\npop.v.v $b$ imm=-7\npush.l.v $b$ imm=-7\n");
  EXPECT_EQ(r.Kind(), KIND_REAL);
  EXPECT_EQ(r.val, 6);
}

TEST_F(FlowTest, ThreeOperandAndStoringInlineForms) {
  // c = a + b * 4 (three-operand form); d = (a + b) * 4 (operator and store
  // over the top); then c - d
  RValue r = Run(
      "push.d 2\nconv.d.v\npop.v.v $a$ imm=-7\npush.d 3\nconv.d.v\npop.v.v $b$ imm=-7\n"
      "push.l.v $a$ imm=-7\npush.l.v $b$ imm=-7\npush.i 4\nmul.i.v\nadd.v.v\npop.v.v $c$ imm=-7\n"
      "push.l.v $a$ imm=-7\npush.l.v $b$ imm=-7\nadd.v.v\npush.d 4\nmul.d.v\npop.v.v $d$ imm=-7\n"
      "push.l.v $c$ imm=-7\npush.l.v $d$ imm=-7\nsub.v.v\n");
  EXPECT_EQ(r.val, 14 - 20);
  // an int64 operand takes the general path with the same result kinds
  r = Run("push.l 2\npop.v.l $a$ imm=-7\npush.d 3\nconv.d.v\npop.v.v $b$ imm=-7\n"
          "push.l.v $a$ imm=-7\npush.l.v $b$ imm=-7\npush.i 4\nmul.i.v\nadd.v.v\n");
  EXPECT_EQ(r.Kind(), KIND_REAL);
  EXPECT_EQ(r.val, 14);
}
