// The library's output devices. alcOpenDevice opens the host's default
// output (SDL2 audio, whose callback asks the mixer for exactly the frames
// it wants); when that fails it falls back to the null device, whose thread
// keeps time and mixes blocks that are thrown away, so sources still advance
// and finish.
#pragma once
#include <cstdint>

#include "audio/kxopenal.h"
#include "base/thread.h"

struct HostAudio;

// The null output: "ALCdevice_null thread" mixes one update block whenever
// that much time has passed.
struct ALCdevice_null : ALCdevice_struct {
  ~ALCdevice_null() override;
  void StartPlayback() override;
  void StopPlayback() override;

  CThread thread;
  uint8_t* scratch = nullptr;
};

// The host's default output.
struct ALCdevice_sdl : ALCdevice_struct {
  ~ALCdevice_sdl() override;
  void OpenPlayback(const char* name) override;
  void ClosePlayback() override;
  void StartPlayback() override;
  void StopPlayback() override;

  const HostAudio* host = nullptr;
  uint32_t handle = 0;
};

// Devices' state: the host the devices open on (null: SDL's).
struct ALCDeviceState {
  const HostAudio* host = nullptr;
};
extern ALCDeviceState g_ALCDevices;
const HostAudio* ALC_Host();

// Once per frame: an output the host lost is replaced by the null device, so
// sources keep advancing and the game keeps its sound state.
void KXOpenAL_CheckDevice();
