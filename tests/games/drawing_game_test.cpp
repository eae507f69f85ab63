// A whole game (tests/games/drawing.game) that draws with each family of the
// drawing built-ins, run by the real runner for a few frames with no
// display; it saves the window with screen_save and a surface with
// surface_save, and the test reads the PNG files back and checks chosen
// pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "game_files.h"
#include "gamebuild/game_builder.h"
#include "gamebuild/game_source.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;

bool Near(uint32_t a, uint32_t b) {
  for (int s = 0; s < 32; s += 8)
    if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 3) return false;
  return true;
}

// Builds tests/games/<name>.game into a new folder and runs it there with
// its frames; the folder is `dir`.
ProgramResult BuildAndRun(const std::string& name, fs::path* dir) {
  gamebuild::GameBuilder game;
  gamebuild::SourceError error;
  if (!ParseGamesSource(name, game, &error)) {
    ADD_FAILURE() << error.line << ": " << error.message;
    return ProgramResult{};
  }
  *dir = NewGameFolder(name);
  const std::string file = (*dir / "data.win").string();
  if (!gamebuild::WriteFile(file, game.Build())) ADD_FAILURE() << "could not write " << file;

  return RunGameFrames(file, *dir);
}

// The printed lines that start with the tag.
std::vector<std::string> Tagged(const std::string& out, const std::string& tag) {
  std::vector<std::string> tagged;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(tag, 0) == 0) tagged.push_back(line);
  return tagged;
}

TEST(DrawingGame, DrawsEachFamilyAndSavesTheScreenAndASurface) {
  fs::path dir;
  ProgramResult r = BuildAndRun("drawing", &dir);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Tagged(r.out, "[draw]"), (std::vector<std::string>{
                        "[draw] surface_exists: 1", "[draw] surface_get_width: 32", "[draw] surface_get_target: -1",
                        "[draw] camera_get_view_width: 320", "[draw] camera_get_view_target: -1",
                        "[draw] draw_get_circle_precision: 24", "[draw] display_get_sleep_margin: 10",
                        "[draw] window_get_caption: Drawing test", "[draw] window_get_visible: 1",
                        "[draw] draw_get_alpha_test_ref_value: 17", "[draw] view_get_xport 9: 7",
                        "[draw] view 2: 5 1 11 120 90 4",
                        "[draw] display_get_orientation: 0", "[draw] done: yes"}))
      << r.out << r.err;

  const fs::path shotFile = FindFile(dir, "shot.png"), surfaceFile = FindFile(dir, "surf.png");
  ASSERT_FALSE(shotFile.empty()) << "screen_save wrote nothing";
  ASSERT_FALSE(surfaceFile.empty()) << "surface_save wrote nothing";
  const Image shot = ReadPng(shotFile), surface = ReadPng(surfaceFile);
  fs::remove_all(dir);

  ASSERT_EQ(shot.width, 160);
  ASSERT_EQ(shot.height, 120);
  struct Probe {
    int x, y;
    uint32_t colour;
    const char* what;
  };
  for (const Probe& p : {Probe{20, 20, 0xFF0000FF, "rectangle"}, Probe{60, 20, 0xFF00FF00, "circle"},
                         Probe{90, 10, 0xFFFF0000, "triangle"}, Probe{110, 30, 0xFF000000, "triangle's far side"},
                         Probe{30, 50, 0xFFFFFFFF, "wide line"}, Probe{80, 50, 0xFF008080, "healthbar's filled half"},
                         Probe{140, 50, 0xFFFF0000, "healthbar's back"}, Probe{10, 70, 0xFF00FFFF, "primitive"},
                         Probe{60, 80, 0xFF808080, "added rectangle"}, Probe{90, 80, 0xFF00FF00, "surface (green)"},
                         Probe{110, 80, 0xFFFF00FF, "surface (cleared)"}, Probe{150, 110, 0xFF000000, "room colour"}})
    EXPECT_PRED2(Near, shot.At(p.x, p.y), p.colour) << p.what << " at " << p.x << ", " << p.y;

  ASSERT_EQ(surface.width, 32);
  ASSERT_EQ(surface.height, 32);
  EXPECT_PRED2(Near, surface.At(5, 5), 0xFF00FF00u);
  EXPECT_PRED2(Near, surface.At(25, 5), 0xFFFF00FFu);
}

// tests/games/sequence_script.game builds a sequence from script (a graphic
// track, a position track whose x key follows a curve), plays it on a layer,
// prints its instance's evaluation node each frame and saves the screen.
TEST(SequenceScriptGame, BuildsPlaysReadsAndDrawsASequence) {
  fs::path dir;
  ProgramResult r = BuildAndRun("sequence_script", &dir);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Tagged(r.out, "[seqs]"), (std::vector<std::string>{
      "[seqs] name built length 20 tracks 1 subType 14 type 3 curve x at 0.25 25",
      "[seqs] element 1 exists 1 length 20",
      "[seqs] frame 1 head 1 posx 10 posy 40 sprite 0 instanceID -4 children 0 element 1 finished 0",
      "[seqs] frame 2 head 2 posx 20 posy 40 sprite 0 instanceID -4 children 0 element 1 finished 0",
      "[seqs] frame 3 head 3 posx 30.00 posy 40 sprite 0 instanceID -4 children 0 element 1 finished 0",
      "[seqs] frame 4 head 4 posx 40 posy 40 sprite 0 instanceID -4 children 0 element 1 finished 0",
      "[seqs] frame 5 head 5 posx 50 posy 40 sprite 0 instanceID -4 children 0 element 1 finished 0",
      "[seqs] frame 6 head 6 posx 60.00 posy 40 sprite 0 instanceID -4 children 0 element 1 finished 0",
      "[seqs] frame 7 head 7 posx 70 posy 40 sprite 0 instanceID -4 children 0 element 1 finished 0",
      "[seqs] frame 8 head 8 posx 80 posy 40 sprite 0 instanceID -4 children 0 element 1 finished 0",
      "[seqs] frame 9 head 9 posx 90 posy 40 sprite 0 instanceID -4 children 0 element 1 finished 0",
      "[seqs] frame 10 head 10 posx 100 posy 40 sprite 0 instanceID -4 children 0 element 1 finished 0",
      "[seqs] frame 11 head 11 posx 100 posy 40 sprite 0 instanceID -4 children 0 element 1 finished 0",
      "[seqs] frame 12 head 12 posx 100 posy 40 sprite 0 instanceID -4 children 0 element 1 finished 0",
      "[seqs] end headpos 0",
      "[seqs] end headpos 20 headdir 1 speedscale 2 paused 1 x 15 y 20 playing 1",
      "[seqs] end paused -1 exists 0 headdir of none 1 sequence_exists 1 tracks 1 channel x keyframes 1 playing 0",
      "[seqs] end destroyed 0"})) << r.out << r.err;

  // The square's top left is at (10 + 10 h, 60) at head h; the screen saved
  // in frame n shows the head of frame n.
  struct Shot {
    int frame;
    int left;
  };
  for (const Shot& s : {Shot{2, 30}, Shot{5, 60}, Shot{11, 110}}) {
    const fs::path file = FindFile(dir, "shot" + std::to_string(s.frame) + ".png");
    ASSERT_FALSE(file.empty()) << "no screen saved in frame " << s.frame;
    const Image shot = ReadPng(file);
    ASSERT_EQ(shot.width, 160);
    EXPECT_PRED2(Near, shot.At(s.left + 1, 61), 0xFF0000FFu) << "square's top left, frame " << s.frame;
    EXPECT_PRED2(Near, shot.At(s.left + 14, 74), 0xFF0000FFu) << "square's bottom right, frame " << s.frame;
    EXPECT_PRED2(Near, shot.At(s.left - 2, 66), 0xFF000000u) << "left of the square, frame " << s.frame;
    EXPECT_PRED2(Near, shot.At(s.left + 18, 66), 0xFF000000u) << "right of the square, frame " << s.frame;
    EXPECT_PRED2(Near, shot.At(s.left + 8, 57), 0xFF000000u) << "above the square, frame " << s.frame;
  }
  fs::remove_all(dir);
}

}  // namespace
