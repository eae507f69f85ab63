// Shared pieces of the audio tests: a device the test mixes on by hand, a
// fixture with a current context on it and a clock that moves only when told
// to, an engine fixture on top, and WAV images made in memory.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "audio/alu.h"
#include "audio/audio_engine.h"
#include "audio/audio_group.h"
#include "audio/audio_ogg.h"
#include "audio/kxopenal.h"
#include "base/command_line.h"
#include "base/memory_manager.h"
#include "base/timing.h"
#include "data/async_requests.h"
#include "host/host_clock_manual.h"
#include "support/sandbox_fixture.h"
#include "support/test_paths.h"
#include "value/gc.h"
#include "vm/vm_error.h"

// A device without a thread: the test asks the mixer for blocks.
struct ManualDevice : ALCdevice_struct {
  explicit ManualDevice(int32_t fmt = AL_FORMAT_STEREO_FLOAT32, int32_t hz = 48000) {
    format = fmt;
    frequency = hz;
    ALu_InitPanning(this);
  }
};

// A little-endian WAV image.
inline std::vector<uint8_t> MakeWav(int32_t rate, int16_t channels, int16_t bits, const std::vector<int32_t>& samples,
                                    uint16_t formatTag = 1) {
  std::vector<uint8_t> w;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    w.push_back(static_cast<uint8_t>(v));
    w.push_back(static_cast<uint8_t>(v >> 8));
  };
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size()) * static_cast<uint32_t>(bits / 8);
  w.insert(w.end(), {'R', 'I', 'F', 'F'});
  u32(36 + dataBytes);
  w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(formatTag);
  u16(static_cast<uint16_t>(channels));
  u32(static_cast<uint32_t>(rate));
  u32(static_cast<uint32_t>(rate * channels * bits / 8));
  u16(static_cast<uint16_t>(channels * bits / 8));
  u16(static_cast<uint16_t>(bits));
  w.insert(w.end(), {'d', 'a', 't', 'a'});
  u32(dataBytes);
  for (int32_t s : samples) {
    if (bits == 8)
      w.push_back(static_cast<uint8_t>(s));
    else
      u16(static_cast<uint16_t>(static_cast<int16_t>(s)));
  }
  return w;
}

// The message of the script error a call raises ("" for none).
inline std::string ScriptError(const std::function<void()>& call) {
  try {
    call();
  } catch (const KXQVLException& e) {
    const char* m = KXQVLException_Message(e);
    return m ? m : "?";
  }
  return "";
}

// Runs the async pass: the subtypes of the events posted since the last pass.
inline std::vector<int32_t> DrainAsyncEvents() {
  static std::vector<int32_t> seen;
  seen.clear();
  LoadSave_HandleAsyncRequests([](int32_t subtype, int32_t) { seen.push_back(subtype); });
  return seen;
}

// A context on a manual device, current for the test; a manual clock. The
// collector's thread, which an earlier test of the process may have started
// (a game's chunks loaded), reads the clock: it is stopped before the
// test's clock is put in and before that clock goes with the test.
class AudioLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GC_StopThread();
    Timing_SetClock(&clock);
    Timing_Init();
    g_AL.lastMixTime.store(0);
    g_AL.tickTime.store(0);
    context = alcCreateContext(&device, nullptr);
    alcMakeContextCurrent(context);
    alGetError();
  }
  void TearDown() override {
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alGetError();
    GC_StopThread();
    Timing_SetClock(nullptr);
    Timing_Init();
  }

  // Mixes n frames and advances the sources.
  std::vector<float> Mix(int32_t frames) {
    std::vector<float> out(static_cast<size_t>(frames) * AL_FormatChannels(device.format));
    ALu_MixData(&device, out.data(), frames);
    ALu_UpdateSources(&device, frames);
    return out;
  }

  int32_t NewSource() {
    int32_t id = 0;
    alGenSources(1, &id);
    return id;
  }
  int32_t NewBuffer(int32_t format, const void* data, int32_t size, int32_t rate) {
    int32_t id = 0;
    alGenBuffers(1, &id);
    alBufferData(id, format, data, size, rate);
    return id;
  }
  int32_t State(int32_t source) {
    int32_t s = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &s);
    return s;
  }

  CManualClock clock{1000000, 0};
  ManualDevice device;
  ALCcontext* context = nullptr;
};

// The audio engine in a new-audio game on a manual device; decoder threads
// are driven by the test (g_OggAudio.RunCycles).
class AudioEngineTest : public AudioLibraryTest {
 protected:
  void SetUp() override {
    AudioLibraryTest::SetUp();
    Runner_CommandLine().noAudio = false;
    Audio_SetNewAudioOption(true);
    g_OggAudio.manualThreads = true;
    Audio_Init();
  }
  void TearDown() override {
    DrainAsyncEvents();
    Audio_Shutdown();
    g_OggAudio.manualThreads = false;
    Audio_SetNewAudioOption(false);
    AudioLibraryTest::TearDown();
  }

  // A sound asset over a WAV image the fixture keeps; its index.
  int32_t AddWavAsset(const std::string& name, std::vector<uint8_t> wav, float gain = 1.0f) {
    images.push_back(std::move(wav));
    auto* s = new CAudioSound;
    const size_t n = name.size() + 1;
    s->fileName = static_cast<char*>(MemoryManager::Alloc(n, __FILE__, __LINE__, true));
    std::memcpy(s->fileName, name.c_str(), n);
    s->gain = gain;
    s->duration = -1.0f;
    s->sampleData = images.back().data();
    s->sampleLength = static_cast<int32_t>(images.back().size());
    g_Audio.assets.push_back(s);
    char* copy = static_cast<char*>(MemoryManager::Alloc(n, __FILE__, __LINE__, true));
    std::memcpy(copy, name.c_str(), n);
    g_Audio.assetNames.push_back(copy);
    Audio_PrepareSound(s, 0);
    return static_cast<int32_t>(g_Audio.assets.size()) - 1;
  }

  // An Ogg Vorbis asset over bytes the fixture keeps; its index.
  int32_t AddOggAsset(std::vector<uint8_t> ogg) {
    images.push_back(std::move(ogg));
    auto* s = new CAudioSound;
    s->compressed = true;
    s->oggData = images.back().data();
    s->oggSize = static_cast<int32_t>(images.back().size());
    g_Audio.assets.push_back(s);
    g_Audio.assetNames.push_back(nullptr);
    return static_cast<int32_t>(g_Audio.assets.size()) - 1;
  }

  // The library source of a voice id.
  int32_t SourceOf(int32_t voiceId) { return Audio_VoiceSource(Audio_GetVoice(voiceId)); }
  float SourceGain(int32_t source) {
    ALsource* s = AL_FindSource(context, source);
    return s ? s->requestedGain : -1.0f;
  }
  float SourcePitch(int32_t source) {
    ALsource* s = AL_FindSource(context, source);
    return s ? s->pitch : -1.0f;
  }

  std::vector<std::vector<uint8_t>> images;
};

// A test fixture's SetUp and TearDown, for fixtures that hold one inside
// another (a sandbox and the engine, say).
template <class Fixture>
struct Nested : Fixture {
  void TestBody() override {}
  void Begin() { this->SetUp(); }
  void End() { this->TearDown(); }
};

// The engine in a new-audio game whose bundle and save area are a sandbox.
class SandboxAudioTest : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    engine.Begin();
  }
  void TearDown() override {
    engine.End();
    SandboxTest::TearDown();
  }
  // The engine, with the helpers the sandboxed tests use.
  struct Engine : Nested<AudioEngineTest> {
    using AudioEngineTest::AddWavAsset;
    using AudioLibraryTest::Mix;
  } engine;
};

// Bytes of a fixture file of tests/audio/fixtures.
inline std::vector<uint8_t> AudioFixture(const char* name) {
  std::ifstream in(TestPaths_Source() + "/tests/audio/fixtures/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Bytes no decoder takes for audio (a fixed sequence, the same every run).
inline std::vector<uint8_t> OtherData(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  for (uint8_t& b : out) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    b = static_cast<uint8_t>(seed >> 8);
  }
  return out;
}

inline std::vector<uint8_t> Joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The fixture tone440_mono.mp3 (MPEG-1 layer III, 64 kbit/s, 44100 Hz) as
// a free-format stream: every frame's header names bit rate index 0, the
// frames as they were.
inline std::vector<uint8_t> FreeFormatTone() {
  std::vector<uint8_t> b = AudioFixture("tone440_mono.mp3");
  for (size_t at = 0; at + 4 <= b.size();) {
    EXPECT_EQ(b[at], 0xFF) << "a frame at " << at;
    EXPECT_EQ(b[at + 2] >> 4, 5) << "64 kbit/s";
    if (b[at] != 0xFF) break;
    const size_t bytes = 144 * 64000 / 44100 + ((b[at + 2] >> 1) & 1);
    b[at + 2] &= 0x0F;
    at += bytes;
  }
  return b;
}
