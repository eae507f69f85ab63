// The debugger link in the real runner, driven by our own debugger client
// (tests/net/debugger_client.py): a game started for debugging waits for
// the client, which sets a breakpoint in a script, steps over three lines
// reading a local each time, changes globals and resumes; and hostile
// clients (short packets, wrong markers, addresses of freed objects, huge
// counts and lengths) leave the game running; and a modal dialog keeps the
// link answering.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "gamebuild/game_builder.h"
#include "gamebuild/game_source.h"
#include "support/run_program.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;

class DebuggerGame : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("game_debugger_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Builds the game with the debug file of its script and options.ini
  // asking for the debugger server; returns the game file's path.
  std::string Build(int port, const std::string& options, const char* game_source = "debugger.game") {
    const fs::path source = fs::path(TestPaths_Source()) / "tests" / "games" / game_source;
    gamebuild::GameBuilder game;
    gamebuild::SourceError error;
    EXPECT_TRUE(gamebuild::ParseGameSource(ReadFileText(source.string()), source.parent_path().string(), game, &error))
        << error.line << ": " << error.message;
    game.header.debugPort = port;
    const std::string file = (dir / "data.win").string();
    EXPECT_TRUE(gamebuild::WriteFile(file, game.Build()));
    // Code index 0 is gml_Script_work: its lines start at these code offsets.
    const std::string text = "var i = 1;\ni = i + 10;\ni = i * 2;\nglobal.result = i + global.bonus;\nreturn 0;\n";
    const uint32_t offsets[] = {0, 16, 48, 80, 108};
    gamebuild::DebugFile debug;
    std::vector<uint32_t> table;
    size_t at = 0;
    for (uint32_t offset : offsets) {
      table.push_back(offset);
      table.push_back(uint32_t(at));
      at = text.find('\n', at) + 1;
    }
    debug.codeTables = {table};
    debug.sources = {text};
    // The names of the instance creation codes, in the order the reply lists
    // them over all rooms; the last one has none.
    debug.instances = {{100500, "inst_marker_main"}, {100600, "inst_marker_spare"}, {100602, "inst_marker_third"}};
    EXPECT_TRUE(gamebuild::WriteFile((dir / "data.kxdebug").string(), debug.Build()));
    std::ofstream(dir / "options.ini") << options;
    return file;
  }

  ProgramResult RunClient(const std::string& mode, int port, const std::string& file) {
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    const std::string client = (fs::path(TestPaths_Source()) / "tests" / "net" / "debugger_client.py").string();
    const ProgramResult r = RunProgram({"/usr/bin/python3", client, mode, TestPaths_Runner(), file, std::to_string(port)},
                                       dir.string(), 240);
    return r;
  }

  // Each test takes ports Port() to Port() + 21; the tests run as processes of
  // neighbouring ids at once, so each id gets a block of its own.
  int Port() const { return 20000 + int(::getpid() % 1000) * 25; }

  fs::path dir;
};

TEST_F(DebuggerGame, ClientStepsOverLinesReadsALocalAndChangesGlobals) {
  const std::string file = Build(Port(), "[DEFAULT]\nNewDebugger=1\n");
  const ProgramResult r = RunClient("steps", Port(), file);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("locals at the stops: [None, 1.0, 11.0, 22.0]"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("game printed 122"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("the watch gave \"a string of the watch's own\""), std::string::npos) << r.out << r.err;
  // A watch on a local of the stopped script, by its name.
  EXPECT_NE(r.out.find("the local watch gave 22.0"), std::string::npos) << r.out << r.err;
  // The platform word is os_type's, and only the placed instances that have
  // a creation code are listed with one, each named by the debug file's next
  // instance record ("<null>" past its end).
  EXPECT_NE(r.out.find("platform 6; instances with creation code [100500, 100600, 100602, 100603]"), std::string::npos)
      << r.out << r.err;
  EXPECT_NE(r.out.find("creation code names 100500 inst_marker_main, 100600 inst_marker_spare, "
                       "100602 inst_marker_third, 100603 <null>\n"),
            std::string::npos)
      << r.out << r.err;
  // Started from another folder, the game reads options.ini beside it
  // without the sandbox's refusal.
  EXPECT_NE(r.out.find("options.ini read without a refusal"), std::string::npos) << r.out << r.err;
}

TEST_F(DebuggerGame, HostileClientsLeaveTheGameRunning) {
  const std::string file = Build(Port() + 7, "[DEFAULT]\nNewDebugger=1\n");
  const ProgramResult r = RunClient("hostile", Port() + 7, file);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("game ended cleanly"), std::string::npos) << r.out << r.err;
}

// A modal question asked by the runner's own form (no zenity): the
// "Debugger Thread" answers the client while it is up, the notice "Show
// modal dialog" reaches it, and quitting answers the question as cancelled.
TEST_F(DebuggerGame, TheLinkAnswersWhileAModalDialogIsUp) {
  const std::string file = Build(Port() + 21, "[DEFAULT]\nNewDebugger=1\n", "debugger_dialog.game");
  const ProgramResult r = RunClient("modal", Port() + 21, file);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("the debugger saw the modal dialog and was answered while it was up"), std::string::npos)
      << r.out << r.err;
  EXPECT_NE(r.out.find("answer 0"), std::string::npos) << r.out << r.err;
}

// Requests are never answered from inside another: a watch longer than the
// interpreter's half-second poll, asked while the game stands at a
// breakpoint, is answered before the requests sent after it, and the
// breakpoint's own instruction still runs; a client that hangs up during
// such a watch leaves the game running; a watch that shows a message does
// not lock the link.
TEST_F(DebuggerGame, ALongWatchIsAnsweredBeforeTheRequestsAfterIt) {
  const std::string file = Build(Port() + 1, "[DEFAULT]\nNewDebugger=1\n");
  const ProgramResult r = RunClient("busy", Port() + 1, file);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("answers under commands [10, 1, 11]"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("the long watch gave 7.0"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("game printed 122"), std::string::npos) << r.out << r.err;
}

TEST_F(DebuggerGame, AClientThatHangsUpDuringALongWatchLeavesTheGameRunning) {
  const std::string file = Build(Port() + 2, "[DEFAULT]\nNewDebugger=1\n");
  const ProgramResult r = RunClient("drop", Port() + 2, file);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("game printed 122"), std::string::npos) << r.out << r.err;
}

TEST_F(DebuggerGame, AWatchThatShowsAMessageIsAnswered) {
  const std::string file = Build(Port() + 3, "[DEFAULT]\nNewDebugger=1\n");
  const ProgramResult r = RunClient("dialog", Port() + 3, file);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("the watch that showed a message gave 5.0"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("the game ended after the message"), std::string::npos) << r.out << r.err;
}

// Script code run from the link: watches and breakpoint conditions that
// destroy the instance they run on, and ones that call the debugger's own
// built-ins.
TEST_F(DebuggerGame, WatchesAndConditionsThatDestroyOrCallBack) {
  const std::string file = Build(Port() + 4, "[DEFAULT]\nNewDebugger=1\n");
  const ProgramResult r = RunClient("reentry", Port() + 4, file);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const char* rows[] = {
      "row condition calls the code it stands in: 'running'",
      "row condition destroys its instance: 'stopped'",
      "row watch calls the debugger's built-ins: 1.0",
      "row condition calls the debugger's built-ins: 'stopped'",
      "row watch destroys its instance: 3.0",
      "row watch ends the game: 0.0",
      "game ended cleanly",
  };
  for (const char* row : rows) EXPECT_NE(r.out.find(row), std::string::npos) << row << "\n" << r.out << r.err;
}

// A breakpoint in code that runs while errors are quiet, after that code
// recorded an error (is_nan reading a struct whose valueOf fails quietly and
// then calls the script the breakpoint is in): its condition alone decides
// whether the game stops there.
TEST_F(DebuggerGame, AConditionDecidesInCodeThatRecordedAQuietError) {
  const std::string file = Build(Port() + 16, "[DEFAULT]\nNewDebugger=1\n");
  const ProgramResult r = RunClient("quiet", Port() + 16, file);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const char* rows[] = {
      "row false condition after a quiet error: 'running'",
      "row true condition after a quiet error: 'stopped'",
      "row watch ends the game: 0.0",
      "game ended cleanly",
  };
  for (const char* row : rows) EXPECT_NE(r.out.find(row), std::string::npos) << row << "\n" << r.out << r.err;
}

// Answers the tool has not read when the game ends go out in the network's
// last wait like any stream's, and what cannot go is named.
TEST_F(DebuggerGame, AnswersWaitingAtTheEndAreSentOrNamed) {
  const std::string file = Build(Port() + 8, "[DEFAULT]\nNewDebugger=1\n");
  const ProgramResult r = RunClient("exit-queue", Port() + 8, file);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("every answer came or was named"), std::string::npos) << r.out << r.err;
}

TEST_F(DebuggerGame, NoServerUnlessStartedForDebugging) {
  const std::string file = Build(Port() + 14, "[DEFAULT]\nDebug=0\n");
  const ProgramResult r = RunClient("absent", Port() + 14, file);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("no server"), std::string::npos) << r.out << r.err;
}

}  // namespace
