// Game save and load in the real runner: tests/games/save_load.game saves,
// changes its variables and loads the save back, then asks to load
// "cut.sav". On the first run there is none; later runs lay a cut copy of
// the first run's save there, which must be refused whole with the game's
// state as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gamebuild/game_builder.h"
#include "gamebuild/game_source.h"
#include "support/run_program.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = fs::path(TestPaths_Source()) / "tests" / "games" / "save_load.game";

class SaveLoadGame : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("game_save_load_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    gamebuild::GameBuilder game;
    gamebuild::SourceError error;
    ASSERT_TRUE(gamebuild::ParseGameSource(ReadFileText(kSource.string()), kSource.parent_path().string(), game,
                                           &error))
        << error.line << ": " << error.message;
    ASSERT_TRUE(gamebuild::WriteFile((dir_ / "data.win").string(), game.Build()));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the game's frames until it ends itself; its save area is the
  // game's folder under the test's folder.
  ProgramResult Run() {
    setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    ProgramResult r = RunProgram({TestPaths_Runner(), "-game", (dir_ / "data.win").string()}, dir_.string(), 120);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r;
  }
  fs::path SaveArea() const { return dir_ / "SaveLoad"; }

  fs::path dir_;
};

// Whether the lines appear in the text in this order.
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& line : lines) {
    const size_t found = text.find(line, at);
    if (found == std::string::npos) return ::testing::AssertionFailure() << "missing \"" << line << "\" in:\n" << text;
    at = found + line.size();
  }
  return ::testing::AssertionSuccess();
}

TEST_F(SaveLoadGame, VariablesComeBackAndACutSaveChangesNothing) {
  ProgramResult first = Run();
  EXPECT_TRUE(InOrder(first.out,
                      {
                          "[save] set x=10 hp=5 gold=7 title=hero score=3 instances=1",
                          "[save] saved 1",
                          "[save] changed x=99 hp=-1 gold=0 title=lost score=0 instances=1",
                          "[save] load queued 1",
                          "[assets] index of rm_save 0, type of obj_saver 0, type of rm_save 3, missing -1",
                          "[assets] object 0 obj_saver, room 0 rm_save, object 0 exists 1, object 5 exists 0",
                          "[assets] tagged level [ \"rm_save\" ], room 0 has saver 1, object 0 has level 0",
                          // A closed path through (0, 0) and (30, 40).
                          "[assets] path __newpath0 length 100, found as 0 of type 5",
                          "[save] loaded x=10 hp=5 gold=7 title=hero score=3 instances=1",
                          "WARNING: Game load failed, cut.sav not found",
                          "[save] cut load queued 0",
                          "[save] after cut x=1 hp=2 gold=3 title=kept score=4 instances=1",
                      }));

  std::ifstream in(SaveArea() / "slot.sav", std::ios::binary);
  const std::vector<char> save((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(save.size(), 1000u);
  // Cut one byte short (every section but the last record whole), and in
  // the middle.
  for (size_t keep : {save.size() - 1, save.size() / 2}) {
    std::ofstream(SaveArea() / "cut.sav", std::ios::binary).write(save.data(), std::streamsize(keep));
    ProgramResult cut = Run();
    EXPECT_TRUE(InOrder(cut.out,
                        {
                            "[save] loaded x=10 hp=5 gold=7 title=hero score=3 instances=1",
                            "[save] cut load queued 1",
                            "WARNING: Game load failed, the saved game is damaged or of another format",
                            "[save] after cut x=1 hp=2 gold=3 title=kept score=4 instances=1",
                        }))
        << "cut to " << keep << " of " << save.size() << " bytes";
  }
}

}  // namespace
