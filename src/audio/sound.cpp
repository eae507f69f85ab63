// The legacy sound system (see sound.h).
#include "audio/sound.h"

#include <cstring>
#include <strings.h>

#include "audio/audio_engine.h"
#include "audio/mci.h"
#include "audio/sound_hardware.h"
#include "base/console.h"
#include "base/file_system.h"
#include "base/game_data.h"
#include "base/load_save.h"
#include "base/memory_manager.h"
#include "base/text_conversions.h"
#include "vm/vm_profiler.h"

// Keeps the table of legacy sounds and turns play, stop and volume requests into calls on
// SoundHardware. Sound_Init builds the table from the game file, Wave_Init then ties its entries
// to their WAV images, and Sound_Prepare loads those marked for preload, so the three run in that
// order. g_Sound holds two vectors of equal length, sounds and names, both indexed by sound
// number. A sound reaches its sample through a slot number in g_SoundHardware, while MP3 and MIDI
// files are played by name.
SoundState g_Sound;

SoundState::~SoundState() {
  for (CSound* s : sounds) delete s;
  for (char* n : names) KX_FREE(n);
}

namespace {

bool EndsWith(const char* text, const char* ending) {
  if (!text) return false;
  const size_t n = std::strlen(text), m = std::strlen(ending);
  return n >= m && std::memcmp(text + n - m, ending, m) == 0;
}

// Null for a number out of range, such as the -1 of a sound not loaded, and for a slot not in use.
// The pointer goes into the slots vector, so it must not be kept across NewSlot, which may grow
// the vector.
SoundSlot* Slot(int32_t slot) {
  if (slot < 0 || static_cast<size_t>(slot) >= g_SoundHardware.slots.size()) return nullptr;
  SoundSlot* s = &g_SoundHardware.slots[static_cast<size_t>(slot)];
  return s->used ? s : nullptr;
}

// The stored name stays after a track has played out, so a match tells which file the music player
// was last given, not that it can be heard.
bool MusicIsCurrent(const char* fileName) {
  return g_SoundHardware.musicFileName && fileName && std::strcmp(g_SoundHardware.musicFileName, fileName) == 0;
}

}  // namespace

// ---- CSound -------------------------------------------------------------------------------

// The sample goes before the file bytes it may play from.
CSound::~CSound() {
  FreeSample();
  KX_FREE(extension);
  KX_FREE(fileName);
  KX_FREE(fileData);
}

// The new bytes are read before anything old is freed, so a file that is missing or cannot be read
// leaves the sound as it was.
bool CSound::LoadFromFile(const char* file, int32_t newKind, bool newPreload) {
  int32_t size = 0;
  uint8_t* bytes = nullptr;
  if (file && LoadSave_SaveFileExists(file))
    bytes = LoadSave_ReadSaveFile(file, &size);
  else if (file && LoadSave_BundleFileExists(file))
    bytes = LoadSave_ReadBundleFile(file, &size);
  if (!bytes) return false;
  FreeSample();
  KX_FREE(extension);
  KX_FREE(fileName);
  KX_FREE(fileData);
  extension = File_GetExt(file);
  const char* slash = std::strrchr(file, '/');
  const char* backslash = std::strrchr(file, '\\');
  // The later of the two separators wins, so "sfx/hit.wav" is kept as "hit.wav".
  const char* base = slash > backslash ? slash : backslash;
  fileName = Common_CopyText(base ? base + 1 : file);
  // The sound takes over the buffer and frees it in its destructor or at the next load.
  fileData = bytes;
  fileSize = size;
  kind = newKind;
  preload = newPreload;
  if (preload) LoadSample();
  return true;
}

int32_t CSound::GetSampleId() {
  if (sampleSlot < 0) LoadSample();
  return sampleSlot;
}

void CSound::FreeSample() {
  SoundHardware::Unload(sampleSlot);
  sampleSlot = -1;
}

// Takes a slot and, where the sound has WAV bytes, a sample in it. The slot number stays -1 when a
// sound of kind 0 to 2 has no bytes at all.
void CSound::LoadSample() {
  const bool mp3 = extension && std::strncmp(extension, ".mp3", 4) == 0;
  if (kind != 0 && mp3) {
    // An MP3 gets a slot without a sample: Sound_Play starts it by its file name, and the slot
    // only carries the kind, which sends volume changes to the music.
    sampleSlot = SoundHardware::NewSlot(kind);
  } else if (kind >= 0 && kind <= 2) {
    if (!audoEntry && !fileData) return;
    sampleSlot = SoundHardware::NewSlot(kind);
    SoundSlot* slot = Slot(sampleSlot);
    // Kind 1 gets a sample only from a file loaded at run time, not from an image in the game
    // file.
    if (slot && (slot->kind != 1 || (!audoEntry && fileData))) {
      const uint8_t* bytes = audoEntry ? audoEntry : fileData;
      const size_t size = static_cast<size_t>(audoEntry ? audoLength : fileSize);
      slot->sample = SoundHardware::Load(bytes, size, fileName);
    }
  } else if (kind == 3) {
    sampleSlot = SoundHardware::NewSlot(1);
  }
  // Zero milliseconds still makes a fade of one step, which the next SoundHardware::Tick carries
  // out. For a slot of kind 1 it is the music volume that moves.
  if (sampleSlot >= 0) Sound_SetVolume(sampleSlot, volume, 0);
}

// ---- the table --------------------------------------------------------------------------------

void Sound_Reset() {
  // Each delete also unloads the sound's sample through its slot number.
  for (CSound* s : g_Sound.sounds) delete s;
  for (char* n : g_Sound.names) KX_FREE(n);
  g_Sound.sounds.clear();
  g_Sound.names.clear();
  Audio_FreeAssets();
}

void Sound_Init(const uint8_t* body, uint32_t length, uint8_t*) {
  ErrorConsole->Output("Sound_Init()\n");
  const GameDataList list = GameData_ChunkList(body, length, "sound list");
  Sound_Reset();
  // Sized in full at once and filled with null, so an empty entry keeps its place and the later
  // sounds keep their numbers.
  g_Sound.sounds.assign(static_cast<size_t>(list.count), nullptr);
  g_Sound.names.assign(static_cast<size_t>(list.count), nullptr);
  for (int32_t k = 0; k < list.count; ++k) {
    const uint32_t offset = list.Word(k);
    if (offset == 0) continue;
    // Nine fields of 4 bytes, the last at offset 32, make the 36 bytes.
    const uint8_t* e = GameData_At(offset, 36, "sound entry");
    auto* s = new CSound;
    s->kind = GameData_I32(e + 4);
    s->extension = Common_CopyText(GameData_Text(GameData_U32(e + 8), "sound extension"));
    s->fileName = Common_CopyText(GameData_Text(GameData_U32(e + 12), "sound file name"));
    s->effects = GameData_I32(e + 16);
    const float volume = GameData_F32(e + 20);
    // Brings the volume into 0 to 1: 1.5 becomes 1.0 and -0.2 becomes 0.0. NaN fails every
    // comparison and so ends as 0.0.
    s->volume = volume >= 0.0f && volume <= 1.0f ? volume : (volume > 1.0f ? 1.0 : 0.0);
    s->pan = GameData_F32(e + 24);
    s->preload = GameData_I32(e + 28) != 0;
    s->audoIndex = GameData_I32(e + 32);
    g_Sound.sounds[static_cast<size_t>(k)] = s;
    g_Sound.names[static_cast<size_t>(k)] = Common_CopyText(GameData_Text(GameData_U32(e), "sound name"));
  }
}

// Needs the table from Sound_Init, whose audoIndex picks the entry here. Sounds with an index
// outside the list keep a null audoEntry.
void Wave_Init(const uint8_t* body, uint32_t length, uint8_t*) {
  ErrorConsole->Output("Wave_Init()\n");
  const GameDataList list = GameData_ChunkList(body, length, "audio list");
  for (CSound* s : g_Sound.sounds) {
    if (!s || s->audoIndex < 0 || s->audoIndex >= list.count) continue;
    const uint32_t offset = list.Word(s->audoIndex);
    if (offset == 0) continue;
    // The size word is fetched first, since only it tells how many bytes to ask for next. The
    // sound only points at the image and does not free it.
    const uint32_t size = GameData_U32(GameData_At(offset, 4, "audio entry"));
    s->audoEntry = GameData_At(offset + 4u, size, "audio entry data");
    s->audoLength = static_cast<int32_t>(size);
  }
}

bool Sound_Prepare() {
  for (CSound* s : g_Sound.sounds)
    if (s && s->preload) s->LoadSample();
  return true;
}

// A file that cannot be read adds no entry: no empty sound is left behind
// for sound_exists to find.
int32_t Sound_Add(const char* file, int32_t kind, bool preload) {
  auto* s = new CSound;
  if (!s->LoadFromFile(file, kind, preload)) {
    delete s;
    return -1;
  }
  // Always appended, never put in the gap of a deleted sound, so a number once given out is not
  // reused while the table stands.
  g_Sound.sounds.push_back(s);
  g_Sound.names.push_back(Common_CopyText(file ? file : ""));
  return static_cast<int32_t>(g_Sound.sounds.size()) - 1;
}

// The old sound goes only once the new file has loaded: a failed replace
// keeps it.
bool Sound_Replace(int32_t index, const char* file, int32_t kind, bool preload) {
  if (index < 0 || static_cast<size_t>(index) >= g_Sound.sounds.size()) return false;
  auto* s = new CSound;
  if (!s->LoadFromFile(file, kind, preload)) {
    delete s;
    return false;
  }
  delete g_Sound.sounds[static_cast<size_t>(index)];
  // The name in g_Sound.names stays, so the sound is still found under its old name and number.
  g_Sound.sounds[static_cast<size_t>(index)] = s;
  return true;
}

bool Sound_Delete(int32_t index) {
  if (!Sound_Exists(index)) return false;
  delete g_Sound.sounds[static_cast<size_t>(index)];
  // The entry is emptied, not erased: erasing would shift the numbers of the sounds after it.
  // Sound_Count therefore still counts it.
  g_Sound.sounds[static_cast<size_t>(index)] = nullptr;
  KX_FREE(g_Sound.names[static_cast<size_t>(index)]);
  g_Sound.names[static_cast<size_t>(index)] = nullptr;
  return true;
}

CSound* Sound_Get(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= g_Sound.sounds.size()) return nullptr;
  return g_Sound.sounds[static_cast<size_t>(index)];
}

bool Sound_Exists(int32_t index) { return Sound_Get(index) != nullptr; }

const char* Sound_GetName(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= g_Sound.names.size() || !g_Sound.names[static_cast<size_t>(index)])
    return "<undefined>";
  return g_Sound.names[static_cast<size_t>(index)];
}

int32_t Sound_Count() { return static_cast<int32_t>(g_Sound.sounds.size()); }

// The first of several equal names wins, and deleted or empty entries are passed over.
int32_t Sound_Find(const char* name) {
  if (!name) return -1;
  for (size_t i = 0; i < g_Sound.sounds.size(); ++i)
    if (g_Sound.sounds[i] && g_Sound.names[i] && std::strcmp(g_Sound.names[i], name) == 0) return static_cast<int32_t>(i);
  return -1;
}

void Sound_FreeAll() { Sound_Reset(); }

// ---- playing ----------------------------------------------------------------------------------

void Sound_Play(const char* fileName, int32_t slot, bool loop) {
  // The endings are compared with case, so "A.MP3" falls through to the slot, as does a null name.
  if (EndsWith(fileName, ".mp3")) {
    SoundHardware::PlayMP3(fileName, loop);
  } else if (EndsWith(fileName, ".mid") || EndsWith(fileName, ".midi")) {
    SoundHardware::PlayMIDI(fileName, loop);
  } else if (SoundSlot* s = Slot(slot)) {
    if (s->sample) SoundHardware::Play(s->sample, loop);
  }
}

void Sound_Stop(const char* fileName, int32_t slot) {
  if (MusicIsCurrent(fileName)) {
    SoundHardware::StopMusic();
  } else if (SoundSlot* s = Slot(slot)) {
    if (s->sample) SoundHardware::Stop(s->sample);
  }
}

void Sound_StopAll() {
  for (SoundSlot& s : g_SoundHardware.slots)
    if (s.used && s.sample) SoundHardware::Stop(s.sample);
  SoundHardware::StopMusic();
}

bool Sound_IsPlaying(const char* fileName, int32_t slot) {
  if (MusicIsCurrent(fileName)) {
    char command[64], reply[64];
    // Only "playing" counts here, so paused music gives false, unlike in Music_IsPlaying. The
    // reply is looked at only once the command has succeeded.
    std::snprintf(command, sizeof command, "status MediaFile%d mode", g_SoundHardware.musicAlias);
    return MCI_SendString(command, reply, sizeof reply) == MCI_OK && strcasecmp(reply, "playing") == 0;
  }
  SoundSlot* s = Slot(slot);
  return s && s->sample && SoundHardware::Playing(s->sample);
}

void Sound_SetVolume(int32_t slot, double volume, int32_t milliseconds) {
  SoundSlot* s = Slot(slot);
  if (!s) return;
  // Music has no sample to carry a volume, so a null sample stands for the one music volume that
  // all slots of kind 1 share.
  if (s->kind == 1)
    SoundHardware::SetVolume(nullptr, static_cast<float>(volume), milliseconds);
  else if (s->sample)
    SoundHardware::SetVolume(s->sample, static_cast<float>(volume), milliseconds);
}

void Sound_SetGlobalVolume(float volume) { SoundHardware::SetMasterVolume(volume); }

// ---- life cycle --------------------------------------------------------------------------------

// The hardware's quit takes every slot with it: no sound may go on naming
// one, or it would reach the slot a later sound takes.
static void QuitHardware() {
  SoundHardware::Quit();
  // Quit returns early when audio is off or was not started, and then the slots remain. The sounds
  // must keep their numbers in that case, or their samples could no longer be unloaded.
  if (g_SoundHardware.slots.empty())
    for (CSound* s : g_Sound.sounds)
      if (s) s->sampleSlot = -1;
}

void Sound_InitSystem() {
  // A second start takes the old device, context and slots down first, so that Init does not
  // overwrite them.
  if (g_SoundHardware.initialised) QuitHardware();
  SoundHardware::Init();
  Audio_Init();
}

void Sound_Quit() { QuitHardware(); }

void SoundTick() {
  if (Audio_IsOff()) return;
  ProfilerRunnerScope scope(17);
  SoundHardware::Tick();
  Audio_Tick();
}

void Sound_StartupHook() {}
