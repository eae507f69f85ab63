// Audio groups: the sample data of some sounds lives outside the game file,
// in "audiogroup%d.dat" files of the bundle, loaded on request. Group 0 is
// the game file itself and always loaded. A group file is read on the main
// thread, its sounds are prepared on a worker thread ("Audio group load
// thread"), and the game hears of it through async event 72; it can be
// unloaded again once none of its sounds plays.
//
// Group file layout (little-endian): bytes 0-3 a container tag and 4-7 its
// size (both ignored), 8-11 "AUDO", 12-15 the AUDO chunk's size (not 0), then
// the AUDO chunk, its entry offsets counted from byte 0 of the file.
#pragma once
#include <cstdint>
#include <vector>

#include "base/mutex.h"
#include "base/thread.h"

struct CAudioSound;

enum AudioGroupState : int32_t {
  kGroupUnloaded = 0,
  kGroupLoading = 1,
  kGroupLoaded = 2,
  kGroupUnloadRequested = 3,
};

struct CAudioGroup {
  int32_t state = kGroupUnloaded;
  int32_t index = 0;
  int32_t soundCount = 0;
  int32_t soundsAdded = 0;
  int32_t soundsPrepared = 0;
  int32_t progress = 0;  // percent, under progressLock
  uint8_t* image = nullptr;  // the group file while loading or loaded (owned)
  int32_t imageSize = 0;
  char* name = nullptr;       // owned
  CThread* thread = nullptr;  // made on the first load, reused
  CMutex progressLock{"TermMutex"};
  std::vector<CAudioSound*> sounds;

  ~CAudioGroup();
  void SetName(const char* text);
  [[nodiscard]] bool StartLoadThread();
  void ProgressStep();
};

struct CAudioGroupManager {
  std::vector<CAudioGroup*> groups;

  bool HasGroups() const { return !groups.empty(); }
  void AssignSounds(const std::vector<CAudioSound*>& assets);
  bool IsLoaded(int32_t group) const;
  [[nodiscard]] bool Load(int32_t group);
  bool Unload(int32_t group);
  int32_t GetProgress(int32_t group);
  const char* GetName(int32_t group) const;
  void Update();
  void Free();
  ~CAudioGroupManager() { Free(); }
};
extern CAudioGroupManager g_AudioGroups;

// AGRP reader.
void AudioGroup_Load(const uint8_t* body, uint32_t length, uint8_t* base);
// Soft-stops every active voice whose sound belongs to the group.
void Audio_StopGroup(int32_t group);
// No active voice (and no sync group member) plays a sound of the group.
bool Audio_CanUnloadGroup(int32_t group);
// The load thread's body: prepares the group's sounds.
void Audio_LoadGroupSounds(CAudioGroup* group);
