// The command line: tokens, the option table, the bounds of its buffers, and
// the restart line built at the end of a turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/command_line_parser.h"
#include "shell/runner.h"

namespace {

// Collects the tokens of a line by calling RunnerNextToken until its flag says that nothing was
// read. The flag ends the loop, not an empty text, since a pair of quotes is a real token with no
// characters. Each token is copied before the next call, and the list must equal cmd.args, so
// every use also checks that the reader records what it returns.
std::vector<std::string> Tokens(const char* line) {
  RunnerCommandLine cmd;
  std::vector<std::string> tokens;
  const char* pos = line;
  for (;;) {
    bool read = false;
    pos = RunnerNextToken(cmd, pos, &read);
    if (!read) break;
    tokens.emplace_back(cmd.token);
  }
  EXPECT_EQ(tokens, cmd.args) << line;
  return tokens;
}

// Any byte up to the blank separates tokens, so \x01 splits b from c, while bytes from 0x80 up
// belong to the token even where char is signed. The literal with \x01 is written in two pieces
// because the escape would otherwise take the c as another hex digit.
TEST(CommandLineTokens, SplitAtBlanksAndDropQuotesWherever) {
  struct Case {
    const char* line;
    std::vector<std::string> tokens;
  } cases[] = {
      {"", {}},
      {"   \t\r\n ", {}},
      {"runner -game data.win", {"runner", "-game", "data.win"}},
      {"  a\tb\x01" "c  ", {"a", "b", "c"}},
      {"-game \"/my games/a b.win\"", {"-game", "/my games/a b.win"}},
      // Quotes opening in the middle of a token give the same name.
      {"-game /my\" games/a b.win\"", {"-game", "/my games/a b.win"}},
      {"\"\" x", {"", "x"}},
      {"caf\xc3\xa9 \xff", {"caf\xc3\xa9", "\xff"}},
      {"\"unclosed quote to the end", {"unclosed quote to the end"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Tokens(c.line), c.tokens) << c.line;
}

TEST(CommandLineTokens, NullLineAndEndOfLineAddNothing) {
  RunnerCommandLine cmd;
  // Starts as true so that the check below proves the call itself clears it.
  bool read = true;
  EXPECT_EQ(RunnerNextToken(cmd, nullptr, &read), nullptr);
  EXPECT_FALSE(read);
  const char* line = "x";
  // At the terminator the position stays where it is, so a caller that keeps calling never runs
  // past the end of the line.
  EXPECT_EQ(RunnerNextToken(cmd, line + 1, &read), line + 1);
  EXPECT_FALSE(read);
  EXPECT_TRUE(cmd.args.empty());
}

TEST(CommandLineTokens, LongTokensAreCutAndManyArgumentsStillAct) {
  RunnerCommandLine cmd;
  const std::string longName(5000, 'x');
  std::string line = "-output " + longName + " -trace";
  RunnerParseCommandLine(cmd, line.c_str());
  // One byte of the token buffer is kept for the terminator, so the stored name has one character
  // less than the buffer size. The rest of the 5000 characters is skipped and does not come back
  // as a token of its own.
  EXPECT_EQ(cmd.outputFile, std::string(kCommandLineTokenBytes - 1, 'x'));
  EXPECT_TRUE(cmd.trace) << "the token after the cut one is read";

  RunnerCommandLine many;
  std::string manyLine;
  // Builds t0 to t149, so -noaudio is the 151st token. The table keeps the first hundred, which
  // makes t99 its last entry, yet options are still acted on after it is full.
  for (int i = 0; i < 150; ++i) manyLine.append("t").append(std::to_string(i)).append(" ");
  manyLine += "-noaudio";
  RunnerParseCommandLine(many, manyLine.c_str());
  ASSERT_EQ(int(many.args.size()), kCommandLineMaxArgs);
  EXPECT_EQ(many.args.back(), "t99");
  EXPECT_TRUE(many.noAudio) << "options past the table's end still apply";
}

TEST(CommandLineOptions, SettingsFollowTheOptionTable) {
  struct Case {
    const char* line;
    // A lambda without captures converts to this plain function pointer, so each case carries its
    // own checks.
    void (*check)(const RunnerCommandLine&);
  } cases[] = {
      {"runner -debug", [](const RunnerCommandLine& c) {
         EXPECT_TRUE(c.debugMode);
         // -debug gives the flag 2. With -audiodebug added the value is 0x12, so the two options
         // combine their bits and neither overwrites the other.
         EXPECT_EQ(c.debugOverlayFlags, 2);
       }},
      // "-debug" after a game file is known is ignored.
      {"runner -game g.win -debug", [](const RunnerCommandLine& c) {
         EXPECT_FALSE(c.debugMode);
         EXPECT_EQ(c.gameFile, "g.win");
       }},
      {"runner -debug -audiodebug", [](const RunnerCommandLine& c) { EXPECT_EQ(c.debugOverlayFlags, 0x12); }},
      {"runner -record a.rec -playback b.rec", [](const RunnerCommandLine& c) {
         EXPECT_TRUE(c.recordInput);
         EXPECT_TRUE(c.playbackInput);
         // Both options write the same file name, so the later one wins while both mode flags stay
         // set.
         EXPECT_EQ(c.inputFile, "b.rec");
       }},
      {"runner -sleepmargin", [](const RunnerCommandLine& c) {
         EXPECT_EQ(c.sleepMargin, 0);
         // A missing number reads as 0, and this flag tells that apart from a line without the
         // option.
         EXPECT_TRUE(c.sleepMarginGiven);
       }},
      {"runner -sleepmargin 4", [](const RunnerCommandLine& c) { EXPECT_EQ(c.sleepMargin, 4); }},
      {"runner -game", [](const RunnerCommandLine& c) { EXPECT_EQ(c.gameFile, ""); }},
      {"runner -headless", [](const RunnerCommandLine& c) {
         EXPECT_TRUE(c.headless);
         // Running headless turns on the crash filter by itself but leaves the dump size alone.
         EXPECT_TRUE(c.crashFilter);
         EXPECT_FALSE(c.fullMiniDump);
       }},
      {"runner -fullminidump -minidumpdir /d", [](const RunnerCommandLine& c) {
         EXPECT_TRUE(c.crashFilter);
         EXPECT_TRUE(c.fullMiniDump);
         EXPECT_EQ(c.miniDumpDir, "/d");
       }},
      {"runner -profiledump prof.txt 120 -trace", [](const RunnerCommandLine& c) {
         EXPECT_EQ(c.profileDumpFile, "prof.txt");
         EXPECT_EQ(c.profileDumpFrames, 120);
         // -profiledump takes two values, and the option after them must still be seen as an
         // option.
         EXPECT_TRUE(c.trace);
       }},
      {"runner -multivb -novb -oldexec -ext -inawindow", [](const RunnerCommandLine& c) {
         EXPECT_EQ(c.vertexBufferMethod, 2);
         EXPECT_FALSE(c.codeExecution);
         EXPECT_TRUE(c.externalCallsOff);
         EXPECT_TRUE(c.inAWindow);
       }},
      {"runner qvplayer://level1/", [](const RunnerCommandLine& c) { EXPECT_EQ(c.launchText, "level1"); }},
      {"runner qvplayer:level1", [](const RunnerCommandLine& c) { EXPECT_EQ(c.launchText, "level1"); }},
      {"runner qvplayer://", [](const RunnerCommandLine& c) { EXPECT_EQ(c.launchText, ""); }},
      // Case-sensitive and whole: these are plain arguments.
      {"runner -HEADLESS -headlessx", [](const RunnerCommandLine& c) {
         EXPECT_FALSE(c.headless);
         // The two unmatched words are kept as arguments next to the program name, which makes
         // three.
         EXPECT_EQ(c.args.size(), 3u);
       }},
  };
  for (const Case& c : cases) {
    RunnerCommandLine cmd;
    RunnerParseCommandLine(cmd, c.line);
    // The checks run inside a lambda shared by no other case, and the trace adds the command line
    // to any failure they report.
    SCOPED_TRACE(c.line);
    c.check(cmd);
  }
}

// The same object is parsed twice, as happens when one game follows another. Audio, code execution
// and debug settings return to their defaults, the argument list is replaced, and headless, trace
// and the output file carry over.
TEST(CommandLineOptions, EachParseResetsOnlyThePerTurnSettings) {
  RunnerCommandLine cmd;
  RunnerParseCommandLine(cmd, "runner -headless -noaudio -oldexec -trace -debug -output o.txt");
  RunnerParseCommandLine(cmd, "-game \"next.win\"");
  EXPECT_FALSE(cmd.noAudio);
  EXPECT_TRUE(cmd.codeExecution);
  EXPECT_FALSE(cmd.debugMode);
  EXPECT_EQ(cmd.debugOverlayFlags, 0);
  EXPECT_TRUE(cmd.headless) << "a restart line without -headless keeps it";
  EXPECT_TRUE(cmd.trace);
  EXPECT_EQ(cmd.outputFile, "o.txt");
  EXPECT_EQ(cmd.args, (std::vector<std::string>{"-game", "next.win"}));
}

// Follows one object through three ends of turn: a launched game, the return to its parent, and
// then nothing left to run.
TEST(CommandLineRestart, LaunchedGameAndReturnBuildTheNextLines) {
  RunnerCommandLine cmd;
  RunnerPrepareRestart(cmd);
  EXPECT_FALSE(cmd.restartRequested) << "nothing asked: the process ends";

  cmd.pendingGame = "/games/b c.win";
  cmd.returnGame = "/games/a.win";
  cmd.launchSaveFolder = "/saves/b/";
  testing::internal::CaptureStdout();
  RunnerPrepareRestart(cmd);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(cmd.restartRequested);
  EXPECT_TRUE(cmd.launchedByPlayer);
  // The path with a blank is quoted so that the tokenizer reads it as one name. -exit carries the
  // parent's file along, which is how the launched game's turn knows where to return.
  EXPECT_EQ(cmd.commandLine, "-game \"/games/b c.win\" -exit \"/games/a.win\"");
  EXPECT_EQ(printed, cmd.commandLine + "\n");
  EXPECT_STREQ(RunnerGetSavePrefix(), "/saves/b/");

  // The launched game's turn parses that line, ends, and returns.
  cmd.restartRequested = false;
  // The parser reads from the object's own commandLine, so it must not change that string before
  // it has finished reading.
  RunnerParseCommandLine(cmd, cmd.commandLine.c_str());
  EXPECT_EQ(cmd.gameFile, "/games/b c.win");
  RunnerPrepareRestart(cmd);
  EXPECT_TRUE(cmd.restartRequested);
  EXPECT_FALSE(cmd.launchedByPlayer);
  // The return line has no -exit, so the parent does not return to itself when it ends.
  EXPECT_EQ(cmd.commandLine, "-game \"/games/a.win\"");
  EXPECT_TRUE(cmd.returnGame.empty());
  EXPECT_STREQ(RunnerGetSavePrefix(), "") << "the parent's save prefix is worked out again";

  // With the return game used up, a further call finds nothing to start and the flag stays false.
  cmd.restartRequested = false;
  RunnerPrepareRestart(cmd);
  EXPECT_FALSE(cmd.restartRequested);
}

// An argument is quoted only when it has a blank or is empty. Without the quotes the empty one
// would vanish between two blanks and the count would drop from five to four.
TEST(CommandLineJoin, ArgumentsSurviveTheRoundTrip) {
  const char* argv[] = {"/bin/runner", "-game", "/a b/c.win", "", "-trace"};
  const std::string line = Runner_JoinArguments(5, argv);
  EXPECT_EQ(line, "/bin/runner -game \"/a b/c.win\" \"\" -trace");
  RunnerCommandLine cmd;
  RunnerParseCommandLine(cmd, line.c_str());
  EXPECT_EQ(cmd.args, (std::vector<std::string>{"/bin/runner", "-game", "/a b/c.win", "", "-trace"}));
}

}  // namespace
