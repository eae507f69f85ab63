// SoundHardware: the thin layer under the legacy sound system. It owns the
// start-up and shutdown of the mixing library for the whole program (the
// audio engine plays through the same context), turns a WAV image into one
// library buffer with four sources played in turn, keeps per-sample volumes
// with timed fades, and plays music files through the in-process MCI player
// (mci.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct ALCdevice_struct;
struct ALCcontext;

// A sample: one buffer, four sources used in turn, a volume with its fade.
struct SoundHardwareSample {
  int32_t buffer = 0;
  int32_t sources[4] = {0, 0, 0, 0};
  int32_t nextSource = 0;
  float volume = 1.0f;
  float volumeStep = 0.0f;
  int32_t fadeFrames = 0;
};

// One entry of the sample slot table.
struct SoundSlot {
  bool used = false;
  int32_t kind = 0;  // kind 3 is stored as 1 (music)
  SoundHardwareSample* sample = nullptr;
};

struct SoundHardwareState {
  bool initialised = false;
  float masterVolume = 1.0f;
  ALCdevice_struct* device = nullptr;
  ALCcontext* context = nullptr;
  std::vector<SoundSlot> slots;
  // The music player: the current alias number (0 none), the music file
  // name, volume and its fade.
  int32_t musicAlias = 0;
  char* musicFileName = nullptr;
  float musicVolume = 1.0f;
  int32_t musicFadeFrames = 0;
  float musicFadeStep = 0.0f;
  ~SoundHardwareState();  // samples a run left go with the process
};
extern SoundHardwareState g_SoundHardware;

// Turns a WAV image into a library buffer that refers to its bytes (which
// must stay in memory); 0 on any failure. Only PCM with 1 or 2 channels of
// 8 or 16 bits; a "data" chunk longer than the image is cut to what the
// image holds, in whole frames.
// The buffer takes `name` for the library's debug view.
int32_t Sound_BufferFromWAV(const uint8_t* bytes, size_t size, const char* name = nullptr);

namespace SoundHardware {
void Init();
void Quit();
void ApplyOptions();
// A new slot of a kind (kind 3 stored as 1); its number.
int32_t NewSlot(int32_t kind);
// The buffer takes the name of the sound being loaded.
SoundHardwareSample* Load(const uint8_t* bytes, size_t size, const char* name);
// The sample of a slot goes: its sources stop and go with its buffer, so the
// bytes it played from may be freed once this returns (the mixer reads them
// only under the context lock, through the buffer). The slot stays taken,
// without a sample.
void Unload(int32_t slot);
void Play(SoundHardwareSample* sample, bool loop);
bool Playing(SoundHardwareSample* sample);
void Stop(SoundHardwareSample* sample);
// Fades a sample (or the music, for null) to a volume over milliseconds.
void SetVolume(SoundHardwareSample* sample, float volume, int32_t milliseconds);
void SetMasterVolume(float volume);
void Tick();
void PlayMP3(const char* name, bool loop);
void PlayMIDI(const char* name, bool loop);
void PauseMusic();
void ResumeMusic();
void StopMusic();
}  // namespace SoundHardware

void Music_Play(const char* name, bool loop);
void Music_SetVolume(float volume);
bool Music_IsPlaying();
void Music_Stop();
