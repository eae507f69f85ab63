// The header chunk across its versions and the options chunk.
#include "base/load_save.h"
#include "game/options.h"
#include "gfx/graphics_core.h"
#include "vm/vm_exec.h"
#include "loader_fixture.h"

namespace {

struct HeaderCase {
  int version;
  int32_t width, height;
  uint32_t flags;
  int64_t optionMask;
  int32_t steamAppId, debugPort;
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
  EXPECT_EQ(h.roomOrder.words, g_GameData.image + body + 4 * (c.roomCountWord + 1));
  ASSERT_EQ(h.roomOrder.count, static_cast<int32_t>(game.header.roomOrder.size()));
  EXPECT_EQ(static_cast<int32_t>(h.roomOrder.Word(0)), game.header.roomOrder[0]);
  EXPECT_EQ(h.gameSpeed, c.version >= 14 ? 50.0 : 0.0);
  if (c.version > 7) {
    EXPECT_EQ(h.projectName, "proj");
    EXPECT_EQ(static_cast<int32_t>(h.roomOrder.Word(2)), 1);
  }
}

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
  game.header.flags = 0x8001;
  game.options.emplace();
  game.options->flags |= 1u;  // full screen asked by the options too
  ASSERT_TRUE(Load());
  EXPECT_EQ(g_GameHeader.flags, 0x8000u);
  EXPECT_TRUE(g_GameHeader.scriptObjectModel);
  EXPECT_FALSE(g_Options.fullScreen);
}

TEST_F(LoaderTest, OptionsLayoutVersionOtherThanTwoLeavesTheDefaults) {
  game.options.emplace();
  game.options->layoutVersion = 1;
  game.options->flags = 0xFFFFFFFF;
  ASSERT_TRUE(Load());
  EXPECT_TRUE(g_Options.showCursor);
  EXPECT_FALSE(g_Options.freezeWhenInactive);
  EXPECT_EQ(g_Options.valueA, 100);
  uint8_t body[8] = {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0};
  EXPECT_FALSE(Option_Load(body, sizeof body));
}

TEST_F(LoaderTest, SpecialConstantsSetOptionsAndTheRestAreKept) {
  for (bool oldLayout : {false, true}) {
    g_Options = OptionsState{};
    game.options.emplace();
    game.options->oldLayout = oldLayout;
    game.options->flags = (1u << 15) | (1u << 21) | (1u << 2);
    game.options->windowColour = 0x123456;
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

TEST_F(LoaderTest, Option34NeedsHeaderVersionFive) {
  game.header.version = 4;
  game.options.emplace();
  game.options->flags = 1u << 23;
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
    LoadSave_SaveFileName(save, sizeof save, outside);
    LoadSave_BundleFileName(bundle, sizeof bundle, outside);
  };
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
  g_Options.sandboxOff = g_LoadSave.sandboxOff = false;
}

}  // namespace
