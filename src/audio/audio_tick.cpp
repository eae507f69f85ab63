// The engine's time-driven side: the per-frame tick, gains with timed fades,
// pitch, track positions and lengths, the listener and the falloff model.
#include <algorithm>
#include <cmath>

#include "audio/audio_buffer_sound.h"
#include "audio/audio_engine.h"
#include "audio/audio_group.h"
#include "audio/audio_ogg.h"
#include "audio/audio_recording.h"
#include "audio/kxopenal.h"
#include "base/console.h"
#include "base/timing.h"
#include "data/ds_tables.h"

namespace {

// Audio_Tick runs the time-driven work on one timestamp: it sends the listener to the library,
// lets the Ogg side update, advances fades, moves emitter voices with their emitters and hands
// back buffers that sound queues have played. The setters below mostly write into shared records
// in g_Audio. Gains without a fade time and pitch also go straight to the sources, while timed
// fades and listener position, velocity and orientation wait for the next tick. An id at or above
// kAudioVoiceBase names one playing voice, and other ids name a sound whose values apply to its
// voices. Times are in microseconds.
int64_t Now() { return static_cast<int64_t>(Timing_Time()); }

bool IsVoiceId(int32_t id) { return id >= kAudioVoiceBase; }

// Advances a fade; true while one runs.
void AdvanceFade(float* gain, float start, float target, int64_t startTime, int64_t* endTime, int64_t now) {
  // An end time of 0 means that no fade is running, so the gain is left as it was set.
  if (*endTime == 0) return;
  if (now >= *endTime) {
    *gain = target;
    *endTime = 0;
    return;
  }
  const double span = static_cast<double>(*endTime - startTime);
  // The gain moves linearly with time. A fade from 1.0 to 0.0 over 500000 microseconds has done =
  // 0.25 after 125000, which gives a gain of 0.75.
  const double done = span > 0 ? static_cast<double>(now - startTime) / span : 1.0;
  *gain = start + (target - start) * static_cast<float>(done);
}

// The source gain a voice plays at: its own, its sound's, its emitter's.
float VoiceSourceGain(const CAudioVoice* v) {
  // The sound may already be gone while its voice still exists; its factor is then 1, so the
  // voice's and emitter's gains still count.
  const CAudioSound* s = Audio_GetSound(v->soundId);
  float g = v->gain * (s ? s->gain : 1.0f);
  if (v->emitter) g *= v->emitter->gain;
  return g;
}

void ApplyVoiceGain(const CAudioVoice* v) {
  // A voice without a source yields 0, the library's id for none, and is skipped.
  if (const int32_t source = Audio_VoiceSource(v)) alSourcef(source, AL_GAIN, VoiceSourceGain(v));
}

// There is no upper limit here, so gains above 1 and even infinity pass through.
float ClampGain(float gain) { return gain >= 0.0f ? gain : 0.0f; }  // NaN too becomes 0

// Indexed by the engine's falloff model, 0 to 6; the order of the entries is therefore part of the
// interface. Entry 0 selects no distance model.
constexpr int32_t kFalloffModels[7] = {0,
                                       AL_INVERSE_DISTANCE,
                                       AL_INVERSE_DISTANCE_CLAMPED,
                                       AL_LINEAR_DISTANCE,
                                       AL_LINEAR_DISTANCE_CLAMPED,
                                       AL_EXPONENT_DISTANCE,
                                       AL_EXPONENT_DISTANCE_CLAMPED};

}  // namespace

// ---- the tick --------------------------------------------------------------------------

void Audio_Tick() {
  if (!Audio_NewAudioOn()) return;
  const int64_t now = Now();
  if (g_AL.lastMixTime.load() == 0) g_AL.lastMixTime.store(now);
  g_Audio.tickTime = now;
  KXOpenAL_SetTickTime(now);

  g_AudioGroups.Update();

  // The listener setters only fill the record, so this is where their values reach the library.
  // The error word is read after each call so that a message names the call that raised it.
  if (alcGetCurrentContext() && g_Audio.listener) {
    const CAudioListener& l = *g_Audio.listener;
    alListener3f(AL_POSITION, l.x, l.y, l.z);
    if (const int32_t e = alGetError()) ErrorConsole->Output("Error setting listener position %d\n", e);
    alListener3f(AL_VELOCITY, l.vx, l.vy, l.vz);
    if (const int32_t e = alGetError()) ErrorConsole->Output("Error setting listener velocity %d\n", e);
    const float orientation[6] = {l.atX, l.atY, l.atZ, l.upX, l.upY, l.upZ};
    alListenerfv(AL_ORIENTATION, orientation);
    if (const int32_t e = alGetError()) ErrorConsole->Output("Error setting listener orientation %d\n", e);
  }
  Audio_CheckError("Audio_Tick Start");

  g_OggAudio.Update(g_Audio.voices);

  // Sound fades advance before the voice loop, because the gain of each voice is multiplied by its
  // sound's gain; the other order would leave voices one tick behind.
  for (std::vector<CAudioSound*>* list : {&g_Audio.assets, &g_Audio.bufferSounds, &g_Audio.playQueues})
    for (CAudioSound* s : *list)
      if (s) AdvanceFade(&s->gain, s->fadeStart, s->fadeTarget, s->fadeStartTime, &s->fadeEndTime, now);

  for (CAudioVoice* v : g_Audio.voices) {
    if (!v->active) continue;
    if (v->stopping > 0) {
      // A stop is spread over several ticks. Starting from 1, the first tick only counts to 2, the
      // second calls Audio_StopVoice with the counter already at 3, and the third reaches 4 and
      // resets it to 0. Fades and gain updates are skipped meanwhile, so nothing here raises the
      // gain of a voice on its way out.
      const int32_t was = v->stopping++;
      if (was == 2) Audio_StopVoice(v, true);
      if (v->stopping > 3) v->stopping = 0;
      continue;
    }
    AdvanceFade(&v->gain, v->fadeStart, v->fadeTarget, v->fadeStartTime, &v->fadeEndTime, now);
    // Sent on every tick even without a fade on the voice, since the sound's or the emitter's gain
    // may have changed.
    ApplyVoiceGain(v);
  }

  for (CAudioEmitter* e : g_Audio.emitters) {
    if (!e || !e->active) continue;
    // The loop variable is a reference to the slot, so setting it to null empties the emitter's
    // entry in place without disturbing the iteration.
    for (CAudioVoice*& v : e->voices) {
      if (!v) continue;
      if (v->active && Audio_IsVoicePlaying(v)) {
        const int32_t source = Audio_VoiceSource(v);
        alSource3f(source, AL_POSITION, e->x, e->y, e->z);
        alSource3f(source, AL_VELOCITY, e->vx, e->vy, e->vz);
        if (alGetError() != 0) ErrorConsole->Output("Error updating emitter\n");
      } else if (v->active && v->oggDriven) {
        // Its sound is gone (a destroyed stream), but its decoder still
        // holds the source until the channel lets go (a stop yet to be
        // carried out): freed now, the voice could go to another sound that
        // stop would then end. COggAudio::Update frees it once the channel
        // is done; only the emitter lets go now.
        v->emitter = nullptr;
        v = nullptr;
      } else {
        // The voice has finished: it is marked free and its stop state cleared, and both links are
        // cut, so neither the emitter nor the voice keeps a pointer to the other.
        v->active = false;
        v->stopping = 0;
        v->stopped = false;
        v->emitter = nullptr;
        v = nullptr;
      }
    }
  }

  Audio_DeliverRecordings();

  for (size_t i = 0; i < g_Audio.playQueues.size(); ++i) {
    if (!g_Audio.playQueues[i]) continue;
    // A queue's id is its index above kAudioQueueBase, so the vector's slots must keep their
    // places while ids are in use.
    const int32_t id = kAudioQueueBase + static_cast<int32_t>(i);
    if (CAudioVoice* v = Audio_FindVoiceOfSound(id)) Audio_ReleaseQueuedBuffers(v, id, false);
  }
  Audio_CheckError("Audio_Tick End");
}

// ---- gains ------------------------------------------------------------------------------------

void Audio_SetVoiceGain(CAudioVoice* v, float gain, int32_t milliseconds) {
  if (!v) return;
  gain = ClampGain(gain);
  if (milliseconds == 0) {
    v->gain = gain;
    // Clearing the end time cancels a running fade, which would otherwise overwrite the new gain
    // on the next tick.
    v->fadeEndTime = 0;
    if (v->active && v->stopping == 0) ApplyVoiceGain(v);
    return;
  }
  const int64_t now = Now();
  // A fade starts from the gain in effect now, so one that replaces another halfway continues
  // without a jump.
  v->fadeStart = v->gain;
  v->fadeTarget = gain;
  v->fadeStartTime = now;
  // The cast comes before the multiplication because milliseconds times 1000 would overflow 32
  // bits above 2147483 ms, about 35 minutes.
  v->fadeEndTime = now + static_cast<int64_t>(milliseconds) * 1000;
  // 0 is reserved for "no fade", so an end time that happens to be 0 is moved to 1.
  if (v->fadeEndTime == 0) v->fadeEndTime = 1;
}

void Audio_SetSoundGain(int32_t id, float gain, int32_t milliseconds) {
  if (!Audio_NewAudioOn()) return;
  gain = ClampGain(gain);
  if (IsVoiceId(id)) return Audio_SetVoiceGain(Audio_GetVoice(id), gain, milliseconds);
  CAudioSound* s = Audio_GetSound(id);
  if (!s) return;
  if (milliseconds == 0) {
    // An equal gain alone is not enough to return early: while a fade runs, the call must still
    // cancel it.
    if (s->gain == gain && s->fadeEndTime == 0) return;
    s->gain = gain;
    s->fadeEndTime = 0;
    for (CAudioVoice* v : g_Audio.voices)
      if (v->soundId == id && v->active && v->stopping == 0) ApplyVoiceGain(v);
    return;
  }
  const int64_t now = Now();
  s->fadeStart = s->gain;
  s->fadeTarget = gain;
  s->fadeStartTime = now;
  s->fadeEndTime = now + static_cast<int64_t>(milliseconds) * 1000;
  if (s->fadeEndTime == 0) s->fadeEndTime = 1;
}

void Audio_SetGroupGain(int32_t group, float gain, int32_t milliseconds) {
  // An asset's index is also its sound id. The gain is stored on each member and no value is kept
  // for the group itself.
  for (size_t i = 0; i < g_Audio.assets.size(); ++i)
    if (g_Audio.assets[i] && g_Audio.assets[i]->groupIndex == group)
      Audio_SetSoundGain(static_cast<int32_t>(i), gain, milliseconds);
}

// During a fade this returns the gain reached at the last tick, not the target.
float Audio_GetGain(int32_t id) {
  if (!Audio_NewAudioOn()) return 0.0f;
  if (IsVoiceId(id)) {
    const CAudioVoice* v = Audio_GetVoice(id);
    return v ? v->gain : 0.0f;
  }
  const CAudioSound* s = Audio_GetSound(id);
  return s ? s->gain : 0.0f;
}

// ---- pitch and listener masks -------------------------------------------------------------------

float Audio_GetPitch(int32_t id) {
  if (!Audio_NewAudioOn()) return 1.0f;
  if (IsVoiceId(id)) {
    const CAudioVoice* v = Audio_GetVoice(id);
    return v ? v->pitch : 1.0f;
  }
  const CAudioSound* s = Audio_GetSound(id);
  return s ? s->pitch : 1.0f;
}

void Audio_SetPitch(int32_t id, float pitch) {
  if (!Audio_NewAudioOn()) return;
  // NaN must be replaced before the clamp, since its comparisons are false and std::clamp would
  // return it unchanged.
  if (!(pitch == pitch)) pitch = 1.0f;
  pitch = std::clamp(pitch, 0.0039f, 256.0f);
  if (IsVoiceId(id)) {
    CAudioVoice* v = Audio_GetVoice(id);
    if (!v) return;
    v->pitch = pitch;
    alSourcef(Audio_VoiceSource(v), AL_PITCH, pitch);
    return;
  }
  CAudioSound* s = Audio_GetSound(id);
  if (!s) return;
  s->pitch = pitch;
  // Voices already sounding get the new pitch at once, multiplied by their emitter's: a pitch of
  // 1.5 on an emitter with pitch 2 plays at 3.
  for (CAudioVoice* v : g_Audio.voices)
    if (v->soundId == id && v->active && v->stopping == 0)
      alSourcef(Audio_VoiceSource(v), AL_PITCH, pitch * (v->emitter ? v->emitter->pitch : 1.0f));
}

int32_t Audio_GetVoiceListenerMask(int32_t id) {
  const CAudioVoice* v = IsVoiceId(id) ? Audio_GetVoice(id) : nullptr;
  return v ? v->listenerMask : 1;
}

void Audio_SetVoiceListenerMask(int32_t id, int32_t mask) {
  if (!IsVoiceId(id)) return;
  CAudioVoice* v = Audio_GetVoice(id);
  if (!v) return;
  v->listenerMask = mask;
  alSourceSetGroup(Audio_VoiceSource(v), mask);
}

// ---- track position and length ------------------------------------------------------------------

double Audio_GetTrackPos(int32_t id) {
  if (!Audio_NewAudioOn()) return 0.0;
  CAudioVoice* v = nullptr;
  if (IsVoiceId(id)) {
    v = Audio_GetVoice(id);
  } else if (id >= kAudioQueueBase && id < kAudioStreamBase) {
    v = Audio_FindVoiceOfSound(id);
  } else if (id >= 0) {
    const CAudioSound* s = Audio_GetSound(id);
    // For a plain sound the answer is the stored start offset, not the progress of any voice
    // playing it.
    return s ? s->trackOffset : 0.0;
  }
  if (!v) return 0.0;
  CAudioSound* s = Audio_GetSound(v->soundId);
  if (!s) return 0.0;
  const int32_t source = Audio_VoiceSource(v);
  if (!s->IsOggDriven()) {
    float seconds = 0.0f;
    alGetSourcef(source, AL_SEC_OFFSET, &seconds);
    return seconds;
  }
  if (v->stopped) return 0.0;
  if (s->sampleRate == 0) Audio_GetSoundInfo(s);
  int32_t offset = 0, processed = 0;
  alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
  alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
  Audio_CheckError("Audio_GetTrackPos");
  const SOggChannel* ch = g_OggAudio.FindChannel(v->sourceIndex);
  if (!ch || s->sampleRate <= 0) return 0.0;
  const int32_t channels = s->channels > 0 ? s->channels : 1;
  // Ogg buffers hold 16-bit samples, hence two bytes per channel in each frame.
  const double framesPerBuffer = kOggBufferBytes / (channels * 2);
  // The source's own offset covers just the buffer it is playing, so the buffers before it and the
  // seek point are added. With 4410 frames per buffer at 44100 Hz, 9 finished, 1 processed, offset
  // 2205 and a seek to 2000 ms, this is 46305 / 44100 + 2 = 3.05 seconds.
  double position = (framesPerBuffer * (ch->buffersFinished + processed) + offset) / s->sampleRate +
                    ch->seekMs / 1000.0;
  // With a duration of 10 seconds, a computed 23 reads as 3 on a looping voice and as 10 on one
  // that does not loop.
  if (s->duration > 0.0f && position > s->duration)
    position = v->loop ? std::fmod(position, static_cast<double>(s->duration)) : s->duration;
  return position;
}

void Audio_SetTrackPos(int32_t id, float seconds) {
  if (!Audio_NewAudioOn()) return;
  // Written as a negated comparison so that NaN becomes 0 along with negative values.
  if (!(seconds >= 0.0f)) seconds = 0.0f;
  if (id >= kAudioQueueBase && id < kAudioStreamBase) {
    ErrorConsole->Output("Error: audio_sound_set_track_position not supported on sound queues.\n");
    return;
  }
  if (!IsVoiceId(id)) {
    CAudioSound* s = Audio_GetSound(id);
    if (!s) return;
    const double length = Audio_GetSoundLength(id);
    // An offset at or past the end is ignored and the earlier one stays. An unknown length of -1
    // also rejects every offset.
    if (seconds < length) s->trackOffset = seconds;
    return;
  }
  CAudioVoice* v = Audio_GetVoice(id);
  if (!v) return;
  if (v->oggDriven) {
    // An Ogg voice has only short decoded buffers on its source, so the seek has to go to the
    // channel that decodes it.
    g_OggAudio.SeekChannel(v->sourceIndex, seconds);
  } else if (Audio_IsVoicePlaying(v)) {
    alSourcef(Audio_VoiceSource(v), AL_SEC_OFFSET, seconds);
    Audio_CheckError("Set track position failed");
  }
}

double Audio_GetSoundLength(int32_t id) {
  if (Audio_IsOff()) return -1.0;
  if (IsVoiceId(id)) {
    const CAudioVoice* v = Audio_GetVoice(id);
    id = v ? v->soundId : -1;
  }
  CAudioSound* s = Audio_GetSound(id);
  if (!s) return -1.0;
  // The length is worked out on first demand and kept in the sound, so later calls return the
  // stored value.
  if (!(s->duration > 0.0f)) {
    if (s->IsOggDriven()) {
      Audio_GetSoundInfo(s);
    } else if (s->alBuffer > 0) {
      // (judged by what the buffer holds: the library's error word is
      // every sound's and thread's)
      if (!alIsBuffer(s->alBuffer)) return -1.0;
      int32_t size = 0, bits = 0, channels = 0, frequency = 0;
      alGetBufferi(s->alBuffer, AL_SIZE, &size);
      alGetBufferi(s->alBuffer, AL_BITS, &bits);
      alGetBufferi(s->alBuffer, AL_CHANNELS, &channels);
      alGetBufferi(s->alBuffer, AL_FREQUENCY, &frequency);
      // These tests protect the divisions below; fewer than 8 bits would make bits / 8 zero.
      if (channels <= 0 || bits < 8 || frequency <= 0) return -1.0;
      // For example, 176400 bytes of 16-bit stereo are 44100 frames, which at 44100 Hz last 1
      // second.
      const double frames = static_cast<double>(size) / channels / (bits / 8);
      s->duration = static_cast<float>(frames / frequency);
    }
  }
  return s->duration;
}

// ---- listener ----------------------------------------------------------------------------------------

void Audio_SetListenerPosition(int32_t index, float x, float y, float z) {
  if (index != 0 || !g_Audio.listener) return;
  g_Audio.listener->x = x;
  g_Audio.listener->y = y;
  g_Audio.listener->z = z;
}

void Audio_SetListenerVelocity(int32_t index, float x, float y, float z) {
  if (index != 0 || !g_Audio.listener) return;
  g_Audio.listener->vx = x;
  g_Audio.listener->vy = y;
  g_Audio.listener->vz = z;
}

void Audio_SetListenerOrientation(int32_t index, float atX, float atY, float atZ, float upX, float upY, float upZ) {
  if (index != 0 || !g_Audio.listener) return;
  CAudioListener& l = *g_Audio.listener;
  l.atX = atX;
  l.atY = atY;
  l.atZ = atZ;
  l.upX = upX;
  l.upY = upY;
  l.upZ = upZ;
}

void Audio_SetMasterGain(int32_t index, float gain) {
  if (index != 0 || !g_Audio.listener) return;
  gain = ClampGain(gain);
  // ClampGain lets infinity through, so it is turned into silence here.
  if (std::isinf(gain)) gain = 0.0f;
  g_Audio.listener->gain = gain;
  // Sent at once, because the tick does not send the listener's gain.
  alListenerf(AL_GAIN, gain);
}

float Audio_GetMasterGain(int32_t index) {
  return index == 0 && g_Audio.listener ? g_Audio.listener->gain : 0.0f;
}

int32_t Audio_GetListenerCount() { return 1; }

int32_t Audio_GetListenerInfo(int32_t index) {
  if (index != 0) return -1;
  // Each entry is a key, a number and a string, with a null string where the number is the value.
  // The leading count must match the number of entries.
  return DS_MapCreateFromPairs(3, "name", 0.0, "default", "mask", 1.0, nullptr, "index", 0.0, nullptr);
}

int32_t Audio_GetListenerData(int32_t index) {
  if (index != 0 || !g_Audio.listener) return -1;
  const CAudioListener& l = *g_Audio.listener;
  return DS_MapCreateFromPairs(12, "x", double(l.x), nullptr, "y", double(l.y), nullptr, "z", double(l.z), nullptr,
                               "vx", double(l.vx), nullptr, "vy", double(l.vy), nullptr, "vz", double(l.vz), nullptr,
                               "lookat_x", double(l.atX), nullptr, "lookat_y", double(l.atY), nullptr, "lookat_z",
                               double(l.atZ), nullptr, "up_x", double(l.upX), nullptr, "up_y", double(l.upY), nullptr,
                               "up_z", double(l.upZ), nullptr);
}

int32_t Audio_GetListenerMask() { return g_Audio.defaultListenerMask; }

void Audio_SetListenerMask(int32_t mask) { g_Audio.defaultListenerMask = mask; }

// ---- falloff ---------------------------------------------------------------------------------------------

void Audio_SetFalloffModel(int32_t model) {
  // The model is stored before the range check. An unknown one leaves the library's model as it
  // was, and Audio_GetFalloffModel then answers -1.
  g_Audio.falloffModel = model;
  if (model < 0 || model > 6) {
    ErrorConsole->Output("Attempting to set audio falloff to unknown model\n");
    return;
  }
  alDistanceModel(kFalloffModels[model]);
}

int32_t Audio_GetFalloffModel() {
  const int32_t model = g_Audio.falloffModel;
  if (model < 0 || model > 6) {
    ErrorConsole->Output("Audio falloff is an unknown model\n");
    return -1;
  }
  // The result is the library's constant rather than the index: model 2 returns 0xD002.
  return kFalloffModels[model];
}
