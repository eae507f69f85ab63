// File-system and process services: path texts, folders, programs started
// without a shell.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/file_system.h"
#include "base/memory_manager.h"
#include "base/program_launch.h"
#include "base/random.h"

namespace {

// Copies the text and frees the block the file functions hand over. A null shows as "(null)", so
// it cannot pass for an empty path.
std::string Take(char* text) {
  std::string s = text ? text : "(null)";
  KX_FREE(text);
  return s;
}

}  // namespace

TEST(FileServices, PathTexts) {
  // The flag says whether the separator at the end of the folder part is kept.
  EXPECT_EQ(Take(File_GetPath("dir\\file.txt", true)), "dir\\");
  EXPECT_EQ(Take(File_GetPath("dir\\file.txt", false)), "dir");
  EXPECT_EQ(Take(File_GetPath("file.txt", true)), "");
  EXPECT_EQ(Take(File_GetName("a/b\\c/d.txt")), "d.txt");
  EXPECT_EQ(Take(File_GetName("plain")), "plain");
  // Only the last extension counts, and its dot belongs to it. A dot in a folder's name, as in the
  // next case, does not start one.
  EXPECT_EQ(Take(File_GetExt("x.tar.gz")), ".gz");
  EXPECT_EQ(Take(File_GetExt("dir.d/file")), "");
  EXPECT_EQ(Take(File_GetDrive("C:\\games")), "C:");
  EXPECT_EQ(Take(File_GetDrive("/home")), "");
  char t1[] = "dir\\";
  char t2[] = "\\";
  EXPECT_STREQ(File_StripTrailingBackslash(t1), "dir");
  // A backslash that is the whole path stays, since stripping it would leave nothing.
  EXPECT_STREQ(File_StripTrailingBackslash(t2), "\\");
}

TEST(FileServices, TemporaryNamesAreFreshNamesInTheTemporaryFolder) {
  const char* saved = std::getenv("TMPDIR");
  // Copied at once, because setenv below may overwrite or release the text getenv points to.
  const std::string keep = saved ? saved : "";
  const std::string dir = testing::TempDir() + "tmpnames_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  // The variable is set with a slash at its end, and the folder must come back without it.
  setenv("TMPDIR", (dir + "/").c_str(), 1);
  EXPECT_EQ(std::string(File_InitTempDirectory()), dir);
  EXPECT_EQ(Take(File_GetTempDirectory()), dir);
  // a<n><suffix> with n drawn below 100000, drawn again while the name is taken.
  Random_SetSeed(97);
  // The same seed gives the same draws, so these two numbers foretell what File_GetTempFileName
  // will draw after the second Random_SetSeed. A file with the first name makes it go on to the
  // second.
  const int32_t first = Random_Int(100000), second = Random_Int(100000);
  // If both draws were equal, the second name would be taken as well and the expected path would
  // be wrong.
  ASSERT_NE(first, second);
  std::ofstream(dir + "/a" + std::to_string(first) + ".tmp");
  Random_SetSeed(97);
  EXPECT_EQ(Take(File_GetTempFileName(".tmp")), dir + "/a" + std::to_string(second) + ".tmp");
  Random_SetSeed(0);
  std::filesystem::remove_all(dir);
  if (saved) setenv("TMPDIR", keep.c_str(), 1);
  else unsetenv("TMPDIR");
  // The folder set up above has just been removed, so it is worked out again now that TMPDIR has
  // its old value.
  File_InitTempDirectory();
}

TEST(FileServices, FoldersAreMadeAndRemovedWhole) {
  namespace fs = std::filesystem;
  std::string root = fs::temp_directory_path() / ("corvantis_fs_" + std::to_string(getpid()));
  std::string deep = root + "/a/b/c";
  EXPECT_FALSE(File_CreateDirectory(""));
  // Missing parents are made along the way, and a slash at the end does no harm.
  EXPECT_TRUE(File_CreateDirectory((deep + "/").c_str()));
  EXPECT_TRUE(File_DirectoryExists(deep.c_str()));
  File_CreatePathDirectories((root + "/x/y/file.txt").c_str());
  EXPECT_TRUE(File_DirectoryExists((root + "/x/y").c_str()));
  std::ofstream(deep + "/ro.txt") << "x";
  fs::permissions(deep + "/ro.txt", fs::perms::owner_read);
  EXPECT_TRUE(File_Exists((deep + "/ro.txt").c_str()));
  // A folder does not count as an existing file.
  EXPECT_FALSE(File_Exists(deep.c_str()));
  EXPECT_TRUE(File_DeleteDirectory(root.c_str()));  // read-only files too
  EXPECT_FALSE(File_DirectoryExists(root.c_str()));

  std::string temp = Take(File_GetTempFileName(".tmp"));
  // Searching backwards from position 0 can only match at the very start, so 0 means that the path
  // begins with this folder and "/a".
  EXPECT_EQ(temp.rfind(Take(File_GetTempDirectory()) + "/a", 0), 0u);
  EXPECT_EQ(temp.substr(temp.size() - 4), ".tmp");
}

TEST(FileServices, ArgumentsSplitLikeACommandLine) {
  // Blanks separate words, quotes hold a word together and are dropped, and a backslash before a
  // quote makes it an ordinary character. Signs a shell would act on stay plain text.
  struct { const char* text; std::vector<std::string> words; } cases[] = {
      {"", {}},
      {"  one two\tthree ", {"one", "two", "three"}},
      {"\"with space\" x", {"with space", "x"}},
      {"a\\\"b \"; rm -rf /\"", {"a\"b", "; rm -rf /"}},
      {"$(whoami) `id` |cat", {"$(whoami)", "`id`", "|cat"}},
  };
  for (auto& c : cases) EXPECT_EQ(File_SplitArguments(c.text), c.words) << c.text;
}

TEST(FileServices, ProgramsRunFromAnArgumentVectorWithoutAShell) {
  namespace fs = std::filesystem;
  std::string dir = fs::temp_directory_path() / ("corvantis_run_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The words reach the program as they are: nothing expands "$(...)" or ";".
  EXPECT_TRUE(File_ExecuteProgram("/bin/sh", "-c \"printf '%s|' \\\"$0\\\" \\\"$1\\\" > out.txt\" \"$(id)\" \"a;b\"",
                                  dir.c_str(), true));
  // The file is read straight away, so the call above must have waited for the program to end. It
  // lies in dir because the script writes to a relative path from its working folder.
  std::ifstream in(dir + "/out.txt");
  std::string got((std::istreambuf_iterator<char>(in)), {});
  // The words after the -c script become the shell's $0 and $1, and printf repeats its format for
  // each, which puts a bar after both.
  EXPECT_EQ(got, "$(id)|a;b|");
  EXPECT_FALSE(File_ExecuteProgram("/no/such/program", "", nullptr, true));
  EXPECT_FALSE(File_ExecuteProgram("", "", nullptr, false));
  // Addresses of these schemes are refused, so nothing is started.
  EXPECT_FALSE(File_ShellExecute("file:///etc/passwd", "", nullptr));
  EXPECT_FALSE(File_ShellExecute("javascript:alert(1)", "", nullptr));
  fs::remove_all(dir);
}
