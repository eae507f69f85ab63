// Sync groups: several Ogg-driven sounds played in lock-step (layers of one
// piece of music). Each member is decoded on its own channel and a dedicated
// thread ("Ogg Sync Thread") mixes all members, each with its gain, into one
// stream of 16-bit buffers that feed the group's own library source. Every
// member is positioned from the group's single frame counter (counter modulo
// its own length), so members stay aligned even while some are silent.
//
// A looping group plays until it is stopped. A group that does not loop ends
// by itself once every member has played out: its source drains and stops
// and the group reports that it no longer plays.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/audio_ogg.h"

struct AudioOverlayDraw;

struct OggSyncThread : OggWorker {
  bool exitFlag = false;  // the thread could not open its members and ended
  std::vector<SOggChannel> channels;
  int32_t soundsAdded = 0;
  std::atomic<int64_t> position{0};  // frames at the end of the newest queued buffer
  int64_t mixCounter = 0;   // frames mixed so far
  int32_t underruns = 0;
  std::vector<uint8_t> snapshot;
  bool stopRequest = false, startRequest = false, pauseRequest = false, resumeRequest = false;
  bool loop = false;
  bool isPlaying = false;  // under the mutex
  int32_t memberCount = 0;
  uint8_t* mixBlock = nullptr;  // 128-byte aligned mix buffers inside
  int16_t* mix[2] = {nullptr, nullptr};
  int32_t alBuffers[2] = {0, 0};
  int32_t source = 0;
  int32_t current = 0;
  int32_t outChannels = 1, outRate = 44100;
  int64_t framesPerBuffer = kOggBufferBytes / 2;

  ~OggSyncThread();
  bool Start(int32_t groupNumber, int32_t channelCount);
  void Stop();
  bool Cycle() override;
  // Stops the source and closes every member (the thread's way out).
  void Leave();
  bool OpenMembers(int32_t count, bool loopMembers, int32_t seekMs);
  void MixMembers(int32_t count, bool loopMembers);
  // No member is in use any more (under the mutex).
  bool AllMembersEnded();
};

int32_t Audio_CreateSyncGroup(bool loop);
void Audio_DestroySyncGroup(int32_t group);
int32_t Audio_PlayInSyncGroup(int32_t group, int32_t sound);
void Audio_StartSyncGroup(int32_t group);
void Audio_StopSyncGroup(int32_t group);
void Audio_PauseSyncGroup(int32_t group);
void Audio_ResumeSyncGroup(int32_t group);
bool Audio_SyncGroupIsPlaying(int32_t group);
double Audio_SyncGroupGetTrackPos(int32_t group);
// The group the debug view shows; the built-in sets the overlay's mode word.
void Audio_SetSyncGroupDebug(int32_t group);
void Audio_DrawSyncGroupDebug(const AudioOverlayDraw& draw);
// The group the debug view shows (-1 none).
int32_t Audio_SyncGroupDebugTarget();
