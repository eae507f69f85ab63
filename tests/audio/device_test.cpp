// Output devices: the fallback to the null device, and the SDL output
// checked sample by sample through SDL's disk driver.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "audio/al_internal.h"
#include "audio/alc_device.h"
#include "base/thread.h"
#include "host/audio_device.h"
#include "support/captured_console.h"

namespace {

// Waits (polling) until a source stops; false when it has not within the bound.
bool WaitUntilStopped(int32_t source, int maxMs) {
  for (int waited = 0; waited < maxMs; waited += 5) {
    int32_t state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED) return true;
    Thread_Sleep(5);
  }
  return false;
}

// Sets environment variables for a scope.
struct Env {
  std::vector<std::pair<std::string, std::string>> saved;
  void Set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved.emplace_back(name, old ? old : std::string("\x01"));
    setenv(name, value.c_str(), 1);
  }
  ~Env() {
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
      if (it->second == "\x01")
        unsetenv(it->first.c_str());
      else
        setenv(it->first.c_str(), it->second.c_str(), 1);
    }
  }
};

TEST(OutputDevices, WithoutAHostDeviceTheNullDeviceKeepsTime) {
  g_ALCDevices.host = HostAudio_Null();
  CapturedConsole console;
  tagIConsole* saved = DebugConsole;
  DebugConsole = &console;
  ALCdevice_struct* d = alcOpenDevice(nullptr);
  DebugConsole = saved;
  g_ALCDevices.host = nullptr;
  ASSERT_NE(dynamic_cast<ALCdevice_null*>(d), nullptr);
  EXPECT_EQ(console.text, "Could not initialize audio output device.  Falling back to use dummy output.\n");
  int32_t n = -1;
  alcGetIntegerv(d, ALC_CAPTURE_SAMPLES, 1, &n);
  EXPECT_EQ(n, 0);
  EXPECT_STREQ(alcGetString(d, ALC_DEVICE_SPECIFIER), "KXOpenAL Device");
  // A source still plays to its end on the null device.
  ALCcontext* c = alcCreateContext(d, nullptr);
  alcMakeContextCurrent(c);
  std::vector<int16_t> samples(2400, 1000);  // 50 ms
  int32_t src = 0, buf = 0;
  alGenSources(1, &src);
  alGenBuffers(1, &buf);
  alBufferData(buf, AL_FORMAT_MONO16, samples.data(), 4800, 48000);
  alSourcei(src, AL_BUFFER, buf);
  alSourcePlay(src);
  EXPECT_TRUE(WaitUntilStopped(src, 5000));
  alcCloseDevice(d);
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(c);
}

// The library's error word is every sound's and thread's: an error that
// lands there while the device opens (another thread's) does not make a
// good output fall back to the null device, and stays for its owner.
TEST(OutputDevices, AnotherCallersErrorDoesNotFailTheOutput) {
  static const HostAudio kHost = {
      "raises while it opens",
      [](HostAudioSpec*, HostAudioFill, void*) -> uint32_t {
        AL_SetError(AL_INVALID_ENUM);  // as another thread's call would, meanwhile
        return 7;
      },
      [] { return 0; },
      [](int32_t, char*, size_t) { return false; },
      [](const char*, HostAudioSpec*, HostAudioPacket, void*) -> uint32_t { return 0; },
      [](uint32_t) {},
      [](uint32_t) {},
      [](uint32_t) {},
      [](uint32_t) { return false; },
  };
  g_ALCDevices.host = &kHost;
  ALCdevice_struct* d = alcOpenDevice(nullptr);
  g_ALCDevices.host = nullptr;
  EXPECT_NE(dynamic_cast<ALCdevice_sdl*>(d), nullptr);
  EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
  alcCloseDevice(d);
}

TEST(OutputDevices, TheSdlOutputMixesExactlyWhatItIsAskedFor) {
  const std::string file = std::filesystem::temp_directory_path() / ("corvantis_disk_" + std::to_string(getpid()) + ".raw");
  {
    Env env;
    env.Set("SDL_AUDIODRIVER", "disk");
    env.Set("SDL_DISKAUDIOFILE", file);
    env.Set("SDL_DISKAUDIODELAY", "0");
    ALCdevice_struct* d = alcOpenDevice(nullptr);
    auto* sdl = dynamic_cast<ALCdevice_sdl*>(d);
    ASSERT_NE(sdl, nullptr) << "SDL's disk driver did not open";
    EXPECT_EQ(d->format, AL_FORMAT_STEREO_FLOAT32);
    ALCcontext* c = alcCreateContext(d, nullptr);
    alcMakeContextCurrent(c);
    std::vector<int16_t> ramp(3000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(7 * (i + 1));
    int32_t src = 0, buf = 0;
    alGenSources(1, &src);
    alGenBuffers(1, &buf);
    alBufferData(buf, AL_FORMAT_MONO16, ramp.data(), static_cast<int32_t>(ramp.size() * 2), d->frequency);
    alSourcei(src, AL_BUFFER, buf);
    alSourcei(src, AL_SOURCE_NON_SPATIAL, 1);
    alSourcePlay(src);
    EXPECT_TRUE(WaitUntilStopped(src, 10000));
    alcCloseDevice(d);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(c);
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<char> raw((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(file);
  std::vector<float> out(raw.size() / 4);
  std::memcpy(out.data(), raw.data(), out.size() * 4);
  size_t first = 0;
  while (first < out.size() && out[first] == 0.0f) ++first;
  ASSERT_LT(first + 2 * 2999, out.size());
  ASSERT_EQ(first % 2, 0u);
  // Every frame the ramp played, on both sides (the last frame is not counted).
  for (size_t i = 0; i < 2999; ++i) {
    const float want = static_cast<float>(7 * (i + 1)) / 32768.0f;
    ASSERT_EQ(out[first + 2 * i], want) << i;
    ASSERT_EQ(out[first + 2 * i + 1], want) << i;
  }
  EXPECT_EQ(out[first + 2 * 2999], 0.0f);
}

// A capture device is opened by one of the names the list offers; any other
// name is reported on the console and opens nothing.
TEST(CaptureDevices, ANameNotInTheListOpensNothing) {
  CapturedConsole errors;
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &errors;
  EXPECT_EQ(alcCaptureOpenDevice("no such microphone", 16000, 0x1101, 32000), nullptr);
  EXPECT_EQ(alcCaptureOpenDevice(nullptr, 16000, 0x1101, 32000), nullptr);
  ErrorConsole = saved;
  EXPECT_EQ(errors.text, "could not find device no such microphone\n");
}

}  // namespace
