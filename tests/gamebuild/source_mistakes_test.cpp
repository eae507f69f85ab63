// Every mistake in a game source ends in a message at its line, and the
// command prints it as SOURCE:LINE: message and exits 1, never aborting: a
// word where a number belongs (never read as 0), a number its field cannot
// hold, more frames than a picture holds, a character range the font cannot
// give, a name given twice, a function a sequence names that nothing has,
// an asset's name read with an index, an instruction the old numbering
// lacks, and a game with no room to start in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gamebuild/game_source.h"
#include "support/run_program.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// A game the runner can start, after each mistake below (its names clash
// with none of theirs).
const std::string kRunnable = "object obj_tail\nend\nroom rm_tail\nend\nheader\n  room_order rm_tail\nend\n";

struct Mistake {
  std::string source;
  int line;
  std::string message;
  // Also made through the command (each run costs a process): mistakes
  // that once aborted it, threw out of the build, or built a game that
  // could not run.
  bool command = false;
};

// (dot.png is 4 pixels wide; tone.wav is a sound file of the folder)
const std::vector<Mistake>& Mistakes() {
  static const std::vector<Mistake> mistakes = {
      // frame counts the picture cannot give
      {"sprite spr\n  image \"dot.png\" frames 0\nend\n", 2, "'0' is out of range (1 to 2147483647)", true},
      {"sprite spr\n  image \"dot.png\" frames -2\nend\n", 2, "'-2' is out of range (1 to 2147483647)", true},
      {"sprite spr\n  origin 0 0\n  image \"dot.png\" frames 5\nend\n", 3,
       "'dot.png' is 4 pixels wide: it holds no 5 frames side by side", true},
      {"sprite spr\n  image \"dot.png\" frames\nend\n", 2, "image key 'frames' needs a value"},
      // character ranges the font cannot give
      {"font fnt\n  range 50 40\nend\n", 2, "range 50 40: the first character comes after the last", true},
      {"font fnt\n  range 200 250\nend\n", 2, "'200' is out of range (0 to 126)"},
      {"font fnt\n  range 0 31\nend\n", 2, "'31' is out of range (32 to 255)"},
      // words where numbers belong, and numbers their fields cannot hold
      {"sound snd \"tone.wav\" gain loud\n", 1, "'loud' is not a number", true},
      {"sound snd \"tone.wav\" pan 1e99\n", 1, "'1e99' is out of range (-3.40282347e+38 to 3.40282347e+38)", true},
      {"sound snd \"tone.wav\" gain\n", 1, "sound key 'gain' needs a value"},
      {"object obj\nend\nroom rm\n  instance obj 0 0 scale two 1\nend\n", 4, "'two' is not a number"},
      {"object obj\nend\nroom rm\n  instance obj 0 0 angle ninety\nend\n", 4, "'ninety' is not a number"},
      {"object obj\nend\nroom rm\n  instance obj 0 0 image_speed fast\nend\n", 4, "'fast' is not a number"},
      {"object obj\nend\nroom rm\n  instance obj 0 0 scale 1 nan\nend\n", 4, "'nan' is not a number"},
      {"object obj\nend\nroom rm\n  instance obj 1.5 0\nend\n", 4, "'1.5' is not a whole number"},
      {"room rm\n  speed fast\nend\n", 2, "'fast' is not a number"},
      {"room rm\n  version 2\n  layer Things assets 0 x left\nend\n", 3, "'left' is not a number"},
      {"header\n  speed quick\nend\n", 2, "'quick' is not a number"},
      {"header\n  version 300\nend\n", 2, "'300' is out of range (0 to 255)"},
      {"header\n  window 640 99999999999\nend\n", 2, "'99999999999' is out of range (-2147483648 to 2147483647)"},
      // names given twice
      {"code c\n  exit\nend\nscript s c\nscript s c\n", 5, "script 's' is defined twice"},
      {"room rm\nend\nroom rm\nend\n", 3, "room 'rm' is defined twice"},
      {"sound snd \"tone.wav\"\nsound snd \"tone.wav\"\n", 2, "sound 'snd' is defined twice"},
      {"shader shd\nend\nshader shd\nend\n", 3, "shader 'shd' is defined twice"},
      {"audio_group grp\naudio_group grp\n", 2, "audio_group 'grp' is defined twice"},
      // a function a sequence names that the game and the runner lack
      {"code seq_created\n  exit\nend\nscript seq_created seq_created\nsequence seq\n  event create seq_creatd\nend\n",
       6, "no built-in, script or extension function is named 'seq_creatd': did you mean seq_created?"},
      {"sequence seq\n  length 10\n  moment 3 nothing_here\nend\n", 3,
       "no built-in, script or extension function is named 'nothing_here'"},
      // an asset's name read or written with an array index
      {"code create\n  push.i 0\n  push.v $obj_main$ ref=0x04\n  popz.v\nend\nobject obj_main\nend\n", 3,
       "code create: 'obj_main' is object 0 of the game: code reads it (push.v $obj_main$), a number, which has no "
       "elements to index"},
      {"code create\n  push.i 1\n  conv.i.v\n  push.i 0\n  pop.v.v $obj_main$ ref=0x04\nend\nobject obj_main\nend\n",
       5, "code create: 'obj_main' is object 0 of the game: code reads it (push.v $obj_main$) but cannot store into it"},
      // what the header's version and runtime cannot write
      {"header\n  version 14\nend\ncode create\n  push.s \"a\"\n  conv.s.v\n  popz.v\nend\n", 7,
       "code create: popz.v has no opcode number in the old numbering that header version 14 writes code in "
       "(version 15 and up has it)", true},
      {"code create\n  push.s \"a\"\n  conv.s.v\n  popz.v\nend\nheader\n  version 14\nend\n", 4,
       "code create: popz.v has no opcode number in the old numbering that header version 14 writes code in "
       "(version 15 and up has it)"},
      {"header\n  runtime 1\nend\nsprite spr\n  image \"dot.png\"\n  layout count_after\nend\n", 6,
       "sprite 'spr': the runner reads this layout's frame count only in the layer mode: the header needs runtime 2 "
       "(it has 1)", true},
      // what the runner holds once, given twice: said at the line it drops
      // (an object's or a sequence's event: the earlier; a frame's moment,
      // message or keyframe: the later)
      {"code c\n  exit\nend\nobject obj\n  event create c\n  event create c\nend\n", 5,
       "object obj gives event create twice (lines 5 and 6): the runner keeps only the last", true},
      {"code c\n  exit\nend\nobject obj\n  event alarm 1 c\n  event alarm 0 c\n  event alarm 1 c\nend\n", 5,
       "object obj gives event alarm 1 twice (lines 5 and 7): the runner keeps only the last"},
      {"code c\n  exit\nend\nobject obj\n  event step ev_step_end c\n  event 3 2 c\nend\n", 5,
       "object obj gives event step 2 twice (lines 5 and 6): the runner keeps only the last"},
      {"code c\n  exit\nend\nobject obj\n  event collision obj_wall c\n  event 4 obj_wall c\nend\n"
       "object obj_wall\nend\n",
       5, "object obj gives event collision obj_wall twice (lines 5 and 6): the runner keeps only the last"},
      {"code c\n  exit\nend\nscript s c\nsequence seq\n  event create s\n  event step s\n  event 0 s\nend\n", 6,
       "sequence seq gives event create twice (lines 6 and 8): the runner keeps only the last"},
      {"code c\n  exit\nend\nscript s c\nsequence seq\n  moment 3 s\n  moment 2 s\n  moment 3.0 s\nend\n", 8,
       "sequence seq gives a moment at frame 3 twice (lines 6 and 8): the runner keeps only the first"},
      {"sequence seq\n  message 6 \"a\"\n  message 6 \"b\"\nend\n", 3,
       "sequence seq gives a message at frame 6 twice (lines 2 and 3): the runner keeps only the first (give every "
       "text of a frame on its one line)"},
      {"sequence seq\n  track real \"v\"\n    keyframe 0.5 1 0\n    keyframe 0.5 2 5\n  end\nend\n", 4,
       "sequence seq, track real \"v\" gives a keyframe at frame 0.5 twice (lines 3 and 4): the runner keeps only "
       "the first"},
      {"sequence seq\n  track group\n    keyframe 1 1 0\n    track real\n      keyframe 1 1 0\n    end\n"
       "    keyframe 1 1 0\n  end\nend\n",
       7,
       "sequence seq, track group gives a keyframe at frame 1 twice (lines 3 and 7): the runner keeps only the first"},
  };
  return mistakes;
}

// Games the runner cannot start (with no room of their own: nothing added).
const std::vector<Mistake>& Unrunnable() {
  static const std::vector<Mistake> games = {
      {"", 1, "the game has no room: the runner starts a game in a room (add a room section)", true},
      {"object obj\nend\n", 2, "the game has no room: the runner starts a game in a room (add a room section)"},
      {"room rm_a\nend\nroom rm_b\nend\n", 4,
       "the game enters no room: the header's room_order names the rooms it visits, the first where it starts "
       "(room_order rm_a)", true},
  };
  return games;
}

class SourceMistakes : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("source_mistakes_" + std::to_string(TestPaths_ProcessId()));
    fs::create_directories(dir_);
    fs::copy_file(fs::path(TestPaths_Source()) / "tests/games/dot.png", dir_ / "dot.png",
                  fs::copy_options::overwrite_existing);
    std::ofstream(dir_ / "tone.wav", std::ios::binary) << "RIFF";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The source read as the command reads it: the mistake at its line.
  void ExpectRefused(const Mistake& m, const std::string& source) {
    gamebuild::GameBuilder game;
    gamebuild::SourceError error;
    gamebuild::SourceChecks checks;
    checks.calls = true;
    checks.runnable = true;
    EXPECT_FALSE(gamebuild::ParseGameSource(source, dir_.string(), game, &error, checks));
    EXPECT_EQ(error.line, m.line);
    EXPECT_EQ(error.message, m.message);
  }

  // The command on the source: the message at SOURCE:LINE, exit code 1.
  void ExpectCommandRefuses(const Mistake& m, const std::string& source) {
    const fs::path file = dir_ / "game.txt";
    std::ofstream(file, std::ios::binary) << source;
    const std::string builder = (fs::path(TestPaths_Runner()).parent_path() / "gamebuild").string();
    const ProgramResult r = RunProgram({builder, file.string(), "-o", (dir_ / "data.win").string()}, dir_.string(), 120);
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err, file.string() + ":" + std::to_string(m.line) + ": " + m.message + "\n");
    EXPECT_FALSE(fs::exists(dir_ / "data.win"));
  }

  fs::path dir_;
};

TEST_F(SourceMistakes, EachIsRefusedAtItsLine) {
  for (const Mistake& m : Mistakes()) {
    SCOPED_TRACE(m.source);
    ExpectRefused(m, m.source + kRunnable);
  }
  for (const Mistake& m : Unrunnable()) {
    SCOPED_TRACE(m.source);
    ExpectRefused(m, m.source);
  }
}

TEST_F(SourceMistakes, TheCommandSaysEachAtSourceLineAndExits1) {
  for (const Mistake& m : Mistakes()) {
    SCOPED_TRACE(m.source);
    if (m.command) ExpectCommandRefuses(m, m.source + kRunnable);
  }
  for (const Mistake& m : Unrunnable()) {
    SCOPED_TRACE(m.source);
    if (m.command) ExpectCommandRefuses(m, m.source);
  }
  // A folder is no source.
  const std::string builder = (fs::path(TestPaths_Runner()).parent_path() / "gamebuild").string();
  const ProgramResult r = RunProgram({builder, dir_.string(), "-o", (dir_ / "data.win").string()}, dir_.string(), 120);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "gamebuild: '" + dir_.string() + "' is a folder: give the game's source file\n");
  // The sources made runnable build: what is refused above is the mistake.
  std::ofstream(dir_ / "good.txt") << "sprite spr\n  image \"dot.png\" frames 4\nend\n" + kRunnable;
  const ProgramResult good =
      RunProgram({builder, (dir_ / "good.txt").string(), "-o", (dir_ / "data.win").string()}, dir_.string(), 120);
  EXPECT_EQ(good.exitCode, 0) << good.err;
  EXPECT_TRUE(fs::exists(dir_ / "data.win"));
}

// The command warns as the library does in a test's process (the runner's
// tables it reads are the same): a global read of a name the standard
// objects give the global object, in a game with the script object model,
// is no unknown name; a name nothing gives a value is one.
TEST_F(SourceMistakes, TheCommandWarnsAsTheLibraryDoes) {
  const std::string source =
      "header\n  flags script_objects\n  room_order rm\nend\n"
      "code create\n"
      "  push.v $JSON$ imm=-5\n  popz.v\n"
      "  push.v $Math$ imm=-5\n  popz.v\n"
      "  push.v $Array$ imm=-5\n  popz.v\n"
      "  push.v $resource$ imm=-5\n  popz.v\n"
      "  push.v $hp$ imm=-1\n  popz.v\n"
      "end\nobject obj\n  event create create\nend\nroom rm\n  instance obj 0 0\nend\n";
  const fs::path file = dir_ / "game.txt";
  std::ofstream(file, std::ios::binary) << source;
  gamebuild::GameBuilder game;
  gamebuild::SourceError error;
  std::vector<gamebuild::SourceError> warnings;
  gamebuild::SourceChecks checks;
  checks.calls = true;
  checks.runnable = true;
  checks.warnings = &warnings;
  ASSERT_TRUE(gamebuild::ParseGameSource(source, dir_.string(), game, &error, checks)) << error.message;
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].line, 14);
  EXPECT_NE(warnings[0].message.find("nothing gives 'hp' a value"), std::string::npos) << warnings[0].message;
  const std::string builder = (fs::path(TestPaths_Runner()).parent_path() / "gamebuild").string();
  const ProgramResult r = RunProgram({builder, file.string(), "-o", (dir_ / "data.win").string()}, dir_.string(), 120);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, file.string() + ":14: warning: " + warnings[0].message + "\n");
}

// A file the command cannot write is said with the system's reason, and
// the command exits 1; whatever stood at the name is as it was, and no new
// file is left beside it.
TEST_F(SourceMistakes, TheCommandSaysWhyItCannotWriteAFile) {
  const fs::path file = dir_ / "good.txt";
  std::ofstream(file) << "code c\n  exit\nend\n" + kRunnable;  // (code: a debug file to write)
  const std::string builder = (fs::path(TestPaths_Runner()).parent_path() / "gamebuild").string();
  fs::create_directories(dir_ / "folder" / "inside");
  fs::create_directories(dir_ / "debug" / "data.kxdebug" / "inside");
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {dir_ / "missing" / "data.win", (dir_ / "missing" / "data.win").string() + "': No such file or directory"},
      {dir_ / "folder", (dir_ / "folder").string() + "': Is a directory"},
      // (the game file written, its debug file beside it cannot be)
      {dir_ / "debug" / "data.win", (dir_ / "debug" / "data.kxdebug").string() + "': Is a directory"},
  };
  for (const auto& [output, said] : cases) {
    SCOPED_TRACE(output.string());
    const ProgramResult r = RunProgram({builder, file.string(), "-o", output.string()}, dir_.string(), 120);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err, "gamebuild: cannot write '" + said + "\n");
  }
  EXPECT_TRUE(fs::exists(dir_ / "folder" / "inside"));
  EXPECT_TRUE(fs::exists(dir_ / "debug" / "data.kxdebug" / "inside"));
  for (const fs::path& folder : {dir_, dir_ / "folder", dir_ / "debug"})
    for (const auto& e : fs::directory_iterator(folder))
      EXPECT_EQ(e.path().filename().string().find(".new"), std::string::npos) << e.path();
}

}  // namespace
