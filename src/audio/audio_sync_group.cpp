// Sync groups (see audio_sync_group.h).
#include "audio/audio_sync_group.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/audio_engine.h"
#include "audio/audio_group.h"
#include "audio/kxopenal.h"
#include "base/console.h"
#include "base/load_save.h"
#include "base/memory_manager.h"
#include "base/timing.h"

namespace {

// The group shown by the debug overlay; -1 turns the overlay off.
struct SyncDebugState {
  int32_t target = -1;
};
SyncDebugState g_SyncDebug;

// Null for an id out of range and for an empty slot, which most operations below treat as nothing
// to do.
OggSyncThread* Group(int32_t id) {
  if (id < 0 || static_cast<size_t>(id) >= g_OggAudio.syncGroups.size()) return nullptr;
  return g_OggAudio.syncGroups[static_cast<size_t>(id)];
}

}  // namespace

// ---- the group object -------------------------------------------------------------------------

OggSyncThread::~OggSyncThread() { Stop(); }

// Allocates the channels, mix memory, source and buffers before the thread starts, because Cycle
// uses them without checking. On failure what was made is released again and the caller deletes
// the object.
bool OggSyncThread::Start(int32_t groupNumber, int32_t channelCount) {
  number = groupNumber;
  // The vector is built at its full size because a channel holds atomics and cannot be moved,
  // which growing the vector would require.
  channels = std::vector<SOggChannel>(static_cast<size_t>(std::max(channelCount, 1)));
  bool made = true;
  // Init stands before `made` in the expression so that it still runs for the remaining channels
  // after one has failed.
  for (SOggChannel& ch : channels) made = ch.Init(this) && made;
  // Two mix buffers of 16384 bytes plus 127 spare bytes for the alignment below: 32768 + 127 =
  // 32895.
  mixBlock = made ? static_cast<uint8_t*>(std::calloc(1, 32895)) : nullptr;
  if (!mixBlock) {
    Stop();  // (the channels' blocks and buffers go)
    return false;
  }
  // Rounds up to a multiple of 128: an address ending in 0x01 moves up 127 bytes, the most the
  // spare room allows. mixBlock keeps the original pointer, which is the one free() needs.
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(mixBlock) + 127) & ~static_cast<uintptr_t>(127);
  mix[0] = reinterpret_cast<int16_t*>(aligned);
  mix[1] = mix[0] + kOggBufferBytes / 2;
  alGenSources(1, &source);
  // The source stays silent until a start in Cycle sets its gain to 1.
  alSourcef(source, AL_GAIN, 0.0f);
  alSourcei(source, AL_DISTANCE_MODEL, 0);
  alSourcei(source, AL_SOURCE_NON_SPATIAL, 1);
  alGenBuffers(2, alBuffers);
  alGetError();
  snapshot.assign(channels.size(), 0);
  quit = false;
  running = true;
  if (g_OggAudio.manualThreads) return true;
  if (!StartThread("Ogg Sync Thread", 0)) {
    Stop();
    return false;
  }
  return true;
}

// Ends the thread and frees everything Start made. A second call returns at once, which lets the
// destructor follow an explicit Stop.
void OggSyncThread::Stop() {
  if (!mixBlock && channels.empty()) return;
  {
    CMutexLock lock(mutex);
    quit = true;
  }
  // The thread must have ended before anything is released, since it uses the channels, source and
  // mix memory without the lock.
  thread.Join();
  Leave();
  FlushErrors();
  for (SOggChannel& ch : channels) ch.Release();
  channels.clear();
  // The source goes before its buffers: the library refuses to delete a buffer that is still
  // attached to a source.
  if (source) alDeleteSources(1, &source);
  if (alBuffers[0]) alDeleteBuffers(2, alBuffers);
  alGetError();
  source = 0;
  alBuffers[0] = alBuffers[1] = 0;
  std::free(mixBlock);
  mixBlock = nullptr;
  mix[0] = mix[1] = nullptr;
  running = false;
}

// Silences the source and closes the members' streams. It may run twice, once as Cycle ends and
// again from Stop, so it tests the source and each open file first.
void OggSyncThread::Leave() {
  if (source) {
    alSourceStop(source);
    AL_UnqueueAll(source);
  }
  for (SOggChannel& ch : channels) {
    // The stream is closed before the channel is marked free, because the main thread may free the
    // sound once no channel in use names it.
    if (ch.fileOpen) ch.Close();
    CMutexLock lock(mutex);
    ch.inUse = false;
  }
}

// Looks at the first memberCount channels only; Cycle asks this just for groups that do not loop.
bool OggSyncThread::AllMembersEnded() {
  CMutexLock lock(mutex);
  for (int32_t i = 0; i < memberCount && static_cast<size_t>(i) < channels.size(); ++i)
    if (channels[static_cast<size_t>(i)].inUse) return false;
  return true;
}

// Opens the members' streams and mixes their first block into the current mix buffer. False means
// a stream failed to open; Cycle then raises exitFlag, and the next turn closes what was already
// open.
bool OggSyncThread::OpenMembers(int32_t count, bool loopMembers, int32_t seekMs) {
  for (int32_t i = 0; i < count; ++i) {
    SOggChannel& ch = channels[static_cast<size_t>(i)];
    if (ch.fileOpen) ch.Close();
    if (!ch.sound) continue;
    // The gain ramp starts from the sound's present gain, so a value left from an earlier play
    // does not fade into the first block.
    ch.mixGain = ch.sound->gain;
    if (!ch.OpenStream(this)) {
      Report("failed to open stream file!");
      return false;
    }
    ch.state = loopMembers ? 2 : 1;
    ch.buffersFinished = 0;
    const int64_t length = ov_pcm_total(&ch.file, -1);
    // A length that is unknown or zero becomes INT64_MAX, so the end test and the modulo in
    // MixMembers never take effect for it.
    ch.lengthFrames = length > 0 ? length : INT64_MAX;
    {
      CMutexLock lock(mutex);
      ch.inUse = true;  // members that ended last time play again
    }
    // A silent member is opened but not decoded. It stays open, and MixMembers seeks it to the
    // group's position once it becomes audible.
    if (ch.sound->gain < 0.01f) {
      ch.nextBuffer = 0;
      continue;
    }
    if (seekMs > 0) ov_time_seek(&ch.file, seekMs);
    if (ch.MixFill(this, mix[current], loopMembers) == 0) {
      ch.Close();
      CMutexLock lock(mutex);
      ch.inUse = false;
    }
  }
  return true;
}

// Adds one block of each audible member to the current mix buffer, at the position given by
// mixCounter. The caller clears the buffer first and advances mixCounter afterwards.
void OggSyncThread::MixMembers(int32_t count, bool loopMembers) {
  for (int32_t i = 0; i < count; ++i) {
    SOggChannel& ch = channels[static_cast<size_t>(i)];
    if (!ch.fileOpen) continue;
    const float gainNow = ch.sound ? ch.sound->gain : 0.0f;
    // Both the last mixed gain and the present one must be low: a sound just turned down still
    // gets one block in which to ramp to silence.
    if (ch.mixGain < 0.01f && gainNow < 0.01f) continue;
    bool inUse;
    {
      // The flag is copied so that the decoding below runs without the lock and the main thread is
      // not held up.
      CMutexLock lock(mutex);
      inUse = ch.inUse;
    }
    if (inUse) {
      ++ch.buffersFinished;
      const int64_t length = ch.lengthFrames > 0 ? ch.lengthFrames : INT64_MAX;
      // With 4096-frame blocks and a length of 10000, blocks start at 0, 4096 and 8192; at 12288
      // the member has ended.
      if (!loopMembers && mixCounter >= length) {
        ch.state = 3;  // played out: a group that does not loop does not wrap
      } else {
        // In a looping group each member wraps at its own length: counter 8192 with length 5000
        // gives frame 3192. Seeking only when the decoder is elsewhere spares members already in
        // step and brings back those skipped while silent.
        const int64_t target = mixCounter % length;
        if (ov_pcm_tell(&ch.file) != target) ov_pcm_seek(&ch.file, target);
        if (ch.MixFill(this, mix[current], loopMembers) == 0) ch.state = 3;
      }
    }
    if (ch.state == 3) {
      ch.Close();
      CMutexLock lock(mutex);
      ch.inUse = false;
    }
  }
}

// One turn of the group's thread: it takes the requests, then handles leaving, start, stop,
// refilling, and last pause and resume. The main thread only sets flags, so the streams are
// opened, mixed and closed here.
bool OggSyncThread::Cycle() {
  bool leave, start, stop, pause, resume;
  {
    CMutexLock lock(mutex);
    leave = exitFlag || quit;
    start = startRequest;
    stop = stopRequest;
    pause = pauseRequest;
    resume = resumeRequest;
    // Requests are copied and cleared under one lock, so each acts in one turn only, and one that
    // arrives later waits for the next turn.
    startRequest = stopRequest = pauseRequest = resumeRequest = false;
    for (size_t i = 0; i < channels.size(); ++i) {
      snapshot[i] = channels[i].command;
      channels[i].command = 0;
    }
  }
  if (leave) {
    Leave();
    return false;
  }
  int32_t state = AL_SourceState(source);

  if (start) {
    if (state == AL_PLAYING) {
      Report("OggSyncThread already playing, ignoring new play request\n");
      return true;
    }
    // Members are added on top of what the buffer holds, so both halves have to start as silence.
    std::memset(mix[0], 0, kOggBufferBytes);
    std::memset(mix[1], 0, kOggBufferBytes);
    mixCounter = 0;
    int32_t members = 0;
    {
      // A member is in use from the moment it is taken, under the lock: the
      // main thread frees a destroyed stream only while no channel in use
      // names it.
      CMutexLock lock(mutex);
      for (size_t i = 0; i < channels.size(); ++i) {
        SOggChannel& ch = channels[i];
        ch.sound = ch.requestedSound;
        if (!ch.sound) continue;
        ch.inUse = true;
        // Ends as the highest taken slot plus one, not the number of sounds: sounds in slots 0 and
        // 2 give 3, and the empty slot 1 is skipped while opening and mixing.
        members = static_cast<int32_t>(i) + 1;
      }
    }
    current = 0;
    if (members == 0) {
      // Audio_StartSyncGroup had already set isPlaying, so it is taken back when there is nothing
      // to play.
      CMutexLock lock(mutex);
      isPlaying = false;
      return true;
    }
    // After a failed open the thread goes on for one more turn, which sees exitFlag and cleans up
    // through Leave.
    if (!OpenMembers(members, loop, 0)) {
      CMutexLock lock(mutex);
      exitFlag = true;
      return true;
    }
    memberCount = members;
    // The first channel's stream sets the format of the whole mix, with mono and 44100 Hz where it
    // gives none. A stereo buffer holds 16384 / 4 = 4096 frames, a mono one 8192.
    const SOggChannel& first = channels[0];
    outChannels = first.channels > 0 ? first.channels : 1;
    outRate = first.rate > 0 ? first.rate : 44100;
    framesPerBuffer = kOggBufferBytes / (outChannels * 2);
    alBufferData(alBuffers[0], Ogg_Format16(outChannels), mix[0], kOggBufferBytes, outRate);
    // OpenMembers has already filled the first half, so the second is mixed one buffer further on.
    // Both are queued before playback starts, leaving one in reserve while the other is refilled.
    current = 1;
    mixCounter += framesPerBuffer;
    position = mixCounter;
    MixMembers(memberCount, loop);
    alBufferData(alBuffers[1], Ogg_Format16(outChannels), mix[1], kOggBufferBytes, outRate);
    mixCounter += framesPerBuffer;
    alSourceQueueBuffers(source, 2, alBuffers);
    position = mixCounter;
    alSourcef(source, AL_GAIN, 1.0f);
    alSourcePlay(source);
    alSourceSetGroup(source, 1);
    // The first library buffer finishes first, and its refill is mixed in half 0.
    current = 0;
    state = AL_SourceState(source);
  }

  if (stop) {
    alSourceStop(source);
    AL_UnqueueAll(source);
    for (int32_t i = 0; i < memberCount; ++i)
      if (channels[static_cast<size_t>(i)].fileOpen) channels[static_cast<size_t>(i)].Close();
    memberCount = 0;
    state = AL_STOPPED;
  }

  // A paused source is left alone. A stopped one is still served, since it either ran dry or has
  // played its last buffer.
  if (memberCount > 0 && (state == AL_PLAYING || (!stop && state == AL_STOPPED))) {
    const bool ended = !loop && AllMembersEnded();
    int32_t processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    for (int32_t i = 0; i < processed; ++i) {
      // Each finished buffer is taken off, filled with the next block and queued again at the end,
      // so the same two buffers keep circulating.
      int32_t b = AL_UnqueueOne(source);
      if (b == 0) break;
      if (ended) continue;  // nothing more to play: the queue drains
      const int64_t next = mixCounter + framesPerBuffer;
      // Cleared even if no member adds anything, so that a block without audible members plays as
      // silence and not as old sound.
      std::memset(mix[current], 0, kOggBufferBytes);
      MixMembers(memberCount, loop);
      alBufferData(b, Ogg_Format16(outChannels), mix[current], kOggBufferBytes, outRate);
      current ^= 1;
      // Advanced only after mixing, because MixMembers reads mixCounter as the start of this
      // block; position then publishes the new value to the main thread.
      mixCounter = next;
      position = next;
      alSourceQueueBuffers(source, 1, &b);
    }
    // A stop after the members ended means the queue has drained and the group is done. Otherwise
    // the refill came too late: playback is started again and counted as an underrun.
    if (AL_SourceState(source) == AL_STOPPED) {
      if (ended) {
        AL_UnqueueAll(source);
        memberCount = 0;
        CMutexLock lock(mutex);
        isPlaying = false;
      } else {
        alSourcePlay(source);
        alSourceSetGroup(source, 1);
        ++underruns;
      }
    }
  }

  // The state is read again because the steps above may have changed it: a start and a pause taken
  // in the same turn leave the group paused.
  state = AL_SourceState(source);
  if (pause && state == AL_PLAYING) alSourcePause(source);
  if (resume && state == AL_PAUSED) alSourcePlay(source);
  return true;
}

// ---- the manager's part -------------------------------------------------------------------------------

int32_t COggAudio::CreateSyncGroup(bool loop) {
  size_t slot = 0;
  while (slot < syncGroups.size() && syncGroups[slot]) ++slot;
  // The list grows by eight empty slots at a time; a group's id is its slot, so existing ids do
  // not change.
  if (slot == syncGroups.size()) syncGroups.resize(syncGroups.size() + 8, nullptr);
  auto* g = new OggSyncThread;
  g->loop = loop;
  // As many members as a decoder thread has channels.
  const int32_t perThread = threadCount > 0 ? (sourcesServed + threadCount - 1) / threadCount : 1;
  // The group enters the list only after a successful start, so Group never finds a half-built
  // one. The member count above is rounded up: 130 sources over 4 threads give 33.
  if (!g->Start(static_cast<int32_t>(slot), perThread)) {
    delete g;
    return -1;
  }
  syncGroups[slot] = g;
  syncGroupsUsed = std::max(syncGroupsUsed, static_cast<int32_t>(slot) + 1);
  return static_cast<int32_t>(slot);
}

// ---- operations of the built-ins ------------------------------------------------------------------

int32_t Audio_CreateSyncGroup(bool loop) {
  if (!Audio_NewAudioOn()) return -1;
  const int32_t id = g_OggAudio.CreateSyncGroup(loop);
  Audio_CheckError("Audio_CreateSyncGroup");
  return id;
}

// Stop waits for the group's thread to end, so the object can be deleted right after it.
void Audio_DestroySyncGroup(int32_t id) {
  OggSyncThread* g = Group(id);
  if (!g) return;
  g->Stop();
  delete g;
  g_OggAudio.syncGroups[static_cast<size_t>(id)] = nullptr;
}

int32_t Audio_PlayInSyncGroup(int32_t group, int32_t soundId) {
  if (!Audio_NewAudioOn()) return -1;
  CAudioSound* s = Audio_GetSound(soundId);
  // An unknown id passes this test with a null sound; the Audio_SoundToPlay test has to turn it
  // away before `s` is read below.
  if (s && !s->IsOggDriven()) {
    ErrorConsole->Output("Error: cannot play uncompressed sounds in a sync group\n");
    return -1;
  }
  bool missing = false;
  if (!Audio_SoundToPlay(soundId, &missing)) return -1;
  // A file not found leaves no resolved path: PlaySound says so and gives -1.
  if (s->streamedFromFile) (void)Audio_FindStreamFile(s);
  // Source index -1 marks a group member, which has no source of its own. The loop argument is
  // false because Cycle takes looping from the group.
  return g_OggAudio.PlaySound(-1, s, false, 0.0f, 1, group);
}

// Ignored for a group without sounds. isPlaying is set here and not by the thread, so a query
// right after the call already gives true.
void Audio_StartSyncGroup(int32_t id) {
  OggSyncThread* g = Group(id);
  if (!g) return;
  CMutexLock lock(g->mutex);
  if (g->soundsAdded >= 1) {
    g->startRequest = true;
    g->isPlaying = true;
  }
}

void Audio_StopSyncGroup(int32_t id) {
  OggSyncThread* g = Group(id);
  if (!g) return;
  CMutexLock lock(g->mutex);
  g->stopRequest = true;
  g->isPlaying = false;
}

// Only leaves a request for the next turn, which drops it if the source is not playing. isPlaying
// is untouched, so a paused group still counts as playing.
void Audio_PauseSyncGroup(int32_t id) {
  if (OggSyncThread* g = Group(id)) {
    CMutexLock lock(g->mutex);
    g->pauseRequest = true;
  }
}

void Audio_ResumeSyncGroup(int32_t id) {
  if (OggSyncThread* g = Group(id)) {
    CMutexLock lock(g->mutex);
    g->resumeRequest = true;
  }
}

bool Audio_SyncGroupIsPlaying(int32_t id) {
  if (!Audio_NewAudioOn()) return false;
  OggSyncThread* g = Group(id);
  if (!g) return false;
  CMutexLock lock(g->mutex);
  return g->isPlaying;
}

namespace {

// The sound a member slot names, as the main thread may read it: the sound
// asked for (the thread's own copy of it is the thread's). A destroyed
// stream's record is forgotten here before it is freed.
CAudioSound* MemberSound(OggSyncThread* g, size_t slot) {
  CMutexLock lock(g->mutex);
  return g->channels[slot].requestedSound;
}

}  // namespace

// Position in seconds, or -1 without a group. The rate is that of the first member's sound, looked
// up if not yet known, or 44100: a frame sum of 88200 then gives 2.0.
double Audio_SyncGroupGetTrackPos(int32_t id) {
  OggSyncThread* g = Group(id);
  if (!g || g->channels.empty()) return -1.0;
  CAudioSound* s = MemberSound(g, 0);
  int32_t rate = 44100;
  if (s) {
    if (s->sampleRate == 0) Audio_GetSoundInfo(s);
    if (s->sampleRate > 0) rate = s->sampleRate;
  }
  int32_t offset = 0;
  alGetSourcei(g->source, AL_SAMPLE_OFFSET, &offset);
  return static_cast<double>(g->position.load() + offset) / rate;
}

void Audio_SetSyncGroupDebug(int32_t group) { g_SyncDebug.target = group; }

int32_t Audio_SyncGroupDebugTarget() { return g_SyncDebug.target; }

// Draws the chosen group's queue and members; an id without a group prints only the group count.
void Audio_DrawSyncGroupDebug(const AudioOverlayDraw& draw) {
  if (g_SyncDebug.target == -1 || !draw.print) return;
  char text[512];
  OggSyncThread* g = Group(g_SyncDebug.target);
  if (!g) {
    std::snprintf(text, sizeof text, "Audio Sync Count %d", g_OggAudio.syncGroupsUsed);
    draw.print(10, 100, 0, 0xFFFFFFFF, text);
    return;
  }
  const float line = draw.lineHeight;
  float y = 100;
  std::snprintf(text, sizeof text, "Audio Sync Count %d Debug %d, %d channels, %d fails", g_OggAudio.syncGroupsUsed,
                g_SyncDebug.target, g->soundsAdded, g->underruns);
  draw.print(10, y, 0, 0xFFFFFFFF, text);
  y += line;
  int32_t queued = 0, offset = 0, state = AL_INITIAL;
  alGetSourcei(g->source, AL_BUFFERS_QUEUED, &queued);
  alGetSourcei(g->source, AL_SAMPLE_OFFSET, &offset);
  alGetSourcei(g->source, AL_SOURCE_STATE, &state);
  for (int32_t i = 0; i < queued && draw.drawRect; ++i) {
    draw.drawRect(10 + 105.0f * i, y, 100, line, 0xFFFFFFFF);
    // The marker shows progress within the buffer now playing: frame 2048 of 4096 is half of the
    // 100-wide box, so x = 60.
    if (i == 0 && g->framesPerBuffer > 0)
      draw.drawRect(10 + static_cast<float>(offset) / static_cast<float>(g->framesPerBuffer) * 100.0f, y, 1, line,
                    0xFF0000FF);
  }
  y += line;
  std::snprintf(text, sizeof text, "%d buffers queued", queued);
  draw.print(10, y, 0, 0xFFFFFFFF, text);
  for (int32_t i = 0; i < g->soundsAdded && static_cast<size_t>(i) < g->channels.size(); ++i) {
    const SOggChannel& ch = g->channels[static_cast<size_t>(i)];
    CAudioSound* s = MemberSound(g, static_cast<size_t>(i));
    int32_t rate = 44100;
    if (s) {
      if (s->sampleRate == 0) Audio_GetSoundInfo(s);
      rate = s->sampleRate;
    }
    const bool live = state == AL_PLAYING || state == AL_PAUSED || state == AL_STOPPED;
    // At least 1, so the modulo in the text below cannot divide by zero.
    const int64_t length = ch.lengthFrames > 0 ? ch.lengthFrames : 1;
    // The gain picks the colour only while the source plays; the three state tests below override
    // it.
    uint32_t colour = s && s->gain > 0.01f ? 0xFF00FF00 : 0xFF0000FF;
    if (state == AL_INITIAL) colour = 0xFF00FFFF;
    if (state == AL_PAUSED) colour = 0xFFFF0000;
    if (state == AL_STOPPED) colour = 0xFFFF00FF;
    std::snprintf(text, sizeof text, "Channel %d : %s : %lld bytes %d channels %d hz synclen %lld (%lld)", i,
                  s && s->fileName ? s->fileName : "NULL",
                  static_cast<long long>(live && s ? s->lengthFrames : 0), s ? s->channels : 0, rate,
                  static_cast<long long>(ch.lengthFrames), static_cast<long long>(g->mixCounter % length));
    y += line;
    draw.print(10, y, 0, colour, text);
  }
}
