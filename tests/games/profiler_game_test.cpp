// The profiler in the real runner: a game with a hot script and a cold one
// runs its frames under "-profiledump FILE 1", and the dump it writes at game
// end ranks the hot script above every other script and names every runner
// phase it measured.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "gamebuild/game_builder.h"
#include "gamebuild/game_source.h"
#include "support/run_program.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// The profiler game in a folder of its own; its file's path ("" on failure).
std::string BuildGame(const fs::path& dir) {
  const fs::path source = fs::path(TestPaths_Source()) / "tests" / "games" / "profiler.game";
  gamebuild::GameBuilder game;
  gamebuild::SourceError error;
  if (!gamebuild::ParseGameSource(ReadFileText(source.string()), source.parent_path().string(), game, &error)) {
    ADD_FAILURE() << error.line << ": " << error.message;
    return "";
  }
  fs::create_directories(dir);
  const std::string file = (dir / "data.win").string();
  return gamebuild::WriteFile(file, game.Build()) ? file : "";
}

TEST(ProfilerGame, DumpRanksTheHotScriptFirst) {
  const fs::path dir = fs::temp_directory_path() / ("game_profiler_" + std::to_string(::getpid()));
  const std::string file = BuildGame(dir);
  ASSERT_FALSE(file.empty());
  const std::string dump = (dir / "profile.txt").string();

  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  const ProgramResult r = RunProgram({TestPaths_Runner(), "-game", file, "-profiledump", dump, "1"}, dir.string(), 120);
  const std::string text = ReadFileText(dump);
  fs::remove_all(dir);

  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE((r.out + r.err).find("Dumping profile data to " + dump), std::string::npos) << r.out << r.err;
  std::vector<std::string> scripts;
  std::istringstream in(text.substr(std::min(text.find("CALL "), text.size())));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("gml_Script_", 0) == 0) scripts.push_back(line.substr(0, line.find(' ')));
    EXPECT_NE(line.rfind("[?]", 0), 0u) << "a runner phase outside the marker table:\n" << text;
  }
  const std::vector<std::string> ranked = {"gml_Script_hot_loop", "gml_Script_cold_call"};
  EXPECT_EQ(scripts, ranked) << text;
  for (const char* phase : {"[HandleStep]", "[UpdateActiveLists]"})
    EXPECT_NE(text.find(phase), std::string::npos) << phase << "\n" << text;
  EXPECT_EQ(text.find("Frame Count:                   0\n"), std::string::npos) << text;
}

// A bare name goes to the game's save area, which a fresh user does not
// have yet: the dump makes it.
TEST(ProfilerGame, ABareNameDumpsIntoAFreshSaveArea) {
  const fs::path dir = fs::temp_directory_path() / ("game_profiler_bare_" + std::to_string(::getpid()));
  const std::string file = BuildGame(dir);
  ASSERT_FALSE(file.empty());
  const fs::path userData = dir / "fresh_user";  // no folder yet

  setenv("XDG_DATA_HOME", userData.c_str(), 1);
  const ProgramResult r = RunProgram({TestPaths_Runner(), "-game", file, "-profiledump", "bare_profile.txt", "1"},
                                     dir.string(), 120);
  std::string found, text;
  if (fs::exists(userData))
    for (const auto& e : fs::recursive_directory_iterator(userData))
      if (e.path().filename() == "bare_profile.txt") found = e.path().string();
  if (!found.empty()) text = ReadFileText(found);
  const bool besideTheGame = fs::exists(dir / "bare_profile.txt");
  fs::remove_all(dir);

  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ASSERT_FALSE(found.empty()) << "no dump in the save area\n" << r.out << r.err;
  EXPECT_FALSE(besideTheGame);
  EXPECT_EQ((r.out + r.err).find("FAILED to open file"), std::string::npos) << r.out << r.err;
  EXPECT_NE(text.find("Frame Count:"), std::string::npos) << text;
}

}  // namespace
