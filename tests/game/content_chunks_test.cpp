// Texture pages, languages, code, function and variable chunks, and the
// debug-information file, each built by the game builder and read back.
#include <functional>

#include "draw/views.h"
#include "game/debug_data.h"
#include "input/window_coords.h"
#include "game/languages.h"
#include "game/texture_pages.h"
#include "loader_fixture.h"
#include "world/run_state.h"

namespace {

using gamebuild::CodeBlock;

// A 1 x 1 "RAW " page of one pixel: the graphics subsystem makes a texture of it.
std::vector<uint8_t> RawPage(uint8_t red) {
  return {'R', 'A', 'W', ' ', 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, red, 0, 0, 255};
}

int16_t EntryTexture(size_t entry) {
  uint32_t offset = GameData_U32(g_GameData.tpagBody + 4 + 4 * entry);
  return static_cast<int16_t>(GameData_U16(g_GameData.image + offset + kTPageTexture));
}

TEST_F(LoaderTest, TexturePageEntriesNameTheTextureOfTheirPage) {
  for (int generation : {2, 1}) {  // three-word and two-word page records
    game.header.runtimeGeneration = generation;
    game.texturePages = {{0, 2, RawPage('a')}, {1, 0, RawPage('b')}, {0, 0, RawPage('c')}};
    game.texturePageEntries.assign(3, {});
    game.texturePageEntries[0].page = 2;
    game.texturePageEntries[1].page = -1;
    game.texturePageEntries[2].page = 3;
    game.texturePageEntries[0].sourceWidth = 32;
    ASSERT_TRUE(Load()) << generation;
    ASSERT_EQ(g_TexturePages.count, 3);
    EXPECT_NE(g_TexturePages.textureIds[0], g_TexturePages.textureIds[2]);
    EXPECT_EQ(EntryTexture(0), static_cast<int16_t>(g_TexturePages.textureIds[2]));
    EXPECT_EQ(EntryTexture(1), -1);
    EXPECT_EQ(EntryTexture(2), 3);
    EXPECT_EQ(error.text, "what!!!!\nwhat!!!!\n");
    error.text.clear();
  }
}

// Reading a game's chunks gives it a GUI layer that follows the window,
// whatever the game read before set, in either runtime.
TEST_F(LoaderTest, EveryGameStartsWithTheGuiLayerFollowingTheWindow) {
  for (int generation : {1, 2}) {
    Display_SetGUIMaximise(2, 3, 40, 50);
    game.header.runtimeGeneration = generation;
    ASSERT_TRUE(Load());
    const GuiLayerSettings& g = Display_GuiSettings();
    EXPECT_FALSE(g.maximise) << "runtime " << generation;
    EXPECT_EQ(g.width, -1);
    EXPECT_EQ(g.height, -1);
    EXPECT_EQ(g.scaleX, 1);
    EXPECT_EQ(g.scaleY, 1);
    EXPECT_EQ(g.offsetX, kGuiNoOffset);
    EXPECT_EQ(g.offsetY, kGuiNoOffset);
  }
}

TEST_F(LoaderTest, LanguagesKeepNameRegionAndTextsPerLanguage) {
  game.writeLanguages = true;
  game.languageKeys = {"a", "b", "c"};
  game.languages = {{"English", "en", {"A", "B", "C"}}, {"Deutsch", "de", {"Ä", "", "Cé"}}};
  ASSERT_TRUE(Load());
  const LanguageManager& m = g_Languages;
  EXPECT_EQ(m.current, 0);
  ASSERT_EQ(m.languageCount, 2);
  ASSERT_EQ(m.keyCount, 3);
  EXPECT_STREQ(m.keys[2], "c");
  EXPECT_STREQ(m.languages[1].name, "Deutsch");
  EXPECT_STREQ(m.languages[1].region, "de");
  EXPECT_STREQ(m.languages[1].texts[0], "Ä");
  EXPECT_STREQ(m.languages[1].texts[2], "Cé");
  EXPECT_TRUE(GameData_Contains(m.languages[1].texts[2]));
}

TEST_F(LoaderTest, LanguagesWithoutKeysGiveAnEmptyTable) {
  game.writeLanguages = true;
  game.languages.assign(4, {"x", "y", {}});
  ASSERT_TRUE(Load());
  EXPECT_EQ(g_Languages.current, -1);
  EXPECT_EQ(g_Languages.languageCount, 0);
  EXPECT_EQ(g_Languages.keyCount, 0);
}

// A call instruction (0xD9, int32 type, operand) and a variable push
// (0xC0 push, variable type 5, operand) in today's numbering.
void Emit(std::vector<uint8_t>& code, uint32_t word, uint32_t operand) {
  for (uint32_t v : {word, operand})
    for (int i = 0; i < 4; ++i) code.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
constexpr uint32_t kCall = 0xD9020000 | 1, kPushVar = 0xC0050000;

uint32_t CodeWord(const CodeEntryData* d, uint32_t offset) { return GameData_U32(d->bytecode + offset); }

TEST_F(LoaderTest, NewLayoutCodeLinksFunctionAndVariableChains) {
  game.header.version = 17;
  CodeBlock a;
  a.name = "gml_Object_o_Create_0";
  for (int i = 0; i < 8; ++i) Emit(a.bytecode, i % 2 ? kPushVar : kCall, i % 2 ? 0xA0000000 : 0);
  // Calls at 0, 40 and 56 (the chain's distances are 40 and 16).
  a.functions = {{0, "show_debug_message"}, {40, "show_debug_message"}, {16, "game_end"}};
  a.bytecode[40 + 3] = 0xD9;
  a.variables = {{8, "hp", -1}, {24, "hp", -1}, {56 - 24, "score", -5}};
  a.locals = 3;
  a.argsWord = 2 | (1 << 13);
  a.localNames = {"i", "j", "k"};
  int32_t owner = game.AddCode(a);
  CodeBlock inner;
  inner.name = "gml_Script_inner";
  inner.parent = owner;
  inner.startOffset = 16;
  game.AddCode(inner);
  ASSERT_TRUE(Load());

  ASSERT_EQ(Code_GetCount(), 2);
  const CodeEntryData* d = Code_GetData(0);
  EXPECT_STREQ(d->name, "gml_Object_o_Create_0");
  EXPECT_EQ(d->length, 64u);
  EXPECT_EQ(d->locals, 3);
  EXPECT_EQ(d->argsWord, 2 | (1 << 13));
  EXPECT_EQ(CodeWord(d, 4), 42u);
  EXPECT_EQ(CodeWord(d, 44), 42u);
  EXPECT_EQ(CodeWord(d, 20), 7u);
  // Variable operands keep their kind bits and take the registered id.
  EXPECT_EQ(CodeWord(d, 12), 0xA0000000u | 100000u);
  EXPECT_EQ(CodeWord(d, 28), 0xA0000000u | 100000u);
  EXPECT_EQ(CodeWord(d, 36), 100001u);  // a call word: no kind bits
  EXPECT_EQ(FakeNames::registered, (std::vector<std::string>{"hp -1 0", "score -5 1"}));

  const CodeEntryData* shared = Code_GetData(1);
  EXPECT_EQ(shared->bytecode, d->bytecode);
  EXPECT_EQ(shared->startOffset, 16u);
  EXPECT_EQ(Code_GetData(2), nullptr);
  EXPECT_EQ(g_Variables.instanceCount, 1);
  EXPECT_EQ(g_Variables.globalCount, 1);
  EXPECT_EQ(g_Variables.localCount, 3);
}

TEST_F(LoaderTest, VariableChainsFollowNegativeDistances) {
  game.header.version = 17;
  CodeBlock a;
  a.name = "b";
  Emit(a.bytecode, kPushVar, 0);
  Emit(a.bytecode, kPushVar, 0);
  Emit(a.bytecode, kPushVar, 0);
  a.variables = {{0, "v", -1}, {16, "v", -1}};
  game.AddCode(a);
  std::vector<uint8_t> bytes = game.Build();
  // Start the chain at the later place and walk back by 16 bytes.
  size_t record = ChunkBody(bytes, "VARI") + 12;
  uint32_t first = WordAt(bytes, record + 16);
  PutWord(bytes, record + 16, first + 16);
  PutWord(bytes, first + 16 + 4, 0x0FFFFFF0);
  ASSERT_TRUE(Load(bytes));
  const CodeEntryData* d = Code_GetData(0);
  EXPECT_EQ(CodeWord(d, 4), 100000u);
  EXPECT_EQ(CodeWord(d, 20), 0x08000000u | 100000u);
  EXPECT_EQ(CodeWord(d, 12), 0u);
}

TEST_F(LoaderTest, ArgumentsVariableIsSpecialOnlyWithTheScriptObjectModel) {
  for (bool som : {false, true}) {
    FakeNames::registered.clear();
    game = {};
    game.header.version = 17;
    game.header.flags = som ? 0x8000 : 0;
    CodeBlock a;
    a.name = "b";
    Emit(a.bytecode, kPushVar, 0);
    a.variables = {{0, "arguments", -6}};
    game.AddCode(a);
    std::vector<uint8_t> bytes = game.Build();
    PutWord(bytes, ChunkBody(bytes, "VARI") + 12 + 8, static_cast<uint32_t>(-6));  // compiler id -6
    ASSERT_TRUE(Load(bytes));
    std::vector<std::string> expected =
        som ? std::vector<std::string>{"arguments -1 10000000", "arguments -1 10000000"}
            : std::vector<std::string>{"arguments -6 -6"};
    EXPECT_EQ(FakeNames::registered, expected) << som;
  }
}

TEST_F(LoaderTest, OldLayoutBytecodeIsConvertedAndLinked) {
  game.header.version = 14;
  CodeBlock a;
  a.name = "old";
  Emit(a.bytecode, 0x11000000, 0x11000000);  // two compares (opcode 17), no operands
  Emit(a.bytecode, 0x45000000, 0);            // bit 30, type 0: 12 bytes
  Emit(a.bytecode, 0, 0x41020000);            // (operand of the above), then opcode 1 type 2: 8 bytes
  Emit(a.bytecode, 0, 0x1F000000);            // (operand), then opcode 31
  Emit(a.bytecode, 0x58050000 | 0x40000000, 0x20000000);  // old push var (opcode 24): slot 23, operand
  Emit(a.bytecode, 0x5E020000 | 0x40000000, 0);             // old call (opcode 30): slot 29
  a.variables = {{32, "hp", -1}};
  a.functions = {{40, "show_debug_message"}};
  game.AddCode(a);
  ASSERT_TRUE(Load());
  const CodeEntryData* d = Code_GetData(0);
  EXPECT_EQ(CodeWord(d, 0), 0x15000100u);
  EXPECT_EQ(CodeWord(d, 4), 0x15000100u);
  EXPECT_EQ(CodeWord(d, 8), 0x49000000u);  // opcode 5 becomes slot 9, operand flag kept
  EXPECT_EQ(CodeWord(d, 20), 0x45020000u);  // opcode 1 becomes slot 5
  EXPECT_EQ(CodeWord(d, 28), 0x1F000000u);
  EXPECT_EQ(CodeWord(d, 32), 0x57050000u | 0x40000000u);
  EXPECT_EQ(CodeWord(d, 36), 0x20000000u | 100000u);
  EXPECT_EQ(CodeWord(d, 40), 0x5D020000u | 0x40000000u);
  EXPECT_EQ(CodeWord(d, 44), 42u);
  // The old layout's names are entered in the name tables as well (self
  // scope, at their places in its list), and its list sizes the counts.
  EXPECT_EQ(FakeNames::registered, (std::vector<std::string>{"hp -5 0", "hp -1 0"}));
  EXPECT_EQ(g_Variables.globalCount, 1);
  EXPECT_EQ(g_Variables.instanceCount, 1);
}

// Objects and rooms come before CODE in the file: the code objects their
// readers make must already find the bytecode.
TEST_F(LoaderTest, CodeEntriesAreReadyAfterThePrePass) {
  CodeBlock a;
  a.name = "early";
  Emit(a.bytecode, 0x9D000000u, 0);
  game.AddCode(a);
  SetImage(game.Build());
  ASSERT_EQ(GameData_PreLoadPass(g_GameData.image, g_GameData.length), GameDataStatus::Ok);
  ASSERT_EQ(Code_GetCount(), 1);
  const CodeEntryData* d = Code_GetData(0);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->name, "early");
  EXPECT_EQ(d->length, 8u);
  const uint8_t* bytes = d->bytecode;
  ASSERT_TRUE(ProcessGameChunks(g_GameData.image, g_GameData.length));
  EXPECT_EQ(Code_GetData(0)->bytecode, bytes);
}

TEST_F(LoaderTest, GlobalAndGameEndListsAreKept) {
  game.globalInit = std::vector<int32_t>{2, 0};
  game.gameEnd = std::vector<int32_t>{1};
  ASSERT_TRUE(Load());
  ASSERT_EQ(g_GameData.globalInit.count, 2);
  EXPECT_EQ(g_GameData.globalInit.Word(0), 2u);
  ASSERT_EQ(g_GameData.gameEnd.count, 1);
  EXPECT_EQ(g_GameData.gameEnd.Word(0), 1u);
}

TEST_F(LoaderTest, UnknownFunctionEndsTheProcessWithItsName) {
  CodeBlock a;
  a.name = "b";
  Emit(a.bytecode, kCall, 0);
  a.functions = {{0, "no_such_function"}};
  game.AddCode(a);
  SetImage(game.Build());
  ASSERT_EQ(GameData_PreLoadPass(g_GameData.image, g_GameData.length), GameDataStatus::Ok);
  ErrorConsole = savedError;
  EXPECT_EXIT((void)ProcessGameChunks(g_GameData.image, g_GameData.length), ::testing::ExitedWithCode(1), "");
}

// In a game that another game started, a name that does not resolve ends
// that game by the failure rule: the process goes on, nothing more of the
// game is loaded, and LoadGameData answers false so that it is neither
// prepared nor started (the restart loop then returns to its starter).
TEST_F(LoaderTest, InAGameStartedByAnotherGameAnUnresolvedNameEndsItAndLoadsNoMore) {
  for (bool variable : {false, true}) {
    SCOPED_TRACE(variable);
    g_RunnerLoad.gameChange = true;
    Run_SetRoomChangeCode(-1);
    error.text.clear();
    game = gamebuild::GameBuilder{};
    game.header.version = 17;
    CodeBlock a;
    a.name = "b";
    Emit(a.bytecode, kCall, 0);
    Emit(a.bytecode, kPushVar, 0);
    a.functions = {{0, variable ? "show_debug_message" : "no_such_function"}};
    a.variables = {{8, variable ? "no_such_variable" : "hp", -1}};
    game.AddCode(a);
    // Its game-end code (a QVEN chunk early in the file, as compilers put
    // it) is that same unlinked code: ending the game must not run it.
    game.rawChunks.push_back({"QVEN", {1, 0, 0, 0, 0, 0, 0, 0}, "GEN8"});
    SetImage(game.Build());
    PreLoadGameData(g_GameData.image, g_GameData.length);
    EXPECT_FALSE(LoadGameData());
    EXPECT_TRUE(g_GameData.ended);
    EXPECT_EQ(Run_RoomChangeCode(), -100) << "the game is ended";
    const std::string missing = variable ? "Unable to find variable no_such_variable\n" : "Unable to find function no_such_function\n";
    EXPECT_NE(error.text.find(missing), std::string::npos) << error.text;
    EXPECT_EQ(error.text.find("damaged"), std::string::npos) << error.text;
    // The unresolved call was not linked to a bad id.
    EXPECT_NE(CodeWord(Code_GetData(0), 4), 0xFFFFFFFFu);
  }
  Run_SetRoomChangeCode(-1);
}

TEST(DebugData, FileNameReplacesTheExtensionOfTheFileOnly) {
  struct {
    const char* game;
    const char* debug;
  } cases[] = {{"C:\\Games\\a.b\\data.win", "C:\\Games\\a.b\\data.kxdebug"},
               {"/games/a.b/data.win", "/games/a.b/data.kxdebug"},
               {"/games/a.b/data", ""},
               {"data", ""},
               {"game.v2.win", "game.v2.kxdebug"}};
  for (const auto& c : cases) {
    char out[256];
    DebugData_FileName(c.game, out, sizeof out);
    EXPECT_STREQ(out, c.debug) << c.game;
  }
}

TEST_F(LoaderTest, DebugFileGivesRecordsSourcesAndInstances) {
  gamebuild::DebugFile debug;
  debug.codeTables = {std::vector<uint32_t>{1, 2, 3}, std::nullopt, std::vector<uint32_t>{}};
  debug.sources = {std::string("x = 1;\n"), std::nullopt};
  debug.instances = {{100001, "inst_first"}, {100002, std::nullopt}};
  std::vector<uint8_t> bytes = debug.Build();
  auto* image = static_cast<uint8_t*>(KX_ALLOC(bytes.size()));
  std::memcpy(image, bytes.data(), bytes.size());
  LoadDebugData(image, bytes.size());
  const uint8_t* record = DebugData_GetCodeSource(0);
  ASSERT_NE(record, nullptr) << error.text;
  EXPECT_EQ(GameData_U32(record), 3u);
  EXPECT_EQ(GameData_U32(record + 12), 3u);
  EXPECT_EQ(DebugData_GetCodeSource(1), nullptr);
  ASSERT_NE(DebugData_GetCodeSource(2), nullptr);
  EXPECT_EQ(DebugData_GetCodeSource(-1), nullptr);
  EXPECT_EQ(DebugData_GetCodeSource(3), nullptr);
  EXPECT_STREQ(DebugData_GetCodeText(0), "x = 1;\n");
  EXPECT_EQ(DebugData_GetCodeText(1), nullptr);
  const uint8_t* instance = DebugData_FindInstance(100002);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(GameData_U32(instance + 4), 0u) << "no name";
  EXPECT_STREQ(DebugData_InstanceName(0), "inst_first");
  for (int32_t k : {1, 2, -1}) EXPECT_EQ(DebugData_InstanceName(k), nullptr) << k;
  EXPECT_EQ(error.text, "");
}

// A name offset that leads outside the file or to a text that does not end
// in it names nothing; nor does a record that ends after its key.
TEST_F(LoaderTest, InstanceNamesOutsideTheDebugFileAreNone) {
  gamebuild::DebugFile debug;
  debug.instances = {{100001, "ok"}, {100002, "end"}, {100003, std::nullopt}};
  const std::vector<uint8_t> bytes = debug.Build();
  const size_t inst = ChunkBody(bytes, "INST");
  const uint32_t first = GameData_U32(bytes.data() + inst + 4);
  const uint32_t second = GameData_U32(bytes.data() + inst + 8);
  // Four bytes more at the end of the file, inside its last chunk (the
  // string table, which the debug reader ignores); their offset.
  auto grow = [](std::vector<uint8_t>& b, const char* four) {
    const size_t length = ChunkBody(b, "STRG") - 4;
    PutWord(b, length, GameData_U32(b.data() + length) + 4);
    b.insert(b.end(), four, four + 4);
    PutWord(b, 4, uint32_t(b.size() - 8));
    return uint32_t(b.size() - 4);
  };
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    int32_t k;
  } cases[] = {
      {"past the end", [&](std::vector<uint8_t>& b) { PutWord(b, first + 4, uint32_t(b.size())); }, 0},
      {"far past the end", [&](std::vector<uint8_t>& b) { PutWord(b, first + 4, 0xFFFFFFF0u); }, 0},
      {"no NUL before the end", [&](std::vector<uint8_t>& b) { PutWord(b, second + 4, grow(b, "xxxx")); }, 1},
      {"the key word ends the file", [&](std::vector<uint8_t>& b) { PutWord(b, inst + 12, grow(b, "\0\0\0\0")); }, 2},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> damaged = bytes;
    c.damage(damaged);
    auto* image = static_cast<uint8_t*>(KX_ALLOC(damaged.size()));
    std::memcpy(image, damaged.data(), damaged.size());
    LoadDebugData(image, damaged.size());
    ASSERT_EQ(g_DebugData.instanceCount, 3) << c.what << ": the file was refused\n" << error.text;
    EXPECT_EQ(DebugData_InstanceName(c.k), nullptr) << c.what;
    if (c.k != 0) { EXPECT_STREQ(DebugData_InstanceName(0), "ok") << c.what; }
    if (c.k != 1) { EXPECT_STREQ(DebugData_InstanceName(1), "end") << c.what; }
  }
}

TEST_F(LoaderTest, DamagedDebugFileIsReportedAndIgnored) {
  gamebuild::DebugFile debug;
  debug.codeTables = {std::vector<uint32_t>{1}};
  std::vector<uint8_t> bytes = debug.Build();
  PutWord(bytes, ChunkBody(bytes, "DBGI") + 12, 0xFFFFFF00);  // the record's offset
  auto* image = static_cast<uint8_t*>(KX_ALLOC(bytes.size()));
  std::memcpy(image, bytes.data(), bytes.size());
  LoadDebugData(image, bytes.size());
  EXPECT_EQ(DebugData_GetCodeSource(0), nullptr);
  EXPECT_NE(error.text.find("debug-information file is damaged and is ignored: chunk DBGI"), std::string::npos);
}

}  // namespace
