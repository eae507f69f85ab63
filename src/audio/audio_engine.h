// The audio engine: the sound system of games whose options select it (the
// new-audio flag; otherwise the legacy sound system plays their sounds). It
// keeps the game's sounds as CAudioSound records, gives every sound and every
// playing instance a number that scripts hold, and plays each instance as a
// CAudioVoice bound to one source of the mixing library.
//
// Sound ids share one number space:
//   0 .. count-1          sound assets, in SOND order
//   100000 + i            buffer sound i
//   200000 + i            play queue i
//   300000 + i (< 400000) stream i
//   400000 and above      voice ids of playing instances (from 400001,
//                         counted for the whole process)
//
// Every operation does nothing (and answers its empty result) while audio is
// off ("-noaudio") or the new-audio flag is clear. Everything here runs on
// the main thread; Ogg-driven voices are handed to decoder threads through
// channel commands (audio_ogg.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/status.h"

constexpr int32_t kAudioBufferSoundBase = 100000;
constexpr int32_t kAudioQueueBase = 200000;
constexpr int32_t kAudioStreamBase = 300000;
constexpr int32_t kAudioVoiceBase = 400000;
// The most sources audio_channel_num may ask for.
constexpr int32_t kAudioMaxSources = 256;

struct CAudioVoice;
struct CAudioEmitter;

struct CAudioSound {
  char* fileName = nullptr;  // owned
  float gain = 1.0f;
  float pitch = 1.0f;
  // The AUDO entry's bytes (a WAV image or an Ogg stream) and their length;
  // null while the sound has no data (its audio group is not loaded).
  const uint8_t* sampleData = nullptr;
  int32_t sampleLength = 0;
  int32_t sourceBufferId = -1;  // the byte buffer of a buffer sound
  int32_t audoIndex = -1;
  int32_t alBuffer = 0;  // 0 or -1 when none
  float fadeStart = 0.0f, fadeTarget = 0.0f;
  int64_t fadeStartTime = 0, fadeEndTime = 0;  // end 0: no fade
  bool streamedFromFile = false;
  bool compressed = false;
  bool decompressOnLoad = false;
  bool destroyed = false;
  const uint8_t* oggData = nullptr;
  int32_t oggSize = 0;
  char* resolvedPath = nullptr;  // owned
  float duration = 0.0f;
  int32_t sampleRate = 0;
  int32_t channels = 1;
  int64_t lengthFrames = 0;
  float trackOffset = 0.0f;
  int32_t groupIndex = 0;
  int32_t queueFormat = 0;    // 1 unsigned 8-bit, 4 signed 16-bit
  int32_t queueChannels = 0;  // 0 mono, 1 stereo, 2 3d
  int32_t queueRate = 0;
  CAudioVoice* queueVoice = nullptr;  // cleared when the voice goes to another sound
  bool isPlayQueue = false;

  ~CAudioSound();
  // Back to a fresh record (texts freed).
  void Reset();
  // Releases the library buffer and the owned texts.
  void Free();
  bool IsOggDriven() const { return streamedFromFile || compressed; }
};

struct CAudioVoice {
  bool loop = false;
  bool active = false;
  int32_t stopping = 0;  // soft-stop countdown, 0 when not stopping
  bool oggDriven = false;
  bool stopped = false;  // a hard stop was asked
  int32_t sourceIndex = -1;
  int32_t voiceId = 0;
  int32_t soundId = -1;
  float priority = 1.0f;
  float pitch = 1.0f;
  float gain = 1.0f;
  int32_t listenerMask = 1;
  float fadeStart = 0.0f, fadeTarget = 0.0f;
  int64_t fadeStartTime = 0, fadeEndTime = 0;
  CAudioEmitter* emitter = nullptr;
};

struct CAudioEmitter {
  float x = 0, y = 0, z = 0;
  float vx = 0, vy = 0, vz = 0;
  bool active = false;
  float falloffReference = 100.0f;
  float falloffMaximum = 100000.0f;
  float falloffFactor = 1.0f;
  float gain = 1.0f;
  float pitch = 1.0f;
  int32_t listenerMask = 1;
  std::vector<CAudioVoice*> voices;  // not owned; an entry may be null

  void AddVoice(CAudioVoice* voice);
  void RemoveVoice(CAudioVoice* voice);
};

struct CAudioListener {
  float x = 0, y = 0, z = 0;
  float vx = 0, vy = 0, vz = 0;
  float atX = 0, atY = 0, atZ = 1;
  float upX = 0, upY = 1, upZ = 0;
  float gain = 1.0f;
};

struct CAudioRecorder;

// Module state of the engine.
struct AudioEngineState {
  std::vector<CAudioSound*> assets;       // by asset index; entries may be null
  std::vector<char*> assetNames;          // parallel, owned
  std::vector<CAudioSound*> bufferSounds; // slot i: id 100000 + i
  std::vector<CAudioSound*> playQueues;   // slot i: id 200000 + i
  std::vector<CAudioSound*> streams;      // slot i: id 300000 + i
  std::vector<CAudioVoice*> voices;       // position i plays on source i
  std::vector<CAudioEmitter*> emitters;   // id = position; records made on first need
  std::vector<CAudioRecorder*> recorders;
  std::vector<std::string> recordingDevices;
  std::vector<int32_t> sources;  // library source ids
  int32_t maxVoices = 127;
  int32_t nextVoiceId = kAudioVoiceBase + 1;  // never reset: ids repeat only after 2^31 plays
  CAudioListener* listener = nullptr;
  int32_t defaultListenerMask = 1;
  int32_t falloffModel = 0;
  int64_t tickTime = 0;
  // The game's new-audio option, handed over by the options reader.
  bool newAudioOption = false;

  // Whatever a run left (a loader pass without a game, say) goes with the
  // process; the library's records went with its context.
  ~AudioEngineState();
};
extern AudioEngineState g_Audio;

// ---- flags ---------------------------------------------------------------------------
// "-noaudio" was given.
bool Audio_IsOff();
// The engine is in use: audio on and the game's new-audio option set.
bool Audio_NewAudioOn();
bool Audio_IsNewSystem();
// The options reader hands over the game's new-audio option.
void Audio_SetNewAudioOption(bool on);

// ---- start-up, chunks and preparation --------------------------------------------------
void Audio_Init();
void Audio_CreateSources(int32_t n);
// SOND reader (new audio system).
void Audio_Load(const uint8_t* body, uint32_t length, uint8_t* base);
// AUDO reader: the game file's (base = the image, group 0; a bad entry is a
// damaged file) or an audio group file's (Audio_WAVsFromImage).
void Audio_WAVs(const uint8_t* body, uint32_t length, uint8_t* base, int32_t group);
// The same over an image of `baseLength` bytes; false (nothing changed) when
// an entry does not lie inside it.
bool Audio_WAVsFromImage(const uint8_t* body, uint32_t length, const uint8_t* base, size_t baseLength,
                         int32_t group);
void Audio_Prepare();
void Audio_PrepareSound(CAudioSound* sound, int32_t group);
// Frees every asset record and name (start of a chunk pass and shutdown).
void Audio_FreeAssets();

// ---- lookups ------------------------------------------------------------------------------
CAudioSound* Audio_GetSound(int32_t id);
CAudioVoice* Audio_GetVoice(int32_t id);
CAudioVoice* Audio_FindVoiceOfSound(int32_t id);
bool Audio_Exists(int32_t id);
// The name of a sound, or "<undefined>"; a voice id stands for its sound.
const char* Audio_GetName(int32_t id);
int32_t Audio_GetType(int32_t id);
int32_t Audio_GetAssetCount();
const char* Audio_GetAssetName(int32_t index);
int32_t Audio_FindAssetByName(const char* name);
// The library source id of a voice (0 for none).
int32_t Audio_VoiceSource(const CAudioVoice* voice);

// ---- playing ---------------------------------------------------------------------------------
CAudioVoice* Audio_AllocVoice(CAudioSound* sound, int32_t soundId, float priority);
// Fills a voice for a new play: the next voice id, the sound, loop, priority,
// gain and pitch 1, no fade. A play queue the voice played for lets go of it.
void Audio_FillVoice(CAudioVoice* voice, int32_t soundId, int32_t loop, float priority);
// The sound a play names, or none: a sound that does not exist ("Error: no
// sound exists for soundid %d") or whose audio group is not loaded ("%s:
// Audio Group %d is not loaded") is logged; `missing` tells the two apart.
CAudioSound* Audio_SoundToPlay(int32_t soundId, bool* missing);
// A source set up for a sound played at the listener: maximum distance
// 100000, the gain and pitch, relative, at rest at the origin.
void Audio_SetListenerSource(int32_t source, float gain, float pitch);
// A script's priority as a float (out-of-range values held at the float's
// limits, a value that is no number as 0).
float Audio_Priority(double priority);
int32_t Audio_PlaySound(int32_t sound, double priority, int32_t loop);
int32_t Audio_PlaySoundAt(int32_t sound, double x, double y, double z, double reference, double maximum,
                          double factor, int32_t loop, double priority);
int32_t Audio_PlaySoundOn(int32_t emitter, int32_t sound, int32_t loop, double priority);
// Done when the voice plays; a voice that could not start (a sound with no
// library buffer, a stream whose file is missing) is left inactive and a play
// gives -1 for it, no voice id.
Status Audio_StartVoice(CAudioSound* sound, CAudioVoice* voice);
void Audio_StopVoice(CAudioVoice* voice, bool hard);
void Audio_FreeVoice(CAudioVoice* voice);
void Audio_StopSound(int32_t id);
void Audio_StopAll(bool hard);
void Audio_PauseVoice(CAudioVoice* voice);
void Audio_PauseSound(int32_t id);
void Audio_PauseAll();
void Audio_ResumeVoice(CAudioVoice* voice);
void Audio_ResumeSound(int32_t id);
void Audio_ResumeAll();
bool Audio_IsPlaying(int32_t id);
bool Audio_IsPaused(int32_t id);
bool Audio_IsVoicePlaying(CAudioVoice* voice);
bool Audio_IsVoicePaused(CAudioVoice* voice);
void Audio_SetChannelCount(int32_t n);
void Audio_Shutdown();
// Reads the library error; logs "OpenAL error: %d (%s)\n" (or without a tag)
// and returns it.
int32_t Audio_CheckError(const char* tag);
// Logs a library error code that one call gave (nothing for 0) as
// Audio_CheckError does; returns it.
int32_t Audio_ReportError(int32_t error, const char* tag);

// ---- tick, gains, pitch, positions -----------------------------------------------------------
void Audio_Tick();
void Audio_SetSoundGain(int32_t id, float gain, int32_t milliseconds);
void Audio_SetVoiceGain(CAudioVoice* voice, float gain, int32_t milliseconds);
void Audio_SetGroupGain(int32_t group, float gain, int32_t milliseconds);
float Audio_GetGain(int32_t id);
float Audio_GetPitch(int32_t id);
void Audio_SetPitch(int32_t id, float pitch);
int32_t Audio_GetVoiceListenerMask(int32_t id);
void Audio_SetVoiceListenerMask(int32_t id, int32_t mask);
double Audio_GetTrackPos(int32_t id);
void Audio_SetTrackPos(int32_t id, float seconds);
double Audio_GetSoundLength(int32_t id);

// ---- emitters ---------------------------------------------------------------------------------
int32_t Audio_CreateEmitter();
bool Audio_EmitterExists(int32_t id);
int32_t Audio_CountEmitters();
void Audio_FreeEmitter(int32_t id);
void Audio_EmitterSetPosition(int32_t id, float x, float y, float z);
void Audio_EmitterSetVelocity(int32_t id, float x, float y, float z);
void Audio_EmitterSetFalloff(int32_t id, float reference, float maximum, float factor);
void Audio_EmitterSetGain(int32_t id, float gain);
void Audio_EmitterSetPitch(int32_t id, float pitch);
void Audio_EmitterSetListenerMask(int32_t id, int32_t mask);
void Audio_EmitterGetPosition(int32_t id, float* x, float* y, float* z);
void Audio_EmitterGetVelocity(int32_t id, float* x, float* y, float* z);
float Audio_EmitterGetGain(int32_t id);
float Audio_EmitterGetPitch(int32_t id);
int32_t Audio_EmitterGetListenerMask(int32_t id);

// ---- listener and falloff --------------------------------------------------------------------
void Audio_SetListenerPosition(int32_t index, float x, float y, float z);
void Audio_SetListenerVelocity(int32_t index, float x, float y, float z);
void Audio_SetListenerOrientation(int32_t index, float atX, float atY, float atZ, float upX, float upY, float upZ);
void Audio_SetMasterGain(int32_t index, float gain);
float Audio_GetMasterGain(int32_t index);
int32_t Audio_GetListenerCount();
int32_t Audio_GetListenerInfo(int32_t index);
int32_t Audio_GetListenerData(int32_t index);
int32_t Audio_GetListenerMask();
void Audio_SetListenerMask(int32_t mask);
void Audio_SetFalloffModel(int32_t model);
int32_t Audio_GetFalloffModel();

// ---- game flow -----------------------------------------------------------------------------------
// The audio end step at game end: the sound system's quit.
void Audio_Finish();
// Posts the "audio_system_status" async event after the game starts.
void Audio_PostSystemStatus();
// Registers the sound, CD, MCI and audio built-ins.
void InitSoundFunctions();
