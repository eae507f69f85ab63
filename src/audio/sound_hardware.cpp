// SoundHardware and the music player (see sound_hardware.h).
#include "audio/sound_hardware.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/alc_device.h"
#include "audio/audio_engine.h"
#include "audio/kxopenal.h"
#include "audio/mci.h"
#include "base/console.h"
#include "base/game_data.h"
#include "base/game_header.h"
#include "base/memory_manager.h"
#include "base/runner_state.h"
#include "base/frame_timer.h"
#include "base/saturate.h"

// Plays short sounds through OpenAL and music through text commands to the MCI player, with
// g_SoundHardware as the state both share. Init opens the device and context, and Quit takes
// everything down again. A short sound is a slot with a sample, which is one buffer made from a
// WAV image and four sources that play it in turn. Music is one track at a time, addressed as
// MediaFile plus the number in musicAlias, where 0 means there is none. Volume changes only set up
// a fade, which Tick then carries out a step per call.
SoundHardwareState g_SoundHardware;

SoundHardwareState::~SoundHardwareState() {
  for (SoundSlot& s : slots) delete s.sample;
  KX_FREE(musicFileName);
}

namespace {

// Reading the AL error also clears it, so a check straight after a call keeps its error from being
// blamed on a later one.
void CheckAL() {
  if (const int32_t e = alGetError()) ErrorConsole->Output("AL Error : %08x(%d)\n", e, e);
}

// Sends an MCI command; on failure logs `format` with (args..., error text).
template <typename... Args>
int32_t Mci(const char* command, const char* format, Args... args) {
  // The error text is passed last, so each format must end its arguments with a %s for it, after
  // those for args. A failure is only logged and returned: the caller decides whether to go on.
  char reply[256];
  const int32_t error = MCI_SendString(command, reply, sizeof reply);
  if (error != MCI_OK) {
    char text[256];
    MCI_GetErrorString(error, text, sizeof text);
    ErrorConsole->Output(format, args..., text);
  }
  return error;
}

}  // namespace

// Walks the chunks up to the first data chunk and makes an AL buffer of it. Returns 0 for whatever
// it does not take: no RIFF/WAVE head, a format other than plain PCM, or no whole frame of data.
int32_t Sound_BufferFromWAV(const uint8_t* bytes, size_t size, const char* name) {
  if (!bytes || size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) return 0;
  size_t pos = 12;
  bool haveFormat = false;
  uint16_t channels = 0, bits = 0;
  uint32_t rate = 0;
  const uint8_t* data = nullptr;
  size_t dataSize = 0;
  while (pos + 8 <= size) {
    const uint8_t* tag = bytes + pos;
    size_t chunk = GameData_U32(bytes + pos + 4);
    pos += 8;
    // The loop condition keeps pos within size, so this subtraction cannot wrap, while pos + chunk
    // could on a huge chunk length.
    if (chunk > size - pos) {
      // A data chunk longer than the image is cut to what the image holds.
      if (std::memcmp(tag, "data", 4) != 0) return 0;
      chunk = size - pos;
    }
    if (std::memcmp(tag, "fmt ", 4) == 0) {
      // The fields read below end at byte 16 of the chunk. Format tag 1 is PCM.
      if (chunk < 16 || GameData_U16(bytes + pos) != 1) return 0;
      channels = GameData_U16(bytes + pos + 2);
      rate = GameData_U32(bytes + pos + 4);
      bits = GameData_U16(bytes + pos + 14);
      haveFormat = true;
    } else if (std::memcmp(tag, "data", 4) == 0) {
      // The format must come first, since the walk ends at the data chunk.
      if (!haveFormat) return 0;
      data = bytes + pos;
      dataSize = chunk;
      break;
    }
    // RIFF chunks start on even offsets: a chunk of 5 bytes is followed by a pad byte, so pos
    // moves on by 6.
    pos += chunk + (chunk & 1);
  }
  // The rate and, below, the size are passed on as int32_t, hence the upper limits.
  if (!data || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate == 0 || rate > 0x7FFFFFFF)
    return 0;
  int32_t format = channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
  // In OpenAL each 8-bit format constant is one below its 16-bit counterpart.
  if (bits == 8) format -= 1;
  const size_t frame = static_cast<size_t>(channels) * (bits / 8);
  // Cuts a partial frame off the end: 16-bit stereo has frames of 4 bytes, so 1003 bytes become
  // 1000.
  dataSize -= dataSize % frame;
  if (dataSize == 0 || dataSize > 0x7FFFFFFF) return 0;
  const int32_t buffer = AL_NewBuffer(format, data, static_cast<int32_t>(dataSize), static_cast<int32_t>(rate));
  if (buffer == 0) return 0;
  if (name) alBufferSetName(buffer, name);
  return buffer;
}

namespace SoundHardware {

void Init() {
  if (Audio_IsOff()) return;
  g_SoundHardware.initialised = true;
  KX_FREE(g_SoundHardware.musicFileName);
  g_SoundHardware.musicFileName = nullptr;
  g_SoundHardware.device = alcOpenDevice(nullptr);
  g_SoundHardware.context = alcCreateContext(g_SoundHardware.device, nullptr);
  // Without a context the device is closed again, but initialised stays set, so a later Quit still
  // runs its clean-up.
  if (!g_SoundHardware.context) {
    alcCloseDevice(g_SoundHardware.device);
    g_SoundHardware.device = nullptr;
  } else {
    alcMakeContextCurrent(g_SoundHardware.context);
  }
  CheckAL();
}

void Quit() {
  if (Audio_IsOff() || !g_SoundHardware.initialised) return;
  // The music is stopped while the player still takes commands, so this comes before MCI_Shutdown.
  Audio_Shutdown();
  Music_Stop();
  MCI_Shutdown();
  // The device goes first: its thread must be done with the context.
  ALCcontext* context = alcGetCurrentContext();
  ALCdevice_struct* device = context ? context->device : g_SoundHardware.device;
  if (device && alcGetError(device) == 0) alcCloseDevice(device);
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(g_SoundHardware.context);
  g_SoundHardware.context = nullptr;
  g_SoundHardware.device = nullptr;
  for (SoundSlot& s : g_SoundHardware.slots) delete s.sample;
  // The empty vector is what tells QuitHardware in sound.cpp to make the sounds forget their slot
  // numbers.
  g_SoundHardware.slots.clear();
  KX_FREE(g_SoundHardware.musicFileName);
  g_SoundHardware.musicFileName = nullptr;
  g_SoundHardware.musicAlias = 0;
  g_SoundHardware.initialised = false;
}

void ApplyOptions() {}

// Hands out the lowest slot not in use, or adds one at the end. Kind 3 is stored as 1, so that a
// test for kind 1 covers both kinds of music.
int32_t NewSlot(int32_t kind) {
  std::vector<SoundSlot>& slots = g_SoundHardware.slots;
  size_t i = 0;
  while (i < slots.size() && slots[i].used) ++i;
  if (i == slots.size()) slots.emplace_back();
  // Overwrites whatever the slot held without freeing it, so a slot must have lost its sample
  // before it is marked unused.
  slots[i] = SoundSlot{};
  slots[i].used = true;
  slots[i].kind = kind == 3 ? 1 : kind;
  return static_cast<int32_t>(i);
}

SoundHardwareSample* Load(const uint8_t* bytes, size_t size, const char* name) {
  if (Audio_IsOff()) return nullptr;
  const int32_t buffer = Sound_BufferFromWAV(bytes, size, name);
  if (!buffer) {
    if (const int32_t e = alGetError())
      ErrorConsole->Output("AL error on load %08x(%d)\n", e, e);
    else
      ErrorConsole->Output("error on loading sfx\n");
    return nullptr;
  }
  auto* sample = new SoundHardwareSample;
  // The four sources share the one buffer, so up to four plays of a sound can overlap.
  sample->buffer = buffer;
  alGenSources(4, sample->sources);
  CheckAL();
  for (int32_t source : sample->sources) {
    alSourcei(source, AL_BUFFER, buffer);
    CheckAL();
  }
  alBufferSetName(buffer, name);
  CheckAL();
  return sample;
}

// Takes any number, -1 included, and does nothing where there is no sample. The slot stays marked
// as used, so NewSlot does not give its number to another sound.
void Unload(int32_t slot) {
  if (slot < 0 || static_cast<size_t>(slot) >= g_SoundHardware.slots.size()) return;
  SoundHardwareSample* sample = g_SoundHardware.slots[static_cast<size_t>(slot)].sample;
  if (!sample) return;
  g_SoundHardware.slots[static_cast<size_t>(slot)].sample = nullptr;
  for (int32_t source : sample->sources) alSourceStop(source);
  // The sources go before the buffer, because OpenAL refuses to delete a buffer that is still
  // attached to a source.
  alDeleteSources(4, sample->sources);
  alDeleteBuffers(1, &sample->buffer);
  CheckAL();
  delete sample;
}

void Play(SoundHardwareSample* sample, bool loop) {
  const int32_t source = sample->sources[sample->nextSource];
  // Goes round the sources 0, 1, 2, 3, 0. A fifth play while four still sound starts again on the
  // source used longest ago and cuts that play off.
  sample->nextSource = sample->nextSource == 3 ? 0 : sample->nextSource + 1;
  // The gain is set at each play because Tick leaves sources alone that are not playing. A volume
  // of 0.5 under a master volume of 0.8 gives 0.4.
  alSourcef(source, AL_GAIN, sample->volume * g_SoundHardware.masterVolume);
  CheckAL();
  alSourcei(source, AL_LOOPING, loop ? 1 : 0);
  CheckAL();
  alSourcePlay(source);
  CheckAL();
}

bool Playing(SoundHardwareSample* sample) {
  for (int32_t source : sample->sources) {
    int32_t state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) return true;
  }
  return false;
}

void Stop(SoundHardwareSample* sample) {
  for (int32_t source : sample->sources) alSourceStop(source);
}

// Plans a fade from the present volume, and a call during a fade replaces it. At 50 frames a
// second perFrame is 20, so 500 ms make 25 steps, and going from 1.0 to 0.5 moves the volume by
// -0.02 a step. Zero or negative milliseconds make one step.
void SetVolume(SoundHardwareSample* sample, float volume, int32_t milliseconds) {
  const double fps = FrameTimer_GameSpeed();
  const int32_t perFrame = std::max(1, fps > 0.0 ? Saturate_ToInt32(1000.0 / fps) : 33);
  const int32_t steps = std::max(1, milliseconds / perFrame);
  // Only NaN differs from itself. Let through, it would stay in the volume, since each step adds
  // to the last value.
  if (!(volume == volume)) volume = 0.0f;
  if (sample) {
    sample->fadeFrames = steps;
    sample->volumeStep = (volume - sample->volume) / static_cast<float>(steps);
  } else {
    g_SoundHardware.musicFadeFrames = steps;
    g_SoundHardware.musicFadeStep = (volume - g_SoundHardware.musicVolume) / static_cast<float>(steps);
  }
}

// Sources take up the new value at their next Play or fade step.
void SetMasterVolume(float volume) { g_SoundHardware.masterVolume = volume == volume ? volume : 0.0f; }

void Tick() {
  if (Audio_IsOff() || !g_SoundHardware.initialised) return;
  KXOpenAL_CheckDevice();
  Audio_CheckError("SoundHardware::Tick");
  for (SoundSlot& slot : g_SoundHardware.slots) {
    SoundHardwareSample* s = slot.used ? slot.sample : nullptr;
    if (!s || s->fadeFrames <= 0) continue;
    s->volume = std::clamp(s->volume + s->volumeStep, 0.0f, 1.0f);
    --s->fadeFrames;
    for (int32_t source : s->sources) {
      int32_t state = 0;
      alGetSourcei(source, AL_SOURCE_STATE, &state);
      if (state == AL_PLAYING) alSourcef(source, AL_GAIN, g_SoundHardware.masterVolume * s->volume);
    }
  }
  if (g_SoundHardware.musicFadeFrames > 0) {
    --g_SoundHardware.musicFadeFrames;
    // The volume is kept here even while no track is open, and Music_Play gives it to the next
    // one.
    g_SoundHardware.musicVolume += g_SoundHardware.musicFadeStep;
    Music_SetVolume(g_SoundHardware.musicVolume);
  }
}

void PlayMP3(const char* name, bool loop) {
  if (Audio_IsOff()) return;
  // This frees musicFileName, so name must not point to it: it is copied only afterwards.
  if (g_SoundHardware.musicFileName) StopMusic();
  const size_t n = std::strlen(name) + 1;
  g_SoundHardware.musicFileName = static_cast<char*>(KX_ALLOC(n));
  std::memcpy(g_SoundHardware.musicFileName, name, n);
  Music_Play(name, loop);
}

// Plays the MP3 of the same name in place of the MIDI file: "tune.mid" becomes "tune.mp3", and
// that is also the name kept in musicFileName.
void PlayMIDI(const char* name, bool loop) {
  std::string mp3 = name;
  const size_t dot = mp3.find_last_of('.');
  if (dot != std::string::npos) mp3.resize(dot);
  mp3 += ".mp3";
  PlayMP3(mp3.c_str(), loop);
}

void PauseMusic() {
  if (Audio_IsOff() || g_SoundHardware.musicAlias == 0) return;
  char command[64];
  std::snprintf(command, sizeof command, "pause MediaFile%d", g_SoundHardware.musicAlias);
  Mci(command, "error pausing mp3 file - %s\n");
}

void ResumeMusic() {
  if (Audio_IsOff() || g_SoundHardware.musicAlias == 0) return;
  char command[64];
  std::snprintf(command, sizeof command, "resume MediaFile%d", g_SoundHardware.musicAlias);
  Mci(command, "error resuming mp3 file - %s\n");
}

void StopMusic() {
  KX_FREE(g_SoundHardware.musicFileName);
  g_SoundHardware.musicFileName = nullptr;
  Music_Stop();
}

}  // namespace SoundHardware

void Music_Play(const char* name, bool loop) {
  std::string path = name;
  // A name that does not start with a separator is taken from the game's directory.
  if (name[0] != '\\' && name[0] != '/') path = std::string(RunnerGetGameDirectory()) + name;
  // The commands below all name this number. They are sent even if an earlier one failed, each
  // logging its own error.
  const int32_t alias = ++g_SoundHardware.musicAlias;
  char command[2300];
  std::snprintf(command, sizeof command, "open \"%s\" type mpegvideo alias MediaFile%d", path.c_str(), alias);
  Mci(command, "error opening mp3 file %s - %s\n", path.c_str());
  std::snprintf(command, sizeof command, "set MediaFile%d time format milliseconds", alias);
  Mci(command, "error opening set file time format for %s - %s\n", path.c_str());
  std::snprintf(command, sizeof command, "set MediaFile%d seek exactly on", alias);
  Mci(command, "error opening set file seek exactly for %s - %s\n", path.c_str());
  std::snprintf(command, sizeof command, loop ? "play MediaFile%d repeat" : "play MediaFile%d", alias);
  Mci(command, "error playing file for %s - %s\n", path.c_str());
  // Comes after the open, since the alias must exist before its volume can be set.
  Music_SetVolume(g_SoundHardware.musicVolume);
}

void Music_SetVolume(float volume) {
  if (g_SoundHardware.musicAlias == 0) return;
  // The player counts volume in thousandths: 0.5 is sent as 500.
  const int32_t scaled = Saturate_ToInt32(static_cast<double>(volume) * 1000.0);
  char command[96];
  std::snprintf(command, sizeof command, "setaudio MediaFile%d volume to %d", g_SoundHardware.musicAlias, scaled);
  Mci(command, "error setting mp3 volume to %g(%d) - %s\n", static_cast<double>(volume), scaled);
}

bool Music_IsPlaying() {
  if (g_SoundHardware.musicAlias == 0) return false;
  char command[64], reply[64];
  std::snprintf(command, sizeof command, "status MediaFile%d mode", g_SoundHardware.musicAlias);
  const int32_t error = MCI_SendString(command, reply, sizeof reply);
  if (error != MCI_OK) {
    char text[256];
    MCI_GetErrorString(error, text, sizeof text);
    ErrorConsole->Output("error getting mp3 status - %s\n", text);
    return false;
  }
  // Paused counts as playing here, so that Music_Stop also rewinds and stops a paused track before
  // it closes it.
  return strcasecmp(reply, "playing") == 0 || strcasecmp(reply, "paused") == 0;
}

void Music_Stop() {
  if (g_SoundHardware.musicAlias == 0) return;
  const int32_t alias = g_SoundHardware.musicAlias;
  char command[64];
  if (!Music_IsPlaying()) {
    // A file that played out keeps its alias number counting, but its
    // decoded samples go.
    std::snprintf(command, sizeof command, "close MediaFile%d", alias);
    (void)MCI_SendString(command, nullptr, 0);  // (a file that played out and will not close has nothing left to free)
    return;
  }
  std::snprintf(command, sizeof command, "seek MediaFile%d to start", alias);
  Mci(command, "error stopping mp3 file seeking - %s\n");
  std::snprintf(command, sizeof command, "stop MediaFile%d", alias);
  Mci(command, "error stopping mp3 - %s\n");
  std::snprintf(command, sizeof command, "close MediaFile%d", alias);
  Mci(command, "error closing mp3 - %s\n");
  // With 0 the pause, resume and volume calls do nothing, and the next track counts from 1 again.
  g_SoundHardware.musicAlias = 0;
}
