// Data movement: constants, locals, globals, stores, dup, exchange, popz.
#include "value/gc.h"
#include "value/object_base.h"
#include "value/ref_string.h"
#include "vm/vm_exec.h"
#include "vm/vm_strings.h"
#include "vm_fixture.h"

class DataTest : public VmTest {};

TEST_F(DataTest, PushIAndStringConstants) {
  RValue r = Run("push.i.i -1 imm=-1\nconv.i.v\n");
  EXPECT_EQ(r.val, -1);
  // A string constant pushed twice shares the table's holder: no new string
  // per push, and every reference is given back.
  const int live = VM_StringSlot_LiveCount();
  r = Run("push.s \"same\"\npush.s \"same\"\nadd.s.s\nconv.s.v\n");
  EXPECT_STREQ(r.GetString(), "samesame");
  RValue_Free(&r);
  EXPECT_EQ(VM_StringSlot_LiveCount(), live);
  const int index = VM_Strings_Find("same");
  ASSERT_GE(index, 0);
  RefString* shared = VM_Strings_Ref(index);
  EXPECT_EQ(shared->m_refCount, 2);  // the table's reference and ours
  RefString::Release(shared);
}

TEST_F(DataTest, LocalsGlobalsAndReadErrors) {
  RValue r = Run(
      "push.d 4\nconv.d.v\npop.v.v $a$ imm=-7\n"
      "push.l.v $a$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $g$ imm=-5\n"
      "push.g.v $g$ imm=-5\n");
  EXPECT_EQ(r.val, 5);
  const std::string local = RunError("push.l.v $b$ imm=-7\n");
  EXPECT_EQ(local.rfind("local variable ", 0), 0u) << local;
  EXPECT_NE(local.find("(100001, -2147483648) not set before reading it."), std::string::npos) << local;
  EXPECT_EQ(RunError("push.g.v $nothere$ imm=-5\n").rfind("global variable name 'nothere'", 0), 0u);
}

TEST_F(DataTest, StoresConvertByTheSecondType) {
  RValue r = Run("push.i 3\npop.v.i $a$ imm=-7\npush.l.v $a$ imm=-7\n");
  EXPECT_EQ(r.Kind(), KIND_REAL);
  EXPECT_EQ(r.val, 3);
  r = Run("push.l 3\npop.v.l $a$ imm=-7\npush.l.v $a$ imm=-7\n");
  EXPECT_EQ(r.Kind(), KIND_INT64);
  EXPECT_EQ(RunError("push.f 1\npop.v.f $a$ imm=-7\n"), "Pop :: Execution Engine");
  EXPECT_EQ(RunError("push.d 1\nf9ff00450000000000000000 pop.d.d\n"), "Pop :: Execution Error - Instruction malformed");
}

TEST_F(DataTest, DupCopiesAndMoves) {
  // dup of a string variable shares the holder; dup of a raw string copies it.
  RValue r = Run("push.s \"x\"\nconv.s.v\ndup.v\nadd.v.v\n");
  EXPECT_STREQ(r.GetString(), "xx");
  RValue_Free(&r);
  // two slots duplicated in order: 1, 2 becomes 1, 2, 1, 2
  r = Run("push.i 1\npush.i 2\ndup.i imm=1\nsub.i.i\nconv.i.v\npop.v.v $a$ imm=-7\nsub.i.i\nconv.i.v\n");
  EXPECT_EQ(r.val, -1);
  // move mode: x, y, z (from the top) become y, z, x
  r = Run("push.i 3\npush.i 2\npush.i 1\ndup.i imm=0x9001\nconv.i.v\n");
  EXPECT_EQ(r.val, 2);
}

TEST_F(DataTest, ExchangeSwapsTheTopSlots) {
  // pop.e with n = slot size swaps the two top values: 10 - 3 becomes 3 - 10
  RValue r = Run("push.d 10\nconv.d.v\npush.d 3\nconv.d.v\npop.e.v imm=0x0004\nsub.v.v\n");
  EXPECT_EQ(r.val, -7);
}

TEST_F(DataTest, PopzDropsAndReleases) {
  RValue r = Run("push.d 1\nconv.d.v\npush.s \"gone\"\npopz.s\npush.s \"gone too\"\nconv.s.v\npopz.v\n");
  EXPECT_EQ(r.val, 1);
}

TEST_F(DataTest, LocalArrayElementsReadAndWrittenInPlace) {
  // a[i] = i * 2 for i in 0..9, written last element first, then the sum of
  // a[i] > 5 as bools; run with a self so the array has an owner.
  CCode* c = Code(
      "push.d 18\npush.i 9\npop.v.d $a$ imm=-7 ref=0x04\n"
      "push.i 0\nconv.i.v\npop.v.v $b$ imm=-7\n"
      "fill:\npush.l.v $b$ imm=-7\npush.i 9\nset.i.v mode=1\nbf filled\n"
      "push.l.v $b$ imm=-7\npush.i 2\nmul.i.v\npush.l.v $b$ imm=-7\nconv.v.i\npop.v.v $a$ imm=-7 ref=0x04\n"
      "push.l.v $b$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $b$ imm=-7\nb fill\n"
      "filled:\npush.i 0\nconv.i.v\npop.v.v $c$ imm=-7\npush.i 0\nconv.i.v\npop.v.v $b$ imm=-7\n"
      "count:\npush.l.v $b$ imm=-7\npush.i 10\nset.i.v mode=1\nbf done\n"
      "push.l.v $b$ imm=-7\nconv.v.i\npush.v $a$ imm=-7 ref=0x04\npush.i 5\nset.i.v mode=6\nconv.b.v\n"
      "conv.v.b\nconv.b.v\npush.l.v $c$ imm=-7\nadd.v.v\npop.v.v $c$ imm=-7\n"
      "push.l.v $b$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $b$ imm=-7\nb count\n"
      "done:\npush.l.v $c$ imm=-7\n");
  KXObjectBase* self = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  RValue r;
  VM_ExecCode(c, self, self, &r, nullptr, 0, nullptr, nullptr);
  EXPECT_EQ(r.val, 7);  // 6, 8, 10, 12, 14, 16 and 18 exceed 5
  // conv of reals to int32 and bool as the general conversion does
  r = Run("push.d -2.7\nconv.d.v\nconv.v.i\nconv.i.v\n");
  EXPECT_EQ(r.val, -2);
  r = Run("push.d 0.5\nconv.d.v\nconv.v.b\nconv.b.v\n");
  EXPECT_EQ(r.val, 0);
}

TEST_F(DataTest, ConstantStoresIntoLocalArrayElements) {
  // a[4] = 0 first, then a[i] = 3 for i in 0..4 (the constant-store form),
  // then the sum of the elements read back.
  CCode* c = Code(
      "push.d 0\npush.i 4\npop.v.d $a$ imm=-7 ref=0x04\n"
      "push.i 0\nconv.i.v\npop.v.v $b$ imm=-7\n"
      "fill:\npush.l.v $b$ imm=-7\npush.i 5\nset.i.v mode=1\nbf filled\n"
      "push.i 3\npush.l.v $b$ imm=-7\nconv.v.i\npop.v.i $a$ imm=-7 ref=0x04\n"
      "push.l.v $b$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $b$ imm=-7\nb fill\n"
      "filled:\npush.d 0\nconv.d.v\npop.v.v $c$ imm=-7\npush.i 0\nconv.i.v\npop.v.v $b$ imm=-7\n"
      "sum:\npush.l.v $b$ imm=-7\npush.i 5\nset.i.v mode=1\nbf done\n"
      "push.l.v $b$ imm=-7\nconv.v.i\npush.v $a$ imm=-7 ref=0x04\npush.l.v $c$ imm=-7\nadd.v.v\npop.v.v $c$ imm=-7\n"
      "push.l.v $b$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $b$ imm=-7\nb sum\n"
      "done:\npush.l.v $c$ imm=-7\n");
  KXObjectBase* self = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  RValue r;
  VM_ExecCode(c, self, self, &r, nullptr, 0, nullptr, nullptr);
  EXPECT_EQ(r.val, 15);
}
