// A whole game recorded with "-record" and replayed with "-playback" prints
// the same lines. The recorded game presses and releases a key itself
// (keyboard_key_press, which reaches only its own window); the replayed
// game is the same game without those calls, so what it prints comes from
// the recording alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gamebuild/game_builder.h"
#include "gamebuild/game_source.h"
#include "support/run_program.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// Each step prints frame * 100 + keyboard_check(vk_right) * 10 +
// keyboard_check_pressed(vk_right); the game ends after frame 12. The key
// events run before the step, so a key pressed for frame 9 is told first. Between
// INJECT markers: vk_right goes down in frame 3 and up in frame 6, 'A' is
// tapped in frame 8.
const char* const kSource = R"(
header
  name "Recording"
  version 17
  runtime 2
  speed 60
  room_order 0
end
code create
  push.i 0
  pop.v.i $f$ imm=-1
end
code step
  push.v $f$ imm=-1
  push.i 1
  add.i.v
  pop.v.v $f$ imm=-1
#INJECT
  push.v $f$ imm=-1
  push.i 3
  set.i.v mode=3
  bf no_press
  push.i 39
  conv.i.v
  call.i keyboard_key_press imm=1
  popz.v
no_press:
  push.v $f$ imm=-1
  push.i 6
  set.i.v mode=3
  bf no_release
  push.i 39
  conv.i.v
  call.i keyboard_key_release imm=1
  popz.v
no_release:
  push.v $f$ imm=-1
  push.i 8
  set.i.v mode=3
  bf no_tap
  push.i 65
  conv.i.v
  call.i keyboard_key_press imm=1
  popz.v
  push.i 65
  conv.i.v
  call.i keyboard_key_release imm=1
  popz.v
no_tap:
#END
  push.i 39
  conv.i.v
  call.i keyboard_check_pressed imm=1
  push.i 39
  conv.i.v
  call.i keyboard_check imm=1
  push.i 10
  mul.i.v
  add.v.v
  push.v $f$ imm=-1
  push.i 100
  mul.i.v
  add.v.v
  call.i show_debug_message imm=1
  popz.v
  push.v $f$ imm=-1
  push.i 12
  set.i.v mode=3
  bf go_on
  call.i game_end imm=0
  popz.v
go_on:
end
code key_a
  push.s "A was pressed"
  conv.s.v
  call.i show_debug_message imm=1
  popz.v
end
object obj_player
  event create create
  event step step
  event keypress 65 key_a
end
room rm_only
  speed 60
  instance obj_player 0 0
end
)";

std::string Variant(bool inject) {
  std::string s = kSource;
  const size_t a = s.find("#INJECT\n"), b = s.find("#END\n");
  if (inject) return s.erase(b, 5).erase(a, 8);
  return s.erase(a, b + 5 - a);
}

std::vector<std::string> NumberedLines(const std::string& out) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    if (!line.empty() && (isdigit(static_cast<unsigned char>(line[0])) || line == "A was pressed")) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

class RecordingGame : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("recording_game_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir); }

  ProgramResult Run(bool inject, const std::vector<std::string>& extra) {
    gamebuild::GameBuilder game;
    gamebuild::SourceError error;
    EXPECT_TRUE(gamebuild::ParseGameSource(Variant(inject), dir.string(), game, &error))
        << error.line << ": " << error.message;
    const std::string file = (dir / (inject ? "inject.win" : "listen.win")).string();
    EXPECT_TRUE(gamebuild::WriteFile(file, game.Build()));
    std::vector<std::string> argv = {TestPaths_Runner(), "-game", file};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // A game that runs its frames opens an OpenGL context; Mesa's own
    // allocations are not ours to check.
    const char* asan = getenv("ASAN_OPTIONS");
    const std::string saved = asan ? asan : "";
    setenv("ASAN_OPTIONS", (saved + ":detect_leaks=0").c_str(), 1);
    ProgramResult r = RunProgram(argv, dir.string(), 60);
    setenv("ASAN_OPTIONS", saved.c_str(), 1);
    return r;
  }

  fs::path dir;
};

TEST_F(RecordingGame, AReplayedRunPrintsTheRecordedRunsLines) {
  const std::string recording = (dir / "input.rec").string();
  const ProgramResult recorded = Run(true, {"-record", recording});
  ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
  const std::vector<std::string> lines = NumberedLines(recorded.out);
  const std::vector<std::string> expected = {"100", "200", "300", "411", "510", "610", "700", "800",
                                             "A was pressed", "900", "1000", "1100", "1200"};
  EXPECT_EQ(lines, expected) << recorded.out;
  EXPECT_EQ(fs::file_size(recording), 12u * 5086u) << "one frame a step";

  const ProgramResult replayed = Run(false, {"-playback", recording});
  ASSERT_EQ(replayed.exitCode, 0) << replayed.err;
  EXPECT_EQ(NumberedLines(replayed.out), lines) << replayed.out;

  const ProgramResult live = Run(false, {});
  ASSERT_EQ(live.exitCode, 0) << live.err;
  EXPECT_EQ(NumberedLines(live.out)[3], "400") << "without the recording nobody presses the key";
}

}  // namespace
