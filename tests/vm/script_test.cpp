// The script table filled from SCPT: names with and without the prefix,
// lookups, and Script_Perform's handling of results, arguments and failures.
#include "value/arg_block.h"
#include "value/ref_string.h"
#include "world/world_fixture.h"

namespace {

using namespace listing;

// Tests of the script table and of running scripts by index. Each test first adds its scripts to
// `game`, then calls Load and Script_Prepare, and only after that looks scripts up or performs
// them; indexes follow the order of the AddScript calls.
class ScriptTest : public WorldTest {
 protected:
  // The code entry gets the suffix "_code", so it never shares the script's own name; a test can
  // then tell which of the two a message or lookup uses.
  void AddScript(const std::string& name, const std::string& text) {
    game.AddScript(gamebuild::Script{name, GameCode(name + "_code", text)});
  }
  // Checks the kind before reading the text, so a result that is not a string fails the comparison
  // with a readable value.
  static std::string Text(const RValue& v) { return v.Kind() == KIND_STRING ? v.GetString() : "<not text>"; }
};

TEST_F(ScriptTest, NamesAndLookups) {
  AddScript("qvl_Script_move", "exit\n");
  AddScript("move", "exit\n");
  AddScript("jump", "exit\n");
  // Takes index 3: it counts towards Script_Count, yet has no name and does not exist for
  // Script_Exists.
  game.scripts.emplace_back();  // an empty slot
  ASSERT_TRUE(Load());
  ASSERT_TRUE(Script_Prepare());
  EXPECT_EQ(Script_Count(), 4);
  EXPECT_STREQ(Script_GetName(0), "move");
  EXPECT_STREQ(Script_GetName(1), "move");
  // The name getter accepts both forms of an index: 100002 means slot 2.
  EXPECT_STREQ(Script_GetName(100002), "jump");
  EXPECT_STREQ(Script_GetRawName(0), "qvl_Script_move");
  EXPECT_STREQ(Script_GetRawName(3), "<undefined>");
  EXPECT_STREQ(Script_GetName(3), "<undefined>");
  // Without its prefix, slot 0 is also called "move", so slots 0 and 1 compete and the answer is
  // 100000 + 1.
  EXPECT_EQ(Script_FindAsset("move"), 100001) << "the higher index wins";
  EXPECT_EQ(Script_FindAsset("qvl_Script_move"), 100000);
  EXPECT_EQ(Script_FindAsset("run"), -1);
  // Unlike Script_FindAsset, this returns the bare index, without 100000 added.
  EXPECT_EQ(Script_FindByName("jump"), 2);
  EXPECT_EQ(Script_FindByName("JUMP"), -1);
  EXPECT_TRUE(Script_Exists(2));
  EXPECT_TRUE(Script_Exists(100002));
  EXPECT_FALSE(Script_Exists(3));
  EXPECT_NE(Script_Find(2), nullptr);
  EXPECT_EQ(Script_Find(100002), nullptr) << "Script_Find takes no offset off";
  EXPECT_EQ(CScript_GetCode(Script_Find(2)), Script_FindByCodeIndex(2)->GetCode());
}

TEST_F(ScriptTest, PerformRunsAndReportsFailure) {
  AddScript("answer", "push.d 42\nconv.d.v\nret.v\n");
  AddScript("broken_one", "push.g.v $missing_one$ imm=-5\nret.v\n");
  AddScript("broken_two", "push.g.v $missing_two$ imm=-5\nret.v\n");
  ASSERT_TRUE(Load());
  ASSERT_TRUE(Script_Prepare());
  KXObjectBase* global = g_GC.globalObject;

  // Slot 0 holds a string so that a run which released or changed the caller's arguments would
  // show in the check after it.
  ArgBlock args(2);
  RValue text;
  text.SetString("the block's");
  args.Take(0, &text);
  RValue seven = RValue_Real(7);
  args.Take(1, &seven);
  RValue result = RValue_Real(0);
  EXPECT_TRUE(Script_Perform(100000, global, global, &result, args));
  EXPECT_EQ(result.val, 42);
  EXPECT_STREQ(args[0].GetString(), "the block's") << "the arguments stay the caller's";

  EXPECT_FALSE(Script_Perform(1, global, global, &result, args));
  EXPECT_EQ(Text(result), "ERROR");
  ASSERT_NE(g_VMError.lastError, nullptr);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(std::string(g_VMError.lastError->Get()).rfind("In script broken_one:\n", 0), 0u);
  ArgBlock none;
  EXPECT_FALSE(Script_Perform(2, global, global, &result, none));
  EXPECT_EQ(std::string(g_VMError.lastError->Get()).rfind("In script broken_two:\n", 0), 0u)
      << "only the last failure's message is kept";
  EXPECT_NE(std::string(g_VMError.lastError->Get()).find("missing_two"), std::string::npos);
  RValue_Free(&result);

  EXPECT_FALSE(Script_Perform(7, global, global, &result, none)) << "an index outside the table";
}

TEST_F(ScriptTest, AnEmptyScriptRunsNothingAndLeavesItsArguments) {
  gamebuild::CodeBlock empty;
  empty.name = "empty_code";
  game.AddScript(gamebuild::Script{"empty", game.AddCode(empty)});
  ASSERT_TRUE(Load());
  ASSERT_TRUE(Script_Prepare());
  RValue three = RValue_Real(3);
  ArgBlock arg(&three, 1);
  RValue result = RValue_Real(0);
  // True here means that nothing failed, not that a script returned a value.
  EXPECT_TRUE(Script_Perform(0, g_GC.globalObject, g_GC.globalObject, &result, arg));
  EXPECT_EQ(arg[0].Kind(), KIND_REAL);
  EXPECT_EQ(arg[0].val, 3);
}

}  // namespace
