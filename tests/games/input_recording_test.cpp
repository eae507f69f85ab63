// A whole game recorded with "-record" and replayed with "-playback" prints
// the same lines. The recorded game presses and releases a key itself
// (keyboard_key_press, which reaches only its own window); the replayed
// game is the same game without those calls, so what it prints comes from
// the recording alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "gamebuild/game_builder.h"
#include "gamebuild/game_source.h"
#include "support/run_program.h"
#include "support/test_paths.h"
#include "listing_pieces.h"

namespace {

namespace fs = std::filesystem;

// The start of a game at 60 frames a second whose step first counts the
// frame in the instance variable f (1 in the first step).
std::string CountingGameHead(const std::string& name) {
  return "\nheader\n  name \"" + name + R"("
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
)";
}

// The body run only in the frame counted in f, then the label that other
// frames branch to.
std::string InFrame(int frame, const std::string& label, const std::string& body) {
  return "  push.v $f$ imm=-1\n  push.i " + std::to_string(frame) + "\n  set.i.v mode=3\n  bf " + label + "\n" + body +
         label + ":\n";
}

// Each step prints frame * 100 + keyboard_check(vk_right) * 10 +
// keyboard_check_pressed(vk_right); the game ends after frame 12. The key
// events run before the step, so a key pressed for frame 9 is told first. Between
// INJECT markers: vk_right goes down in frame 3 and up in frame 6, 'A' is
// tapped in frame 8.
std::string RecordingSource() {
  return CountingGameHead("Recording") + R"(#INJECT
)" + InFrame(3, "no_press", DroppedCall("keyboard_key_press", 39)) +
         InFrame(6, "no_release", DroppedCall("keyboard_key_release", 39)) +
         InFrame(8, "no_tap", DroppedCall("keyboard_key_press", 65) + DroppedCall("keyboard_key_release", 65)) + R"(#END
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
)" + InFrame(12, "go_on", "  call.i game_end imm=0\n  popz.v\n") + R"(end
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
}

std::string Variant(bool inject) {
  std::string s = RecordingSource();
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
    return RunSource(Variant(inject), inject ? "inject.win" : "listen.win", extra);
  }
  ProgramResult RunSource(const std::string& source, const std::string& name, const std::vector<std::string>& extra) {
    gamebuild::GameBuilder game;
    gamebuild::SourceError error;
    EXPECT_TRUE(gamebuild::ParseGameSource(source, dir.string(), game, &error)) << error.line << ": " << error.message;
    const std::string file = (dir / name).string();
    EXPECT_TRUE(gamebuild::WriteFile(file, game.Build()));
    std::vector<std::string> argv = {TestPaths_Runner(), "-game", file};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return RunProgram(argv, dir.string(), 60);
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

// Every step a press of the left button is told with what each of the
// game's mouse reads gives: mouse_x, mouse_y, window_mouse_get_x/y,
// device_mouse_x/y(0) and device_mouse_raw_x/y(0); the game ends after
// step 6. The room is the window's size and has no views, so the room
// position is the window position.
std::string MouseReadsSource() {
  std::string reads;
  const char* const pushes[] = {
      "push.v $mouse_x$ imm=-1\n",
      "push.v $mouse_y$ imm=-1\n",
      "call.i window_mouse_get_x imm=0\n",
      "call.i window_mouse_get_y imm=0\n",
      "push.i 0\nconv.i.v\ncall.i device_mouse_x imm=1\n",
      "push.i 0\nconv.i.v\ncall.i device_mouse_y imm=1\n",
      "push.i 0\nconv.i.v\ncall.i device_mouse_raw_x imm=1\n",
      "push.i 0\nconv.i.v\ncall.i device_mouse_raw_y imm=1\n",
  };
  for (const char* push : pushes) reads += std::string(push) + "call.i string imm=1\npush.s \" \"\nconv.s.v\nadd.v.v\n";
  for (size_t i = 0; i < std::size(pushes); ++i) reads += "add.v.v\n";
  return CountingGameHead("MouseReplay") + R"(  push.i 1
  conv.i.v
  call.i mouse_check_button_pressed imm=1
  conv.v.b
  bf no_click
  push.s "click "
  conv.s.v
)" + reads + R"(  call.i show_debug_message imm=1
  popz.v
no_click:
)" + InFrame(6, "go_on", "  call.i game_end imm=0\n  popz.v\n") + R"(end
object obj_reader
  event create create
  event step step
end
room rm_only
  size 640 480
  speed 60
  instance obj_reader 0 0
end
)";
}

// Writes a click of the left button at (x, y) into frame `step` (from 1) of
// a recording, at the offsets of the frame layout: button 1 of device 0 held
// and pressed, current and last button 1, the mouse's client position.
void PlaceClick(const fs::path& recording, int step, int32_t x, int32_t y) {
  std::fstream f(recording, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f.good());
  const std::streamoff frame = std::streamoff(step - 1) * 5086;
  auto put32 = [&](std::streamoff at, int32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    f.seekp(frame + at);
    f.write(reinterpret_cast<const char*>(b), 4);
  };
  auto put8 = [&](std::streamoff at, uint8_t v) {
    f.seekp(frame + at);
    f.write(reinterpret_cast<const char*>(&v), 1);
  };
  put32(4880, 1);  // last button of device 0
  put32(4920, 1);  // current button of device 0
  put8(4960, 1);   // button down, device 0 button 1
  put8(5020, 1);   // button pressed
  put32(5078, x);  // mouse x in window-client pixels
  put32(5082, y);  // mouse y
  ASSERT_TRUE(f.good());
}

std::vector<std::string> ClickLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("click ", 0) == 0) lines.push_back(line);
  return lines;
}

TEST_F(RecordingGame, ReplayedClicksReachEveryMouseReadWhereTheyWereMade) {
  const fs::path recording = dir / "mouse.rec";
  const ProgramResult recorded = RunSource(MouseReadsSource(), "mouse.win", {"-record", recording.string()});
  ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
  EXPECT_TRUE(ClickLines(recorded.out).empty()) << "nobody clicks while recording";
  ASSERT_EQ(fs::file_size(recording), 6u * 5086u);
  PlaceClick(recording, 2, 120, 45);
  PlaceClick(recording, 5, 301, 207);

  const ProgramResult replayed = RunSource(MouseReadsSource(), "mouse.win", {"-playback", recording.string()});
  ASSERT_EQ(replayed.exitCode, 0) << replayed.err;
  const std::vector<std::string> expected = {"click 120 45 120 45 120 45 120 45 ",
                                             "click 301 207 301 207 301 207 301 207 "};
  EXPECT_EQ(ClickLines(replayed.out), expected) << replayed.out;
}

}  // namespace
