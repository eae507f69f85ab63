// The audio engine: sounds, ids and voices (see audio_engine.h).
#include "audio/audio_engine.h"

#include <cmath>
#include <cstring>

#include "audio/audio_buffer_sound.h"
#include "audio/audio_group.h"
#include "audio/audio_ogg.h"
#include "audio/audio_recording.h"
#include "audio/kxopenal.h"
#include "audio/sound_hardware.h"
#include "base/id_counter.h"
#include "base/command_line.h"
#include "base/console.h"
#include "base/game_data.h"
#include "base/load_save.h"
#include "base/memory_manager.h"
#include "base/text_conversions.h"

// Holds the shared state in g_Audio and takes sounds from game data to playing voices. The loader
// builds asset records, the WAV reader points them at bytes in the image, and preparation makes
// OpenAL buffers or leaves the bytes to the ogg decoder. A play looks up the sound, takes a voice,
// fills it, sets up its source and starts it. The id's range tells assets, buffer sounds, play
// queues, streams and voices apart. Each voice created here is bound to the source at its own
// index, so both tables are cleared together.
AudioEngineState g_Audio;

// Frees what is left if Audio_Shutdown did not run; after it these lists are empty. No OpenAL call
// is made here: deleting a sound frees its names, while its buffer is deleted by
// CAudioSound::Free.
AudioEngineState::~AudioEngineState() {
  for (std::vector<CAudioSound*>* list : {&assets, &bufferSounds, &playQueues, &streams})
    for (CAudioSound* s : *list) delete s;
  for (char* name : assetNames) KX_FREE(name);
  for (CAudioVoice* v : voices) delete v;
  for (CAudioEmitter* e : emitters) delete e;
  delete listener;
}

namespace {

bool IsVoiceId(int32_t id) { return id >= kAudioVoiceBase; }

void KindToFlags(int32_t kind, CAudioSound* s) {
  // All flags start false, so 0, negative kinds, 101 and anything above 103 stay plain. Kinds 1 to
  // 100 are streamed and compressed, 102 is compressed only, and 103 is decoded at load.
  s->streamedFromFile = s->compressed = s->decompressOnLoad = false;
  if (kind < 100) {
    s->streamedFromFile = s->compressed = kind > 0;
  } else if (kind == 100) {
    s->streamedFromFile = s->compressed = true;
  } else if (kind == 102) {
    s->compressed = true;
  } else if (kind == 103) {
    s->decompressOnLoad = true;
  }
}

// A gain from the file: a number at least 0.
float FileGain(float g) {
  // NaN and infinities become 1, negatives become 0: -0.5 gives 0.
  if (!std::isfinite(g)) return 1.0f;
  return g < 0.0f ? 0.0f : g;
}

}  // namespace

// ---- records ------------------------------------------------------------------------

CAudioSound::~CAudioSound() {
  KX_FREE(fileName);
  KX_FREE(resolvedPath);
}

// The names are freed before the default record overwrites their pointers. The AL buffer is not
// deleted here, only its number is forgotten, so a record that still holds one needs Free first.
void CAudioSound::Reset() {
  KX_FREE(fileName);
  KX_FREE(resolvedPath);
  *this = CAudioSound{};
}

void CAudioSound::Free() {
  if (alBuffer > 0) {
    alDeleteBuffers(1, &alBuffer);
    // Reading the error clears it, so a failed delete is not blamed on a later call.
    alGetError();
  }
  alBuffer = 0;
  KX_FREE(fileName);
  KX_FREE(resolvedPath);
  // Nulled because the destructor, which follows in Audio_FreeAssets, frees both fields again.
  fileName = resolvedPath = nullptr;
}

// ---- flags --------------------------------------------------------------------------------

bool Audio_IsOff() { return Runner_CommandLine().noAudio; }
// Both conditions are needed to play. Functions that test Audio_IsOff alone, such as Audio_Exists
// and Audio_StopAll, still work with the option off.
bool Audio_NewAudioOn() { return !Audio_IsOff() && g_Audio.newAudioOption; }
bool Audio_IsNewSystem() { return g_Audio.newAudioOption; }
void Audio_SetNewAudioOption(bool on) { g_Audio.newAudioOption = on; }

int32_t Audio_CheckError(const char* tag) { return Audio_ReportError(alGetError(), tag); }

// Hands the error back unchanged, so a caller can both log it and test it. A null tag is allowed.
int32_t Audio_ReportError(int32_t error, const char* tag) {
  if (error != 0) {
    if (tag)
      ErrorConsole->Output("OpenAL error: %d (%s)\n", error, tag);
    else
      ErrorConsole->Output("OpenAL error: %d\n", error);
  }
  return error;
}

// Gives 0 for a null voice or an index outside the source table, and callers such as
// Audio_FreeVoice take 0 as having no source to touch.
int32_t Audio_VoiceSource(const CAudioVoice* voice) {
  if (!voice || voice->sourceIndex < 0 || static_cast<size_t>(voice->sourceIndex) >= g_Audio.sources.size())
    return 0;
  return g_Audio.sources[static_cast<size_t>(voice->sourceIndex)];
}

// ---- start-up ---------------------------------------------------------------------------

void Audio_CreateSources(int32_t n) {
  if (n < 1) n = 1;
  if (n > kAudioMaxSources) n = kAudioMaxSources;
  g_Audio.sources.assign(static_cast<size_t>(n), 0);
  g_Audio.maxVoices = n - 1;
  alGenSources(n, g_Audio.sources.data());
  if (const int32_t error = alGetError()) ErrorConsole->Output("Error creating audio sources %d\n", error);
  g_OggAudio.Init(kOggThreadCount, n);
  // One voice per source from here on. Starting from 127, the value Audio_Shutdown restores,
  // Audio_Init asks for 128 sources and the limit becomes 128.
  g_Audio.maxVoices = n;
  Audio_CheckError("Audio_CreateSources");
}

void Audio_Init() {
  if (!Audio_NewAudioOn()) return;
  if (!g_Audio.listener) g_Audio.listener = new CAudioListener;
  // The library's debug view shows the buffer of active voices only.
  KXOpenAL_SetVoiceActiveTest([](int32_t index) {
    // Voices are made on demand, so the voice table can be shorter than the source table and the
    // index must be checked.
    return index >= 0 && static_cast<size_t>(index) < g_Audio.voices.size() &&
           g_Audio.voices[static_cast<size_t>(index)]->active;
  });
  Audio_CreateSources(g_Audio.maxVoices + 1);
  alDistanceModel(AL_INVERSE_DISTANCE);
  alListener3f(AL_POSITION, 0, 0, 0);
  // The first three floats are the facing direction, +z, and the last three the up direction, +y.
  const float orientation[6] = {0, 0, 1, 0, 1, 0};
  alListenerfv(AL_ORIENTATION, orientation);
  Audio_CheckError("Audio_Init");
}

// ---- chunk readers ------------------------------------------------------------------------

void Audio_FreeAssets() {
  // Entries can be null where the file had no sound. The sample bytes are not freed, since
  // sampleData points into memory the record does not own.
  for (CAudioSound* s : g_Audio.assets) {
    if (s) s->Free();
    delete s;
  }
  for (char* name : g_Audio.assetNames) KX_FREE(name);
  g_Audio.assets.clear();
  g_Audio.assetNames.clear();
}

void Audio_Load(const uint8_t* body, uint32_t length, uint8_t*) {
  ReleaseConsole->Output("Audio_Load()\n");
  const GameDataList list = GameData_ChunkList(body, length, "sound list");
  Audio_FreeAssets();
  g_Audio.assets.assign(static_cast<size_t>(list.count), nullptr);
  g_Audio.assetNames.assign(static_cast<size_t>(list.count), nullptr);
  for (int32_t k = 0; k < list.count; ++k) {
    const uint32_t offset = list.Word(k);
    // A zero offset leaves both the sound and its name null at this index, so the ids of later
    // sounds still match their place in the file.
    if (offset == 0) continue;
    // 36 bytes cover the last field read below, the four at offset 32.
    const uint8_t* e = GameData_At(offset, 36, "sound entry");
    const char* name = GameData_Text(GameData_U32(e + 0), "sound name");
    const char* file = GameData_Text(GameData_U32(e + 12), "sound file name");
    auto* s = new CAudioSound;
    s->fileName = Common_CopyText(file ? file : "");
    s->gain = FileGain(GameData_F32(e + 20));
    s->pitch = 1.0f;
    s->duration = -1.0f;
    s->groupIndex = GameData_I32(e + 28);
    // Index into the entry list that Audio_WAVsFromImage reads, where the sound gets its bytes.
    s->audoIndex = GameData_I32(e + 32);
    KindToFlags(GameData_I32(e + 4), s);
    g_Audio.assets[static_cast<size_t>(k)] = s;
    g_Audio.assetNames[static_cast<size_t>(k)] = Common_CopyText(name ? name : "");
  }
}

// The body is a count followed by that many offsets from base, and each offset leads to a 4-byte
// size and then the bytes. False means some entry did not fit, and in that case no sound has been
// changed.
bool Audio_WAVsFromImage(const uint8_t* body, uint32_t length, const uint8_t* base, size_t baseLength,
                         int32_t group) {
  ReleaseConsole->Output("Audio_WAVs()\n");
  if (length < 4) return false;
  uint32_t count;
  std::memcpy(&count, body, 4);
  // Dividing the room avoids the overflow that count * 4 could have. A length of 20 has room for 4
  // offsets, so a count of 5 is refused.
  if (count > (length - 4) / 4) return false;
  // Every entry is checked before any sound takes one.
  std::vector<const uint8_t*> entries(count, nullptr);
  std::vector<int32_t> sizes(count, 0);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset;
    std::memcpy(&offset, body + 4 + 4 * i, 4);
    if (offset == 0) continue;
    // Summed in 64 bits: an offset of 0xFFFFFFFE plus 4 would wrap to 2 in 32 bits and pass.
    if (static_cast<uint64_t>(offset) + 4 > baseLength) return false;
    uint32_t size;
    std::memcpy(&size, base + offset, 4);
    // The first test keeps the size within the signed sampleLength, the second keeps the last byte
    // inside the image.
    if (size > 0x7FFFFFFF || static_cast<uint64_t>(offset) + 4 + size > baseLength) return false;
    entries[i] = base + offset + 4;
    sizes[i] = static_cast<int32_t>(size);
  }
  for (CAudioSound* s : g_Audio.assets) {
    if (!s) continue;
    // Without groups every sound is moved to group 0, so the test below then passes only for a
    // call with group 0.
    if (!g_AudioGroups.HasGroups()) s->groupIndex = 0;
    if (s->groupIndex != group) continue;
    const bool inRange = s->audoIndex >= 0 && static_cast<uint32_t>(s->audoIndex) < count;
    // The bytes are not copied, so the image must stay in memory while the sound uses them. A bad
    // index or an empty entry gives null, which Audio_PrepareSound skips.
    s->sampleData = inRange ? entries[static_cast<size_t>(s->audoIndex)] : nullptr;
    s->sampleLength = inRange ? sizes[static_cast<size_t>(s->audoIndex)] : 0;
  }
  return true;
}

void Audio_WAVs(const uint8_t* body, uint32_t length, uint8_t* base, int32_t group) {
  // For a base other than the loaded image the length counts as 0, so any entry with a nonzero
  // offset is reported as damaged.
  const size_t baseLength = base == g_GameData.image ? g_GameData.length : 0;
  if (!Audio_WAVsFromImage(body, length, base, baseLength, group))
    GameData_Damaged("an audio entry lies outside the file");
}

// Does nothing for a sound without bytes or, when groups exist, one of another group.
void Audio_PrepareSound(CAudioSound* s, int32_t group) {
  if (!s || !s->sampleData) return;
  if (!g_AudioGroups.HasGroups())
    s->groupIndex = 0;
  else if (s->groupIndex != group)
    return;
  // Tested first because streamed sounds have the compressed flag as well. The old path is dropped
  // here and the file is looked for when a voice starts.
  if (s->streamedFromFile) {
    KX_FREE(s->resolvedPath);
    s->resolvedPath = nullptr;
  } else if (s->decompressOnLoad) {
    // Set before decoding, as DecompressOgg is handed nothing but the record.
    s->oggData = s->sampleData;
    s->oggSize = s->sampleLength;
    const int32_t buffer = DecompressOgg(s);
    if (buffer > 0) {
      alBufferSetOwnsData(buffer);
      s->alBuffer = buffer;
    }
  } else if (s->compressed) {
    s->oggData = s->sampleData;
    s->oggSize = s->sampleLength;
  } else {
    // (0 when it is no WAV the library takes)
    const int32_t buffer = Sound_BufferFromWAV(s->sampleData, static_cast<size_t>(s->sampleLength), s->fileName);
    if (buffer > 0) s->alBuffer = buffer;
  }
}

void Audio_Prepare() {
  // Must come first, because Audio_PrepareSound compares each sound's group. Only group 0 is
  // prepared here.
  g_AudioGroups.AssignSounds(g_Audio.assets);
  for (CAudioSound* s : g_Audio.assets) Audio_PrepareSound(s, 0);
}

// ---- lookups -------------------------------------------------------------------------------

template <typename T>
static T* Slot(const std::vector<T*>& list, int32_t index) {
  // Null means either an index out of range or an empty slot; callers cannot tell which.
  return index >= 0 && static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)] : nullptr;
}

// The range picks the table and the base is taken off: 100003 is buffer sound slot 3 and 200002 is
// play queue slot 2. Voice ids and destroyed streams give null.
CAudioSound* Audio_GetSound(int32_t id) {
  if (id < 0) return nullptr;
  if (id < kAudioBufferSoundBase) return Slot(g_Audio.assets, id);
  if (id < kAudioQueueBase) return Slot(g_Audio.bufferSounds, id - kAudioBufferSoundBase);
  if (id < kAudioStreamBase) return Slot(g_Audio.playQueues, id - kAudioQueueBase);
  if (id < kAudioVoiceBase) {
    CAudioSound* s = Slot(g_Audio.streams, id - kAudioStreamBase);
    return s && !s->destroyed ? s : nullptr;
  }
  return nullptr;
}

// A voice under a soft stop is no longer found, so its id is dead to callers while the record is
// still in use.
CAudioVoice* Audio_GetVoice(int32_t id) {
  for (CAudioVoice* v : g_Audio.voices)
    if (v->active && v->stopping == 0 && v->voiceId == id) return v;
  return nullptr;
}

// Unlike Audio_GetVoice this does not ask for an active voice, so a play queue that has not
// started yet still finds its own.
CAudioVoice* Audio_FindVoiceOfSound(int32_t id) {
  for (CAudioVoice* v : g_Audio.voices)
    if (v->stopping == 0 && v->soundId == id) return v;
  return nullptr;
}

bool Audio_Exists(int32_t id) {
  if (Audio_IsOff()) return false;
  if (IsVoiceId(id)) {
    CAudioVoice* v = Audio_GetVoice(id);
    return v && Audio_IsVoicePlaying(v);
  }
  // A sound exists while its table holds a live record: freed buffer sounds,
  // freed play queues and destroyed streams are gone, and a recycled slot
  // names only its new record.
  return Audio_GetSound(id) != nullptr;
}

const char* Audio_GetName(int32_t id) {
  if (!Audio_NewAudioOn()) return "<undefined>";
  if (IsVoiceId(id)) {
    CAudioVoice* v = Audio_GetVoice(id);
    // A voice id is swapped for the id of its sound, and a dead voice gives -1, which ends in the
    // undefined name below.
    id = v ? v->soundId : -1;
  }
  if (id >= 0 && static_cast<size_t>(id) < g_Audio.assetNames.size() && g_Audio.assetNames[static_cast<size_t>(id)])
    return g_Audio.assetNames[static_cast<size_t>(id)];
  return "<undefined>";
}

int32_t Audio_GetType(int32_t id) {
  if (Audio_IsOff()) return -1;
  CAudioSound* s = Audio_GetSound(id);
  // Voice ids end here too, since Audio_GetSound does not resolve them.
  if (!s) return -1;
  return s->streamedFromFile ? 1 : 0;
}

int32_t Audio_GetAssetCount() { return static_cast<int32_t>(g_Audio.assetNames.size()); }

const char* Audio_GetAssetName(int32_t index) { return Slot(g_Audio.assetNames, index); }

int32_t Audio_FindAssetByName(const char* name) {
  if (!name) return -1;
  // The loop does not stop at a match, so the last duplicate wins: the same name at 2 and 5 gives
  // 5.
  int32_t found = -1;
  for (size_t i = 0; i < g_Audio.assetNames.size(); ++i)
    if (g_Audio.assetNames[i] && std::strcmp(g_Audio.assetNames[i], name) == 0) found = static_cast<int32_t>(i);
  return found;
}

// ---- voices ------------------------------------------------------------------------------------

CAudioVoice* Audio_AllocVoice(CAudioSound* sound, int32_t soundId, float priority) {
  const bool newOgg = sound->IsOggDriven();
  // A queue's pieces sit on one source, so the queue must keep to the voice that has it.
  if (sound->isPlayQueue)
    if (CAudioVoice* v = Audio_FindVoiceOfSound(soundId)) return v;
  for (CAudioVoice* v : g_Audio.voices) {
    const int32_t source = Audio_VoiceSource(v);
    if (CAudioSound* vs = Audio_GetSound(v->soundId); vs && vs->isPlayQueue) {
      int32_t queued = 0;
      alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
      // Pieces still queued on this source belong to that play queue, so the voice is kept even if
      // inactive.
      if (queued > 0) continue;
    }
    if (!v->active) return v;
    if (!v->oggDriven) {
      const int32_t state = AL_SourceState(source);
      // The sound has ended or never ran. Freeing the voice first hands the caller an emptied
      // source and cuts the link to its old emitter.
      if (state == AL_STOPPED || state == AL_INITIAL) {
        Audio_FreeVoice(v);
        return v;
      }
      continue;
    }
    // A stopped ogg voice goes only to another ogg sound, whose start lets the decoder close the
    // old stream. The old emitter must let go, or its changes would reach the new sound.
    if (v->stopped && newOgg && v->stopping == 0) {
      if (v->emitter) v->emitter->RemoveVoice(v);
      return v;
    }
  }
  if (static_cast<int32_t>(g_Audio.voices.size()) < g_Audio.maxVoices &&
      g_Audio.voices.size() < g_Audio.sources.size()) {
    auto* v = new CAudioVoice;
    // Taken before the push, so the first voice gets source 0, the second source 1, and so on.
    v->sourceIndex = static_cast<int32_t>(g_Audio.voices.size());
    g_Audio.voices.push_back(v);
    return v;
  }
  // Steal the lowest priority strictly below the new one.
  CAudioVoice* victim = nullptr;
  for (CAudioVoice* v : g_Audio.voices) {
    // An ogg-driven voice is not stolen for a sound that plays from a buffer.
    if (v->oggDriven && !newOgg) continue;
    // With priorities 5, 3 and 8, a new sound of 4 takes the voice at 3, while a new sound of 3
    // gets none because equal is not enough.
    if (v->priority < priority && (!victim || v->priority < victim->priority)) victim = v;
  }
  if (victim) Audio_StopVoice(victim, true);
  return victim;
}

void Audio_FillVoice(CAudioVoice* v, int32_t soundId, int32_t loop, float priority) {
  // A play queue whose voice goes to another sound is told: it must not feed
  // or stop a sound that is not its own.
  if (v->soundId != soundId)
    if (CAudioSound* q = Audio_GetSound(v->soundId); q && q->isPlayQueue && q->queueVoice == v) q->queueVoice = nullptr;
  // A new id for each play makes ids from the voice's earlier plays stop matching.
  v->voiceId = IdCounter_Take(g_Audio.nextVoiceId, kAudioVoiceBase + 1);
  v->soundId = soundId;
  v->loop = loop > 0;
  v->priority = priority;
  // Also undoes the zero gain that a soft stop leaves on the voice.
  v->gain = 1.0f;
  v->pitch = 1.0f;
  v->fadeEndTime = 0;
}

// Keeps the value within float range before the cast, which is undefined beyond it: NaN gives 0,
// 1e300 gives 3.0e38 and minus infinity gives -3.0e38.
float Audio_Priority(double p) {
  if (!std::isfinite(p)) return p != p ? 0.0f : (p > 0 ? 3.0e38f : -3.0e38f);
  if (p > 3.0e38) return 3.0e38f;
  if (p < -3.0e38) return -3.0e38f;
  return static_cast<float>(p);
}

// Null has two causes: missing is true when there is no such sound and false when its group is not
// loaded. The pointer is written without a check, so it must be valid.
CAudioSound* Audio_SoundToPlay(int32_t soundId, bool* missing) {
  CAudioSound* s = Audio_GetSound(soundId);
  *missing = !s;
  if (!s) {
    ErrorConsole->Output("Error: no sound exists for soundid %d\n", soundId);
    return nullptr;
  }
  if (!g_AudioGroups.IsLoaded(s->groupIndex)) {
    ErrorConsole->Output("%s: Audio Group %d is not loaded\n", Audio_GetName(soundId), s->groupIndex);
    return nullptr;
  }
  return s;
}

void Audio_SetListenerSource(int32_t source, float gain, float pitch) {
  alSourcef(source, AL_MAX_DISTANCE, 100000.0f);
  alSourcef(source, AL_GAIN, gain);
  alSourcef(source, AL_PITCH, pitch);
  // Relative to the listener at position 0, the sound has no distance or direction. The position
  // and velocity are rewritten because a reused source may still hold those of an emitter.
  alSourcei(source, AL_SOURCE_RELATIVE, 1);
  alSource3f(source, AL_POSITION, 0, 0, 0);
  alSource3f(source, AL_VELOCITY, 0, 0, 0);
}

int32_t Audio_PlaySound(int32_t soundId, double priority, int32_t loop) {
  if (!Audio_NewAudioOn()) return -1;
  bool missing = false;
  CAudioSound* s = Audio_SoundToPlay(soundId, &missing);
  // An unknown sound gives 0, one whose group is not loaded gives -1.
  if (!s) return missing ? 0 : -1;
  CAudioVoice* v = Audio_AllocVoice(s, soundId, Audio_Priority(priority));
  if (!v) return -1;
  const int32_t source = Audio_VoiceSource(v);
  // A queue already playing is left alone, and this comes before Audio_FillVoice so that its voice
  // keeps its id.
  if (s->isPlayQueue && AL_SourceState(source) == AL_PLAYING) return -1;
  if (const int32_t error = alGetError()) ErrorConsole->Output("Error before playing sample %d\n", error);
  Audio_FillVoice(v, soundId, loop, Audio_Priority(priority));
  v->listenerMask = g_Audio.defaultListenerMask;
  Audio_SetListenerSource(source, s->gain, s->pitch);
  const Status started = Audio_StartVoice(s, v);
  if (const int32_t error = alGetError()) ErrorConsole->Output("Error playing simple sound %d\n", error);
  return started ? v->voiceId : -1;
}

int32_t Audio_PlaySoundAt(int32_t soundId, double x, double y, double z, double reference, double maximum,
                          double factor, int32_t loop, double priority) {
  if (!Audio_NewAudioOn()) return -1;
  bool missing = false;
  CAudioSound* s = Audio_SoundToPlay(soundId, &missing);
  // Unlike Audio_PlaySound, a missing sound and an unloaded group both give 0.
  if (!s) return 0;
  CAudioVoice* v = Audio_AllocVoice(s, soundId, Audio_Priority(priority));
  if (!v) return -1;
  Audio_FillVoice(v, soundId, loop, Audio_Priority(priority));
  const int32_t source = Audio_VoiceSource(v);
  if (alGetError() != 0) ErrorConsole->Output("Error prior to playing sample\n");
  // The coordinates are in the world, so a relative flag left by an earlier sound is turned off.
  alSourcei(source, AL_SOURCE_RELATIVE, 0);
  alSourcef(source, AL_GAIN, s->gain);
  alSourcef(source, AL_PITCH, s->pitch);
  if (alGetError() != 0) ErrorConsole->Output("Error setting sample buffer\n");
  alSourcef(source, AL_MAX_DISTANCE, static_cast<float>(maximum));
  alSourcei(source, AL_DISTANCE_MODEL, Audio_GetFalloffModel());
  if (alGetError() != 0) ErrorConsole->Output("Error playing sample\n");
  alSourcef(source, AL_REFERENCE_DISTANCE, static_cast<float>(reference));
  alSourcef(source, AL_ROLLOFF_FACTOR, static_cast<float>(factor));
  alSource3f(source, AL_POSITION, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
  alSource3f(source, AL_VELOCITY, 0, 0, 0);
  if (alGetError() != 0) ErrorConsole->Output("Error updating sample position\n");
  return Audio_StartVoice(s, v) ? v->voiceId : -1;
}

// Picks one of three ways to start: a play queue, the ogg decoder or a ready buffer. A sound with
// none of these does not start. The caller must have filled the voice and set up its source before
// this.
Status Audio_StartVoice(CAudioSound* s, CAudioVoice* v) {
  const int32_t source = Audio_VoiceSource(v);
  bool started = false;
  if (s->isPlayQueue) {
    // The pieces are already queued on the source, so no buffer is attached.
    alSourcePlay(source);
    started = true;
  } else if (s->IsOggDriven()) {
    // A file not found leaves no resolved path: PlaySound says so and gives -1.
    if (s->streamedFromFile) (void)Audio_FindStreamFile(s);
    // A source a buffer played on before is emptied first; one a stream fed
    // is left to its decoder, which closes the old stream itself.
    if (!v->oggDriven) {
      // Stopped first because OpenAL refuses to change the buffer of a playing or paused source.
      alSourceStop(source);
      alSourcei(source, AL_BUFFER, 0);
      alGetError();
    }
    started = g_OggAudio.PlaySound(v->sourceIndex, s, v->loop, s->trackOffset, v->listenerMask, -1) != -1;
  } else if (s->alBuffer > 0) {
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, s->alBuffer);
    alBufferSetName(s->alBuffer, s->fileName);
    if (alGetError() != 0) ErrorConsole->Output("Error setting sample buffer\n");
    alSourcei(source, AL_LOOPING, v->loop ? 1 : 0);
    alSetCurrentGroup(v->listenerMask);
    alSourcePlay(source);
    // The start offset goes in after the play, which rewinds the source.
    if (s->trackOffset > 0.0f) {
      alSourcef(source, AL_SEC_OFFSET, s->trackOffset);
      Audio_CheckError("set track position offset failed");
    }
    started = true;
  }
  if (started) {
    v->stopped = false;
    // Kept on the voice so that Audio_StopVoice can still choose the right way once the sound
    // record is gone.
    v->oggDriven = s->IsOggDriven();
    v->active = true;
  } else if (v->emitter) {
    // A voice that did not start must not stay listed on its emitter.
    v->emitter->RemoveVoice(v);
  }
  return started;
}

void Audio_FreeVoice(CAudioVoice* v) {
  v->active = false;
  v->stopping = 0;
  v->stopped = false;
  if (v->emitter) v->emitter->RemoveVoice(v);
  const int32_t source = Audio_VoiceSource(v);
  // The flags and the emitter link are cleared above, so even a voice without a source ends up
  // free.
  if (!source) return;
  Audio_ReleaseQueuedBuffers(v, v->soundId, true);
  alSourceStop(source);
  // Detaches the buffer, since OpenAL will not delete one that a source still holds.
  alSourcei(source, AL_BUFFER, 0);
  alGetError();
}

// A hard stop ends the sound at once. A soft stop mutes it and marks it as stopping without
// stopping the source.
void Audio_StopVoice(CAudioVoice* v, bool hard) {
  CAudioSound* s = Audio_GetSound(v->soundId);
  // An inactive voice can still hold pieces of a play queue, so that case goes on.
  if (!v->active && !(s && s->isPlayQueue)) return;
  const int32_t source = Audio_VoiceSource(v);
  if (hard) {
    v->stopped = true;
    if (s ? s->IsOggDriven() : v->oggDriven) {
      if (v->active) {
        // The decoder feeds this source, so it is asked to stop the channel. The voice stays
        // active but marked stopped, which lets Audio_AllocVoice hand it to another ogg sound.
        g_OggAudio.StopChannel(v->sourceIndex);
        return;
      }
    }
    alSourceStop(source);
    if (const int32_t error = alGetError())
      ErrorConsole->Output("Error stopping sound %d error code %d\n", v->soundId, error);
    Audio_FreeVoice(v);
    return;
  }
  if (v->stopping != 0) return;
  v->stopping = 1;
  v->gain = 0.0f;
  // Makes the fading voice an early choice when Audio_AllocVoice needs one to steal.
  v->priority = -1000000000.0f;
  alSourcef(source, AL_GAIN, 0.0f);
}

void Audio_StopSound(int32_t id) {
  if (!Audio_NewAudioOn()) return;
  if (IsVoiceId(id)) {
    if (CAudioVoice* v = Audio_GetVoice(id)) Audio_StopVoice(v, false);
    return;
  }
  // A sound id stops all its voices, while a voice id above stops just that one.
  for (CAudioVoice* v : g_Audio.voices)
    if (v->soundId == id && !v->stopped) Audio_StopVoice(v, false);
}

void Audio_StopAll(bool hard) {
  if (Audio_IsOff()) return;
  for (CAudioVoice* v : g_Audio.voices) Audio_StopVoice(v, hard);
}

// ---- pausing and queries --------------------------------------------------------------------------

void Audio_PauseVoice(CAudioVoice* v) {
  if (!v->active || !Audio_GetSound(v->soundId)) return;
  const int32_t source = Audio_VoiceSource(v);
  // Only a playing source is paused, so a finished one cannot become paused and be started again
  // by a resume.
  if (AL_SourceState(source) != AL_PLAYING) return;
  alSourcePause(source);
  if (!v->oggDriven)
    if (const int32_t error = alGetError())
      ErrorConsole->Output("Error pausing sound %d error code %d\n", v->soundId, error);
}

void Audio_ResumeVoice(CAudioVoice* v) {
  if (!v->active || !Audio_GetSound(v->soundId)) return;
  const int32_t source = Audio_VoiceSource(v);
  // Playing a stopped source would start it from the beginning, so only a paused one is resumed.
  if (AL_SourceState(source) != AL_PAUSED) return;
  if (!v->oggDriven) alSetCurrentGroup(v->listenerMask);
  alSourcePlay(source);
  if (!v->oggDriven)
    if (const int32_t error = alGetError())
      ErrorConsole->Output("Error resuming sound %d error code %d\n", v->soundId, error);
}

void Audio_PauseSound(int32_t id) {
  if (!Audio_NewAudioOn()) return;
  if (IsVoiceId(id)) {
    if (CAudioVoice* v = Audio_GetVoice(id)) Audio_PauseVoice(v);
    return;
  }
  for (CAudioVoice* v : g_Audio.voices)
    if (v->soundId == id) Audio_PauseVoice(v);
}

void Audio_ResumeSound(int32_t id) {
  if (!Audio_NewAudioOn()) return;
  if (IsVoiceId(id)) {
    if (CAudioVoice* v = Audio_GetVoice(id)) Audio_ResumeVoice(v);
    return;
  }
  for (CAudioVoice* v : g_Audio.voices)
    if (v->soundId == id) Audio_ResumeVoice(v);
}

void Audio_PauseAll() {
  if (!Audio_NewAudioOn()) return;
  for (CAudioVoice* v : g_Audio.voices)
    if (v->active) Audio_PauseVoice(v);
  SoundHardware::PauseMusic();
}

void Audio_ResumeAll() {
  if (!Audio_NewAudioOn()) return;
  for (CAudioVoice* v : g_Audio.voices)
    if (v->active) Audio_ResumeVoice(v);
  SoundHardware::ResumeMusic();
}

bool Audio_IsVoicePaused(CAudioVoice* v) { return v->active && AL_SourceState(Audio_VoiceSource(v)) == AL_PAUSED; }

bool Audio_IsVoicePlaying(CAudioVoice* v) {
  if (!v->active) return false;
  CAudioSound* s = Audio_GetSound(v->soundId);
  if (!s) return false;
  // An ogg-driven voice counts as playing as long as it is active, without asking its source.
  if (s->IsOggDriven()) return true;
  const int32_t state = AL_SourceState(Audio_VoiceSource(v));
  // Paused counts as playing, so a paused sound is true in both Audio_IsPlaying and
  // Audio_IsPaused.
  return state == AL_PLAYING || state == AL_PAUSED;
}

bool Audio_IsPaused(int32_t id) {
  if (!Audio_NewAudioOn()) return false;
  if (IsVoiceId(id)) {
    CAudioVoice* v = Audio_GetVoice(id);
    return v && Audio_IsVoicePaused(v);
  }
  // One paused voice is enough. Voices under a soft stop count here, while Audio_IsPlaying passes
  // over them.
  for (CAudioVoice* v : g_Audio.voices)
    if (v->soundId == id && Audio_IsVoicePaused(v)) return true;
  return false;
}

bool Audio_IsPlaying(int32_t id) {
  if (!Audio_NewAudioOn()) return false;
  if (IsVoiceId(id)) {
    CAudioVoice* v = Audio_GetVoice(id);
    return v && Audio_IsVoicePlaying(v);
  }
  for (CAudioVoice* v : g_Audio.voices)
    if (v->soundId == id && v->stopping == 0 && Audio_IsVoicePlaying(v)) return true;
  return false;
}

// ---- channels and shutdown ------------------------------------------------------------------------

// Deletes every voice, the sources and their table; nothing may point at a
// voice afterwards (emitters and play queues forget theirs).
static void DeleteVoicesAndSources() {
  // Lists and queue pointers are cleared before the voices are deleted, so none is left dangling.
  for (CAudioEmitter* e : g_Audio.emitters)
    if (e) e->voices.clear();
  for (CAudioSound* q : g_Audio.playQueues)
    if (q) q->queueVoice = nullptr;
  for (int32_t source : g_Audio.sources) alSourcei(source, AL_BUFFER, 0);
  if (!g_Audio.sources.empty())
    alDeleteSources(static_cast<int32_t>(g_Audio.sources.size()), g_Audio.sources.data());
  alGetError();
  g_Audio.sources.clear();
  for (CAudioVoice* v : g_Audio.voices) delete v;
  g_Audio.voices.clear();
}

void Audio_SetChannelCount(int32_t n) {
  if (!Audio_NewAudioOn()) return;
  if (n > kAudioMaxSources) {
    ErrorConsole->Output("Audio channel count %d is more than the %d supported\n", n, kAudioMaxSources);
    return;
  }
  // Rounded first, then at least 2: 1 gives 2, 5 gives 6, 7 gives 10.
  if (n > 0) n += n % 4;
  if (n < 2) n = 2;
  // Limited again because the rounding can add up to 3.
  if (n > kAudioMaxSources) n = kAudioMaxSources;
  // Leaving here keeps the sounds playing when the count would not change.
  if (static_cast<size_t>(n) == g_Audio.sources.size()) return;
  ErrorConsole->Output("Audio setting channel count to %d\n", n);
  // The order matters: voices stop while the decoder still runs, and the decoder shuts down before
  // its sources are deleted. Audio_CreateSources starts it again.
  Audio_StopAll(true);
  g_OggAudio.Shutdown();
  DeleteVoicesAndSources();
  Audio_CreateSources(n);
}

void Audio_Shutdown() {
  if (Audio_IsOff()) return;
  Audio_StopAllRecorders();
  Audio_StopAll(true);
  g_OggAudio.Shutdown();
  g_AudioGroups.Free();
  // Sources go before the sounds below, because a buffer still attached to a source cannot be
  // deleted.
  DeleteVoicesAndSources();
  for (CAudioEmitter* e : g_Audio.emitters) delete e;
  g_Audio.emitters.clear();
  Audio_FreeAssets();
  for (std::vector<CAudioSound*>* list : {&g_Audio.bufferSounds, &g_Audio.playQueues, &g_Audio.streams}) {
    for (CAudioSound* s : *list) {
      // Free deletes the AL buffer, which the destructor does not do.
      if (s) s->Free();
      delete s;
    }
    list->clear();
  }
  delete g_Audio.listener;
  g_Audio.listener = nullptr;
  // Fixed starting values, so a later Audio_Init does not inherit the channel count, falloff model
  // or mask set before.
  g_Audio.maxVoices = 127;
  g_Audio.recordingDevices.clear();
  g_Audio.falloffModel = 0;
  g_Audio.defaultListenerMask = 1;
}
