// File-system, process and text services: path texts, folders, programs
// started without a shell, hash line breaks and CSV parsing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/csv_load.h"
#include "base/file_system.h"
#include "base/memory_manager.h"
#include "base/program_launch.h"
#include "game/support_services.h"
#include "base/game_header.h"

namespace {

// Copies a returned text and frees the original, so the checks can compare strings without
// leaking. A null shows as "(null)", which keeps it distinct from an empty result.
std::string Take(char* text) {
  std::string s = text ? text : "(null)";
  KX_FREE(text);
  return s;
}

}  // namespace

TEST(FileServices, PathTexts) {
  EXPECT_EQ(Take(File_GetPath("dir\\file.txt", true)), "dir\\");
  EXPECT_EQ(Take(File_GetPath("dir\\file.txt", false)), "dir");
  EXPECT_EQ(Take(File_GetPath("file.txt", true)), "");
  // Either kind of slash separates folders, and the last one found decides.
  EXPECT_EQ(Take(File_GetName("a/b\\c/d.txt")), "d.txt");
  EXPECT_EQ(Take(File_GetName("plain")), "plain");
  // Only the last dot counts, and only when it comes after the last separator, so the dot in dir.d
  // gives no extension.
  EXPECT_EQ(Take(File_GetExt("x.tar.gz")), ".gz");
  EXPECT_EQ(Take(File_GetExt("dir.d/file")), "");
  EXPECT_EQ(Take(File_GetDrive("C:\\games")), "C:");
  EXPECT_EQ(Take(File_GetDrive("/home")), "");
  char t1[] = "dir\\";
  char t2[] = "\\";
  EXPECT_STREQ(File_StripTrailingBackslash(t1), "dir");
  // A backslash that is the whole text stays, since removing it would leave no path.
  EXPECT_STREQ(File_StripTrailingBackslash(t2), "\\");
  EXPECT_EQ(Support_NextPowerOf2(5), 8u);
  EXPECT_EQ(Support_NextPowerOf2(8), 8u);
  EXPECT_EQ(Support_NextPowerOf2(0), 0u);
  // The next power above 0x80000001 is 2 to the 32nd, which does not fit in 32 bits, so the result
  // is 0.
  EXPECT_EQ(Support_NextPowerOf2(0x80000001u), 0u);
}

TEST(FileServices, FoldersAreMadeAndRemovedWhole) {
  namespace fs = std::filesystem;
  // The process id keeps test runs at the same time out of each other's folders.
  std::string root = fs::temp_directory_path() / ("corvantis_fs_" + std::to_string(getpid()));
  std::string deep = root + "/a/b/c";
  EXPECT_FALSE(File_CreateDirectory(""));
  // Missing parents are made as well, and a slash at the end does no harm.
  EXPECT_TRUE(File_CreateDirectory((deep + "/").c_str()));
  EXPECT_TRUE(File_DirectoryExists(deep.c_str()));
  // The last part is taken as a file name, so the folders in front of it are what gets made.
  File_CreatePathDirectories((root + "/x/y/file.txt").c_str());
  EXPECT_TRUE(File_DirectoryExists((root + "/x/y").c_str()));
  std::ofstream(deep + "/ro.txt") << "x";
  fs::permissions(deep + "/ro.txt", fs::perms::owner_read);
  EXPECT_TRUE(File_Exists((deep + "/ro.txt").c_str()));
  EXPECT_FALSE(File_Exists(deep.c_str()));
  EXPECT_TRUE(File_DeleteDirectory(root.c_str()));  // read-only files too
  EXPECT_FALSE(File_DirectoryExists(root.c_str()));

  std::string temp = Take(File_GetTempFileName(".tmp"));
  // Searching backwards from position 0 can only match at the start, so this checks that the name
  // begins with the temporary folder and an a.
  EXPECT_EQ(temp.rfind(Take(File_GetTempDirectory()) + "/a", 0), 0u);
  EXPECT_EQ(temp.substr(temp.size() - 4), ".tmp");
}

// A backslash before a quote gives a plain quote character, so a\"b becomes a"b. Quotes group
// words, and shell characters such as $, ; and | mean nothing here.
TEST(FileServices, ArgumentsSplitLikeACommandLine) {
  struct { const char* text; std::vector<std::string> words; } cases[] = {
      {"", {}},
      {"  one two\tthree ", {"one", "two", "three"}},
      {"\"with space\" x", {"with space", "x"}},
      {"a\\\"b \"; rm -rf /\"", {"a\"b", "; rm -rf /"}},
      {"$(whoami) `id` |cat", {"$(whoami)", "`id`", "|cat"}},
  };
  for (auto& c : cases) EXPECT_EQ(File_SplitArguments(c.text), c.words) << c.text;
}

// The argument text splits into four words: -c, a small script, $(id) and a;b. The shell binds the
// last two to $0 and $1, and printf repeats its format for each, which writes $(id)|a;b| to
// out.txt in the given folder.
TEST(FileServices, ProgramsRunFromAnArgumentVectorWithoutAShell) {
  namespace fs = std::filesystem;
  std::string dir = fs::temp_directory_path() / ("corvantis_run_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The words reach the program as they are: nothing expands "$(...)" or ";".
  EXPECT_TRUE(File_ExecuteProgram("/bin/sh", "-c \"printf '%s|' \\\"$0\\\" \\\"$1\\\" > out.txt\" \"$(id)\" \"a;b\"",
                                  dir.c_str(), true));
  // The file is read straight away, so the call above must wait for the program to end, as its
  // last argument asks.
  std::ifstream in(dir + "/out.txt");
  std::string got((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(got, "$(id)|a;b|");
  EXPECT_FALSE(File_ExecuteProgram("/no/such/program", "", nullptr, true));
  EXPECT_FALSE(File_ExecuteProgram("", "", nullptr, false));
  // Addresses with the file and javascript schemes are refused and start nothing.
  EXPECT_FALSE(File_ShellExecute("file:///etc/passwd", "", nullptr));
  EXPECT_FALSE(File_ShellExecute("javascript:alert(1)", "", nullptr));
  fs::remove_all(dir);
}

TEST(FileServices, HashLineBreaksOutsideTheNewerRuntime) {
  // The header is global, so its flag is kept here and restored at the end for the tests that
  // follow.
  bool kept = g_GameHeader.newerRuntime;
  g_GameHeader.newerRuntime = false;
  char a[] = "one#two\\#three";
  // The 14 characters become 13 because \# shrinks to a plain #, while a bare # turns into a line
  // break of the same length.
  EXPECT_EQ(Support_ConvertHashNewlines(a), 13);
  EXPECT_STREQ(a, "one\ntwo#three");
  char b[] = "#start \xC3\xA9";
  // The result counts characters and not bytes: the text has 9 bytes, but the accented letter
  // takes two of them and counts once.
  EXPECT_EQ(Support_ConvertHashNewlines(b), 8);
  EXPECT_STREQ(b, "\nstart \xC3\xA9");
  g_GameHeader.newerRuntime = true;
  char c[] = "a#b";
  EXPECT_EQ(Support_ConvertHashNewlines(c), 3);
  EXPECT_STREQ(c, "a#b");
  g_GameHeader.newerRuntime = kept;
}

namespace {

using Cells = std::vector<std::vector<std::string>>;

// Runs the CSV steps in their order: count the lines, split, then fill the grid. The text is taken
// by value because splitting works on it in place, and the lines are counted first, while it is
// still whole. Cells start as "-", so one that no field reached can be told from an empty field.
Cells ParseCsv(std::string text, int32_t width) {
  int32_t rows = CSV_CountLines(text.c_str());
  std::vector<char*> lines(size_t(rows) + 1);
  int32_t count = CSV_SplitLines(text.data(), lines.data(), int32_t(lines.size()));
  int32_t height = std::min(rows, count);
  Cells cells(size_t(height), std::vector<std::string>(size_t(width), "-"));
  CSV_FillGrid(lines.data(), count,
               [](void* ctx, int32_t col, int32_t row, const char* t) {
                 auto* c = static_cast<Cells*>(ctx);
                 // The row is tested first, so row 0 is looked at only when the grid has rows.
                 // Fields beyond the width are dropped here.
                 if (row < int32_t(c->size()) && col < int32_t((*c)[0].size())) (*c)[size_t(row)][size_t(col)] = t;
               },
               &cells);
  return cells;
}

}  // namespace

TEST(FileServices, CsvFieldsQuotesAndLines) {
  EXPECT_EQ(CSV_CountLines("a\nb"), 2);
  EXPECT_EQ(CSV_CountLines("a\r\nb\r\n"), 2);
  // A single \n at the end counts as starting another line, while the closing \r\n in the case
  // above does not.
  EXPECT_EQ(CSV_CountLines("a\n"), 2);
  EXPECT_EQ(CSV_CountFields("a,\"b,c\",d"), 3);

  Cells got = ParseCsv("x,\"y,z\",\"say \"\"hi\"\"\"\r\n1,2,3,4\r\n", 3);
  Cells want = {{"x", "y,z", "say \"hi\""}, {"1", "2", "3"}};  // fields past the first line's count dropped
  EXPECT_EQ(got, want);

  got = ParseCsv("a,b\n\nc,d\n", 2);  // an empty line makes no row of its own
  // The last row comes from the end of the text after the final \n: it has one empty field, and
  // its second cell was never written.
  want = {{"a", "b"}, {"c", "d"}, {"", "-"}};
  EXPECT_EQ(got, want);
}
