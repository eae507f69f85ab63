// Code blocks of the game builder's text form: the assembler's listing
// becomes bytecode whose calls and variables the loader links.
#include "gamebuild/game_source.h"
#include "loader_fixture.h"

namespace {

const char* kSource = R"(
header
  name "Code"
end
code gml_Script_hello args 1 locals i
  push.s "Hello"
  conv.s.v
  call.i show_debug_message imm=1
  popz.v
  push.i 5
  pop.v.i $hp$ imm=-1
  push.v $hp$ imm=-1
  pop.v.v $score$ imm=-5
  call.i game_end imm=0
  push.l.v $i$ imm=-7
  popz.v
end
global_init gml_Script_hello
)";

uint32_t WordOf(const CodeEntryData* d, uint32_t offset) { return GameData_U32(d->bytecode + offset); }

TEST_F(LoaderTest, TextFormCodeBlocksLinkTheirCallsVariablesAndStrings) {
  gamebuild::SourceError error;
  ASSERT_TRUE(gamebuild::ParseGameSource(kSource, ".", game, &error)) << error.line << ": " << error.message;
  ASSERT_EQ(game.code.size(), 1u);
  const gamebuild::CodeBlock& block = game.code[0];
  EXPECT_EQ(block.argsWord, 1);
  EXPECT_EQ(block.locals, 1);
  ASSERT_EQ(block.functions.size(), 2u);
  ASSERT_EQ(block.variables.size(), 4u);
  ASSERT_TRUE(Load());

  const CodeEntryData* d = Code_GetData(0);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->name, "gml_Script_hello");
  EXPECT_EQ(WordOf(d, block.functions[0].offset + 4), 42u);  // show_debug_message
  EXPECT_EQ(WordOf(d, block.functions[1].offset + 4), 7u);   // game_end
  // hp is linked at both of its places; each variable got its scope.
  uint32_t hp0 = WordOf(d, block.variables[0].offset + 4) & 0x07FFFFFF;
  uint32_t hp1 = WordOf(d, block.variables[1].offset + 4) & 0x07FFFFFF;
  EXPECT_EQ(hp0, hp1);
  EXPECT_EQ(FakeNames::registered, (std::vector<std::string>{"hp -1 0", "score -5 1", "i -7 0"}));
  // The pushed text is a string-table entry.
  uint32_t pushS = WordOf(d, 4);
  EXPECT_STREQ(GameData_GetString(static_cast<int32_t>(pushS)), "Hello");
  ASSERT_EQ(g_GameData.globalInit.count, 1);
  EXPECT_EQ(g_GameData.globalInit.Word(0), 0u);
}

TEST(TextFormCode, ListingErrorsNameTheBlockAndTheLine) {
  gamebuild::GameBuilder g;
  gamebuild::SourceError error;
  EXPECT_FALSE(gamebuild::ParseGameSource("code broken\n  push.i 1\n  frobnicate\nend\n", ".", g, &error));
  EXPECT_EQ(error.line, 1);
  EXPECT_EQ(error.message.rfind("code broken: line 2 of the listing: ", 0), 0u) << error.message;
}

}  // namespace
