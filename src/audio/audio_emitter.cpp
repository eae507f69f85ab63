// Emitters: movable sound sources that voices play on.
#include <algorithm>

#include "audio/audio_engine.h"
#include "audio/audio_group.h"
#include "audio/kxopenal.h"
#include "base/console.h"

namespace {

// Keeps emitters in a slot table, where an emitter's id is its slot index, and plays sounds from
// them. Lookup gives nullptr for an id out of range, an empty slot or an inactive emitter, so
// setters then do nothing and getters give defaults. Playing takes a voice from the engine, fills
// it, links it to the emitter, copies gain, pitch, falloff and motion to the voice's source, then
// starts it. Falloff and pitch changes are also pushed to voices already sounding; position,
// velocity, gain and listener mask are just stored in the record.
CAudioEmitter* Emitter(int32_t id) {
  if (id < 0 || static_cast<size_t>(id) >= g_Audio.emitters.size()) return nullptr;
  CAudioEmitter* e = g_Audio.emitters[static_cast<size_t>(id)];
  return e && e->active ? e : nullptr;
}

bool HasSource(const CAudioVoice* v) { return Audio_VoiceSource(v) != 0; }

}  // namespace

void CAudioEmitter::AddVoice(CAudioVoice* voice) {
  voice->emitter = this;
  // The mask is copied at this moment; Audio_EmitterSetListenerMask changes the emitter's own
  // value and leaves this copy alone.
  voice->listenerMask = listenerMask;
  for (CAudioVoice*& slot : voices) {
    if (!slot || !slot->active) {
      slot = voice;
      return;
    }
  }
  voices.push_back(voice);
}

void CAudioEmitter::RemoveVoice(CAudioVoice* voice) {
  // Slots are emptied rather than erased, so the list keeps its length and loops over it must skip
  // null.
  for (CAudioVoice*& slot : voices)
    if (slot == voice) slot = nullptr;
  voice->emitter = nullptr;
}

int32_t Audio_CreateEmitter() {
  if (!Audio_NewAudioOn()) return -1;
  size_t slot = g_Audio.emitters.size();
  for (size_t i = 0; i < g_Audio.emitters.size(); ++i) {
    // A null slot gets a record here so that the active test below can read it.
    if (!g_Audio.emitters[i]) g_Audio.emitters[i] = new CAudioEmitter;
    if (!g_Audio.emitters[i]->active) {
      slot = i;
      break;
    }
  }
  // With 8 slots all active the table grows to 16 and id 8 is given; slots 9 to 15 stay null until
  // needed.
  if (slot == g_Audio.emitters.size()) g_Audio.emitters.resize(g_Audio.emitters.size() + 8, nullptr);
  if (!g_Audio.emitters[slot]) g_Audio.emitters[slot] = new CAudioEmitter;
  CAudioEmitter* e = g_Audio.emitters[slot];
  // Voices still listed belong to the emitter's previous life; they let go.
  for (CAudioVoice* v : e->voices)
    if (v && v->emitter == e) v->emitter = nullptr;
  *e = CAudioEmitter{};
  // Set after the reset above, which would wipe both fields.
  e->listenerMask = g_Audio.defaultListenerMask;
  e->active = true;
  return static_cast<int32_t>(slot);
}

bool Audio_EmitterExists(int32_t id) { return Emitter(id) != nullptr; }

// Counts records, not active emitters: a freed emitter keeps its record and is still counted.
int32_t Audio_CountEmitters() {
  return static_cast<int32_t>(std::count_if(g_Audio.emitters.begin(), g_Audio.emitters.end(),
                                            [](const CAudioEmitter* e) { return e != nullptr; }));
}

// Voices get a soft stop, and the record stays in its slot with its voice list.
// Audio_CreateEmitter cuts those links when it takes the slot again.
void Audio_FreeEmitter(int32_t id) {
  CAudioEmitter* e = Emitter(id);
  if (!e) return;
  for (CAudioVoice* v : e->voices)
    if (v && v->active && v->stopping == 0 && HasSource(v)) Audio_StopSound(v->voiceId);
  e->active = false;
}

void Audio_EmitterSetPosition(int32_t id, float x, float y, float z) {
  if (CAudioEmitter* e = Emitter(id)) {
    e->x = x;
    e->y = y;
    e->z = z;
  }
}

void Audio_EmitterSetVelocity(int32_t id, float x, float y, float z) {
  if (CAudioEmitter* e = Emitter(id)) {
    e->vx = x;
    e->vy = y;
    e->vz = z;
  }
}

void Audio_EmitterSetFalloff(int32_t id, float reference, float maximum, float factor) {
  CAudioEmitter* e = Emitter(id);
  if (!e) return;
  e->falloffReference = reference;
  e->falloffMaximum = maximum;
  e->falloffFactor = factor;
  for (CAudioVoice* v : e->voices) {
    if (!v || !Audio_IsVoicePlaying(v)) continue;
    const int32_t source = Audio_VoiceSource(v);
    alSourcef(source, AL_MAX_DISTANCE, maximum);
    alSourcef(source, AL_REFERENCE_DISTANCE, reference);
    alSourcef(source, AL_ROLLOFF_FACTOR, factor);
    if (alGetError() != 0) ErrorConsole->Output("Error updating emitter\n");
  }
}

void Audio_EmitterSetGain(int32_t id, float gain) {
  CAudioEmitter* e = Emitter(id);
  // NaN fails this comparison too, so a bad gain leaves the old one in place.
  if (e && gain >= 0.0f) e->gain = gain;
}

void Audio_EmitterSetPitch(int32_t id, float pitch) {
  CAudioEmitter* e = Emitter(id);
  // Written as a negated test so that NaN is refused; pitch < 0 would let it through.
  if (!e || !(pitch >= 0.0f)) return;
  e->pitch = pitch;
  for (CAudioVoice* v : e->voices) {
    if (!v || !v->active || v->stopping != 0 || !HasSource(v)) continue;
    // The source gets the product of both pitches: emitter 2 with sound 0.5 plays at 1. A voice
    // whose sound is gone is skipped.
    if (const CAudioSound* s = Audio_GetSound(v->soundId))
      alSourcef(Audio_VoiceSource(v), AL_PITCH, pitch * s->pitch);
  }
}

void Audio_EmitterSetListenerMask(int32_t id, int32_t mask) {
  if (CAudioEmitter* e = Emitter(id)) e->listenerMask = mask;
}

void Audio_EmitterGetPosition(int32_t id, float* x, float* y, float* z) {
  const CAudioEmitter* e = Emitter(id);
  *x = e ? e->x : 0.0f;
  *y = e ? e->y : 0.0f;
  *z = e ? e->z : 0.0f;
}

void Audio_EmitterGetVelocity(int32_t id, float* x, float* y, float* z) {
  const CAudioEmitter* e = Emitter(id);
  *x = e ? e->vx : 0.0f;
  *y = e ? e->vy : 0.0f;
  *z = e ? e->vz : 0.0f;
}

float Audio_EmitterGetGain(int32_t id) {
  const CAudioEmitter* e = Emitter(id);
  return e ? e->gain : 0.0f;
}

float Audio_EmitterGetPitch(int32_t id) {
  const CAudioEmitter* e = Emitter(id);
  return e ? e->pitch : 1.0f;
}

int32_t Audio_EmitterGetListenerMask(int32_t id) {
  const CAudioEmitter* e = Emitter(id);
  return e ? e->listenerMask : 1;
}

// Gives the voice id, 0 when the sound is missing or its group is not loaded, and -1 for other
// failures.
int32_t Audio_PlaySoundOn(int32_t emitterId, int32_t soundId, int32_t loop, double priority) {
  if (!Audio_NewAudioOn()) return -1;
  if (const int32_t error = alGetError()) ErrorConsole->Output("Error prior to playing sample 2 %d\n", error);
  if (emitterId < 0 || static_cast<size_t>(emitterId) >= g_Audio.emitters.size()) return -1;
  CAudioEmitter* e = Emitter(emitterId);
  if (!e) {
    ErrorConsole->Output("Audio_PlaySound Attempting to play sound on inactive emitter %d\n", emitterId);
    return -1;
  }
  bool missing = false;
  CAudioSound* s = Audio_SoundToPlay(soundId, &missing);
  if (!s) return 0;
  const float p = Audio_Priority(priority);
  CAudioVoice* v = Audio_AllocVoice(s, soundId, p);
  if (!v) return -1;
  Audio_FillVoice(v, soundId, loop, p);
  // Must come before Audio_StartVoice, which uses the listener mask copied here and unlinks the
  // voice again if the start fails.
  e->AddVoice(v);
  if (const int32_t error = alGetError()) ErrorConsole->Output("Error prior to playing sample %d\n", error);
  const int32_t source = Audio_VoiceSource(v);
  // Sources are reused, and Audio_SetListenerSource may have left this one relative to the
  // listener.
  alSourcei(source, AL_SOURCE_RELATIVE, 0);
  alSourcef(source, AL_MAX_DISTANCE, e->falloffMaximum);
  alSourcei(source, AL_DISTANCE_MODEL, Audio_GetFalloffModel());
  alSourcef(source, AL_GAIN, s->gain * e->gain);
  alSourcef(source, AL_PITCH, e->pitch * s->pitch);
  alSourcef(source, AL_REFERENCE_DISTANCE, e->falloffReference);
  alSourcef(source, AL_ROLLOFF_FACTOR, e->falloffFactor);
  alSource3f(source, AL_POSITION, e->x, e->y, e->z);
  alSource3f(source, AL_VELOCITY, e->vx, e->vy, e->vz);
  const Status started = Audio_StartVoice(s, v);
  if (const int32_t error = alGetError()) ErrorConsole->Output("Error playing sample %d\n", error);
  return started ? v->voiceId : -1;
}
