// Opening MP3 music through the media player ("open ... type mpegvideo"),
// as the legacy music player does on the game's thread: a 24 MB stream (the
// frames of tests/audio/fixtures/tone440_mono.mp3, 64 kbit/s, one after
// another) in a game folder, once as it is and once behind 60 KB of other
// data (junk a decoder looks through for the first frame). One line each,
// "music_open bytes= junk= open_ms= ...", gives the milliseconds the open
// command took (the median of five), the length the player gives at once,
// how long after the open the player gave the stream's exact length (the
// music thread learns it meanwhile), and the longest a "status" command
// waited while it did. Then "music_close ...": the milliseconds a "close"
// of the one open music took (median and longest of five) while the music
// thread scanned the stream's length (the close comes 30 ms after the
// play), and how many times the game's side waited for the thread to end
// (the closes; then the end of the audio).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "audio/alu.h"
#include "audio/kxopenal.h"
#include "audio/mci.h"
#include "audio/music_stream.h"
#include "base/load_save.h"

namespace {

constexpr size_t kBytes = 24000000;
constexpr size_t kJunk = 60 * 1024;
constexpr int kRuns = 5;
constexpr size_t kInfoFrame = 208;  // the fixture's first frame, its Info tag

struct BenchDevice : ALCdevice_struct {
  BenchDevice() {
    format = AL_FORMAT_STEREO_FLOAT32;
    frequency = 48000;
    ALu_InitPanning(this);
  }
};

std::string g_game;
const char* GameFolder() { return g_game.c_str(); }
const char* NoFolder() { return ""; }

double Since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Opens the file five times; the first time also asks for the length until
// the exact one comes (at most 2 s), timing every status command.
bool Measure(const char* file, size_t bytes, size_t junk) {
  double open[kRuns], learnt = 0, longest = 0;
  char told[32] = "", exact[32] = "", reply[64] = "";
  const std::string command = std::string("open \"") + file + "\" type mpegvideo alias big";
  for (int run = 0; run < kRuns; ++run) {
    const auto started = std::chrono::steady_clock::now();
    if (MCI_SendString(command.c_str(), reply, sizeof reply) != 0) {
      std::fprintf(stderr, "bench_music_open: the open of %s failed\n", file);
      return false;
    }
    open[run] = Since(started);
    if (run == 0) {
      (void)MCI_SendString("status big length", told, sizeof told);
      std::snprintf(exact, sizeof exact, "%s", told);
      learnt = open[run];
      while (Since(started) < 2000) {
        const auto asked = std::chrono::steady_clock::now();
        (void)MCI_SendString("status big length", exact, sizeof exact);
        longest = std::max(longest, Since(asked));
        if (std::string(exact) != told) {
          learnt = Since(started);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    (void)MCI_SendString("close big", reply, sizeof reply);
  }
  std::sort(open, open + kRuns);
  std::printf(
      "music_open bytes=%zu junk=%zu open_ms=%.1f length_at_open_ms=%s exact_length_ms=%s exact_after_ms=%.0f "
      "status_max_ms=%.1f\n",
      bytes, junk, open[kRuns / 2], told, exact, learnt, longest);
  return true;
}

// Closes the one open music five times while its length is being learnt.
bool MeasureClose(const char* file, size_t bytes) {
  double close[kRuns];
  char reply[64] = "";
  const std::string command = std::string("open \"") + file + "\" type mpegvideo alias big";
  const int32_t joins = MusicStream_ThreadJoins();
  for (int run = 0; run < kRuns; ++run) {
    if (MCI_SendString(command.c_str(), reply, sizeof reply) != 0) {
      std::fprintf(stderr, "bench_music_open: the open of %s failed\n", file);
      return false;
    }
    (void)MCI_SendString("play big", reply, sizeof reply);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto started = std::chrono::steady_clock::now();
    (void)MCI_SendString("close big", reply, sizeof reply);
    close[run] = Since(started);
  }
  const int32_t closing = MusicStream_ThreadJoins() - joins;
  MCI_Shutdown();
  std::sort(close, close + kRuns);
  std::printf("music_close bytes=%zu close_ms=%.3f close_max_ms=%.3f joins_in_closes=%d joins_at_end=%d\n", bytes,
              close[kRuns / 2], close[kRuns - 1], closing, MusicStream_ThreadJoins() - joins - closing);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "bench";
  std::ifstream in(dir + "/../tests/audio/fixtures/tone440_mono.mp3", std::ios::binary);
  const std::vector<char> one{std::istreambuf_iterator<char>(in), {}};
  if (one.size() <= kInfoFrame) {
    std::fprintf(stderr, "bench_music_open: tests/audio/fixtures/tone440_mono.mp3 is missing\n");
    return 1;
  }
  char folder[] = "/tmp/corvantis_music_open_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  namespace fs = std::filesystem;
  const fs::path root = folder, before = fs::current_path();
  fs::create_directories(root / "game");
  g_game = (root / "game").string() + "/";
  // Other data without a frame in it (no byte 0xFF), then the stream.
  std::vector<char> junk(kJunk);
  uint32_t seed = 7;
  for (char& b : junk) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<char>((seed >> 24) % 255);
  }
  for (const char* name : {"big.mp3", "junk.mp3"}) {
    std::ofstream out(root / "game" / name, std::ios::binary);
    if (std::string(name) == "junk.mp3") out.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    out.write(one.data(), static_cast<std::streamsize>(one.size()));
    for (size_t written = one.size(); written < kBytes; written += one.size() - kInfoFrame)
      out.write(one.data() + kInfoFrame, static_cast<std::streamsize>(one.size() - kInfoFrame));
  }
  fs::current_path(g_game);
  g_LoadSave.roots = {GameFolder, NoFolder, NoFolder};
  BenchDevice device;
  ALCcontext* context = alcCreateContext(&device, nullptr);
  alcMakeContextCurrent(context);

  const bool ok = Measure("big.mp3", fs::file_size(root / "game" / "big.mp3"), 0) &&
                  Measure("junk.mp3", fs::file_size(root / "game" / "junk.mp3"), kJunk) &&
                  MeasureClose("big.mp3", fs::file_size(root / "game" / "big.mp3"));

  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context);
  fs::current_path(before);
  fs::remove_all(root);
  return ok ? 0 : 1;
}
