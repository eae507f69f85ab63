// Writes on a full disk in the real runner: tests/games/disk_full.game runs
// with a limit on the size of the files it may write (64 KiB, a full disk
// for each file that would pass it). Each file is written small while it
// fits, then too large: every failed write is said once, each file keeps
// what it held, nothing half written is left in the save area, and the
// small game save loads back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "game_files.h"
#include "support/run_program.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFileSizeLimit = 64 * 1024;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST(DiskFullGame, FailedWritesAreSaidOnceAndLeaveEveryFileAsItWas) {
  const fs::path dir = NewGameFolder("disk_full");
  gamebuild::GameBuilder game;
  gamebuild::SourceError error;
  ASSERT_TRUE(ParseGamesSource("disk_full", game, &error)) << error.line << ": " << error.message;
  ASSERT_TRUE(gamebuild::WriteFile((dir / "data.win").string(), game.Build()));

  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  // prlimit sets the limit for the runner alone; the runner takes a write
  // past it as a failed write (the signal it would end with is ignored).
  const ProgramResult r =
      RunProgram({"/usr/bin/prlimit", "--fsize=" + std::to_string(kFileSizeLimit), TestPaths_Runner(), "-game",
                  (dir / "data.win").string()},
                 dir.string(), 120);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const fs::path area = dir / "DiskFull";
  size_t at = 0;
  for (const std::string& line : {
           "Unable to write file " + (area / "single.txt").string() + "\n",
           std::string("[disk] single exists 0\n"),
           "Unable to write file " + (area / "small.txt").string() + "\n",
           std::string("[disk] small reads kept\n"),
           "Unable to write file " + (area / "text.txt").string() + "\n",
           std::string("[disk] text exists 0\n"),
           std::string("Unable to write the ini file s.ini\n"),
           std::string("[disk] ini k reads hello\n"),
           std::string("[disk] small save 1\n"),
           std::string("WARNING: Game save failed, g.sav could not be written\n"),
           std::string("[disk] large save 0\n"),
           std::string("[disk] load queued 1\n"),
           std::string("[disk] loaded level 1\n"),
       }) {
    const size_t found = r.out.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing, in order: " << line << "in:\n" << r.out << r.err;
    at = found + line.size();
  }
  // Each failure once: three files and the ini file, and the save.
  EXPECT_EQ(Count(r.out, "Unable to write"), 4u) << r.out;
  EXPECT_EQ(Count(r.out, "Game save failed"), 1u) << r.out;
  // Only the files that were written whole, and nothing beside them.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(area)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"g.sav", "s.ini", "small.txt"}));
  EXPECT_EQ(ReadFileText((area / "small.txt").string()), "kept");
  EXPECT_EQ(ReadFileText((area / "s.ini").string()), "[a]\r\nk=\"hello\"\r\n");
  EXPECT_LT(fs::file_size(area / "g.sav"), uintmax_t(kFileSizeLimit));
  fs::remove_all(dir);
}

}  // namespace
