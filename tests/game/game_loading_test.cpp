// Reading the game from disk, "options.ini" and the runner's start-up on
// good and damaged game files.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "base/ini_file.h"
#include "base/load_save.h"
#include "game/debug_data.h"
#include "game/options.h"
#include "loader_fixture.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_display.h"
#include "host/gpu_recorder.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;

TEST_F(LoaderTest, OptionsIniKeysFollowTheirParsingRules) {
  struct {
    const char* text;
    int32_t sleepMargin;
    bool portrait;
    const char* address;
    int32_t port;
    bool networkDebugger;
  } cases[] = {
      {"[Windows]\nSleepMargin=-5\n[DEFAULT]\nOrientPortrait=yes\n", 0, false, "", 0, false},
      {"[Windows]\nSleepMargin=7\n[DEFAULT]\nOrientPortrait=2\ndebugIP=10.0.0.5:6510\n", 7, true, "10.0.0.5", 6510,
       true},
      {"[DEFAULT]\nOrientPortrait=True\ndebugIP=devbox\n", 10, true, "devbox", 0, false},
  };
  for (const auto& c : cases) {
    g_RunnerLoad = RunnerLoadState{};
    // The third case has no SleepMargin key and expects this 10 back, which shows that a missing
    // key leaves the option as it was.
    g_Options.sleepMargin = 10;
    error.text.clear();
    CIniFile ini;
    ASSERT_TRUE(ini.OpenFromString(c.text));
    ReadOptionsIni(&ini);
    EXPECT_EQ(g_Options.sleepMargin, c.sleepMargin) << c.text;
    EXPECT_EQ(g_RunnerLoad.orientPortrait, c.portrait) << c.text;
    EXPECT_EQ(g_RunnerLoad.debugAddress, c.address) << c.text;
    EXPECT_EQ(g_RunnerLoad.debugAddressPort, c.port) << c.text;
    EXPECT_EQ(g_RunnerLoad.networkDebugger, c.networkDebugger) << c.text;
    // The first case names no debugIP, so there is no console line to compare.
    if (*c.address) {
      EXPECT_EQ(error.text, std::string("debugIP=") + c.address + " Port=" + std::to_string(c.port) + "\n");
    }
  }
}

// The options' display mode is asked of the device once it exists, and a
// mode the display refuses is said on the console.
TEST_F(LoaderTest, TheOptionsDisplayModeReachesTheDeviceAndARefusalIsSaid) {
  const OptionsState saved = g_Options;
  g_Options.changeDisplayMode = true;
  // These are codes, not sizes: the checks below expect 2, 3 and 2 to reach the device as 640 x
  // 480, 85 Hz and 32 bits.
  g_Options.resolutionCode = 2, g_Options.frequencyCode = 3, g_Options.colourDepthCode = 2;
  // The factory must be in place before RunnerInitGraphics makes the device. It returns a
  // recorder, which is what makes the cast below valid.
  Graphics_SetDeviceFactory([](void*, bool, std::string*) -> GpuDevice* { return Gpu_CreateRecorder(false); });
  g_GameHeader.windowWidth = 64, g_GameHeader.windowHeight = 48;
  ASSERT_TRUE(RunnerInitGraphics());
  const auto* recorder = static_cast<const GpuRecorder*>(Graphics_Device());
  ASSERT_EQ(recorder->displayModesAsked.size(), 1u);
  const GpuDisplayMode& asked = recorder->displayModesAsked[0];
  EXPECT_EQ(std::tie(asked.width, asked.height, asked.frequency, asked.bitsPerPixel), std::make_tuple(640, 480, 85, 32));
  EXPECT_NE(error.text.find("Unable to set the display mode 640 x 480, 85 Hz, 32 bits: keeping the current one\n"),
            std::string::npos)
      << error.text;
  // The device goes first, then its factory, so that later tests start with neither.
  GR_D3D_Shutdown();
  Graphics_SetDeviceFactory(nullptr);
  g_Options = saved;
}

TEST_F(LoaderTest, SleepMarginFromTheCommandLineWins) {
  // This flag stands for a margin given on the command line: the 3 must survive the ini's 20,
  // while Debug in the same text still takes effect.
  g_RunnerLoad.sleepMarginGiven = true;
  g_Options.sleepMargin = 3;
  CIniFile ini;
  ASSERT_TRUE(ini.OpenFromString("[Windows]\nSleepMargin=20\n[DEFAULT]\nDebug=1\n"));
  ReadOptionsIni(&ini);
  EXPECT_EQ(g_Options.sleepMargin, 3);
  EXPECT_TRUE(g_RunnerLoad.debug);
  EXPECT_EQ(Graphics_OverlayFlags(), 2);
}

// A folder holding a game, made fresh for each test.
class GameFolderTest : public LoaderTest {
 protected:
  fs::path folder;
  LoadSaveRootProviders savedRoots{};
  // The root providers are plain functions without a context argument, so the path has to be
  // static. Root() hands out a pointer into this string, which must not change while the roots are
  // in use.
  static inline std::string root;
  static const char* Root() { return root.c_str(); }
  static const char* None() { return ""; }

  void SetUp() override {
    LoaderTest::SetUp();
    // The process id keeps test programs running side by side out of each other's folders, and
    // anything left under the same name is removed first.
    folder = fs::temp_directory_path() / ("loader_test_" + std::to_string(TestPaths_ProcessId()));
    fs::remove_all(folder);
    // The dot in the folder's name catches code that looks for a file's extension from the first
    // dot of the whole path.
    fs::create_directories(folder / "a.b");
    root = (folder / "a.b").string() + "/";
    savedRoots = g_LoadSave.roots;
    g_LoadSave.roots = {Root, None, Root};
  }
  void TearDown() override {
    g_LoadSave.roots = savedRoots;
    DebugData_Free();
    fs::remove_all(folder);
    LoaderTest::TearDown();
  }
  // Returns the full path for use as the game file name. A failed write is an EXPECT because
  // ASSERT cannot be used in a function that returns a value.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = (folder / "a.b" / name).string();
    EXPECT_TRUE(gamebuild::WriteFile(path, bytes));
    return path;
  }
};

TEST_F(GameFolderTest, GameFileDebugFileAndOptionsIniAreReadFromTheGameFolder) {
  game.header.gameName = "On disk";
  std::string path = Write("data.win", game.Build());
  gamebuild::DebugFile debug;
  debug.codeTables = {std::vector<uint32_t>{9}};
  Write("data.kxdebug", debug.Build());
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // game is loaded.
  std::ofstream(folder / "a.b" / "options.ini") << "[Windows]\nSleepMargin=2\n";
  // Only the game file is named here; the debug data and options.ini must be found from it and the
  // roots.
  g_RunnerLoad.gameFileName = path;
  RunnerLoadGame();
  ASSERT_NE(g_GameData.image, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g_GameData.image), 4), "FORM");
  EXPECT_NE(DebugData_GetCodeSource(0), nullptr);
  EXPECT_EQ(g_Options.sleepMargin, 2);
  EXPECT_EQ(g_RunnerLoad.firstGameName, path);
  // The stages run in order on the loaded image: the pre-load pass, then the game data, then the
  // preparation.
  ASSERT_EQ(GameData_PreLoadPass(g_GameData.image, g_GameData.length), GameDataStatus::Ok);
  EXPECT_TRUE(LoadGameData());
  EXPECT_STREQ(g_GameHeader.gameName, "On disk");
  EXPECT_TRUE(PrepareGame());
  EXPECT_NE(release.text.find("Script_Prepare() \nTimeLine_Prepare() \nObject_Prepare() \n"), std::string::npos);
  EXPECT_NE(release.text.find("Finished PrepareGame() \n"), std::string::npos);
  delete g_RunnerLoad.optionsIni;
}

TEST_F(GameFolderTest, AGameFileNamedThroughALinkIsReadWhereItLeads) {
  // The game file is the player's choice, not a script's name: a link to it
  // from elsewhere is followed, while the sandbox judges every other name.
  fs::create_directories(folder / "elsewhere");
  const std::vector<uint8_t> bytes = game.Build();
  ASSERT_TRUE(gamebuild::WriteFile((folder / "elsewhere" / "real.win").string(), bytes));
  std::ofstream(folder / "elsewhere" / "other.txt") << "x";
  fs::create_symlink(folder / "elsewhere" / "real.win", folder / "a.b" / "data.win");
  fs::create_symlink(folder / "elsewhere" / "other.txt", folder / "a.b" / "other.txt");
  g_RunnerLoad.gameFileName = (folder / "a.b" / "data.win").string();
  RunnerLoadGame();
  ASSERT_NE(g_GameData.image, nullptr);
  // The length matches the real file, so the link's target was read. The link to other.txt in the
  // same folder must still count as absent.
  EXPECT_EQ(g_GameData.length, bytes.size());
  EXPECT_FALSE(LoadSave_BundleFileExists("other.txt"));
  delete g_RunnerLoad.optionsIni;
  // Cleared so that nothing later reaches the freed object.
  g_RunnerLoad.optionsIni = nullptr;
}

TEST_F(GameFolderTest, MissingGameEndsTheProcessWithExitCodeOne) {
  g_RunnerLoad.gameFileName = (folder / "a.b" / "none.win").string();
  ErrorConsole = savedError;
  // The call runs in a child process, so its exit does not end the test program.
  EXPECT_EXIT(RunnerLoadGame(), ::testing::ExitedWithCode(1), "");
}

// The runner itself: exit code and console text for a game file.
struct RunResult {
  int exitCode;
  std::string output;
};

// Runs the runner through the shell and gathers its output and errors in one string. The quotes
// keep a path with spaces in one piece. An exit code of -1 means that it could not be started or
// did not exit normally.
RunResult RunRunner(const std::string& gameFile) {
  std::string command = TestPaths_Runner() + " -headless -game '" + gameFile + "' 2>&1";
  RunResult r{-1, ""};
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.output.append(buffer, n);
  // Closed only after reading to the end, since a runner with a full pipe would wait forever.
  int status = pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST_F(GameFolderTest, RunnerStartsAGoodGameAndRefusesDamagedOnes) {
  // (a game starts in the first room of its order: one without a room to
  // start in ends with an error)
  gamebuild::Room room;
  room.name = "rm_start";
  game.AddRoom(room);
  game.header.roomOrder = {0};
  std::vector<uint8_t> good = game.Build();
  RunResult ok = RunRunner(Write("good.win", good));
  EXPECT_EQ(ok.exitCode, 0) << ok.output;

  // The lengths stored in the file still count the two missing bytes.
  std::vector<uint8_t> cut(good.begin(), good.end() - 2);
  RunResult damaged = RunRunner(Write("cut.win", cut));
  EXPECT_EQ(damaged.exitCode, 1);
  EXPECT_NE(damaged.output.find("The game file is damaged: chunk STRG: "), std::string::npos) << damaged.output;

  // A game speed that is no number, and a FORM length that leaves the file's
  // last bytes outside the container: one message, exit code 1, no frame.
  std::vector<uint8_t> nan = good;
  // The bit pattern is a float NaN. The offset holds for exactly one room in the order; another
  // room would move this word.
  PutWord(nan, ChunkBody(nan, "GEN8") + 4 * 44, 0x7FC00000);  // (after the room order of one room)
  std::vector<uint8_t> shortForm = good;
  PutWord(shortForm, 4, WordAt(shortForm, 4) - 4);
  // The tuples hold pointers, so the images are not copied.
  for (const auto& [name, bytes, chunk] : {std::tuple{"nan.win", &nan, "GEN8"}, std::tuple{"form.win", &shortForm, "FORM"}}) {
    RunResult r = RunRunner(Write(name, *bytes));
    EXPECT_EQ(r.exitCode, 1) << name << r.output;
    const std::string message = std::string("The game file is damaged: chunk ") + chunk + ": ";
    EXPECT_NE(r.output.find(message), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Entering main loop"), std::string::npos) << r.output;
  }

  // This file was never written, and its message differs from the one for damage.
  RunResult missing = RunRunner((folder / "a.b" / "missing.win").string());
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.output.find("Unable to find game!!: "), std::string::npos) << missing.output;
}

}  // namespace
