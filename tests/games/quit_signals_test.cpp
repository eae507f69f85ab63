// SIGTERM and SIGINT sent to the real runner: a game waiting for input
// stops, runs its Game End event and writes back what it left open; a game
// whose script never returns is ended once the grace period is over, or at
// once by a second signal. The exit code is 128 + the signal either way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gamebuild/game_builder.h"
#include "gamebuild/game_source.h"
#include "host/quit_signals.h"
#include "support/run_program.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;

const fs::path kGames = fs::path(TestPaths_Source()) / "tests" / "games";
constexpr int kTimeLimitSeconds = 60;

class QuitSignals : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("game_quit_signals_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Builds tests/games/NAME.game and runs it with the signals; headless or
  // with its window (no display, no sound card). The save area is under the
  // test's folder.
  ProgramResult Run(const std::string& name, bool headless, const ProgramSignal& send) {
    const fs::path source = kGames / (name + ".game");
    gamebuild::GameBuilder game;
    gamebuild::SourceError error;
    EXPECT_TRUE(gamebuild::ParseGameSource(ReadFileText(source.string()), kGames.string(), game, &error))
        << error.line << ": " << error.message;
    const std::string data = (dir_ / (name + ".win")).string();
    EXPECT_TRUE(gamebuild::WriteFile(data, game.Build()));
    setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    std::vector<std::string> argv = {TestPaths_Runner(), "-game", data};
    if (headless) argv.push_back("-headless");
    ProgramResult r = RunProgram(argv, dir_.string(), kTimeLimitSeconds, &send);
    EXPECT_FALSE(r.timedOut) << "the signal did not end the game\n" << r.out << r.err;
    EXPECT_EQ(r.signal, 0) << "the runner ends itself";
    return r;
  }

  fs::path dir_;
};

TEST_F(QuitSignals, AWaitingGameStopsAndWritesBackWhatItLeftOpen) {
  const ProgramResult r = Run("quit_wait", false, {"[wait] waiting", SIGTERM});
  EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.err;
  EXPECT_NE(r.out.find("[wait] wait ended"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[wait] game end"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFileText((dir_ / "QuitWait" / "left_open.txt").string()), "written at shutdown");
}

TEST_F(QuitSignals, AScriptThatNeverReturnsEndsAfterTheGracePeriod) {
  const ProgramResult r = Run("quit_busy", true, {"[busy] looping", SIGTERM});
  EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.err;
  EXPECT_GE(r.secondsAfterSignal, kHostQuitGraceSeconds - 0.5);
  EXPECT_NE(r.err.find("did not stop after the quit signal"), std::string::npos) << r.err;
}

TEST_F(QuitSignals, ASecondSignalEndsAtOnce) {
  const ProgramResult r = Run("quit_busy", true, {"[busy] looping", SIGINT, 2});
  EXPECT_EQ(r.exitCode, 128 + SIGINT) << r.err;
  // Which of the two ended it is told by its line, not by the time it took:
  // a loaded machine may take longer than the grace period to end a process.
  EXPECT_NE(r.err.find("A second quit signal: ending at once"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("did not stop after the quit signal"), std::string::npos) << r.err;
}

}  // namespace
