// Files the runner must leave as they are, and work it must not drop, in the
// real runner:
// - files it cannot read whole (larger than it can hold, or unreadable to
//   the user), opened to be changed: each open is refused with a word and
//   the files stay as they were (tests/games/unread_files.game);
// - files the user may not write: each write is said and the files stay as
//   they were (tests/games/read_only_files.game);
// - work queued in the last step: the asynchronous save is written, what
//   cannot be done is said (tests/games/queued_at_end.game);
// - a run killed in the middle of a save: the next run's save removes what
//   it left beside the save (tests/games/killed_save.game).
// Where a case needs an ordinary user and the tests run as root, the runner
// runs as nobody (setpriv), in a folder anyone may write to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "game_files.h"
#include "support/run_program.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

void Put(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// A game of tests/games built into a new folder of its own, and its save
// area (named after the game), made and open to anyone.
struct GameFolder {
  fs::path dir, area;
};

GameFolder Build(const std::string& source, const std::string& name) {
  GameFolder g;
  g.dir = NewGameFolder(source);
  fs::remove_all(g.dir);
  fs::create_directories(g.dir);
  gamebuild::GameBuilder game;
  gamebuild::SourceError error;
  EXPECT_TRUE(ParseGamesSource(source, game, &error)) << error.line << ": " << error.message;
  EXPECT_TRUE(gamebuild::WriteFile((g.dir / "data.win").string(), game.Build()));
  g.area = g.dir / name;
  fs::create_directories(g.area);
  fs::permissions(g.dir, fs::perms::all);
  fs::permissions(g.area, fs::perms::all);
  return g;
}

bool Root() { return geteuid() == 0; }

// Runs the game headless; `ordinary` runs it as an ordinary user (nobody,
// when the tests run as root).
ProgramResult RunGame(const GameFolder& g, bool ordinary = false) {
  setenv("XDG_DATA_HOME", g.dir.c_str(), 1);
  std::vector<std::string> argv;
  if (ordinary && Root()) argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  for (const std::string& a : {TestPaths_Runner(), std::string("-headless"), std::string("-game"),
                               (g.dir / "data.win").string()})
    argv.push_back(a);
  const ProgramResult r = RunProgram(argv, g.dir.string(), 120);
  EXPECT_FALSE(r.timedOut);
  ExpectNoSanitizerReport(r);
  return r;
}

void ExpectLines(const ProgramResult& r, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) EXPECT_EQ(Count(r.out, line + "\n"), 1u) << "once: " << line << "\nin:\n" << r.out << r.err;
}

constexpr uintmax_t kLarge = uintmax_t(3) << 30;  // 3 GiB, sparse: no block of it is written

TEST(FilesLeftGame, FilesThatCannotBeReadWholeAreNotOpenedToBeChanged) {
  const GameFolder g = Build("unread_files", "UnreadFiles");
  const std::vector<std::string> names = {"big.txt", "big.bin", "big.ini"};
  auto expectWords = [&](const ProgramResult& r, const std::string& why) {
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ExpectLines(r, {"[unread] text -1", "[unread] binary -1", "[unread] ini reads v",
                    "file_text_open_append: unable to open " + (g.area / "big.txt").string() + ": " + why +
                        "; the file is left as it is",
                    "file_bin_open: unable to open " + (g.area / "big.bin").string() + ": " + why +
                        "; the file is left as it is",
                    "ini_open: unable to read big.ini: " + why +
                        "; the file is left as it is, and what the game writes to this ini is not kept"});
    EXPECT_EQ(Names(g.area), std::set<std::string>(names.begin(), names.end())) << "nothing beside them";
  };

  // Larger than the runner can hold.
  for (const std::string& n : names) {
    Put(g.area / n, "kept");
    fs::resize_file(g.area / n, kLarge);
  }
  expectWords(RunGame(g), "it is larger than the runner can hold (2 GiB)");
  for (const std::string& n : names) {
    EXPECT_EQ(fs::file_size(g.area / n), kLarge) << n;
    std::ifstream in(g.area / n, std::ios::binary);
    char head[4] = {};
    in.read(head, 4);
    EXPECT_EQ(std::string(head, 4), "kept") << n;
  }

  // Unreadable to the user: the owner's alone (as root, run as nobody), or
  // (as anyone else) the user's own, which its mode lets the user write
  // but not read.
  for (const std::string& n : names) {
    fs::remove(g.area / n);
    Put(g.area / n, "kept");
    fs::permissions(g.area / n, Root() ? fs::perms::owner_read | fs::perms::owner_write : fs::perms::owner_write);
  }
  expectWords(RunGame(g, true), "it cannot be read");
  for (const std::string& n : names) {
    fs::permissions(g.area / n, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadFileText((g.area / n).string()), "kept") << n;
  }
  fs::remove_all(g.dir);
}

TEST(FilesLeftGame, FilesTheUserMayNotWriteStayAsTheyWere) {
  const GameFolder g = Build("read_only_files", "ReadOnlyFiles");
  const std::vector<std::string> names = {"g.sav", "s.ini", "t.txt", "b.bin", "u.buf", "m.map"};
  auto check = [&](bool ordinary) {
    SCOPED_TRACE(ordinary ? "as an ordinary user" : "as the tests' user");
    for (const std::string& n : names) {
      fs::remove(g.area / n);
      Put(g.area / n, "old " + n);
      // Read-only; or, for an ordinary user while the tests run as root,
      // root's own file that only root may write.
      fs::permissions(g.area / n, ordinary ? fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                 fs::perms::others_read
                                           : fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    const ProgramResult r = RunGame(g, ordinary);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ExpectLines(r, {"[ro] game 0", "WARNING: Game save failed, g.sav could not be written",
                    "Unable to write the ini file s.ini", "Unable to write file " + (g.area / "t.txt").string(),
                    "Unable to write file " + (g.area / "b.bin").string(), "[ro] buffer -1"});
    EXPECT_EQ(Count(r.out, "buffer_save: unable to write"), 1u) << r.out;
    EXPECT_EQ(Count(r.out, "ds_map_secure_save: unable to write"), 1u) << r.out;
    for (const std::string& n : names) EXPECT_EQ(ReadFileText((g.area / n).string()), "old " + n) << n;
    EXPECT_EQ(Names(g.area), std::set<std::string>(names.begin(), names.end())) << "nothing beside them";
  };
  check(false);
  if (Root()) check(true);  // (another user's file needs root to lay it)
  fs::remove_all(g.dir);
}

TEST(FilesLeftGame, WorkQueuedInTheLastStepIsDoneOrSaid) {
  const GameFolder g = Build("queued_at_end", "QueuedAtEnd");
  const ProgramResult r = RunGame(g);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ExpectLines(r, {"[queued] game save 1", "[queued] load 1",
                  "buffer_async_group_begin: the group \"open\" was never ended; its 1 queued file(s) were not saved",
                  "WARNING: Game load not applied: the game ended before the step that would load it"});
  const fs::path saved = g.area / "default" / "big.bin";
  ASSERT_TRUE(fs::exists(saved)) << r.out;
  EXPECT_EQ(ReadFileText(saved.string()), std::string(3000000, '\7'));
  EXPECT_FALSE(fs::exists(g.area / "open")) << "the group never ended writes nothing";
  fs::remove_all(g.dir);
}

TEST(FilesLeftGame, ASaveRemovesWhatAKilledRunLeftBesideIt) {
  const GameFolder g = Build("killed_save", "KilledSave");
  Put(g.area / "g.sav", "old save");
  // The first run is killed at its first flush: the save's new file is
  // written, not yet moved over the old one.
  const std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
  const fs::path killer = fs::path(TestPaths_TestExtension()).parent_path() / "kill_at_fsync.so";
  ASSERT_TRUE(fs::exists(killer)) << killer;
  setenv("LD_PRELOAD", killer.c_str(), 1);
  setenv("ASAN_OPTIONS", (asan + ":verify_asan_link_order=0").c_str(), 1);
  const ProgramResult killed = RunGame(g);
  unsetenv("LD_PRELOAD");
  setenv("ASAN_OPTIONS", asan.c_str(), 1);
  EXPECT_EQ(killed.signal, SIGKILL) << killed.out << killed.err;
  const std::set<std::string> left = Names(g.area);
  ASSERT_EQ(left.size(), 2u) << killed.out;
  const std::string part = *left.begin();  // ('.' sorts before 'g')
  EXPECT_TRUE(std::regex_match(part, std::regex(R"(\.g\.sav\.[0-9]+\.[0-9]+\.corvantis-part)"))) << part;
  EXPECT_EQ(ReadFileText((g.area / "g.sav").string()), "old save");

  const ProgramResult again = RunGame(g);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  ExpectLines(again, {"[killed] save 1"});
  EXPECT_EQ(Names(g.area), std::set<std::string>{"g.sav"});
  EXPECT_NE(ReadFileText((g.area / "g.sav").string()), "old save");
  fs::remove_all(g.dir);
}

}  // namespace
