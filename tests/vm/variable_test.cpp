// The built-in variable registry and variable access by target.
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/object_base.h"
#include "value/ref_array.h"
#include "vm/variable_targets.h"
#include "value/code_variable.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"
#include "vm_fixture.h"

namespace {
// Backing store for the two accessors below, shared by the tests in this file, so a test sets it
// before relying on its value.
double g_value = 0;
bool GetValue(CInstance*, int32_t, RValue* out) {
  *out = RValue_Real(g_value);
  return true;
}
// Takes v->val without looking at the kind, so the value passed in must be a real.
bool SetValue(CInstance*, int32_t, RValue* v) {
  g_value = v->val;
  return true;
}
}  // namespace

class VariableTest : public VmTest {};

TEST_F(VariableTest, RegistryIndexesNamesAndLimits) {
  // The registry outlives a test; emptying it first makes the indexes below count from 0.
  Variable_BuiltIn_Shutdown();
  Variable_BuiltIn_Add("inst_var", GetValue, SetValue);
  Variable_BuiltIn_StartGlobals();
  Variable_BuiltIn_Add("read_only", GetValue, nullptr);
  Variable_BuiltIn_Add("again", GetValue, SetValue);
  // A repeated name takes a new index instead of replacing the old record: inst_var is 0,
  // read_only 1, and the two again records 2 and 3.
  Variable_BuiltIn_Add("again", GetValue, nullptr);
  EXPECT_EQ(Variable_BuiltIn_Find("inst_var"), 0);
  EXPECT_EQ(Variable_BuiltIn_FirstGlobal(), 1);
  EXPECT_EQ(Variable_BuiltIn_Find("again"), 3);  // the newer record wins
  EXPECT_EQ(Variable_BuiltIn_Find("never"), -1);
  EXPECT_STREQ(Variable_BuiltIn_Name(-1), "<unknown built-in variable>");
  // The count is one past the last index, so this and -1 probe both ends of the range.
  EXPECT_STREQ(Variable_BuiltIn_Name(Variable_BuiltIn_Count()), "<unknown built-in variable>");
  EXPECT_EQ(Variable_BuiltIn_Record(1)->canSet, 0);
  // Four records exist here, so 496 fillers bring the table to its limit of 500 and the next add
  // is dropped without an error.
  for (int i = Variable_BuiltIn_Count(); i < 500; ++i) Variable_BuiltIn_Add("filler", GetValue, nullptr);
  Variable_BuiltIn_Add("one too many", GetValue, nullptr);
  EXPECT_EQ(Variable_BuiltIn_Count(), 500);
  EXPECT_EQ(Variable_BuiltIn_Find("one too many"), -1);
  Variable_BuiltIn_Shutdown();
}

TEST_F(VariableTest, BuiltInsThroughTheVm) {
  Variable_BuiltIn_Shutdown();
  Variable_BuiltIn_StartGlobals();
  Variable_BuiltIn_Add("test_global", GetValue, SetValue);
  Variable_BuiltIn_Add("test_fixed", GetValue, nullptr);
  g_value = 3;
  // Reads 3 through the getter, adds 1, stores 4 through the setter and reads it back; imm=-5 and
  // imm=-1 both reach the built-in.
  RValue r = Run("push.b.v $test_global$ imm=-5\npush.i 1\nadd.i.v\npop.v.v $test_global$ imm=-1\n"
                 "push.v $test_global$ imm=-1\n");
  EXPECT_EQ(g_value, 4);
  EXPECT_EQ(r.val, 4);
  EXPECT_EQ(RunError("push.d 1\nconv.d.v\npop.v.v $test_fixed$ imm=-1\n"), "unable to set built in variable test_fixed\n");
  Variable_BuiltIn_Shutdown();
}

TEST_F(VariableTest, StructCellsGlobalsAndFlags) {
  KXObjectBase* s = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  const int id = Code_Variable_IdOf("vt_field");
  RValue v = RValue_Real(2);
  EXPECT_TRUE(Variable_SetValue_Direct(s, id, ARRAY_NO_INDEX, &v));
  RValue out;
  EXPECT_TRUE(Variable_GetValue_Direct(s, id, ARRAY_NO_INDEX, &out, false, false));
  EXPECT_EQ(out.val, 2);
  EXPECT_FALSE(Variable_GetValue_Direct(s, Code_Variable_IdOf("vt_missing"), ARRAY_NO_INDEX, &out, false, false));
  // element writes grow an array in the cell
  v = RValue_Real(9);
  // The cell held the real 2 until now; a write at index 5 turns it into an array.
  EXPECT_TRUE(Variable_SetValue_Direct(s, id, 5, &v));
  EXPECT_TRUE(Variable_GetValue_Direct(s, id, 5, &out, false, false));
  EXPECT_EQ(out.val, 9);
  RValue_Free(&out);
  // a first global assignment gets the flags 7; a later one keeps them
  const int g = Code_Variable_IdOf("vt_global");
  Variable_Global_SetValue(g, ARRAY_NO_INDEX, &v);
  RValue* cell = g_GC.globalObject->PeekSlot(g);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->flags, 7u);
  // Set by hand to something other than 7, so that a later assignment resetting the flags would
  // show.
  cell->flags = 1;
  Variable_Global_SetValue(g, ARRAY_NO_INDEX, &v);
  EXPECT_EQ(cell->flags, 1u);
  // without an instance, object targets fail and say so
  EXPECT_FALSE(Variable_GetValue(5, id, ARRAY_NO_INDEX, &out, false, false));
  // Tells why the read just above failed, so keep the two together.
  EXPECT_TRUE(Variable_InstanceNotFound());
  EXPECT_EQ(RunError("push.v $vt_field$ imm=5\n"), "Unable to find any instance for object index '5' name '<undefined>'");
}

TEST_F(VariableTest, ArgumentsPastTheCountAndReadErrors) {
  // Reading an argument slot past the passed count fails cleanly; writing it
  // writes nothing outside the argument block.
  CCode* c = Code("push.v $x$ imm=-13 id=3\n", 4, 0);
  try {
    VM_ExecCode(c, nullptr, nullptr, nullptr, nullptr, ArgBlock(), nullptr);
    ADD_FAILURE() << "no error";
  } catch (const KXQVLException& e) {
    EXPECT_NE(ErrorMessage(e.m_value).find("not set before reading it."), std::string::npos);
  }
  // One argument is passed, so the write of 5 to slot 3 lands past the block; the 1 pushed last
  // becomes the result.
  CCode* w = Code("push.d 5\nconv.d.v\npop.v.v $x$ imm=-13 id=3\npush.d 1\nconv.d.v\n", 4, 0);
  RValue args[1] = {RValue_Real(7)};
  RValue r;
  VM_ExecCode(w, nullptr, nullptr, &r, nullptr, ArgBlock(args, 1), nullptr);
  // The 7 shows the passed argument was left alone, and the result 1 that the run carried on after
  // the write.
  EXPECT_EQ(args[0].val, 7);
  EXPECT_EQ(r.val, 1);
}
