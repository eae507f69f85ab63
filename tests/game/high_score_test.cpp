// The high-score table and "hiscore.dat": insertion order, the file's
// bytes laid out by hand, staged loading of damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "game/high_score.h"
#include "support/captured_console.h"
#include "support/sandbox_fixture.h"

namespace {

std::string U32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// One entry as the file stores it.
std::string Entry(const std::string& name, int32_t score, bool named = true) {
  if (!named) return U32(0) + U32(uint32_t(score));
  std::string pad((4 - name.size() % 4) % 4, char(0xF0));
  return U32(uint32_t(name.size())) + name + pad + U32(uint32_t(score));
}

// A whole file: "HISC", its length, the entries (padded to ten with "x", 0).
std::string File(std::vector<std::string> entries, int lengthAdjust = 0) {
  while (entries.size() < 10) entries.push_back(Entry("x", 0));
  std::string body;
  for (const std::string& e : entries) body += e;
  return "HISC" + U32(uint32_t(8 + body.size() + lengthAdjust)) + body;
}

class HighScoreTest : public SandboxTest {
 protected:
  CapturedConsole errors;
  tagIConsole* savedError = nullptr;

  void SetUp() override {
    SandboxTest::SetUp();
    savedError = ErrorConsole;
    ErrorConsole = &errors;
    HighScore_SetDefaultName("<nobody>");
    HighScore_Clear();
    g_HighScores.changed = false;
  }
  void TearDown() override {
    ErrorConsole = savedError;
    HighScore_Free();
    SandboxTest::TearDown();
  }
  static bool LoadBytes(const std::string& bytes) {
    return HighScore_LoadImage(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()));
  }
  static std::string Names() {
    std::string s;
    for (int i = 1; i <= 10; ++i) {
      const char* n = HighScore_GetName(i);
      s += (n ? n : "(null)") + std::string(":") + std::to_string(HighScore_GetValue(i)) + " ";
    }
    return s;
  }
};

TEST_F(HighScoreTest, InsertionKeepsOrderAndEqualScoresGoBelow) {
  HighScore_Add("ann", 50);
  HighScore_Add("bob", 70);
  HighScore_Add("cid", 50);
  EXPECT_TRUE(g_HighScores.changed);
  EXPECT_STREQ(HighScore_GetName(1), "bob");
  EXPECT_STREQ(HighScore_GetName(2), "ann");
  EXPECT_STREQ(HighScore_GetName(3), "cid");
  EXPECT_EQ(HighScore_GetValue(3), 50);
  EXPECT_STREQ(HighScore_GetName(4), "<nobody>");
  // Positions outside 1..10.
  EXPECT_EQ(HighScore_GetName(0), nullptr);
  EXPECT_EQ(HighScore_GetValue(11), 0);
}

TEST_F(HighScoreTest, AScoreEqualToAFullTableChangesNothing) {
  for (int i = 0; i < 10; ++i) HighScore_Add("same", 5);
  g_HighScores.changed = false;
  const std::string before = Names();
  HighScore_Add("late", 5);
  EXPECT_EQ(Names(), before);
  EXPECT_FALSE(g_HighScores.changed);
}

TEST_F(HighScoreTest, ClearUsesTheDefaultName) {
  HighScore_SetDefaultName("N");
  HighScore_Add("zed", 9);
  HighScore_Clear();
  for (int i = 1; i <= 10; ++i) {
    EXPECT_STREQ(HighScore_GetName(i), "N");
    EXPECT_EQ(HighScore_GetValue(i), 0);
  }
}

TEST_F(HighScoreTest, SavedBytesMatchTheLayout) {
  // Ten default entries: 8 + 10 x (4 + 8 + 4) = 168 bytes.
  ASSERT_TRUE(HighScore_Save(Save("hiscore.dat").c_str()));
  std::string bytes = ReadText(Save("hiscore.dat"));
  ASSERT_EQ(bytes.size(), 168u);
  EXPECT_EQ(bytes, File(std::vector<std::string>(10, Entry("<nobody>", 0))));

  // A name of 5 bytes takes 3 padding bytes 0xF0; a name of 8 none; no name
  // is length 0 and the score.
  HighScore_Add("abcde", 30);
  HighScore_Add("abcdefgh", 20);
  HighScore_Add(nullptr, 10);
  ASSERT_TRUE(HighScore_Save(Save("hiscore.dat").c_str()));
  EXPECT_FALSE(g_HighScores.changed);
  bytes = ReadText(Save("hiscore.dat"));
  std::vector<std::string> entries = {Entry("abcde", 30), Entry("abcdefgh", 20), Entry("", 10, false)};
  for (int i = 0; i < 7; ++i) entries.push_back(Entry("<nobody>", 0));
  EXPECT_EQ(bytes, File(entries));
}

TEST_F(HighScoreTest, AHandLaidFileLoads) {
  std::vector<std::string> entries = {Entry("top", 900), Entry("", 800, false), Entry("abcdefgh", 700)};
  ASSERT_TRUE(LoadBytes(File(entries)));
  EXPECT_STREQ(HighScore_GetName(1), "top");
  EXPECT_EQ(HighScore_GetValue(1), 900);
  EXPECT_EQ(HighScore_GetName(2), nullptr);
  EXPECT_EQ(HighScore_GetValue(2), 800);
  EXPECT_STREQ(HighScore_GetName(3), "abcdefgh");
  EXPECT_STREQ(HighScore_GetName(4), "x");
  EXPECT_FALSE(g_HighScores.changed);
  EXPECT_EQ(errors.text, "");

  // Loaded through the save area at start-up; a name loaded as length 0 is
  // written back with length 0.
  WriteText(Save("hiscore.dat"), File(entries));
  HighScore_Clear();
  HighScore_Load();
  EXPECT_EQ(HighScore_GetValue(1), 900);
  ASSERT_TRUE(HighScore_Save(Save("again.dat").c_str()));
  EXPECT_EQ(ReadText(Save("again.dat")), File(entries));
}

TEST_F(HighScoreTest, DamagedHeadsAndFirstEntriesLeaveTheTableAndForeignFilesAreIgnored) {
  HighScore_Add("keep", 42);
  const std::string before = Names();
  const std::string good = File({Entry("new", 1)});
  struct Case {
    const char* what;
    std::string bytes;
    bool reported;
  } cases[] = {
      {"shorter than its length word", good.substr(0, good.size() - 1), true},
      {"length word past the file", File({Entry("new", 1)}, 4), true},
      {"name longer than 256 bytes", File({Entry(std::string(300, 'n'), 1)}), true},
      {"name length past the end", "HISC" + U32(16) + U32(1000) + U32(0), true},
      {"length word below the header", "HISC" + U32(4) + std::string(200, '\0'), true},
      {"no HISC", "HISX" + good.substr(4), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    errors.text.clear();
    g_HighScores.changed = true;
    EXPECT_FALSE(LoadBytes(c.bytes));
    EXPECT_EQ(Names(), before);
    EXPECT_FALSE(g_HighScores.changed);
    EXPECT_EQ(errors.text.empty(), !c.reported) << errors.text;
  }
  // A missing file leaves the table as well.
  HighScore_Load();
  EXPECT_EQ(Names(), before);
}

// The entries before a damaged one are loaded; it and the later ones stay
// as they were.
TEST_F(HighScoreTest, TheEntriesBeforeADamagedOneAreLoaded) {
  struct Case {
    const char* what;
    std::string bytes;
    int loaded;
  } cases[] = {
      {"the third name longer than 256 bytes",
       File({Entry("a", 3), Entry("b", 2), Entry(std::string(257, 'n'), 1)}), 2},
      {"the length word cuts the last entry", File({Entry("a", 3)}, -2), 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HighScore_Clear();
    errors.text.clear();
    EXPECT_FALSE(LoadBytes(c.bytes));
    EXPECT_STREQ(HighScore_GetName(1), "a");
    EXPECT_EQ(HighScore_GetValue(1), 3);
    for (int i = c.loaded + 1; i <= 10; ++i) EXPECT_STREQ(HighScore_GetName(i), "<nobody>") << i;
    EXPECT_STRNE(HighScore_GetName(c.loaded), "<nobody>");
    EXPECT_NE(errors.text.find("is damaged from entry " + std::to_string(c.loaded + 1)), std::string::npos)
        << errors.text;
  }
}

// A default name longer than a stored name may be is cut where it is set:
// the cleared table saves a file that loads whole.
TEST_F(HighScoreTest, ALongDefaultNameIsCutEverywhere) {
  HighScore_SetDefaultName(std::string(300, 'd').c_str());
  EXPECT_EQ(std::strlen(HighScore_DefaultName()), 256u);
  HighScore_Clear();
  EXPECT_EQ(std::strlen(HighScore_GetName(10)), 256u);
  HighScore_Add("top", 5);
  ASSERT_TRUE(HighScore_Save(Save("hiscore.dat").c_str()));
  HighScore_SetDefaultName("<nobody>");
  HighScore_Clear();
  HighScore_Load();
  EXPECT_STREQ(HighScore_GetName(1), "top");
  EXPECT_EQ(HighScore_GetName(10), std::string(256, 'd'));
  EXPECT_EQ(errors.text, "");
}

TEST_F(HighScoreTest, LongNamesAreCutSoTheFileStillLoads) {
  std::string name(251, 'a');
  name += "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";  // the third two-byte character spans bytes 255 and 256
  HighScore_Add(name.c_str(), 5);
  const std::string stored = HighScore_GetName(1);
  EXPECT_EQ(stored, name.substr(0, 255));
  HighScore_Add((std::string(257, 'b')).c_str(), 4);
  EXPECT_EQ(std::strlen(HighScore_GetName(2)), 256u);
  ASSERT_TRUE(HighScore_Save(Save("hiscore.dat").c_str()));
  HighScore_Clear();
  HighScore_Load();
  EXPECT_EQ(HighScore_GetName(1), stored);
}

TEST_F(HighScoreTest, ShutdownWritesOnlyAChangedTable) {
  HighScore_SaveIfChanged();
  EXPECT_FALSE(std::filesystem::exists(Save("hiscore.dat")));
  HighScore_Add("a", 1);
  HighScore_SaveIfChanged();
  EXPECT_TRUE(std::filesystem::exists(Save("hiscore.dat")));
  EXPECT_FALSE(g_HighScores.changed);
}

// A "hiscore.dat" that is there but cannot be read whole (larger than the
// runner can hold: sparse, 3 GiB) is said once and left as it is: the table
// starts from its defaults and is not written over it at the shutdown.
TEST_F(HighScoreTest, AFileThatCannotBeReadWholeIsLeftAsItIs) {
  {
    std::ofstream(Save("hiscore.dat"), std::ios::binary) << "HISC";
  }
  std::filesystem::resize_file(Save("hiscore.dat"), uintmax_t(3) << 30);
  HighScore_Load();
  EXPECT_NE(errors.text.find("High scores: unable to read \"hiscore.dat\": it is larger than the runner can hold"),
            std::string::npos)
      << errors.text;
  HighScore_Add("a", 1);
  HighScore_SaveIfChanged();
  EXPECT_EQ(std::filesystem::file_size(Save("hiscore.dat")), uintmax_t(3) << 30);
  g_HighScores.fileLeft = false;
}

}  // namespace
