// Voices mixed per second of audio: how many playing sources the mixer holds
// in real time on one core. Spatial mono 16-bit voices at 44100 Hz (so every
// voice is resampled) are mixed into a 48000 Hz stereo float device in
// 1024-frame blocks, as the SDL output asks for them; the figure is the
// voice count times the seconds of audio mixed per second of work.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "audio/alu.h"
#include "audio/kxopenal.h"

namespace {

struct BenchDevice : ALCdevice_struct {
  BenchDevice() {
    format = AL_FORMAT_STEREO_FLOAT32;
    frequency = 48000;
    ALu_InitPanning(this);
  }
};

// Seconds of audio mixed per second of work with `voices` voices playing.
double Run(int voices, bool spatial) {
  BenchDevice device;
  ALCcontext* context = alcCreateContext(&device, nullptr);
  alcMakeContextCurrent(context);
  std::vector<int16_t> wave(44100);
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<int16_t>(8000 * std::sin(i * 0.0627));
  int32_t buffer = 0;
  alGenBuffers(1, &buffer);
  alBufferData(buffer, AL_FORMAT_MONO16, wave.data(), static_cast<int32_t>(wave.size() * 2), 44100);
  std::vector<int32_t> sources(static_cast<size_t>(voices));
  alGenSources(voices, sources.data());
  for (int v = 0; v < voices; ++v) {
    const int32_t s = sources[static_cast<size_t>(v)];
    alSourcei(s, AL_BUFFER, buffer);
    alSourcei(s, AL_LOOPING, 1);
    alSourcei(s, AL_SOURCE_NON_SPATIAL, spatial ? 0 : 1);
    alSource3f(s, AL_POSITION, static_cast<float>(v % 7) - 3.0f, 0.0f, -2.0f);
    alSourcef(s, AL_PITCH, 1.0f + 0.01f * (v % 5));
    alSourcePlay(s);
  }
  constexpr int32_t kBlock = 1024;
  std::vector<float> out(kBlock * 2);
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  long blocks = 0;
  double elapsed = 0;
  while (elapsed < 1.0) {
    for (int i = 0; i < 16; ++i) {
      ALu_MixData(&device, out.data(), kBlock);
      ALu_UpdateSources(&device, kBlock);
      ++blocks;
    }
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context);
  return blocks * static_cast<double>(kBlock) / 48000.0 / elapsed;
}

}  // namespace

int main(int, char**) {
  for (bool spatial : {true, false}) {
    const int voices = 128;
    const double speed = Run(voices, spatial);
    std::printf("bench_mixer: %s voices: %.0f voices mixed per second of audio (%d voices at %.1fx real time, one core)\n",
                spatial ? "spatial" : "non-spatial", voices * speed, voices, speed);
  }
  return 0;
}
