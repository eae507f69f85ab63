// A whole game of the older sound model (tests/games/mp3_music.game) that
// plays "music.mp3" once, then "music.mid" through "music.mp3" looping at
// half volume, pauses, resumes and stops it. The runner plays to SDL's disk
// audio driver; the test reads what the device was given and finds the
// tone's frequency and length, the loop without gaps, the volume and the
// pause.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gamebuild/game_builder.h"
#include "gamebuild/game_source.h"
#include "support/run_program.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// A stretch of sound between silences (runs of exact zeros, as the mixer
// gives when nothing plays).
struct Stretch {
  size_t first = 0, frames = 0;
  double hz = 0;
  float peak = 0;
};

std::vector<Stretch> Stretches(const std::vector<float>& left, int rate) {
  const size_t kSilence = 256;  // no tone of this test has that many zeros in a row
  std::vector<Stretch> out;
  size_t i = 0;
  while (i < left.size()) {
    while (i < left.size() && left[i] == 0.0f) ++i;
    if (i == left.size()) break;
    size_t end = i, zeros = 0;
    for (size_t j = i; j < left.size() && zeros < kSilence; ++j) {
      zeros = left[j] == 0.0f ? zeros + 1 : 0;
      if (left[j] != 0.0f) end = j + 1;
    }
    Stretch s;
    s.first = i;
    s.frames = end - i;
    int crossings = 0;
    for (size_t j = i + 1; j < end; ++j) {
      if (left[j - 1] < 0 && left[j] >= 0) ++crossings;
      s.peak = std::max(s.peak, std::abs(left[j]));
    }
    s.hz = crossings * static_cast<double>(rate) / static_cast<double>(s.frames);
    out.push_back(s);
    i = end;
  }
  return out;
}

TEST(Mp3MusicGame, PlaysLoopsFadesAndPausesTheMusicHeardOnTheDevice) {
  const fs::path dir = fs::temp_directory_path() / ("game_mp3_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The music beside the game: the sound entries name it, the player opens it.
  fs::copy_file(fs::path(TestPaths_Source()) / "tests/audio/fixtures/tone440_mono.mp3", dir / "music.mp3");
  std::ofstream(dir / "music.mid", std::ios::binary) << "MThd";  // never read: it plays through music.mp3
  const fs::path source = fs::path(TestPaths_Source()) / "tests/games/mp3_music.game";
  gamebuild::GameBuilder game;
  gamebuild::SourceError error;
  ASSERT_TRUE(gamebuild::ParseGameSource(ReadFileText(source.string()), dir.string(), game, &error))
      << error.line << ": " << error.message;
  const std::string file = (dir / "data.win").string();
  ASSERT_TRUE(gamebuild::WriteFile(file, game.Build()));

  const std::string raw = (dir / "device.raw").string();
  const std::string savedDriver = getenv("SDL_AUDIODRIVER") ? getenv("SDL_AUDIODRIVER") : "";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ProgramResult r = RunProgram({TestPaths_Runner(), "-game", file}, dir.string(), 120);
  setenv("SDL_AUDIODRIVER", savedDriver.c_str(), 1);
  unsetenv("SDL_DISKAUDIOFILE");
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const char* lines[] = {
      "[mp3] music.mp3 playing: 1\n", "[mp3] once, after 1.5 s, playing: 0\n", "[mp3] music.mid plays music.mp3: 1\n",
      "[mp3] looping after 2.5 s: 1\n", "[mp3] paused: paused\n", "[mp3] resumed: playing\n",
      "[mp3] stopped, playing: 0\n",
  };
  size_t at = 0;
  for (const char* line : lines) {
    at = r.out.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "in:\n" << r.out << r.err;
  }

  // The device is stereo 32-bit float at 48000 Hz (tests/audio's device test).
  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  fs::remove_all(dir);
  std::vector<float> left(bytes.size() / 8);
  for (size_t i = 0; i < left.size(); ++i) std::memcpy(&left[i], bytes.data() + 8 * i, 4);
  const int rate = 48000;
  const std::vector<Stretch> s = Stretches(left, rate);
  ASSERT_EQ(s.size(), 3u) << "once, looping until the pause, after the resume";
  // Once: the whole second at 440 Hz and half scale.
  EXPECT_NEAR(static_cast<double>(s[0].frames), rate, 48.0);
  EXPECT_NEAR(s[0].hz, 440.0, 3.0);
  EXPECT_NEAR(s[0].peak, 0.5f, 0.03f);
  // Looping for 2.5 s of game frames (no gap where the file comes round)
  // at half volume. Frames never run ahead of the clock, but may fall
  // behind it on a busy machine: the stretches are at least as long as the
  // frames they span.
  EXPECT_GE(static_cast<double>(s[1].frames), 2.4 * rate);
  EXPECT_LT(static_cast<double>(s[1].frames), 10.0 * rate);
  EXPECT_NEAR(s[1].hz, 440.0, 3.0);
  EXPECT_NEAR(s[1].peak, 0.25f, 0.02f);
  // Paused for 0.5 s, then 0.5 s more until the stop.
  const double pause = static_cast<double>(s[2].first - s[1].first - s[1].frames) / rate;
  EXPECT_GE(pause, 0.4);
  EXPECT_LT(pause, 5.0);
  EXPECT_GE(static_cast<double>(s[2].frames), 0.4 * rate);
  EXPECT_LT(static_cast<double>(s[2].frames), 5.0 * rate);
  EXPECT_NEAR(s[2].hz, 440.0, 4.0);
  EXPECT_NEAR(s[2].peak, 0.25f, 0.02f);
}

}  // namespace
