// Whole games: each tests/games/NAME.game is built with the game builder and
// run by the real runner with -headless (which runs the first room's creation
// events); the lines of NAME.expected must appear together, in order, in what
// the runner printed. A first line "exit N" gives the expected exit code
// (0 otherwise).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gamebuild/game_builder.h"
#include "gamebuild/game_source.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;

const fs::path kGames = fs::path(CORVANTIS_SOURCE_DIR) / "tests" / "games";

std::vector<std::string> ListGames() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(kGames))
    if (e.path().extension() == ".game") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

class GameRun : public testing::TestWithParam<std::string> {};

TEST_P(GameRun, PrintsItsExpectedLines) {
  const std::string name = GetParam();
  gamebuild::GameBuilder game;
  gamebuild::SourceError error;
  ASSERT_TRUE(gamebuild::ParseGameSource(ReadFileText((kGames / (name + ".game")).string()), kGames.string(), game,
                                         &error))
      << name << ".game:" << error.line << ": " << error.message;
  const fs::path dir = fs::temp_directory_path() / ("game_" + name + "_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string file = (dir / "data.win").string();
  ASSERT_TRUE(gamebuild::WriteFile(file, game.Build()));

  std::vector<std::string> expected = Lines(ReadFileText((kGames / (name + ".expected")).string()));
  int exitCode = 0;
  if (!expected.empty() && expected[0].rfind("exit ", 0) == 0) {
    exitCode = std::stoi(expected[0].substr(5));
    expected.erase(expected.begin());
  }
  ProgramResult r = RunProgram({CORVANTIS_RUNNER_PATH, "-game", file, "-headless"}, dir.string());
  fs::remove_all(dir);
  EXPECT_EQ(r.exitCode, exitCode) << r.err;
  const std::vector<std::string> printed = Lines(r.out);
  auto at = std::search(printed.begin(), printed.end(), expected.begin(), expected.end());
  EXPECT_TRUE(at != printed.end()) << "expected lines not found together in:\n" << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(Games, GameRun, testing::ValuesIn(ListGames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
