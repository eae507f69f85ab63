// The header chunk across its versions and the options chunk.
#include "base/load_save.h"
#include "data/variable_list.h"
#include "value/ref_array.h"
#include "game/options.h"
#include "game/run_game.h"
#include "gfx/graphics_core.h"
#include "gfx/primitives.h"
#include "vm/vm_exec.h"
#include "value/js_conversions.h"
#include "value/js_function.h"
#include "loader_fixture.h"

namespace {

// One row of the version table: the header version to build, then what the loader must report for
// it. The width, height, flags, mask and ids are expected results, not input; the test writes the
// same input for each row, so a difference between rows comes from the version alone.
struct HeaderCase {
  int version;
  int32_t width, height;
  uint32_t flags;
  int64_t optionMask;
  int32_t steamAppId, debugPort;
  // Index, in 4-byte words from the start of the GEN8 body, of the word holding the room order's
  // count. The room indices start one word later.
  int roomCountWord;
};

class HeaderVersionTest : public LoaderTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderVersionTest, FieldsFollowTheLayoutOfTheVersion) {
  const HeaderCase& c = GetParam();
  game.header.version = static_cast<uint8_t>(c.version);
  game.header.windowWidth = 1024;
  game.header.windowHeight = 768;
  game.header.flags = 0x8010;
  game.header.optionMask = 0x0000000500000004;
  game.header.steamAppId = 480;
  game.header.debugPort = 6510;
  game.header.gameId = 77;
  // In version 7 the room order starts at word 10 and runs over the words later read as project
  // name and runtime generation. One room covers word 10 and leaves the generation at word 11
  // readable.
  game.header.roomOrder = c.version <= 7 ? std::vector<int32_t>{0} : std::vector<int32_t>{2, 0, 1};
  game.header.runtimeGeneration = 2;
  game.header.gameSpeed = 50;
  if (c.version > 7) game.header.projectName = "proj";
  std::vector<uint8_t> bytes = game.Build();
  ASSERT_TRUE(Load(bytes));
  const GameHeaderState& h = g_GameHeader;
  EXPECT_EQ(h.version, c.version);
  EXPECT_EQ(h.windowWidth, c.width);
  EXPECT_EQ(h.windowHeight, c.height);
  EXPECT_EQ(h.flags, c.flags);
  EXPECT_EQ(h.optionMask, c.optionMask);
  EXPECT_EQ(h.steamAppId, c.steamAppId);
  EXPECT_EQ(h.debugPort, c.debugPort);
  EXPECT_EQ(h.gameId, 77);
  EXPECT_EQ(h.configName, "Default");
  EXPECT_STREQ(h.gameName, "Game");
  EXPECT_EQ(h.newerBytecode, c.version >= 15);
  size_t body = ChunkBody(bytes, "GEN8");
  // The room order points into the loaded image instead of holding a copy, so the address itself
  // is checked. For version 14 the count is word 32, so the indices start at byte 4 * 33 = 132 of
  // the chunk body.
  EXPECT_EQ(h.roomOrder.words, g_GameData.image + body + 4 * (c.roomCountWord + 1));
  ASSERT_EQ(h.roomOrder.count, static_cast<int32_t>(game.header.roomOrder.size()));
  EXPECT_EQ(static_cast<int32_t>(h.roomOrder.Word(0)), game.header.roomOrder[0]);
  // The builder is given a speed of 50 for each version, so 0 below version 14 means the stored
  // value was not taken.
  EXPECT_EQ(h.gameSpeed, c.version >= 14 ? 50.0 : 0.0);
  if (c.version > 7) {
    EXPECT_EQ(h.projectName, "proj");
    EXPECT_EQ(static_cast<int32_t>(h.roomOrder.Word(2)), 1);
  }
}

// The rows show where fields begin: the option mask counts from version 12, the Steam id from 13
// and the debug port from 14. The count word moves with them, from 28 to 30 for the 64-bit mask,
// then to 31 and 32. Version 7 reports defaults in place of the stored size and flags.
INSTANTIATE_TEST_SUITE_P(
    Loader, HeaderVersionTest,
    ::testing::Values(HeaderCase{7, 800, 480, 0x2, -1, 0, 6502, 9},
                      HeaderCase{8, 1024, 768, 0x8010, -1, 0, 6502, 25},
                      HeaderCase{9, 1024, 768, 0x8010, -1, 0, 6502, 25},
                      HeaderCase{10, 1024, 768, 0x8010, -1, 0, 6502, 26},
                      HeaderCase{11, 1024, 768, 0x8010, -1, 0, 6502, 28},
                      HeaderCase{12, 1024, 768, 0x8010, 0x0000000500000004, 0, 6502, 30},
                      HeaderCase{13, 1024, 768, 0x8010, 0x0000000500000004, 480, 6502, 31},
                      HeaderCase{14, 1024, 768, 0x8010, 0x0000000500000004, 480, 6510, 32},
                      HeaderCase{17, 1024, 768, 0x8010, 0x0000000500000004, 480, 6510, 32}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return "V" + std::to_string(info.param.version); });

TEST_F(LoaderTest, GameSpeedIsReadOnlyInTheNewerRuntimeMode) {
  game.header.version = 14;
  game.header.runtimeGeneration = 1;
  ASSERT_TRUE(Load());
  EXPECT_FALSE(g_GameHeader.newerRuntime);
  EXPECT_EQ(g_GameHeader.gameSpeed, 0.0);
}

TEST_F(LoaderTest, TheNewerRuntimeModeReachesTheInterpreterAndTheGraphicsCore) {
  // The newer mode is loaded first, so the second pass also proves that an older game switches it
  // off again in the interpreter and the graphics core.
  for (int generation : {2, 1}) {
    game.header.version = 17;
    game.header.runtimeGeneration = generation;
    ASSERT_TRUE(Load());
    EXPECT_EQ(g_GameHeader.newerRuntime, generation >= 2);
    EXPECT_EQ(g_VM.newerRuntime, generation >= 2);
    EXPECT_EQ(GR_IsLayerMode(), generation >= 2);
  }
}

TEST_F(LoaderTest, InAWindowClearsFullScreenButKeepsTheScriptObjectModel) {
  g_RunnerLoad.inAWindow = true;
  // Bit 0 asks for full screen and 0x8000 for the script object model. Running in a window must
  // clear the first and leave the second, giving 0x8000.
  game.header.flags = 0x8001;
  game.options.emplace();
  game.options->flags |= 1u;  // full screen asked by the options too
  ASSERT_TRUE(Load());
  EXPECT_EQ(g_GameHeader.flags, 0x8000u);
  EXPECT_TRUE(g_GameHeader.scriptObjectModel);
  EXPECT_FALSE(g_Options.fullScreen);
}

// The standard prototypes are rooted by the globals of the game that built
// them: once those are released, a later game must not hand them to its
// function objects.
TEST_F(LoaderTest, AGameWithoutTheObjectModelKeepsNoPrototypeOfAnEarlierOne) {
  game.header.flags = 0x8000;
  ASSERT_TRUE(Load());
  ASSERT_NE(g_JSObjectModel.functionPrototype, nullptr);
  GameData_Free();
  GC_ReleaseGlobalObject();
  EXPECT_EQ(g_JSObjectModel.functionPrototype, nullptr);
  gamebuild::GameBuilder plain;
  ASSERT_TRUE(Load(plain.Build()));
  GC_CollectAll();
  KXObjectBase* fn = JS_CreateBuiltinFunction([](RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {}, 0, false);
  // Rooted so that the collection on the next line cannot free the function before its prototype
  // is read.
  GCRoots_Add(fn);
  GC_CollectAll();
  EXPECT_EQ(fn->m_prototype, nullptr);
}

TEST_F(LoaderTest, OptionsLayoutVersionOtherThanTwoLeavesTheDefaults) {
  game.options.emplace();
  game.options->layoutVersion = 1;
  // With all bits set, any flag that was applied despite the layout version would show up against
  // the defaults below.
  game.options->flags = 0xFFFFFFFF;
  ASSERT_TRUE(Load());
  EXPECT_TRUE(g_Options.showCursor);
  EXPECT_FALSE(g_Options.freezeWhenInactive);
  EXPECT_EQ(g_Options.valueA, 100);
  // The same refusal seen directly: word 0 has its top bit set, which marks the newer layout, and
  // word 1 holds layout version 1. Option_Load returns false, while the whole game load above
  // still succeeds.
  uint8_t body[8] = {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0};
  EXPECT_FALSE(Option_Load(body, sizeof body));
}

TEST_F(LoaderTest, SpecialConstantsSetOptionsAndTheRestAreKept) {
  for (bool oldLayout : {false, true}) {
    // Starts each layout from defaults, so the second pass cannot succeed on values the first one
    // left.
    g_Options = OptionsState{};
    game.options.emplace();
    game.options->oldLayout = oldLayout;
    game.options->flags = (1u << 15) | (1u << 21) | (1u << 2);
    game.options->windowColour = 0x123456;
    // The two "@@" names are consumed as settings and do not reach the constant list.
    // "VersionMajor" does both: it sets versionMajor and stays a constant, so four entries leave
    // two, in their original order.
    game.options->constants = {{"@@SleepMargin", "4"}, {"MyConst", "1"}, {"@@DrawColour", "0xFF00FF"},
                               {"VersionMajor", "2"}};
    ASSERT_TRUE(Load()) << oldLayout;
    const OptionsState& o = g_Options;
    EXPECT_EQ(o.sleepMargin, 4);
    EXPECT_EQ(o.drawColour, 0xFF00FFu);
    EXPECT_EQ(o.defaultDrawColour, 0xFF00FFu);
    ASSERT_EQ(Option_ConstantCount(), 2);
    EXPECT_EQ(o.constantNames[0], "MyConst");
    EXPECT_EQ(o.constantValues[0], "1");
    EXPECT_EQ(o.constantNames[1], "VersionMajor");
    EXPECT_EQ(o.versionMajor, 2);
    EXPECT_TRUE(o.freezeWhenInactive);
    EXPECT_TRUE(o.abortOnEveryError);
    EXPECT_TRUE(o.newAudioSystem);
    EXPECT_FALSE(o.showCursor);
    EXPECT_EQ(o.windowColour, 0x123456u);
  }
}

// A version-7 header laid out by hand: 25 words, the room order's count at
// word 9 and its indices from word 10, over the words that later versions
// give the project name (10) and the runtime generation (11).
std::vector<uint8_t> Version7File(std::vector<uint32_t> roomOrder, uint32_t word10, uint32_t word11) {
  std::vector<uint32_t> body(25, 0);
  body[0] = 7u << 8;  // debug-off byte 0, version 7
  body[3] = 100000;
  body[4] = 10000000;
  body[10] = word10;
  body[11] = word11;
  body[9] = static_cast<uint32_t>(roomOrder.size());
  // Written after words 10 and 11, so the order wins where they overlap: {1, 2} replaces both, {1}
  // replaces word 10, and an empty order keeps both. The body has 25 words, so at most 15 rooms
  // fit.
  for (size_t i = 0; i < roomOrder.size(); ++i) body[10 + i] = roomOrder[i];
  std::vector<uint8_t> file = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'G', 'E', 'N', '8', 0, 0, 0, 0};
  for (uint32_t w : body)
    for (int b = 0; b < 4; ++b) file.push_back(static_cast<uint8_t>(w >> (8 * b)));
  const char name[] = "Seven";  // the project name's text (after the words), for the case that reads it
  file.insert(file.end(), name, name + sizeof name);
  // The two sizes can be filled in once the text is appended. Each leaves out its own tag and size
  // word: the file is 16 + 100 + 6 = 122 bytes, so GEN8 gets 106 and FORM gets 114.
  LoaderTest::PutWord(file, 12, static_cast<uint32_t>(file.size() - 16));
  LoaderTest::PutWord(file, 4, static_cast<uint32_t>(file.size() - 8));
  return file;
}

TEST_F(LoaderTest, Version7RoomOrderHidesTheProjectNameAndRuntimeWords) {
  // Offset of the name text from the start of the file: two 8-byte chunk headers and 25 words,
  // which is 116.
  const uint32_t nameAt = 8 + 8 + 4 * 25;
  struct Case {
    std::vector<uint32_t> order;
    bool projectRead, generationRead;
  };
  for (const Case& c : {Case{{1, 2}, false, false}, Case{{1}, false, true}, Case{{}, true, true}}) {
    SCOPED_TRACE(c.order.size());
    // Clears the previous case's header, so a field the loader skips reads as its default.
    g_GameHeader = GameHeaderState{};
    std::vector<uint8_t> bytes = Version7File(c.order, nameAt, 2);
    ASSERT_TRUE(Load(bytes)) << error.text;
    const GameHeaderState& h = g_GameHeader;
    EXPECT_EQ(h.version, 7);
    EXPECT_EQ(h.hasProjectName, c.projectRead);
    EXPECT_EQ(h.projectName, c.projectRead ? "Seven" : "");
    EXPECT_EQ(h.runtimeGeneration, c.generationRead ? 2 : 0);
    EXPECT_EQ(h.newerRuntime, c.generationRead);
    ASSERT_EQ(h.roomOrder.count, static_cast<int32_t>(c.order.size()));
    for (size_t i = 0; i < c.order.size(); ++i) EXPECT_EQ(h.roomOrder.Word(static_cast<int32_t>(i)), c.order[i]);
    EXPECT_EQ(h.windowWidth, 800);
    EXPECT_EQ(h.flags, 0x2u);
  }
}

// "@@DrawColour" sets the current draw colour as well as the default one,
// in the older runtime mode too (where preparing the game sets none).
TEST_F(LoaderTest, DrawColourConstantSetsTheCurrentDrawColourInBothRuntimeModes) {
  for (int generation : {1, 2}) {
    SCOPED_TRACE(generation);
    // Clears the current colour, so the value checked below must come from this pass's load.
    GR_Draw_SetColour(0);
    game.header.runtimeGeneration = generation;
    game.options.emplace();
    game.options->constants = {{"@@DrawColour", "0x00FF80"}};
    ASSERT_TRUE(Load());
    Run_ResetGameGlobals();
    EXPECT_EQ(GR_Draw_GetColour() & 0xFFFFFFu, 0x00FF80u);
    EXPECT_EQ(g_Options.defaultDrawColour, 0x00FF80u);
  }
  GR_Draw_SetColour(0);
}

TEST_F(LoaderTest, Option34NeedsHeaderVersionFive) {
  game.header.version = 4;
  game.options.emplace();
  game.options->flags = 1u << 23;
  // Cleared by hand, so the first check shows that version 4 did not apply the bit. The second
  // load keeps the same flags and changes just the header version.
  g_Options.option34 = false;
  ASSERT_TRUE(Load());
  EXPECT_FALSE(g_Options.option34);
  game.header.version = 15;
  ASSERT_TRUE(Load());
  EXPECT_TRUE(g_Options.option34);
}

// Bit 28 of the option flags is the game's own sandbox switch: with it, a
// path outside the bundle and the save area resolves as itself; without it,
// such a path is refused. The old layout leaves the switch as it was.
TEST_F(LoaderTest, SandboxOffOptionReachesTheFileSandbox) {
  const char* outside = "/elsewhere/outside.txt";
  char save[1024], bundle[1024];
  auto resolve = [&] {
    // (the texts are what is checked: "" when refused)
    (void)LoadSave_SaveFileName(save, sizeof save, outside);
    (void)LoadSave_BundleFileName(bundle, sizeof bundle, outside);
  };
  // The middle pass shows that a later game turns the sandbox back on. The last one leaves it off,
  // which gives the old-layout load below a setting to preserve.
  for (bool off : {true, false, true}) {
    game.options.emplace();
    game.options->flags = off ? 1u << 28 : 0;
    ASSERT_TRUE(Load());
    EXPECT_EQ(g_Options.sandboxOff, off);
    resolve();
    EXPECT_STREQ(save, off ? outside : "") << off;
    EXPECT_STREQ(bundle, off ? outside : "") << off;
  }
  game.options.emplace();
  game.options->oldLayout = true;
  ASSERT_TRUE(Load());
  resolve();
  EXPECT_STREQ(save, outside) << "the old layout does not touch the switch";
  // The switch lives in both the options and the file layer, and both outlast this test, so both
  // are put back.
  g_Options.sandboxOff = g_LoadSave.sandboxOff = false;
}

// Strict reads are the game's own option: the next game, which sets no
// options, reads a variable never set as 0 again.
TEST_F(LoaderTest, StrictVariableReadsEndWithTheirGame) {
  CVariableList list;
  RValue out = RValue_Real(0);
  game.options.emplace();
  game.options->flags = 1u << 22;
  ASSERT_TRUE(Load());
  EXPECT_FALSE(list.GetVar(100, ARRAY_NO_INDEX, &out));
  // Drops the options chunk altogether, so the strict setting has to end without any flags word to
  // clear it.
  game.options.reset();
  ASSERT_TRUE(Load());
  EXPECT_TRUE(list.GetVar(100, ARRAY_NO_INDEX, &out));
  EXPECT_EQ(out.val, 0.0);
}

}  // namespace

namespace {

// An options chunk of the newer layout laid out by hand: word 0 negative,
// word 1 the layout version 2, the constants' count at word 15, then name
// and value offsets, the texts after them.
std::vector<uint8_t> OptionsOnlyFile(const char* name, const char* value) {
  std::vector<uint8_t> file = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'O', 'P', 'T', 'N', 0, 0, 0, 0};
  const size_t body = file.size();
  std::vector<uint32_t> words(18, 0);
  words[0] = 0x80000000u;
  words[1] = 2;
  words[15] = 1;
  // Offsets count from the start of the file: 16 header bytes and 18 words put the name at 88. For
  // "VersionMajor", 12 characters and a terminator, the value follows at 101.
  const uint32_t texts = uint32_t(body + words.size() * 4);
  words[16] = texts;
  words[17] = texts + uint32_t(std::strlen(name)) + 1;
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) file.push_back(static_cast<uint8_t>(w >> (8 * b)));
  file.insert(file.end(), name, name + std::strlen(name) + 1);
  file.insert(file.end(), value, value + std::strlen(value) + 1);
  while (file.size() % 4) file.push_back(0);
  // Sizes are taken after the padding, so they include it.
  LoaderTest::PutWord(file, 12, static_cast<uint32_t>(file.size() - 16));
  LoaderTest::PutWord(file, 4, static_cast<uint32_t>(file.size() - 8));
  return file;
}

}  // namespace

// Runs the pre-load pass alone on a file with no header chunk, so the version can come from
// nowhere but the options. The second image lacks the constant and must bring the version back to
// 0, not keep the 3.
TEST_F(LoaderTest, TheOptionsVersionIsKnownBeforeTheHeaderRegistersTheBuiltins) {
  SetImage(OptionsOnlyFile("VersionMajor", "3"));
  ASSERT_EQ(GameData_PreLoadPass(g_GameData.image, g_GameData.length), GameDataStatus::Ok);
  EXPECT_EQ(g_Options.versionMajor, 3);
  SetImage(OptionsOnlyFile("Other", "3"));
  ASSERT_EQ(GameData_PreLoadPass(g_GameData.image, g_GameData.length), GameDataStatus::Ok);
  EXPECT_EQ(g_Options.versionMajor, 0);
}
