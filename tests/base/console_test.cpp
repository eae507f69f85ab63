// Consoles: where each console's lines go, and the cut of long lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "base/console.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;

class ConsoleFiles : public ::testing::Test {
 protected:
  // The process id in the name keeps test programs running at the same time out of each other's
  // folder.
  fs::path folder = fs::temp_directory_path() / ("console_test_" + std::to_string(::getpid()));
  // The settings are given pointers into these strings, so the strings must outlive the consoles
  // and stay unchanged while in use.
  std::string outputPath, debugOutputPath;
  ConsoleSettings settings;

  void SetUp() override {
    fs::create_directories(folder);
    outputPath = (folder / "output.txt").string();
    debugOutputPath = (folder / "debugoutput.txt").string();
  }
  void TearDown() override { fs::remove_all(folder); }
};

TEST_F(ConsoleFiles, EachConsoleWritesStandardOutputAndItsOwnFile) {
  settings.outputFile = outputPath.data();
  settings.debugOutputFile = debugOutputPath.data();
  // The first argument picks the file: 1 writes to debugOutputFile and 0 to outputFile, which is
  // why the main console's lines are expected in debugoutput.txt.
  TConsole mainConsole(1, &settings), debugConsole(0, &settings);

  testing::internal::CaptureStdout();
  mainConsole.Output("main %d\n", 1);
  debugConsole.Output("debug %s\n", "two");
  mainConsole.Output("main %d\n", 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "main 1\ndebug two\nmain 3\n");
  // Both main lines are there, so a later line is added to the file and does not replace the
  // earlier one.
  EXPECT_EQ(ReadFileText(debugOutputPath), "main 1\nmain 3\n");
  EXPECT_EQ(ReadFileText(outputPath), "debug two\n");
}

TEST_F(ConsoleFiles, WithoutFilesOnlyStandardOutputAndDummyWritesNothing) {
  TConsole console(1, &settings);
  DummyConsole dummy;
  testing::internal::CaptureStdout();
  console.Output("seen\n");
  dummy.Output("unseen\n");
  // A null format is accepted and writes nothing.
  console.Output(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "seen\n");
  EXPECT_FALSE(fs::exists(outputPath));
  EXPECT_FALSE(fs::exists(debugOutputPath));
}

TEST_F(ConsoleFiles, LongLinesReachStandardOutputWholeAndTheFileCut) {
  settings.debugOutputFile = debugOutputPath.data();
  // This also sends each line to standard error, cut to the same length as in the file.
  settings.outputDebugString = true;
  TConsole console(1, &settings);
  // The text must be longer than kConsoleLineBytes, or the cut would not be exercised.
  const std::string text(5000, 'y');
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  console.Output("%s", text.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), text);
  // The cut keeps one byte less than kConsoleLineBytes.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), text.substr(0, kConsoleLineBytes - 1));
  EXPECT_EQ(ReadFileText(debugOutputPath), text.substr(0, kConsoleLineBytes - 1));
}

// A console file that cannot take a line (here a full disk: /dev/full takes
// the open and fails the write) is said on standard error, once while it keeps
// failing and again after it took a line; standard output has every line.
TEST_F(ConsoleFiles, AFileThatCannotTakeALineIsSaidOnceWhileItFails) {
  std::string full = "/dev/full";
  settings.debugOutputFile = debugOutputPath.data();
  TConsole console(1, &settings);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  console.Output("taken\n");
  // The path is changed after the console was built, so this works only because the console looks
  // at the settings again for each line.
  settings.debugOutputFile = full.data();
  console.Output("lost 1\n");
  console.Output("lost 2\n");
  settings.debugOutputFile = debugOutputPath.data();
  // A line that is taken ends the run of failures, so "lost 3" is reported anew: three lost lines
  // give two messages.
  console.Output("taken again\n");
  settings.debugOutputFile = full.data();
  console.Output("lost 3\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "taken\nlost 1\nlost 2\ntaken again\nlost 3\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Unable to write the console file /dev/full\nUnable to write the console file /dev/full\n");
  // Lost lines are not kept and written later, even once the file can take lines again.
  EXPECT_EQ(ReadFileText(debugOutputPath), "taken\ntaken again\n");
}

TEST(ConsoleGlobals, TheStartUpConsoleIsSilentUntilGivenAFile) {
  // The process starts with its start-up console silent and the other two working.
  ASSERT_NE(ReleaseConsole, nullptr);
  ASSERT_NE(ErrorConsole, nullptr);
  ASSERT_NE(DebugConsole, nullptr);
  EXPECT_TRUE(ReleaseConsole->IsValid());
  // The casts check the actual class behind each global pointer: the silent one is a DummyConsole,
  // whose Output writes nothing, and ErrorConsole is a TConsole.
  EXPECT_NE(dynamic_cast<DummyConsole*>(ReleaseConsole), nullptr);
  EXPECT_NE(dynamic_cast<TConsole*>(ErrorConsole), nullptr);
}

}  // namespace
