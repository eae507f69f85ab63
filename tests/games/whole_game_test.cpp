// Whole games: each game source is built with the game builder and run by the
// real runner (no display, no sound card) until it ends itself. What the game
// printed (its lines starting with "[") and the exit code must be those of
// its ".expected" file: a line "exit N", then the printed lines in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gamebuild/game_source.h"
#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

struct WholeGame {
  const char* name;    // tests/games/NAME.expected
  const char* source;  // relative to the source tree
};

const WholeGame kGames[] = {
    {"event_order", "tests/games/event_order.game"},
    {"room_change", "tests/games/room_change.game"},
    {"restart", "tests/games/restart.game"},
    {"demo", "demo/demo.game"},
};

struct Expected {
  int exitCode = 0;
  std::vector<std::string> lines;
};

Expected ReadExpected(const std::string& path) {
  Expected e;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("exit ", 0) == 0) {
      e.exitCode = std::stoi(line.substr(5));
      continue;
    }
    e.lines.push_back(line);
  }
  return e;
}

std::vector<std::string> PrintedLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] == '[') lines.push_back(line);
  return lines;
}

class WholeGameTest : public testing::TestWithParam<WholeGame> {};

TEST_P(WholeGameTest, PrintsWhatItsExpectedFileSays) {
  const WholeGame& g = GetParam();
  const fs::path root = CORVANTIS_SOURCE_DIR;
  const fs::path sourcePath = root / g.source;
  std::ifstream in(sourcePath);
  ASSERT_TRUE(in) << sourcePath;
  std::stringstream text;
  text << in.rdbuf();

  gamebuild::GameBuilder game;
  gamebuild::SourceError error;
  ASSERT_TRUE(gamebuild::ParseGameSource(text.str(), sourcePath.parent_path().string(), game, &error))
      << g.source << ":" << error.line << ": " << error.message;
  const fs::path folder = fs::temp_directory_path() / ("whole_game_" + std::string(g.name) + "_" +
                                                        std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::create_directories(folder);
  const fs::path file = folder / "data.win";
  {
    const std::vector<uint8_t> bytes = game.Build();
    std::ofstream outFile(file, std::ios::binary);
    outFile.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  // The save area goes to the test's folder, not the user's. The runner opens
  // an OpenGL context, and Mesa's own allocations are not ours to check.
  setenv("XDG_DATA_HOME", folder.c_str(), 1);
  const char* asan = getenv("ASAN_OPTIONS");
  setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
  const ProgramResult r = RunProgram({CORVANTIS_RUNNER_PATH, "-game", file.string()}, folder.string(), 120);
  const Expected expected = ReadExpected((root / "tests/games" / (std::string(g.name) + ".expected")).string());
  EXPECT_FALSE(r.timedOut) << "the game did not end itself";
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exitCode, expected.exitCode) << r.err;
  EXPECT_EQ(PrintedLines(r.out), expected.lines) << r.out << r.err;
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Games, WholeGameTest, testing::ValuesIn(kGames),
                         [](const testing::TestParamInfo<WholeGame>& info) { return std::string(info.param.name); });

}  // namespace
