// Code blocks of the game builder's text form: the assembler's listing
// becomes bytecode whose calls and variables the loader links.
#include <algorithm>
#include <stdexcept>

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
  popz.v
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

// Below header version 15 the builder writes the listing's code in the old
// opcode numbers, which the loader converts back: the loaded code is the
// assembled code (calls, compares and branches included).
TEST_F(LoaderTest, OldHeaderVersionsGetTheirCodeInTheOldNumbering) {
  const char* source = R"(
header
  version 14
  runtime 1
end
code old_code
  push.i 3
  push.i 3
  set.i.i mode=3
  bf done
  push.s "equal"
  conv.s.v
  call.i show_debug_message imm=1
  pop.v.v $r$ imm=-1
done:
  push.v $x$ imm=-1
  pop.v.v $r$ imm=-1
end
)";
  gamebuild::SourceError error;
  ASSERT_TRUE(gamebuild::ParseGameSource(source, ".", game, &error)) << error.line << ": " << error.message;
  const std::vector<uint8_t> assembled = game.code[0].bytecode;
  std::vector<uint8_t> bytes = game.Build();
  // The file holds other numbers than the interpreter's: conv (7) is old 3.
  const size_t conv = 32;  // after push.i, push.i (8 bytes each), set, bf (4 each) and push.s (8)
  const size_t entry = WordAt(bytes, ChunkBody(bytes, "CODE") + 4);
  EXPECT_EQ(bytes[entry + 8 + conv + 3], 0x03);
  ASSERT_TRUE(Load(bytes));
  const CodeEntryData* d = Code_GetData(0);
  ASSERT_EQ(d->length, assembled.size());
  // Linking wrote ids into the call and variable operands; every other word
  // is the assembled one.
  std::vector<size_t> operands;
  for (const auto& r : game.code[0].functions) operands.push_back(r.offset + 4);
  for (const auto& r : game.code[0].variables) operands.push_back(r.offset + 4);
  for (size_t at = 0; at < assembled.size(); at += 4) {
    if (std::find(operands.begin(), operands.end(), at) != operands.end()) continue;
    EXPECT_EQ(WordOf(d, static_cast<uint32_t>(at)), GameData_U32(&assembled[at])) << "byte " << at;
  }
}

// Code that the old numbering cannot hold (popz has no old
// number) is refused rather than written wrongly: a source at the line of
// the instruction, a block given to the library when the game is built.
TEST(TextFormCode, OldHeaderVersionsRefuseInstructionsWithoutAnOldNumber) {
  gamebuild::GameBuilder g;
  gamebuild::SourceError error;
  EXPECT_FALSE(gamebuild::ParseGameSource("header\n  version 14\nend\ncode c\n  push.i 1\n  popz.i\nend\n", ".", g,
                                          &error));
  EXPECT_EQ(error.line, 6);
  EXPECT_EQ(error.message, "code c: popz.i has no opcode number in the old numbering that header version 14 writes "
                           "code in (version 15 and up has it)");
  // (the same code made for version 15, then written for version 14)
  gamebuild::GameBuilder direct;
  ASSERT_TRUE(gamebuild::ParseGameSource("code c\n  push.i 1\n  popz.i\nend\n", ".", direct, &error)) << error.message;
  direct.header.version = 14;
  try {
    (void)direct.Build();
    ADD_FAILURE() << "built";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("code block 'c'"), std::string::npos) << e.what();
  }
}

// The builder enters built-in variables as a compiler does, with the id -6,
// their records before the others, and gives a self and a global name
// indices of one space.
TEST_F(LoaderTest, TheBuilderEntersBuiltInsWithIdMinusSixAndOneIndexPerName) {
  const char* source = R"(
header
  version 17
end
code a
  push.v $x$ imm=-1
  pop.v.v $hp$ imm=-1
  push.v $hp$ imm=-2
  pop.v.v $g$ imm=-5
  push.v $room$ imm=-6
  pop.v.v $g$ imm=-5
end
code b
  push.v $g$ imm=-5
  pop.v.v $hp$ imm=-1
end
)";
  gamebuild::SourceError error;
  ASSERT_TRUE(gamebuild::ParseGameSource(source, ".", game, &error)) << error.line << ": " << error.message;
  ASSERT_TRUE(Load());
  EXPECT_EQ(FakeNames::registered,
            (std::vector<std::string>{"x -6 -6", "room -6 -6", "hp -1 0", "hp -2 0", "g -5 1"}));
}

TEST(TextFormCode, ListingErrorsNameTheBlockAndTheirOwnLine) {
  gamebuild::GameBuilder g;
  gamebuild::SourceError error;
  EXPECT_FALSE(gamebuild::ParseGameSource("code broken\n  push.i 1\n  frobnicate\nend\n", ".", g, &error));
  EXPECT_EQ(error.line, 3);
  EXPECT_EQ(error.message, "code broken: unknown mnemonic 'frobnicate'");
}

// A reference that gives its id itself (id=N, or a call by number) keeps
// that id: only references by name join the chains the loader links, so
// an id below the number of names is not taken for a name.
TEST_F(LoaderTest, IdsTheListingGivesAreWrittenAsTheyStand) {
  const char* source = R"(
header
  version 17
end
code a
  push.v $argument1$ imm=-15
  popz.v
  push.v $hp$ imm=-1
  popz.v
  push.v $unknown$ imm=-13 id=0
  popz.v
  push.v $hp$ imm=-1 id=1
  popz.v
  call.i 0 imm=0
  popz.v
  call.i show_debug_message imm=0
  popz.v
end
)";
  gamebuild::SourceError error;
  ASSERT_TRUE(gamebuild::ParseGameSource(source, ".", game, &error)) << error.line << ": " << error.message;
  const gamebuild::CodeBlock& block = game.code[0];
  ASSERT_EQ(block.variables.size(), 2u);  // argument1 and hp by name; the two ids stand apart
  EXPECT_EQ(block.variables[0].name, "argument1");
  EXPECT_EQ(block.variables[1].name, "hp");
  ASSERT_EQ(block.functions.size(), 1u);
  EXPECT_EQ(block.functions[0].name, "show_debug_message");
  ASSERT_TRUE(Load());
  const CodeEntryData* d = Code_GetData(0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(WordOf(d, 28) & 0x07FFFFFF, 0u);  // id=0
  EXPECT_EQ(WordOf(d, 40) & 0x07FFFFFF, 1u);  // id=1
  EXPECT_EQ(WordOf(d, 52), 0u);               // call.i 0
  EXPECT_EQ(FakeNames::registered, (std::vector<std::string>{"argument1 -6 -6", "hp -1 0"}));
}

}  // namespace
