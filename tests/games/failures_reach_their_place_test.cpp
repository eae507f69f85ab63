// Failures that reach their place, in whole games built with the game
// builder and run by the real runner:
// - a script that fails where the runner runs it itself (a timeline moment
//   added by timeline_moment_add_script, a layer's begin and end scripts, a
//   camera's begin, end and update scripts, a sequence's step and moment
//   functions, a struct's dispose, the game's global initialisation code) is
//   reported as an event's error is, its heading naming that place and its
//   report the line that failed, and the game ends with exit code 1;
// - a script body run at start-up that fails (it reads the arguments it is
//   not given, or throws) has its error said once on the console, naming the
//   place and the line, and the game goes on to its end;
// - a room_goto to a room the game lacks, caught by a try, leaves the game
//   in its room: it goes on and ends itself;
// - a valueOf that throws while the runner converts a value natively (a
//   keyframe's member, a keyframe's colour array, a built-in variable, a
//   grid cell under a region operation, a matrix element) reaches the try
//   around it with its own value;
// - an error the runner raises in its own pass (the drawing pass) or in a
//   placed instance's creation code names that pass or code, never the
//   event that ran last.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "gamebuild/game_builder.h"
#include "gamebuild/game_source.h"
#include "support/run_program.h"
#include "support/test_paths.h"
#include "support/text_lines.h"

namespace {

namespace fs = std::filesystem;

// A game that runs its frames ends itself well within this.
constexpr int kTimeLimitSeconds = 120;

// Builds the source and runs it; with frames the game runs its frames (no
// display, no sound card), else the first room's start-up events only.
ProgramResult BuildAndRun(const std::string& name, const std::string& source, bool frames) {
  const fs::path dir = fs::temp_directory_path() / ("failures_" + name + "_" + std::to_string(TestPaths_ProcessId()));
  fs::create_directories(dir);
  gamebuild::GameBuilder game;
  gamebuild::SourceError error;
  ProgramResult r;
  if (!gamebuild::ParseGameSource(source, dir.string(), game, &error)) {
    ADD_FAILURE() << name << ":" << error.line << ": " << error.message;
    return r;
  }
  const std::string file = (dir / "data.win").string();
  if (!gamebuild::WriteFile(file, game.Build())) {
    ADD_FAILURE() << "cannot write " << file;
    return r;
  }
  // The listings and line tables beside it, as the command writes them, so
  // that reports name the source's lines.
  if (std::optional<std::vector<uint8_t>> debug = game.BuildDebugFile()) {
    if (!gamebuild::WriteFile((dir / "data.kxdebug").string(), *debug)) {
      ADD_FAILURE() << "cannot write the debug file";
      return r;
    }
  }
  std::vector<std::string> argv = {TestPaths_Runner(), "-game", file};
  if (!frames) argv.push_back("-headless");
  // The save area goes to the test's folder; a game that runs its frames
  // opens an OpenGL context, whose library's blocks are not ours to check.
  const char* home = std::getenv("XDG_DATA_HOME");
  const std::string savedHome = home ? home : "";
  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  r = RunProgram(argv, dir.string(), kTimeLimitSeconds);
  if (home) setenv("XDG_DATA_HOME", savedHome.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
  fs::remove_all(dir);
  return r;
}

int Count(const std::vector<std::string>& lines, const std::string& line) {
  int n = 0;
  for (const std::string& l : lines) n += l == line;
  return n;
}

// A code block that shows a line.
std::string Show(const std::string& text) {
  return "  push.s \"" + text + "\"\n  conv.s.v\n  call.i show_debug_message imm=1\n  popz.v\n";
}

// The step event `main_step`: counts the frames in self's `frames` (which
// the create event sets to 0) and at frame n runs `then`.
std::string StepAt(int n, const std::string& then) {
  return "code main_step\n  push.v $frames$ imm=-1\n  push.i 1\n  add.i.v\n  pop.v.v $frames$ imm=-1\n"
         "  push.v $frames$ imm=-1\n  push.i " +
         std::to_string(n) + "\n  set.i.v mode=3\n  bf done\n" + then + "done:\nend\n";
}

// The same, ending the game after `then`.
std::string StepEndingAt(int n, const std::string& then) {
  return StepAt(n, then + "  call.i game_end imm=0\n  popz.v\n");
}

// ---- script errors where the runner runs the script ---------------------------------

// `bad` prints a line, then evaluates "Score: " + 5, which fails. The step
// event ends the game at frame 10 with "[late] the game went on": a game
// whose error vanished goes on to there and ends with code 0.
const char kBadScript[] = R"(
code bad_code
  push.s "[bad] first line"
  conv.s.v
  call.i show_debug_message imm=1
  popz.v
  push.s "Score: "
  conv.s.v
  push.i 5
  conv.i.v
  add.v.v
  call.i show_debug_message imm=1
  popz.v
end
script bad bad_code

)";

struct ScriptErrorCase {
  const char* name;
  const char* flags;   // the header's flags
  const char* create;  // the create event's code: it hands `bad` to the runner
  const char* room;    // the room's own lines
  const char* place;   // the start of the heading's line that names where it ran
  const char* top = "";  // lines of the game's own (after `bad`)
};

void PrintTo(const ScriptErrorCase& c, std::ostream* os) { *os << c.name; }

// The layer "Things" gets `bad` as its begin or end script.
std::string SetLayerScript(const char* builtin) {
  return std::string("  push.v $bad$\n  push.s \"Things\"\n  conv.s.v\n  call.i ") + builtin +
         " imm=2\n  popz.v\n";
}
const std::string kLayerBegin = SetLayerScript("layer_script_begin");
const std::string kLayerEnd = SetLayerScript("layer_script_end");

// The camera of view 0 gets `bad` as its begin, end or update script.
std::string SetCameraScript(const char* builtin) {
  return std::string("  push.v $bad$\n  push.i 0\n  conv.i.v\n  call.i view_get_camera imm=1\n  call.i ") + builtin +
         " imm=2\n  popz.v\n";
}
const std::string kCameraBegin = SetCameraScript("camera_set_begin_script");
const std::string kCameraEnd = SetCameraScript("camera_set_end_script");
const std::string kCameraUpdate = SetCameraScript("camera_set_update_script");

const char kLayerRoom[] = "  version 2\n  layer Things instances 0\n  instance obj_main 0 0 layer Things\n";
const char kViewRoom[] =
    "  version 2\n  views\n  view 0 view 0 0 320 240 port 0 0 320 240\n  layer Things instances 0\n"
    "  instance obj_main 0 0 layer Things\n";
const char kSequenceRoom[] =
    "  version 2\n  layer Things instances 0\n  instance obj_main 0 0 layer Things\n  layer Seqs assets 10\n"
    "  sequence_element seq_bad 0 0\n";

const ScriptErrorCase kScriptErrors[] = {
    {"timeline_moment", "sync", R"(
  call.i timeline_add imm=0
  pop.v.v $tl$ imm=-1
  push.v $bad$
  push.i 2
  conv.i.v
  push.v $tl$ imm=-1
  call.i timeline_moment_add_script imm=3
  popz.v
  push.v $tl$ imm=-1
  pop.v.v $timeline_index$ imm=-1
  push.i 1
  conv.i.v
  pop.v.v $timeline_running$ imm=-1
)",
     "  instance obj_main 0 0\n", "at time step2"},
    {"layer_begin", "sync", kLayerBegin.c_str(), kLayerRoom, "the begin script of layer Things:"},
    {"layer_end", "sync", kLayerEnd.c_str(), kLayerRoom, "the end script of layer Things:"},
    {"camera_begin", "sync", kCameraBegin.c_str(), kViewRoom, "the begin script of camera "},
    {"camera_end", "sync", kCameraEnd.c_str(), kViewRoom, "the end script of camera "},
    {"camera_update", "sync", kCameraUpdate.c_str(), kViewRoom, "the update script of camera "},
    {"sequence_step", "sync script_objects", "", kSequenceRoom, "the event_step function of sequence seq_bad:",
     "sequence seq_bad\n  length 100\n  loop loop\n  event step bad\nend\n"},
    {"sequence_moment", "sync script_objects", "", kSequenceRoom, "the moment function of sequence seq_bad:",
     "sequence seq_bad\n  length 100\n  loop loop\n  moment 2 bad\nend\n"},
    // A struct {dispose: bad} that nothing holds, and a collection asked for.
    {"struct_dispose", "sync script_objects", R"(
  push.d 100000
  conv.d.v
  call.i @@NewObject@@ imm=0
  call.i method imm=2
  push.s "dispose"
  conv.s.v
  call.i @@NewObject@@ imm=2
  popz.v
  call.i gc_collect imm=0
  popz.v
)",
     "  instance obj_main 0 0\n", "the dispose function of a struct:"},
    // The game's global initialisation code runs `bad`'s code before any room.
    {"global_init", "sync", "", "  instance obj_main 0 0\n", "the game's global initialisation code:",
     "global_init bad_code\n"},
};

int CountStarting(const std::vector<std::string>& lines, const std::string& start) {
  int n = 0;
  for (const std::string& l : lines) n += l.compare(0, start.size(), start) == 0;
  return n;
}

// The report's line of the failing instruction: " at bad_code (line N) -
// add.v.v", N its line in the game's source.
std::string FailingLine(const std::string& source) {
  const std::vector<std::string> lines = TextLines(source);
  size_t i = 0;
  while (i < lines.size() && lines[i] != "code bad_code") ++i;
  while (i < lines.size() && lines[i] != "  add.v.v") ++i;
  return " at bad_code (line " + std::to_string(i + 1) + ") -   add.v.v";
}

class ScriptErrorGame : public testing::TestWithParam<ScriptErrorCase> {};

TEST_P(ScriptErrorGame, IsReportedWithItsPlaceAndLineAndEndsTheGame) {
  const ScriptErrorCase& c = GetParam();
  const std::string source = std::string("header\n  name \"ScriptError\"\n  room_order 0\n  flags ") + c.flags +
                             "\nend\n" + kBadScript + c.top + StepEndingAt(10, Show("[late] the game went on")) +
                             "\ncode main_create\n" + c.create +
                             "  push.i 0\n  conv.i.v\n  pop.v.v $frames$ imm=-1\nend\n\n"
                             "object obj_main\n  event create main_create\n  event step main_step\nend\n\n"
                             "room rm_main\n" +
                             c.room + "end\n";
  const ProgramResult r = BuildAndRun(c.name, source, true);
  ASSERT_FALSE(r.timedOut) << "the game did not end";
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  const std::vector<std::string> lines = TextLines(r.out + r.err);
  // (with the script object model `bad`'s body also runs at start-up, where
  // it fails as well: said on the console, the game goes on)
  const bool bodies = std::string(c.flags).find("script_objects") != std::string::npos;
  EXPECT_EQ(Count(lines, "[bad] first line"), bodies ? 2 : 1) << r.out;
  EXPECT_EQ(Count(lines, "the body of script bad, run at start-up:"), bodies ? 1 : 0) << r.out;
  EXPECT_EQ(Count(lines, "[late] the game went on"), 0) << "the error vanished";
  EXPECT_GE(Count(lines, "ERROR in"), 1) << r.out << r.err;
  EXPECT_GE(CountStarting(lines, c.place), 1) << r.out << r.err;
  EXPECT_GE(Count(lines, FailingLine(source)), 1) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(Places, ScriptErrorGame, testing::ValuesIn(kScriptErrors),
                         [](const testing::TestParamInfo<ScriptErrorCase>& info) { return info.param.name; });

// ---- script errors while things are torn down ------------------------------------

// `bad` fails while the runner tears something down: an instance's clean-up
// event as its room goes (by room_goto or game_end, the instance persistent
// or in a persistent room left before), a room end or game end event, the
// game's end code, a sequence's clean-up function as its element goes (room
// change, game end, game load, layer_destroy), the destroy event of a
// sequence's own instance, a struct's dispose as the game ends. Each is
// reported as that place's error, with exit code 1: never a signal. (rm_two
// ends the game as it starts: a game whose error vanished ends with code 0.)
struct TeardownCase {
  const char* name;
  const char* trigger;  // the step's code at frame 3 (what tears it down)
  const char* events;   // obj_main's own event lines
  const char* room;     // rm_main's own lines
  const char* place;    // the start of the heading's line that names where it ran
  const char* top = "";  // lines of the game's own
  const char* flags = "sync";
  const char* create = "";  // obj_main's create event, before its frame count
};

void PrintTo(const TeardownCase& c, std::ostream* os) { *os << c.name; }

constexpr char kGoToRoomTwo[] = "  push.i 1\n  conv.i.v\n  call.i room_goto imm=1\n  popz.v\n";
constexpr char kEndTheGame[] = "  call.i game_end imm=0\n  popz.v\n";
constexpr char kDestroySequenceLayer[] = "  push.s \"Seqs\"\n  conv.s.v\n  call.i layer_destroy imm=1\n  popz.v\n";
constexpr char kMainOnLayer[] = "  version 2\n  layer Things instances 0\n  instance obj_main 0 0 layer Things\n";
constexpr char kCleanUpBad[] = "  event cleanup bad_code\n";
constexpr char kSequenceBad[] = "sequence seq_bad\n  length 100\n  loop loop\n  event clean_up bad\nend\n";
constexpr char kMainAndSequence[] =
    "  version 2\n  layer Things instances 0\n  instance obj_main 0 0 layer Things\n  layer Seqs assets 10\n"
    "  sequence_element seq_bad 0 0\n";
constexpr char kSequenceCleanUp[] = "the event_clean_up function of sequence seq_bad:";
constexpr char kCleanUpEvent[] = "of CleanUp Event";

const TeardownCase kTeardowns[] = {
    {"clean_up_at_room_goto", kGoToRoomTwo, kCleanUpBad, kMainOnLayer, kCleanUpEvent},
    {"clean_up_at_game_end", kEndTheGame, kCleanUpBad, kMainOnLayer, kCleanUpEvent},
    {"clean_up_of_a_persistent_instance", kEndTheGame, "  persistent\n  event cleanup bad_code\n", kMainOnLayer,
     kCleanUpEvent},
    // rm_main is persistent: left at frame 3, freed when rm_two's instance
    // ends the game.
    {"clean_up_in_a_persistent_room", kGoToRoomTwo, kCleanUpBad, "  persistent\n  version 2\n"
     "  layer Things instances 0\n  instance obj_main 0 0 layer Things\n", kCleanUpEvent},
    {"room_end_event", kGoToRoomTwo, "  event other ev_room_end bad_code\n", kMainOnLayer, "of Other Event: Room End"},
    {"game_end_event", kEndTheGame, "  event other ev_game_end bad_code\n", kMainOnLayer, "of Other Event: Game End"},
    {"game_end_code", kEndTheGame, "", kMainOnLayer, "the game's end code:", "game_end bad_code\n"},
    {"sequence_at_room_goto", kGoToRoomTwo, "", kMainAndSequence, kSequenceCleanUp, kSequenceBad,
     "sync script_objects"},
    {"sequence_at_game_end", kEndTheGame, "", kMainAndSequence, kSequenceCleanUp, kSequenceBad, "sync script_objects"},
    {"sequence_at_game_load", "  push.s \"teardown.sav\"\n  conv.s.v\n  call.i game_load imm=1\n  popz.v\n", "",
     kMainAndSequence, kSequenceCleanUp, kSequenceBad, "sync script_objects",
     "  push.s \"teardown.sav\"\n  conv.s.v\n  call.i game_save imm=1\n  popz.v\n"},
    {"sequence_at_layer_destroy", kDestroySequenceLayer, "",
     kMainAndSequence, kSequenceCleanUp, kSequenceBad, "sync script_objects"},
    // The sequence's own instance of obj_puppet goes with it.
    {"sequence_instance_destroy", kDestroySequenceLayer, "", kMainAndSequence, "for object obj_puppet:",
     "object obj_puppet\n  event destroy bad_code\nend\nsequence seq_bad\n  length 100\n  loop loop\n"
     "  track instance \"puppet\"\n    keyframe 0 100 obj_puppet\n  end\nend\n",
     "sync script_objects"},
    // A struct {dispose: bad} that obj_main holds, collected as the game ends.
    {"struct_dispose_at_game_end", kEndTheGame, "", kMainOnLayer, "the dispose function of a struct:", "",
     "sync script_objects",
     "  push.d 100000\n  conv.d.v\n  call.i @@NewObject@@ imm=0\n  call.i method imm=2\n  push.s \"dispose\"\n"
     "  conv.s.v\n  call.i @@NewObject@@ imm=2\n  pop.v.v $held$ imm=-1\n"},
};

class TeardownErrorGame : public testing::TestWithParam<TeardownCase> {};

TEST_P(TeardownErrorGame, IsReportedAsThatPlacesErrorWithExitCodeOne) {
  const TeardownCase& c = GetParam();
  const std::string source = std::string("header\n  name \"Teardown\"\n  room_order 0 1\n  flags ") + c.flags +
                             "\nend\n" + kBadScript + c.top + StepAt(3, c.trigger) +
                             "\ncode main_create\n" + c.create +
                             "  push.i 0\n  conv.i.v\n  pop.v.v $frames$ imm=-1\nend\n\n"
                             "object obj_main\n  event create main_create\n  event step main_step\n" +
                             c.events +
                             "end\n\ncode ender_create\n  call.i game_end imm=0\n  popz.v\nend\n"
                             "object obj_ender\n  event create ender_create\nend\n\nroom rm_main\n" +
                             c.room +
                             "end\n\nroom rm_two\n  version 2\n  layer Things instances 0\n"
                             "  instance obj_ender 0 0 layer Things\nend\n";
  const ProgramResult r = BuildAndRun(std::string("teardown_") + c.name, source, true);
  ASSERT_FALSE(r.timedOut) << "the game did not end";
  EXPECT_EQ(r.signal, 0) << r.out << r.err;
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
  const std::vector<std::string> lines = TextLines(r.out + r.err);
  EXPECT_GE(Count(lines, "ERROR in"), 1) << r.out << r.err;
  EXPECT_GE(CountStarting(lines, c.place), 1) << r.out << r.err;
  EXPECT_GE(Count(lines, FailingLine(source)), 1) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(Places, TeardownErrorGame, testing::ValuesIn(kTeardowns),
                         [](const testing::TestParamInfo<TeardownCase>& info) { return info.param.name; });

// ---- errors the runner raises in its own passes ----------------------------------------

// An error the runner raises itself, outside every event, names the pass or
// place it raised it in, never the event that ran last (here obj_last's
// create event, which runs after obj_main's): the drawing pass's check of
// the surface stack (obj_main's draw event sets a target and leaves it set),
// and a placed instance's creation code (obj_main's, which runs `bad`).
struct PassErrorCase {
  const char* name;
  const char* draw;      // obj_main's draw event
  const char* instance;  // obj_main's keys in the room
  const char* place;     // the heading's line that names where it was raised
  const char* message;   // the message, when the runner raised it (else `bad`'s failing line)
};

void PrintTo(const PassErrorCase& c, std::ostream* os) { *os << c.name; }

const PassErrorCase kPassErrors[] = {
    {"drawing_pass",
     "  push.i 16\n  conv.i.v\n  push.i 16\n  conv.i.v\n  call.i surface_create imm=2\n"
     "  call.i surface_set_target imm=1\n  popz.v\n",
     "", "the room's drawing pass:", "Unbalanced surface stack. You MUST use surface_reset_target() for each set."},
    {"instance_creation_code", "  exit\n", " creation bad_code", "the creation code of instance 100001 (object obj_main):",
     nullptr},
};

class PassErrorGame : public testing::TestWithParam<PassErrorCase> {};

TEST_P(PassErrorGame, NamesThePassNotTheEventThatRanLast) {
  const PassErrorCase& c = GetParam();
  const std::string source = std::string("header\n  name \"PassError\"\n  room_order 0\nend\n") + kBadScript +
                             StepEndingAt(10, Show("[late] the game went on")) + "code main_create\n" +
                             "  push.i 0\n  conv.i.v\n  pop.v.v $frames$ imm=-1\nend\n" + "code main_draw\n" +
                             c.draw + "end\ncode last_create\n" + Show("[last] created") +
                             "end\n\n"
                             "object obj_main\n  event create main_create\n  event step main_step\n"
                             "  event draw main_draw\nend\n"
                             "object obj_last\n  event create last_create\nend\n\n"
                             "room rm_main\n  instance obj_main 0 0" +
                             c.instance + "\n  instance obj_last 0 0\nend\n";
  const ProgramResult r = BuildAndRun(std::string("pass_") + c.name, source, true);
  ASSERT_FALSE(r.timedOut) << "the game did not end";
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  const std::vector<std::string> lines = TextLines(r.out + r.err);
  EXPECT_EQ(Count(lines, "[late] the game went on"), 0) << "the error vanished";
  EXPECT_GE(Count(lines, "ERROR in"), 1) << r.out << r.err;
  EXPECT_GE(Count(lines, c.place), 1) << r.out << r.err;
  EXPECT_EQ(Count(lines, "for object obj_last:"), 0) << r.out << r.err;
  if (c.message)
    EXPECT_GE(Count(lines, c.message), 1) << r.out << r.err;
  else
    EXPECT_GE(Count(lines, FailingLine(source)), 1) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(Passes, PassErrorGame, testing::ValuesIn(kPassErrors),
                         [](const testing::TestParamInfo<PassErrorCase>& info) { return info.param.name; });

// ---- script bodies at start-up --------------------------------------------------------

// With the script object model every script body runs once at start-up, on
// the global object with no arguments. `add` reads its two arguments
// (undefined there: the addition fails); `boom` throws "boom" (the valueOf
// of a struct). Neither ends the game: each says its error once, naming the
// place and the line, and the create event then uses both as the game
// meant to.
TEST(ScriptBodyAtStartUp, ThatFailsIsSaidOnceAndTheGameGoesOn) {
  const std::string source = R"(
header
  name "StartUpBodies"
  room_order 0
  flags sync script_objects
end

code add_code args 2
  push.v $argument0$ imm=-15
  push.v $argument1$ imm=-15
  add.v.v
  ret.v
end
script add add_code

code boom_code
  push.s "boom"
  conv.s.v
  call.i @@throw@@ imm=1
  popz.v
end
script boom boom_code

code main_create locals e
)" + std::string("  push.s \"[main] 2 + 3 = \"\n  conv.s.v\n  push.i 3\n  conv.i.v\n  push.i 2\n  conv.i.v\n"
                 "  call.i add imm=2\n  call.i string imm=1\n  add.v.v\n  call.i show_debug_message imm=1\n"
                 "  popz.v\n") +
                             Show("[main] end") + "  call.i game_end imm=0\n  popz.v\nend\n\n"
                                                  "object obj_main\n  event create main_create\nend\n\n"
                                                  "room rm_main\n  instance obj_main 0 0\nend\n";
  const ProgramResult r = BuildAndRun("bodies", source, false);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::vector<std::string> lines = TextLines(r.out + r.err);
  EXPECT_EQ(Count(lines, "the body of script add, run at start-up:"), 1) << r.out << r.err;
  EXPECT_EQ(Count(lines, "the body of script boom, run at start-up:"), 1) << r.out << r.err;
  const std::vector<std::string> src = TextLines(source);
  auto lineOf = [&](const std::string& code, const std::string& text) {
    size_t i = 0;
    while (i < src.size() && src[i] != code) ++i;
    while (i < src.size() && src[i] != text) ++i;
    return std::to_string(i + 1);
  };
  EXPECT_EQ(Count(lines, " at add_code (line " + lineOf("code add_code args 2", "  add.v.v") + ") -   add.v.v"), 1)
      << r.out << r.err;
  EXPECT_EQ(CountStarting(lines, " at boom_code (line " + lineOf("code boom_code", "  call.i @@throw@@ imm=1") + ")"),
            1)
      << r.out << r.err;
  EXPECT_EQ(Count(lines, "[main] 2 + 3 = 5"), 1) << r.out;
  EXPECT_EQ(Count(lines, "[main] end"), 1) << r.out;
}

// ---- a caught room change -------------------------------------------------------------

// try { room_goto(99) } catch (e) { show("[caught] " + e.message) }; the
// step event ends the game at frame 3 from the room it is in. A room end
// event would show that the room was left.
TEST(CaughtRoomChange, LeavesTheGameInItsRoom) {
  const std::string source = R"(
header
  name "CaughtRoomGoto"
  room_order 0
  flags sync script_objects
end

code main_create locals e
  push.i -1
  conv.i.v
  push.i &caught
  conv.i.v
  call.i @@try_hook@@ imm=2
  popz.v
  push.i 99
  conv.i.v
  call.i room_goto imm=1
  popz.v
  call.i @@try_unhook@@ imm=0
  popz.v
  b after
caught:
  pop.v.v $e$ imm=-7
  call.i @@try_unhook@@ imm=0
  popz.v
  call.i @@finish_catch@@ imm=0
  popz.v
  push.s "[caught] "
  conv.s.v
  push.v $e$ imm=-7
  push.v $message$ imm=-9
  add.v.v
  call.i show_debug_message imm=1
  popz.v
after:
  push.i 0
  conv.i.v
  pop.v.v $frames$ imm=-1
end

code main_room_end
  push.s "[room end]"
  conv.s.v
  call.i show_debug_message imm=1
  popz.v
end
)" + StepEndingAt(3, "  push.s \"[step] frame 3 in room \"\n  conv.s.v\n  push.v $room$ imm=-1\n"
                     "  call.i string imm=1\n  add.v.v\n  call.i show_debug_message imm=1\n  popz.v\n") +
                             R"(
object obj_main
  event create main_create
  event step main_step
  event other ev_room_end main_room_end
end

room rm_main
  instance obj_main 0 0
end
)";
  const ProgramResult r = BuildAndRun("room_goto", source, true);
  ASSERT_FALSE(r.timedOut) << "the game never ended";
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  std::vector<std::string> tagged;
  for (const std::string& l : TextLines(r.out))
    if (!l.empty() && l[0] == '[') tagged.push_back(l);
  // The room is left once, when the game ends.
  EXPECT_EQ(tagged, (std::vector<std::string>{"[caught] Unexisting room number: 99", "[step] frame 3 in room 0",
                                              "[room end]"}));
}

// ---- a throw inside a native conversion ---------------------------------------------

// Each case converts h, a struct whose valueOf throws "boom", natively:
// the code given runs inside try { ... } catch (e) { show("[NAME] caught " +
// string(e)) }, and the line after it in the try is never reached.
struct ConversionCase {
  const char* name;
  const char* code;
};

const ConversionCase kConversions[] = {
    // k = sequence_keyframedata_new(seqtracktype_colour); k.channel = h
    {"keyframe_channel", R"(
  push.i 4
  conv.i.v
  call.i sequence_keyframedata_new imm=1
  pop.v.v $k$ imm=-7
  push.v $h$ imm=-7
  push.v $k$ imm=-7
  pop.v.v $channel$ imm=-9
)"},
    // k.colour = [h, 1, 1, 1]
    {"keyframe_colour", R"(
  push.i 4
  conv.i.v
  call.i sequence_keyframedata_new imm=1
  pop.v.v $k$ imm=-7
  push.i 1
  conv.i.v
  push.i 1
  conv.i.v
  push.i 1
  conv.i.v
  push.v $h$ imm=-7
  call.i @@NewQVLArray@@ imm=4
  push.v $k$ imm=-7
  pop.v.v $colour$ imm=-9
)"},
    // x = h
    {"builtin_variable", R"(
  push.v $h$ imm=-7
  pop.v.v $x$ imm=-1
)"},
    // g = ds_grid_create(2, 2); g[# 0, 0] = h; ds_grid_multiply_region(g, 0, 0, 1, 1, 2)
    {"grid_region", R"(
  push.i 2
  conv.i.v
  push.i 2
  conv.i.v
  call.i ds_grid_create imm=2
  pop.v.v $k$ imm=-7
  push.v $h$ imm=-7
  push.i 0
  conv.i.v
  push.i 0
  conv.i.v
  push.v $k$ imm=-7
  call.i ds_grid_set imm=4
  popz.v
  push.i 2
  conv.i.v
  push.i 1
  conv.i.v
  push.i 1
  conv.i.v
  push.i 0
  conv.i.v
  push.i 0
  conv.i.v
  push.v $k$ imm=-7
  call.i ds_grid_multiply_region imm=6
  popz.v
)"},
    // m = matrix_build_identity(); m[0] = h; matrix_multiply(m, matrix_build_identity())
    {"matrix_element", R"(
  call.i matrix_build_identity imm=0
  pop.v.v $k$ imm=-7
  push.v $h$ imm=-7
  push.i 0
  conv.i.v
  push.v $k$ imm=-7
  call.i array_set imm=3
  popz.v
  call.i matrix_build_identity imm=0
  push.v $k$ imm=-7
  call.i matrix_multiply imm=2
  popz.v
)"},
};

std::string TryAround(const ConversionCase& c) {
  const std::string n = c.name;
  return "  push.i -1\n  conv.i.v\n  push.i &caught_" + n + "\n  conv.i.v\n  call.i @@try_hook@@ imm=2\n  popz.v\n" +
         c.code + Show("[" + n + "] not reached") + "  call.i @@try_unhook@@ imm=0\n  popz.v\n  b after_" + n +
         "\ncaught_" + n +
         ":\n  pop.v.v $e$ imm=-7\n  call.i @@try_unhook@@ imm=0\n  popz.v\n  call.i @@finish_catch@@ imm=0\n"
         "  popz.v\n  push.s \"[" +
         n + "] caught \"\n  conv.s.v\n  push.v $e$ imm=-7\n  call.i string imm=1\n  add.v.v\n" +
         "  call.i show_debug_message imm=1\n  popz.v\nafter_" + n + ":\n";
}

TEST(ThrowInsideConversion, ReachesItsTry) {
  // The valueOf throws once the create event has armed it (the script body
  // also runs once at start-up, where a throw would be said on the console).
  std::string source = R"(
header
  name "ConversionThrows"
  room_order 0
  flags sync script_objects
end

code arm_code
  push.i 0
  conv.i.v
  pop.v.v $armed$ imm=-5
end
global_init arm_code

code boom_code
  push.v $armed$ imm=-5
  conv.v.b
  bf quiet
  push.s "boom"
  conv.s.v
  call.i @@throw@@ imm=1
  popz.v
quiet:
  push.d 5
  conv.d.v
  ret.v
end
script boom boom_code

code main_create locals h e k
  ; h = {valueOf: method({}, boom)}
  push.d 100000
  conv.d.v
  call.i @@NewObject@@ imm=0
  call.i method imm=2
  push.s "valueOf"
  conv.s.v
  call.i @@NewObject@@ imm=2
  pop.v.v $h$ imm=-7
  push.i 1
  conv.i.v
  pop.v.v $armed$ imm=-5
)";
  std::vector<std::string> expected;
  for (const ConversionCase& c : kConversions) {
    source += TryAround(c);
    expected.push_back(std::string("[") + c.name + "] caught boom");
  }
  source += Show("[main] end") + "end\n\nobject obj_main\n  event create main_create\nend\n\nroom rm_main\n"
                                 "  instance obj_main 0 0\nend\n";
  expected.push_back("[main] end");
  const ProgramResult r = BuildAndRun("conversions", source, false);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  std::vector<std::string> tagged;
  for (const std::string& l : TextLines(r.out))
    if (!l.empty() && l[0] == '[') tagged.push_back(l);
  EXPECT_EQ(tagged, expected) << r.err;
}

}  // namespace
