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

namespace {

namespace fs = std::filesystem;

TEST(ProfilerGame, DumpRanksTheHotScriptFirst) {
  const fs::path source = fs::path(CORVANTIS_SOURCE_DIR) / "tests" / "games" / "profiler.game";
  gamebuild::GameBuilder game;
  gamebuild::SourceError error;
  ASSERT_TRUE(gamebuild::ParseGameSource(ReadFileText(source.string()), source.parent_path().string(), game, &error))
      << error.line << ": " << error.message;
  const fs::path dir = fs::temp_directory_path() / ("game_profiler_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string file = (dir / "data.win").string();
  ASSERT_TRUE(gamebuild::WriteFile(file, game.Build()));
  const std::string dump = (dir / "profile.txt").string();

  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  const ChildLeakChecksOff noLeakChecks;  // Mesa's own blocks
  const ProgramResult r = RunProgram({CORVANTIS_RUNNER_PATH, "-game", file, "-profiledump", dump, "1"}, dir.string(), 120);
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
  EXPECT_NE(text.find("[HandleStep]"), std::string::npos) << text;
  EXPECT_EQ(text.find("Frame Count:                   0\n"), std::string::npos) << text;
}

}  // namespace
