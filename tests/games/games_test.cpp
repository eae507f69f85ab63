// Whole games: each tests/games/NAME.expected names a game (tests/games/
// NAME.game unless a "source PATH" line names another, relative to the source
// tree), which is built with the game builder and run by the real runner.
// The examples of the authors' documentation are games as well: each
// docs/examples/NAME.expected names docs/examples/NAME.game (their tests are
// named "doc_NAME"); they must also print no sanitizer line and no error
// report but the one that ends a game expected to end with its error.
// Lines at the top of the file set how:
//   exit N   the expected exit code (0 otherwise)
//   frames   the game runs its frames (no display, no sound card) until it
//            ends itself; without it the runner runs with -headless, which
//            runs the first room's start-up events only
//   source PATH
//   args ARG...  further runner options
//   library  the test extension library (tests/vm/extension_fixture) is
//            copied into the game's folder as "testext.so"
//   bundle FILE...  files of tests/games copied into the game's folder
//   dialog_answers FILE  the game's dialogs are answered by the scripted
//            provider from tests/games/FILE
//   secret TEXT  TEXT must appear nowhere in what the runner printed (on
//            either stream)
//   steam_library  the stand-in Steam client library (tests/services/
//            steam_standin) is on the runner's library path
//   http_server  a small HTTP server runs on 127.0.0.1 while the game does;
//            its address is in the environment as CORVANTIS_TEST_HTTP
//            (GET /hello.txt answers a text, GET /dot.png that picture,
//            POST /echo the body it got, anything else 404)
// The other lines are what the game prints. When they all start with "[",
// the printed lines that start with "[" must be exactly those; otherwise the
// lines must appear together, in order, in what the runner printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "example_faults.h"
#include "gamebuild/game_builder.h"
#include "gamebuild/game_source.h"
#include "support/local_http_server.h"
#include "support/run_program.h"
#include "support/test_paths.h"
#include "support/text_lines.h"

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = fs::path(TestPaths_Source());
const fs::path kGames = kRoot / "tests" / "games";
const fs::path kExamples = kRoot / "docs" / "examples";
constexpr char kExamplePrefix[] = "doc_";

// The folder of a game's files by its test name.
fs::path FolderOf(const std::string& name) { return name.rfind(kExamplePrefix, 0) == 0 ? kExamples : kGames; }
std::string FileNameOf(const std::string& name) {
  return name.rfind(kExamplePrefix, 0) == 0 ? name.substr(sizeof kExamplePrefix - 1) : name;
}
// A game that runs its frames must end itself well within this, and no
// game prints more than this (one that prints for ever is ended then).
constexpr int kTimeLimitSeconds = 120;
constexpr long kOutputLimit = 64L << 20;

std::vector<std::string> ListGames() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(kGames))
    if (e.path().extension() == ".expected") names.push_back(e.path().stem().string());
  for (const auto& e : fs::directory_iterator(kExamples))
    if (e.path().extension() == ".expected") names.push_back(kExamplePrefix + e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct Expectation {
  int exitCode = 0;
  bool frames = false;
  fs::path source;
  std::vector<std::string> args;
  bool library = false;
  std::vector<std::string> bundle;
  bool httpServer = false;
  bool steamLibrary = false;
  std::string dialogAnswers;
  std::vector<std::string> secrets;
  std::vector<std::string> lines;
};

Expectation ReadExpectation(const std::string& name) {
  Expectation e;
  const fs::path folder = FolderOf(name);
  e.source = folder / (FileNameOf(name) + ".game");
  std::vector<std::string> lines = TextLines(ReadFileText((folder / (FileNameOf(name) + ".expected")).string()));
  size_t i = 0;
  for (; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.rfind("exit ", 0) == 0) e.exitCode = std::stoi(l.substr(5));
    else if (l == "frames") e.frames = true;
    else if (l.rfind("source ", 0) == 0) e.source = kRoot / l.substr(7);
    else if (l.rfind("args ", 0) == 0) {
      std::istringstream words(l.substr(5));
      for (std::string w; words >> w;) e.args.push_back(w);
    } else if (l == "library") e.library = true;
    else if (l.rfind("bundle ", 0) == 0) {
      std::istringstream words(l.substr(7));
      for (std::string w; words >> w;) e.bundle.push_back(w);
    } else if (l == "http_server") e.httpServer = true;
    else if (l == "steam_library") e.steamLibrary = true;
    else if (l.rfind("dialog_answers ", 0) == 0) e.dialogAnswers = (kGames / l.substr(15)).string();
    else if (l.rfind("secret ", 0) == 0) e.secrets.push_back(l.substr(7));
    else break;
  }
  e.lines.assign(lines.begin() + std::ptrdiff_t(i), lines.end());
  while (!e.lines.empty() && e.lines.back().empty()) e.lines.pop_back();
  return e;
}

bool AllTagged(const std::vector<std::string>& lines) {
  return !lines.empty() && std::all_of(lines.begin(), lines.end(), [](const std::string& l) { return l[0] == '['; });
}

// The routes of the games' server: GET /hello.txt answers a text, GET
// /dot.png the picture of tests/games, POST /echo the body it got, anything
// else 404.
LocalHttpAnswer GameRoute(const std::string& method, const std::string& path, const std::string& body) {
  if (method == "GET" && path == "/hello.txt") return {"200 OK", "Hello from the test server"};
  if (method == "GET" && path == "/dot.png") return {"200 OK", ReadFileText((kGames / "dot.png").string()), "image/png"};
  if (method == "POST" && path == "/echo") return {"200 OK", "echo: " + body};
  return {};
}

class GameRun : public testing::TestWithParam<std::string> {};

TEST_P(GameRun, PrintsItsExpectedLines) {
  const std::string name = GetParam();
  const Expectation expected = ReadExpectation(name);
  gamebuild::GameBuilder game;
  gamebuild::SourceError error;
  // Checked as the command checks it: every call names a function the
  // runner, the game's scripts or its extensions have.
  gamebuild::SourceChecks checks;
  checks.calls = true;
  ASSERT_TRUE(gamebuild::ParseGameSource(ReadFileText(expected.source.string()), expected.source.parent_path().string(),
                                         game, &error, checks))
      << expected.source << ":" << error.line << ": " << error.message;
  const fs::path dir = fs::temp_directory_path() / ("game_" + name + "_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string file = (dir / "data.win").string();
  ASSERT_TRUE(gamebuild::WriteFile(file, game.Build()));
  // The listings and line tables beside it, as the command writes them.
  if (std::optional<std::vector<uint8_t>> debug = game.BuildDebugFile()) {
    ASSERT_TRUE(gamebuild::WriteFile((dir / "data.kxdebug").string(), *debug));
  }
  // Audio group files and streamed sounds go beside the game file.
  for (const auto& [group, entries] : game.groupAudio)
    ASSERT_TRUE(gamebuild::WriteFile((dir / ("audiogroup" + std::to_string(group) + ".dat")).string(),
                                     game.BuildAudioGroupFile(group)));
  for (const gamebuild::BundleFile& f : game.bundleFiles)
    ASSERT_TRUE(gamebuild::WriteFile((dir / f.name).string(), f.bytes));

  if (expected.library) fs::copy_file(TestPaths_TestExtension(), dir / "testext.so");
  for (const std::string& file : expected.bundle) fs::copy_file(kGames / file, dir / file);
  std::unique_ptr<LocalHttpServer> server;
  if (expected.httpServer) {
    server = std::make_unique<LocalHttpServer>(GameRoute);
    ASSERT_TRUE(server->Running());
    setenv("CORVANTIS_TEST_HTTP", server->Address().c_str(), 1);
  }

  if (expected.steamLibrary) setenv("LD_LIBRARY_PATH", TestPaths_SteamStandin().c_str(), 1);
  if (!expected.dialogAnswers.empty()) setenv("CORVANTIS_DIALOG_ANSWERS", expected.dialogAnswers.c_str(), 1);
  std::vector<std::string> argv = {TestPaths_Runner(), "-game", file};
  if (!expected.frames) argv.push_back("-headless");
  argv.insert(argv.end(), expected.args.begin(), expected.args.end());
  // The save area goes to the test's folder, not the user's.
  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ProgramResult r = RunProgram(argv, dir.string(), kTimeLimitSeconds, nullptr, kOutputLimit);
  ExpectNoSanitizerReport(r);
  unsetenv("CORVANTIS_TEST_HTTP");
  if (expected.steamLibrary) unsetenv("LD_LIBRARY_PATH");
  unsetenv("CORVANTIS_DIALOG_ANSWERS");
  server.reset();
  fs::remove_all(dir);

  EXPECT_FALSE(r.timedOut) << "the game did not end itself";
  EXPECT_FALSE(r.outputCut) << "the game printed without end";
  EXPECT_EQ(r.exitCode, expected.exitCode) << r.err;
  if (name.rfind(kExamplePrefix, 0) == 0) {
    std::string faults;
    for (const std::string& l : ExampleRunFaults(r.out, r.err, expected.exitCode != 0)) faults += l + "\n";
    EXPECT_EQ(faults, "") << "an error report or a sanitizer line in what it printed:\n" << r.out << r.err;
  }
  for (const std::string& secret : expected.secrets) {
    EXPECT_EQ(r.out.find(secret), std::string::npos) << "printed: " << secret;
    EXPECT_EQ(r.err.find(secret), std::string::npos) << "printed: " << secret;
  }
  const std::vector<std::string> printed = TextLines(r.out);
  if (AllTagged(expected.lines)) {
    std::vector<std::string> tagged;
    for (const std::string& l : printed)
      if (!l.empty() && l[0] == '[') tagged.push_back(l);
    EXPECT_EQ(tagged, expected.lines) << r.out << r.err;
  } else {
    auto at = std::search(printed.begin(), printed.end(), expected.lines.begin(), expected.lines.end());
    EXPECT_TRUE(at != printed.end()) << "expected lines not found together in:\n" << r.out << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Games, GameRun, testing::ValuesIn(ListGames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
