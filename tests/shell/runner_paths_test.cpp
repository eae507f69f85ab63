// The process paths, the move of one "@" file and the crash report.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "shell/command_line_parser.h"
#include "shell/runner.h"
#include "base/game_header.h"
#include "host/crash.h"
#include "base/console.h"
#include "support/captured_console.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own under the temporary directory. The process id in the
// name keeps test processes that run side by side apart, and SetUp removes what an earlier process
// with the same id may have left.
class RunnerFolder : public ::testing::Test {
 protected:
  fs::path folder = fs::temp_directory_path() / ("runner_paths_" + std::to_string(TestPaths_ProcessId()));
  void SetUp() override {
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override {
    // remove_all cannot empty a folder whose owner lacks the rights to list and change it, so
    // those rights are added first.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(folder);
  }
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before the next call looks at it. Its content is its own name.
  void Touch(const std::string& name) { std::ofstream(folder / name) << name; }
};

TEST_F(RunnerFolder, AtNamesMoveOnlyWithPlainPartsAndNeverOverwrite) {
  struct Case {
    const char* name;
    bool moved;
    const char* target;  // relative to the folder, when moved
  } cases[] = {
      {"a@b.txt", true, "a/b.txt"},
      {"x@y@z.dat", true, "x/y/z.dat"},
      {"plain.txt", false, nullptr},
      {"@lead.txt", false, nullptr},
      {"trail@", false, nullptr},
      {"two@@at.txt", false, nullptr},
      {".@dot.txt", false, nullptr},
      {"..@up.txt", false, nullptr},
      {"a@..@up.txt", false, nullptr},
      {".hidden@file", false, nullptr},
  };
  for (const Case& c : cases) {
    Touch(c.name);
    EXPECT_EQ(RunnerMoveAtFile(folder.string(), c.name), c.moved) << c.name;
    if (c.moved) {
      EXPECT_TRUE(fs::exists(folder / c.target)) << c.name;
      EXPECT_FALSE(fs::exists(folder / c.name)) << c.name;
    } else {
      EXPECT_TRUE(fs::exists(folder / c.name)) << c.name;
    }
  }
  // A second file for an existing target stays where it is.
  Touch("a@b.txt");
  // The loop already put a file at a/b.txt, so this move would have to replace it.
  EXPECT_FALSE(RunnerMoveAtFile(folder.string(), "a@b.txt"));
  EXPECT_TRUE(fs::exists(folder / "a@b.txt"));
}

// The start-up sweep of the working folder says each "@" file it leaves.
TEST_F(RunnerFolder, TheSweepSaysTheFilesItLeaves) {
  Touch("a@b.txt");
  Touch("two@@at.txt");
  const fs::path here = fs::current_path();
  // The sweep takes no folder argument and works on the current one. The old folder is put back
  // before TearDown deletes this one.
  fs::current_path(folder);
  CapturedConsole errors;
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &errors;
  RunnerMoveAtFiles();
  // The global must stop pointing at the local console before that goes out of scope.
  ErrorConsole = saved;
  fs::current_path(here);
  EXPECT_TRUE(fs::exists(folder / "a" / "b.txt"));
  EXPECT_EQ(errors.text, "Unable to move two@@at.txt into its folder\n");
}

TEST_F(RunnerFolder, FoldersThatAreFilesOrLinksAreNotFollowed) {
  const fs::path outside = folder / "outside";
  fs::create_directories(outside);
  fs::create_directories(folder / "work");
  fs::create_directory_symlink(outside, folder / "work" / "link");
  std::ofstream(folder / "work" / "link@f.txt") << "x";
  std::ofstream(folder / "work" / "file") << "x";
  std::ofstream(folder / "work" / "file@g.txt") << "x";
  EXPECT_FALSE(RunnerMoveAtFile((folder / "work").string(), "link@f.txt"));
  EXPECT_FALSE(fs::exists(outside / "f.txt"));
  EXPECT_FALSE(RunnerMoveAtFile((folder / "work").string(), "file@g.txt"));
  // Folders and links themselves are never moved.
  fs::create_directories(folder / "work" / "dir@name");
  // The name splits into two plain parts, "dir" and "name", so only its being a folder can be the
  // reason for the refusal.
  EXPECT_FALSE(RunnerMoveAtFile((folder / "work").string(), "dir@name"));
}

TEST(RunnerCrashReport, PathHasOneSeparatorWhateverTheFolderEndsWith) {
  EXPECT_EQ(Runner_CrashReportPath("/tmp/dumps", "id"), "/tmp/dumps/id.txt");
  EXPECT_EQ(Runner_CrashReportPath("/tmp/dumps/", "id"), "/tmp/dumps/id.txt");
  EXPECT_EQ(Runner_CrashReportPath("C:\\dumps\\", "id"), "C:\\dumps\\id.txt");
  // An empty folder adds no separator, as "/id.txt" would point at the root instead of the current
  // folder.
  EXPECT_EQ(Runner_CrashReportPath("", "id"), "id.txt");
}

TEST_F(RunnerFolder, CrashReportIsWrittenIntoTheDumpFolder) {
  RunnerCommandLine& cmd = Runner_CommandLine();
  const std::string saved = cmd.miniDumpDir;
  // SetUp does not make "dumps", so writing the report has to create it.
  cmd.miniDumpDir = (folder / "dumps").string();
  testing::internal::CaptureStdout();
  const std::string path = CreateMiniDump(nullptr);
  const std::string printed = testing::internal::GetCapturedStdout();
  // Restored before the ASSERT below, which leaves the test at once when it fails and would
  // otherwise leak the setting into later tests.
  cmd.miniDumpDir = saved;
  ASSERT_FALSE(path.empty()) << printed;
  EXPECT_EQ(fs::path(path).parent_path(), folder / "dumps");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("Native call stack:"), std::string::npos);
  EXPECT_NE(printed.find("CreateMiniDump called...\n"), std::string::npos);
  EXPECT_NE(printed.find("Minidump created.\n"), std::string::npos);
  EXPECT_NE(printed.find("Minidump filepath is "), std::string::npos);
}

// Keeps $XDG_DATA_HOME and puts it back, with no save prefix and no game
// name, when the test ends.
class RunnerSavePrefix : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    hadXdg_ = xdg != nullptr;
    // The text is copied because a later setenv may invalidate the pointer from getenv. The flag
    // beside it tells an unset variable from one set to an empty text.
    keptXdg_ = xdg ? xdg : "";
  }
  void TearDown() override {
    if (hadXdg_) {
      setenv("XDG_DATA_HOME", keptXdg_.c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    Runner_SetSavePrefix("");
    g_GameHeader.gameName = nullptr;
  }

 private:
  bool hadXdg_ = false;
  std::string keptXdg_;
};

TEST_F(RunnerSavePrefix, DataFolderAndGameNameWithRetryWhileUnknown) {
  Runner_SetSavePrefix("");
  g_GameHeader.gameName = nullptr;
  EXPECT_STREQ(RunnerGetSavePrefix(), "") << "no game name yet";

  setenv("XDG_DATA_HOME", "/data/home", 1);
  // The prefix is not reset between the two calls, so this passes only if the empty answer above
  // was not cached.
  g_GameHeader.gameName = "My Game";
  EXPECT_STREQ(RunnerGetSavePrefix(), "/data/home/My Game/");
  setenv("XDG_DATA_HOME", "/elsewhere", 1);
  EXPECT_STREQ(RunnerGetSavePrefix(), "/data/home/My Game/") << "cached";

  // An empty prefix drops the cached one, so the next call works it out again. The relative path
  // is then passed over for .local/share under $HOME.
  Runner_SetSavePrefix("");
  setenv("XDG_DATA_HOME", "relative/is/ignored", 1);
  const char* home = std::getenv("HOME");
  if (home && *home) {
    EXPECT_EQ(std::string(RunnerGetSavePrefix()), std::string(home) + "/.local/share/My Game/");
  }
}

// The game's name makes one folder directly under the data folder, whatever
// separators or dot segments it holds: no name reaches the data folder's
// parents (a game named "../.." wrote into the home folder) or the folder
// itself.
TEST_F(RunnerSavePrefix, TheGameNameIsOneFolderInsideTheDataFolder) {
  setenv("XDG_DATA_HOME", "/data/home", 1);
  // Each separator of either kind becomes one underscore, so "../.." gives ".._..". Dots are
  // replaced only when the whole name is "." or "..", which is why "..." stays as it is.
  const struct {
    const char* name;
    const char* prefix;
  } cases[] = {
      {"../..", "/data/home/.._../"},
      {"..", "/data/home/__/"},
      {".", "/data/home/_/"},
      {"/etc", "/data/home/_etc/"},
      {"a/../../b", "/data/home/a_.._.._b/"},
      {"..\\..\\x", "/data/home/.._.._x/"},
      {"...", "/data/home/.../"},
      {"My.Game v1.0", "/data/home/My.Game v1.0/"},
  };
  for (const auto& c : cases) {
    // Without this reset every row after the first would get the first row's cached prefix.
    Runner_SetSavePrefix("");
    g_GameHeader.gameName = c.name;
    const std::string prefix = RunnerGetSavePrefix();
    EXPECT_EQ(prefix, c.prefix) << c.name;
    const fs::path folded = fs::path(prefix).lexically_normal();
    // The first parent_path only strips the trailing slash and the second drops the game's folder.
    // An unchanged ".." would fold to "/data/" and end at "/", failing the comparison.
    EXPECT_EQ(folded.parent_path().parent_path(), fs::path("/data/home")) << c.name << " -> " << folded;
  }
}

TEST(RunnerGameDirectory, TheGameFilesFolderWithASeparator) {
  RunnerCommandLine& cmd = Runner_CommandLine();
  const std::string saved = cmd.gameFile;
  cmd.gameFile = "/games/one/data.win";
  // The directory is cached, so it must be forgotten after each change of gameFile, including the
  // final restore.
  RunnerForgetGameDirectory();
  EXPECT_STREQ(RunnerGetGameDirectory(), "/games/one/");
  cmd.gameFile = "C:\\games\\two\\data.win";
  RunnerForgetGameDirectory();
  // The path is cut at its last separator of either kind and a "/" is added, hence the mixed
  // separators.
  EXPECT_STREQ(RunnerGetGameDirectory(), "C:\\games\\two/");
  cmd.gameFile = saved;
  RunnerForgetGameDirectory();
}

}  // namespace

namespace {

TEST_F(RunnerFolder, AFatalSignalIsReportedAndEndsTheProcessWithExitCodeOne) {
  const std::string dumps = (folder / "crash").string();
  // The block runs in a child process, so its command line settings and signal handler vanish with
  // it and need no restoring. Only the files it writes are left for the parent to check.
  EXPECT_EXIT(
      {
        RunnerCommandLine& cmd = Runner_CommandLine();
        cmd.crashFilter = true;
        cmd.fullMiniDump = true;
        cmd.miniDumpDir = dumps;
        HostCrash_Install(RunnerExceptionFilter);
        std::raise(SIGABRT);
      },
      ::testing::ExitedWithCode(1), "");
  int reports = 0;
  for (const auto& entry : fs::directory_iterator(dumps)) {
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("(SIGABRT)"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Memory map:"), std::string::npos) << "the full report";
    ++reports;
  }
  // One crash must leave exactly one report. With none, the checks inside the loop would never
  // have run.
  EXPECT_EQ(reports, 1);
}

}  // namespace
