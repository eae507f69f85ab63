/*
 * Checks how code entries are built from the loaded game's code records, looked up and run. The
 * fixture publishes one hand-made record through g_Variables and g_GameData; each test passes a
 * record index to Code_AddEntry, hands the position it returns to Code_GetEntry, and inspects the
 * entry or runs it with Code_Execute. These globals outlive a test, so TearDown resets them.
 */
#include <gtest/gtest.h>

#include "base/command_line.h"
#include "game/code_chunks.h"
#include "base/game_data.h"
#include "vm/code_entry.h"
#include "value/value_test_env.h"

namespace {

class CodeEntryTest : public ValueTest {
 protected:
  void SetUp() override {
    ValueTest::SetUp();
    g_Variables.entries.clear();
    CodeEntryData e;
    e.name = "qvl_Script_jump";
    e.bytecode = bytes_;
    e.length = sizeof bytes_;
    e.locals = 4;
    // The low bits hold the argument count and bits 13 up the flags: 0x6002 reads back as 2
    // arguments and flags 3.
    e.argsWord = (3u << 13) | 2u;  // flags 3, two arguments
    e.startOffset = 8;
    g_Variables.entries.push_back(e);
    g_GameData.hasCode = true;
    // The code bytes stand for the loaded game image, which code buffers never free.
    g_GameData.image = bytes_;
    g_GameData.length = sizeof bytes_;
    g_GameData.end = bytes_ + sizeof bytes_;
  }
  void TearDown() override {
    Code_FreeEntries();
    g_Variables.entries.clear();
    g_GameData.hasCode = false;
    g_GameData.image = g_GameData.end = nullptr;
    g_GameData.length = 0;
    // Repeated here so that a test ending early cannot leave execution switched off for later
    // ones.
    Runner_CommandLine().codeExecution = true;
    ValueTest::TearDown();
  }
  uint8_t bytes_[16] = {};
};

TEST_F(CodeEntryTest, EntriesTakeTheirCodeRecord) {
  int32_t pos = Code_AddEntry(0 | static_cast<int32_t>(0x80000000u), true);
  CCode* code = Code_GetEntry(pos);
  ASSERT_NE(nullptr, code);
  EXPECT_STREQ("qvl_Script_jump", code->m_pName);
  EXPECT_EQ(0, code->m_index);
  EXPECT_EQ(2, code->m_kind);
  EXPECT_EQ(4, code->m_localsCount);
  EXPECT_EQ(8, code->m_startOffset);
  EXPECT_EQ(2, code->m_argumentCount);
  // The top bit given with the index shows up here over the record's flags 3, while m_index stays
  // 0.
  EXPECT_EQ(static_cast<int32_t>(0x80000003u), code->m_codeFlags);
  EXPECT_EQ(code, g_Code.list.head);

  // Past the chunk: no name, no buffer; running it does nothing.
  CCode* past = Code_GetEntry(Code_AddEntry(5, false));
  ASSERT_NE(nullptr, past);
  EXPECT_EQ(nullptr, past->m_pName);
  EXPECT_EQ(nullptr, past->m_pVM);
  EXPECT_STREQ("", past->GetSourceText());
  // Starts at 7 so that any write by the run would show.
  RValue result = RValue_Real(7);
  EXPECT_TRUE(Code_Execute(global_, global_, past, &result));
  EXPECT_EQ(7.0, result.val);

  int32_t none = Code_AddEntry(-1, false);
  EXPECT_EQ(nullptr, Code_GetEntry(none));
  EXPECT_EQ(nullptr, Code_GetEntry(g_Code.table.count));
  EXPECT_EQ(nullptr, Code_GetEntry(-1));
  // Indices 0, 5 and -1 each took a position, though the last one's lookup gives null.
  EXPECT_EQ(3, g_Code.table.count);
}

int g_routineCalls = 0;
void Routine(KXObjectBase*, KXObjectBase*, RValue* result, int argc, RValue**) {
  ++g_routineCalls;
  *result = RValue_Real(argc);
}

TEST_F(CodeEntryTest, ExecuteRunsRoutinesAndConstantsButNotWithOldExec) {
  CCode* code = Code_GetEntry(Code_AddEntry(0, false));
  code->m_pRoutine = Routine;
  RValue result;
  g_routineCalls = 0;
  EXPECT_TRUE(Code_Execute(global_, global_, code, &result));
  EXPECT_EQ(1, g_routineCalls);

  // With execution off the call still returns true, but the routine is skipped, so the counter
  // stays at 1.
  Runner_CommandLine().codeExecution = false;  // "-oldexec"
  EXPECT_TRUE(Code_Execute(global_, global_, code, &result));
  EXPECT_EQ(1, g_routineCalls);
  Runner_CommandLine().codeExecution = true;

  CCode* constant = Code_GetEntry(Code_AddEntry(0, false));
  // Kind 3 makes the run copy m_value into the result, replacing the 1 placed there.
  constant->m_kind = 3;
  constant->m_value.SetString("fixed");
  RValue out = RValue_Real(1);
  Code_Execute(global_, global_, constant, &out);
  EXPECT_STREQ("fixed", out.GetString());
  RValue_Free(&out);
}

TEST_F(CodeEntryTest, StaticObjectIsMadeOnceAndRooted) {
  CCode* code = Code_GetEntry(Code_AddEntry(0, false));
  KXObjectBase* statics = code->GetStaticObject();
  EXPECT_EQ(statics, code->GetStaticObject());
  // Being held by the root container keeps the object alive across collections.
  EXPECT_TRUE(g_GC.rootContainer->Contains(statics));
}

}  // namespace
