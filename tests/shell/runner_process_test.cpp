// The real runner binary: a missing game, the start-up and shutdown order of
// a headless run, the libraries a headless run leaves unloaded, the one-time
// move of "@" files of the working folder, and the crash report.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gamebuild/game_builder.h"
#include "gamebuild/game_source.h"
#include "support/run_program.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;

class RunnerProcess : public ::testing::Test {
 protected:
  fs::path folder = fs::temp_directory_path() / ("runner_process_" + std::to_string(::getpid()));
  void SetUp() override {
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  // A game of one empty room, which it starts in.
  std::string WriteGame() {
    gamebuild::GameBuilder game;
    gamebuild::Room room;
    room.name = "rm_only";
    game.AddRoom(room);
    game.header.roomOrder = {0};
    const std::string path = (folder / "game.win").string();
    EXPECT_TRUE(gamebuild::WriteFile(path, game.Build()));
    return path;
  }
  ProgramResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), TestPaths_Runner());
    return RunProgram(args, folder.string());
  }
};

TEST_F(RunnerProcess, AMissingGameFileIsReportedWithExitCodeOne) {
  ProgramResult r = Run({"-game", "/no/such/file.win"});
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exitCode, 1);
  // Without a display the message box's text goes to standard error; it is
  // said once, and a missing file is not reported as a refused one.
  EXPECT_NE(r.err.find("Unable to find game!!: /no/such/file.win"), std::string::npos) << r.err;
  const std::string all = r.out + r.err;
  EXPECT_EQ(all.find("Unable to find game!!"), all.rfind("Unable to find game!!")) << all;
  EXPECT_EQ(all.find("not allowing"), std::string::npos) << all;
}

// A call of a function no registry knows stops the load with the name, the
// code entry that calls it first and, with the debug-information file
// beside the game, the line of the source it stands at.
TEST_F(RunnerProcess, AnUnknownFunctionIsReportedWithTheCodeAndLineThatCallIt) {
  const char* source =
      "header\n  room_order 0\nend\n"
      "code create\n  push.s \"hi\"\n  conv.s.v\n  call.i show_debug_mesage imm=1\n  popz.v\nend\n"
      "object o\n  event create create\nend\nroom r\n  instance o 0 0\nend\n";
  gamebuild::GameBuilder game;
  gamebuild::SourceError error;
  ASSERT_TRUE(gamebuild::ParseGameSource(source, ".", game, &error)) << error.line << ": " << error.message;
  const std::string path = (folder / "game.win").string();
  ASSERT_TRUE(gamebuild::WriteFile(path, game.Build()));
  const std::optional<std::vector<uint8_t>> debug = game.BuildDebugFile();
  ASSERT_TRUE(debug);
  ASSERT_TRUE(gamebuild::WriteFile((folder / "game.kxdebug").string(), *debug));
  ProgramResult r = Run({"-game", path, "-headless"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE((r.out + r.err).find("Unable to find function show_debug_mesage\nin code entry create at line 7\n"),
            std::string::npos)
      << r.out << r.err;
  fs::remove(folder / "game.kxdebug");
  r = Run({"-game", path, "-headless"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE((r.out + r.err).find("Unable to find function show_debug_mesage\nin code entry create\n"), std::string::npos)
      << r.out << r.err;
}

// A damaged file ends the runner with code 1 through its ordinary shutdown,
// which frees what the load made so far: refused in the pre-pass (the string
// table), before the window is made, and once the window and its pads are
// made (the object table). The sanitizer build reports no leak.
TEST_F(RunnerProcess, ADamagedGameEndsWithCodeOneAndFreesWhatWasLoaded) {
  for (const char* chunk : {"STRG", "OBJT"}) {
    SCOPED_TRACE(chunk);
    gamebuild::GameBuilder game;
    gamebuild::Room room;
    room.name = "rm_only";
    game.AddRoom(room);
    gamebuild::Object object;
    object.name = "obj_only";
    game.AddObject(object);
    std::vector<uint8_t> bytes = game.Build();
    // The chunk gets an entry count no chunk holds.
    bool damaged = false;
    for (size_t at = 8; at + 12 <= bytes.size();) {
      uint32_t length = 0;
      std::memcpy(&length, &bytes[at + 4], 4);
      if (std::memcmp(&bytes[at], chunk, 4) == 0) {
        const uint32_t count = 0x7FFFFFFF;
        std::memcpy(&bytes[at + 8], &count, 4);
        damaged = true;
        break;
      }
      at += 8 + size_t(length);
    }
    ASSERT_TRUE(damaged);
    const std::string path = (folder / "damaged.win").string();
    ASSERT_TRUE(gamebuild::WriteFile(path, bytes));
    ProgramResult r = Run({"-game", path, "-headless"});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("The game file is damaged"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.err.find("LeakSanitizer"), std::string::npos) << r.err;
  }
}

// Bytes of no game at all (here the source text of one) end the run with one
// line that says so, and code 1.
TEST_F(RunnerProcess, AFileOfAnotherKindIsSaidToBeNoGameFile) {
  const std::string path = (folder / "data.win").string();
  const std::string text = "header\n  name \"NotBuilt\"\nend\n";
  ASSERT_TRUE(gamebuild::WriteFile(path, std::vector<uint8_t>(text.begin(), text.end())));
  ProgramResult r = Run({"-game", path, "-headless"});
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("This is not a game file at all: it does not begin with \"FORM\""), std::string::npos)
      << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("cut short"), std::string::npos) << r.out << r.err;
}

TEST_F(RunnerProcess, HeadlessRunWritesTheStartUpOrderToTheDebugOutputFile) {
  const std::string game = WriteGame();
  ProgramResult r = Run({"-game", game, "-headless", "-debugoutput", "f.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string log = ReadFileText((folder / "f.txt").string());

  // The start-up steps in their order, each found after the one before.
  const char* steps[] = {"Create Error Form\n", "Orbo Games Runner v1.0(999)[r32908]", "RunnerLoadGame: ",
                         "Get Resolution\n",
                         // Loading the high scores first names the save area (its own line).
                         "HighScore..", "Game..Math..Graphic..Action..File..Resource..Interaction..3D..Particle.."
                         "Misc..DS..Sound..Physics..Gamepad..Buffers..Networking..Shaders..InitPushFunctions...Orbo..Fini\n",
                         "Create Window\n", "AdjustWindowRectEx\n", "CreateWindowEx\n", "Init Graphics\n",
                         "IO Init\n", "Process Messages\n", "Splash!\n", "Start Frame\n", "Part Create Textures\n",
                         "Debug Init Remote Interface\n", "VM Init\n", "Create Load Form\n", "Do The Work\n",
                         "PrepareGame()\n", "Run_Start\n"};
  size_t at = 0;
  for (const char* step : steps) {
    const size_t found = log.find(step, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << log;
    at = found;
  }
  // Start-up lines also reach standard output once the file is named.
  EXPECT_NE(r.out.find("Create Window\n"), std::string::npos);
}

TEST_F(RunnerProcess, WithoutDebugOutputTheStartUpLinesAppearNowhere) {
  const std::string game = WriteGame();
  ProgramResult r = Run({"-game", game, "-headless"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Create Window"), std::string::npos) << r.out;
}

TEST_F(RunnerProcess, HeadlessRunLoadsNoWindowGraphicsSoundOrPadLibrary) {
  const std::string game = WriteGame();
  // The dynamic loader names every library it maps on standard error.
  setenv("LD_DEBUG", "files", 1);
  ProgramResult r = Run({"-game", game, "-headless"});
  unsetenv("LD_DEBUG");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  ASSERT_NE(r.err.find("file=libc.so"), std::string::npos) << "the loader printed nothing:\n" << r.err;
  for (const char* library : {"libSDL2", "libEGL", "libOpenGL", "libGLX", "libGL.so", "libasound", "libpulse",
                              "libX11", "libwayland", "libudev", "swrast_dri", "libLLVM"})
    EXPECT_EQ(r.err.find(library), std::string::npos) << library << " was loaded";
}

TEST_F(RunnerProcess, AtFilesOfTheWorkingFolderMoveOnceIntoFolders) {
  const std::string game = WriteGame();
  std::ofstream(folder / "one@two@three.txt") << "moved";
  std::ofstream(folder / "up@..@escape.txt") << "stays";
  std::ofstream(folder / "locked@file.txt") << "stays";
  fs::permissions(folder / "locked@file.txt", fs::perms::owner_read);
  ProgramResult r = Run({"-game", game, "-headless"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ReadFileText((folder / "one" / "two" / "three.txt").string()), "moved");
  EXPECT_FALSE(fs::exists(folder / "one@two@three.txt"));
  EXPECT_TRUE(fs::exists(folder / "up@..@escape.txt"));
  EXPECT_FALSE(fs::exists(folder.parent_path() / "escape.txt"));
  EXPECT_TRUE(fs::exists(folder / "locked@file.txt"));
}

// A headless game that crashes in its first event, for a user who has no data
// folder yet: the crash report is written into the save area, which the
// report makes with every folder above it.
TEST_F(RunnerProcess, ACrashInTheFirstEventWritesItsReportIntoAFreshSaveArea) {
  const char* source = R"(
header
  name "CrashEarly"
  room_order 0
end
code spin_create
  push.s "[crash] spinning"
  conv.s.v
  call.i show_debug_message imm=1
  popz.v
spin:
  b spin
end
object obj_spin
  event create spin_create
end
room rm_only
  instance obj_spin 0 0
end
)";
  gamebuild::GameBuilder game;
  gamebuild::SourceError error;
  ASSERT_TRUE(gamebuild::ParseGameSource(source, folder.string(), game, &error)) << error.message;
  const std::string path = (folder / "crash.win").string();
  ASSERT_TRUE(gamebuild::WriteFile(path, game.Build()));
  const fs::path userData = folder / "fresh" / "user" / "data";
  setenv("XDG_DATA_HOME", userData.c_str(), 1);
  const ProgramSignal crash{"[crash] spinning", SIGSEGV};
  const ProgramResult r = RunProgram({TestPaths_Runner(), "-game", path, "-headless"}, folder.string(), 60, &crash);
  unsetenv("XDG_DATA_HOME");

  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_EQ(r.out.find("CreateFile"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Minidump created.\n"), std::string::npos) << r.out << r.err;
  std::vector<fs::path> reports;
  if (fs::is_directory(userData / "CrashEarly"))
    for (const auto& e : fs::directory_iterator(userData / "CrashEarly"))
      if (e.path().extension() == ".txt") reports.push_back(e.path());
  ASSERT_EQ(reports.size(), 1u) << r.out << r.err;
  const std::string text = ReadFileText(reports[0].string());
  EXPECT_NE(text.find("(SIGSEGV)"), std::string::npos) << text;
  EXPECT_NE(r.out.find("Minidump filepath is " + reports[0].string() + "."), std::string::npos) << r.out;
}

}  // namespace
