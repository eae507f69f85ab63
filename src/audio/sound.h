// The legacy sound system: games made with the older sound model (the
// new-audio option off) keep their sounds in this table, one CSound per
// sound resource with a kind, a file name, sample data and a volume. Sounds
// play through SoundHardware (sound_hardware.h); music files play through
// the in-process MCI player.
//
// Legacy SOND entry (offsets from the start of the game file, 0 = none):
// name, kind, extension, file name (string offsets), effects (s32), volume
// (f32), pan (f32), preload (s32, nonzero = yes), AUDO index (s32). The
// chunk is a count and that many entry offsets (0 = empty entry). The AUDO
// chunk is a count and entry offsets; each entry is a 32-bit byte count
// followed by a WAV image.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct CSound {
  int32_t kind = -1;  // 0 normal, 1 background music, 2 3D, 3 multimedia player; -1 empty
  char* extension = nullptr;  // with its leading dot
  char* fileName = nullptr;   // without folder
  uint8_t* fileData = nullptr;  // the whole file, for sounds loaded at run time
  int32_t fileSize = 0;
  bool preload = true;
  int32_t effects = 0;
  double volume = 1.0;
  double pan = 0.0;  // stored only
  int32_t sampleSlot = -1;
  const uint8_t* audoEntry = nullptr;  // the WAV image in the game file
  int32_t audoLength = 0;
  int32_t audoIndex = -1;

  ~CSound();
  // False when the file does not exist (then the sound is cleared, kind -1).
  [[nodiscard]] bool LoadFromFile(const char* file, int32_t kind, bool preload);
  // The sample slot, loading the sample on first use.
  int32_t GetSampleId();
  // The sample goes (stopped if it plays) and the slot is forgotten; the
  // next play loads it again into a new slot.
  void FreeSample();
  void LoadSample();
};

struct SoundState {
  std::vector<CSound*> sounds;  // null for an empty entry
  std::vector<char*> names;     // owned
  ~SoundState();  // whatever a run left goes with the process
};
extern SoundState g_Sound;

// Table operations.
void Sound_Reset();
void Sound_Init(const uint8_t* body, uint32_t length, uint8_t* base);
void Wave_Init(const uint8_t* body, uint32_t length, uint8_t* base);
bool Sound_Prepare();
int32_t Sound_Add(const char* file, int32_t kind, bool preload);
bool Sound_Replace(int32_t index, const char* file, int32_t kind, bool preload);
bool Sound_Delete(int32_t index);
CSound* Sound_Get(int32_t index);
bool Sound_Exists(int32_t index);
const char* Sound_GetName(int32_t index);
int32_t Sound_Count();
int32_t Sound_Find(const char* name);
// Deletes every legacy sound and every engine asset (shutdown).
void Sound_FreeAll();

// Playing.
void Sound_Play(const char* fileName, int32_t slot, bool loop);
void Sound_Stop(const char* fileName, int32_t slot);
void Sound_StopAll();
bool Sound_IsPlaying(const char* fileName, int32_t slot);
void Sound_SetVolume(int32_t slot, double volume, int32_t milliseconds);
void Sound_SetGlobalVolume(float volume);

// Life cycle: the sound system's start-up (game preparation), its quit (game
// finish), the per-frame tick and the process start-up hook.
void Sound_InitSystem();
void Sound_Quit();
void SoundTick();
void Sound_StartupHook();
