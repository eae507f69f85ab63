// The SDL form of the sound devices under SDL's dummy driver: how Close
// ends a device, at the end of a game and at the end of the process.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "host/audio_device.h"

namespace {

std::atomic<int> g_calls{0};

void CountCall(void*, float*, int32_t) { g_calls.fetch_add(1); }

// Opens and starts the default output; 0 when it does not open or never
// calls back.
uint32_t OpenCalledBack(const HostAudio* host) {
  HostAudioSpec spec;
  const uint32_t id = host->OpenOutput(&spec, CountCall, nullptr);
  if (!id) return 0;
  const int before = g_calls.load();
  host->Start(id);
  for (int waited = 0; g_calls.load() == before; waited += 5) {
    if (waited > 10000) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return id;
}

TEST(HostAudioSdl, ClosingADeviceClosesItAndHandsBackSdlsAudio) {
  const HostAudio* host = HostAudio_SDL();
  const uint32_t id = OpenCalledBack(host);
  ASSERT_NE(id, 0u) << SDL_GetError();
  host->Close(id);
  EXPECT_EQ(SDL_GetAudioDeviceStatus(id), SDL_AUDIO_STOPPED);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

// When the process ends after this game, Close stops the callbacks at once
// and leaves the device to the exit, rather than waiting for SDL's close.
TEST(HostAudioSdl, AtTheProcessEndClosingOnlyStopsTheCallbacks) {
  const HostAudio* host = HostAudio_SDL();
  const uint32_t id = OpenCalledBack(host);
  ASSERT_NE(id, 0u) << SDL_GetError();
  HostAudio_SetLeaveDevicesToExit(true);
  host->Close(id);
  HostAudio_SetLeaveDevicesToExit(false);
  const int calls = g_calls.load();
  EXPECT_EQ(SDL_GetAudioDeviceStatus(id), SDL_AUDIO_PAUSED) << "the device is left open";
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // several buffer periods
  EXPECT_EQ(g_calls.load(), calls) << "no callback after Close";
  // What the process's exit would take back.
  SDL_CloseAudioDevice(id);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace
