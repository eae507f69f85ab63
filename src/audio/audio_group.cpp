// Audio groups (see audio_group.h).
#include "audio/audio_group.h"

#include <cstdio>
#include <cstring>

#include "audio/audio_engine.h"
#include "audio/audio_sync_group.h"
#include "audio/kxopenal.h"
#include "base/console.h"
#include "base/game_data.h"
#include "base/load_save.h"
#include "base/memory_manager.h"
#include "data/async_requests.h"
#include "data/ds_tables.h"

// Tracks groups of sounds whose sample data comes from separate files, and moves each through
// unloaded, loading, loaded and unload requested. The group list is built first, then AssignSounds
// ties sounds to groups; until that has run, Load refuses them as empty. Load reads and checks the
// file, then hands the sounds to a worker thread, while Unload just stops voices. Update must be
// called repeatedly, as it finishes both: it marks a load complete once the worker ends, and frees
// the file image once nothing plays from it.
CAudioGroupManager g_AudioGroups;

namespace {

// Indexed by AudioGroupState, so the order must follow the enum's values 0 to 3.
const char* const kStateTexts[4] = {"Unloaded", "Loading...", "Loaded", "Unloading..."};

void SetState(CAudioGroup* g, int32_t state) {
  g->state = state;
  ErrorConsole->Output("Audio group %d -> %s\n", g->index, kStateTexts[state]);
}

uint32_t LoadThreadBody(CThread* thread) {
  Audio_LoadGroupSounds(static_cast<CAudioGroup*>(thread->Argument()));
  return 0;
}

}  // namespace

CAudioGroup::~CAudioGroup() {
  // The worker uses this group, so it has to end before the image and the other members go.
  if (thread) thread->Join();
  delete thread;
  KX_FREE(image);
  KX_FREE(name);
}

// Null clears the name. The old name is freed before the copy, so text must not point into it.
void CAudioGroup::SetName(const char* text) {
  KX_FREE(name);
  name = nullptr;
  if (!text) return;
  const size_t n = std::strlen(text) + 1;
  name = static_cast<char*>(KX_ALLOC(n));
  std::memcpy(name, text, n);
}

bool CAudioGroup::StartLoadThread() {
  if (!thread) thread = new CThread;
  thread->Join();  // a thread of an earlier load has ended; release it
  return thread->Start(LoadThreadBody, this, "Audio group load thread", 1);
}

// Runs once per prepared sound. The lock covers progress because GetProgress reads it while the
// worker runs; with 3 sounds it goes 33, 66, 100.
void CAudioGroup::ProgressStep() {
  ++soundsPrepared;
  CMutexLock lock(progressLock);
  progress = soundCount > 0 ? soundsPrepared * 100 / soundCount : 100;
}

void Audio_LoadGroupSounds(CAudioGroup* group) {
  for (CAudioSound* s : g_Audio.assets) {
    if (!s || s->groupIndex != group->index) continue;
    Audio_PrepareSound(s, group->index);
    group->ProgressStep();
  }
}

void AudioGroup_Load(const uint8_t* body, uint32_t length, uint8_t*) {
  ReleaseConsole->Output("AudioGroup_Load()\n");
  const GameDataList list = GameData_ChunkList(body, length, "audio group list");
  g_AudioGroups.Free();
  for (int32_t k = 0; k < list.count; ++k) {
    auto* g = new CAudioGroup;
    g->index = k;
    g_AudioGroups.groups.push_back(g);
    // A zero offset still leaves an unnamed group in the list, so that a group's index stays equal
    // to its position.
    if (const uint32_t offset = list.Word(k)) {
      const uint8_t* entry = GameData_At(offset, 4, "audio group entry");
      g->SetName(GameData_Text(GameData_U32(entry), "audio group name"));
    }
  }
}

void CAudioGroupManager::AssignSounds(const std::vector<CAudioSound*>& assets) {
  if (!HasGroups()) return;
  for (CAudioGroup* g : groups) {
    g->soundCount = g->soundsAdded = 0;
    g->sounds.clear();
  }
  auto groupOf = [&](const CAudioSound* s) -> CAudioGroup* {
    if (!s || s->groupIndex < 0 || static_cast<size_t>(s->groupIndex) >= groups.size()) return nullptr;
    return groups[static_cast<size_t>(s->groupIndex)];
  };
  // Counting comes first; the second pass then fills each list up to that count. Sounds with a
  // group index outside the list are skipped in both.
  for (const CAudioSound* s : assets)
    if (CAudioGroup* g = groupOf(s)) ++g->soundCount;
  for (CAudioSound* s : assets) {
    CAudioGroup* g = groupOf(s);
    if (!g || g->soundsAdded >= g->soundCount) continue;
    g->sounds.push_back(s);
    ++g->soundsAdded;
  }
}

bool CAudioGroupManager::IsLoaded(int32_t group) const {
  if (group == 0) return true;
  if (group < 0 || static_cast<size_t>(group) >= groups.size() || !groups[static_cast<size_t>(group)]) return false;
  return groups[static_cast<size_t>(group)]->state == kGroupLoaded;
}

// True means that loading has begun, not that the sounds are ready: IsLoaded stays false until
// Update sees the worker finish. A group in any state but unloaded is refused, including one still
// waiting to be unloaded.
bool CAudioGroupManager::Load(int32_t index) {
  if (index <= 0 || static_cast<size_t>(index) >= groups.size()) return false;
  CAudioGroup* g = groups[static_cast<size_t>(index)];
  if (!g || g->soundCount == 0 || g->state != kGroupUnloaded) return false;
  char name[128];
  std::snprintf(name, sizeof name, "audiogroup%d.dat", index);
  int32_t size = 0;
  uint8_t* bytes = LoadSave_ReadBundleFile(name, &size);
  if (!bytes) {
    ErrorConsole->Output("Failed to load %s\n", name);
    return false;
  }
  uint32_t chunkSize = 0;
  if (size >= 16) std::memcpy(&chunkSize, bytes + 12, 4);
  // The size test comes first so that the subtraction cannot wrap. A 116-byte file, for example,
  // may declare a chunk of 1 to 100 bytes after its 16-byte header.
  const bool wellFormed = size >= 16 && std::memcmp(bytes + 8, "AUDO", 4) == 0 && chunkSize != 0 &&
                          chunkSize <= static_cast<uint32_t>(size) - 16;
  if (!wellFormed || !Audio_WAVsFromImage(bytes + 16, chunkSize, bytes, static_cast<size_t>(size), index)) {
    ErrorConsole->Output("Format error loading %s\n", name);
    KX_FREE(bytes);
    return false;
  }
  // From here the group owns the bytes; they must outlive the sounds' pointers into them, so
  // Update frees them on unload.
  g->image = bytes;
  g->imageSize = size;
  SetState(g, kGroupLoading);
  // State and counters are reset before the worker starts, since it advances them from its first
  // sound on.
  g->soundsPrepared = 0;
  {
    CMutexLock lock(g->progressLock);
    g->progress = 0;
  }
  if (!g->StartLoadThread()) {
    // No thread: the sounds are prepared here instead.
    Audio_LoadGroupSounds(g);
  }
  return true;
}

bool CAudioGroupManager::Unload(int32_t index) {
  if (index <= 0 || static_cast<size_t>(index) >= groups.size()) return false;
  CAudioGroup* g = groups[static_cast<size_t>(index)];
  if (!g || g->state != kGroupLoaded) return false;
  // The image stays for now, as voices may still be reading it; Update frees it when
  // Audio_CanUnloadGroup agrees.
  SetState(g, kGroupUnloadRequested);
  Audio_StopGroup(index);
  return true;
}

int32_t CAudioGroupManager::GetProgress(int32_t index) {
  if (index == 0) return 100;
  if (index < 0 || static_cast<size_t>(index) >= groups.size()) return 0;
  CAudioGroup* g = groups[static_cast<size_t>(index)];
  if (!g) return 0;
  // While loading, the figure can reach 100 before IsLoaded turns true, because the state changes
  // in the next Update. A group waiting to be unloaded reports 0.
  if (g->state == kGroupLoaded) return 100;
  if (g->state == kGroupLoading && g->thread) {
    CMutexLock lock(g->progressLock);
    return g->progress;
  }
  return 0;
}

const char* CAudioGroupManager::GetName(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= groups.size()) return "<undefined>";
  const CAudioGroup* g = groups[static_cast<size_t>(index)];
  return g && g->name ? g->name : "<undefined>";
}

void CAudioGroupManager::Update() {
  // Starts at 1 because group 0 is never loaded or unloaded here.
  for (size_t i = 1; i < groups.size(); ++i) {
    CAudioGroup* g = groups[i];
    if (!g) continue;
    if (g->state == kGroupUnloadRequested) {
      // Still in use: the state is kept, and the next Update asks again.
      if (!Audio_CanUnloadGroup(g->index)) continue;
      for (CAudioSound* s : g->sounds) {
        if (s->alBuffer > 0 && alIsBuffer(s->alBuffer)) alDeleteBuffers(1, &s->alBuffer);
        s->alBuffer = -1;
        // The image goes: nothing may read it through a stale pointer.
        s->sampleData = nullptr;
        s->sampleLength = 0;
        s->oggData = nullptr;
        s->oggSize = 0;
      }
      KX_FREE(g->image);
      g->image = nullptr;
      g->imageSize = 0;
      SetState(g, kGroupUnloaded);
    } else if (g->state == kGroupLoading) {
      if (!g->thread || g->thread->Running()) continue;
      SetState(g, kGroupLoaded);
      // The worker has already stopped running, so this join does not hold up the caller for the
      // length of a load.
      g->thread->Join();
      const int32_t map = DS_MapCreateFromPairs(2, "type", 0.0, "audiogroup_load", "group_id",
                                                static_cast<double>(g->index), nullptr);
      LoadSave_PostAsyncEvent(map, ASYNC_EVENT_SAVE_LOAD);
    }
  }
}

void CAudioGroupManager::Free() {
  // Each delete joins that group's worker, so this can wait for a load in progress.
  for (CAudioGroup* g : groups) delete g;
  groups.clear();
}

void Audio_StopGroup(int32_t group) {
  for (CAudioVoice* v : g_Audio.voices) {
    if (!v->active) continue;
    const CAudioSound* s = Audio_GetSound(v->soundId);
    // Audio_CanUnloadGroup applies the same test, so the voices stopped here are the ones it waits
    // for.
    if (s && s->groupIndex == group && v->soundId < kAudioBufferSoundBase) Audio_StopVoice(v, false);
  }
}

bool Audio_CanUnloadGroup(int32_t group) {
  for (const CAudioVoice* v : g_Audio.voices) {
    if (!v->active) continue;
    const CAudioSound* s = Audio_GetSound(v->soundId);
    if (s && s->groupIndex == group && v->soundId < kAudioBufferSoundBase) return false;
  }
  for (OggSyncThread* sg : g_OggAudio.syncGroups) {
    if (!sg) continue;
    CMutexLock lock(sg->mutex);
    for (const SOggChannel& ch : sg->channels) {
      // A channel without a current sound counts by the one it has requested, which would
      // otherwise lose its data before it starts.
      const CAudioSound* s = ch.inUse ? (ch.sound ? ch.sound : ch.requestedSound) : nullptr;
      if (s && s->groupIndex == group) return false;
    }
  }
  return true;
}
