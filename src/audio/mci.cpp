// The in-process media control interface (see mci.h).
#include "audio/mci.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/audio_mp3.h"
#include "audio/audio_ogg.h"
#include "audio/kxopenal.h"
#include "audio/music_stream.h"
#include "audio/sound_hardware.h"
#include "base/load_save.h"
#include "base/memory_manager.h"
#include "base/runner_state.h"
#include "base/saturate.h"

namespace {

// A music device: WAV and Ogg Vorbis files are decoded whole into one
// buffer; MP3 files are decoded while they play (`stream`).
struct MusicDevice {
  // Find matches this without regard to case, and Open refuses a second device of the same alias,
  // so one name leads to one device.
  std::string alias;
  // Holds the file's bytes for a WAV only. It stays null for MP3, and DecodeMusic frees and nulls
  // it for Ogg Vorbis.
  uint8_t* file = nullptr;  // kept while a WAV buffer refers to it
  int32_t buffer = 0;
  int32_t source = 0;
  // Frame 0 is a real target, so -1 stands for no seek. Only devices with a buffer use it; a
  // stream keeps its own target.
  int32_t pendingFrame = -1;  // a seek waiting for the next play
  // Set for MP3 only; `buffer` and `source` then stay 0, and MusicCommand hands its work to the
  // stream.
  MusicStream* stream = nullptr;
};

// The list owns its devices. Open adds a device only once it is fully built, so commands never
// find a half-made one.
struct MciState {
  std::vector<MusicDevice*> devices;
  bool cdOpen = false;
  // Devices a run left go with the process (their sources went with the
  // library's context).
  ~MciState() {
    for (MusicDevice* d : devices) {
      KX_FREE(d->file);
      delete d;
    }
  }
};
MciState g_Mci;

// The bytes read to tell a music file's format: room for an MP3 stream's
// first two frames past the other data a decoder looks through.
constexpr size_t kMusicHeadBytes = kMp3SyncLimit + 8192;

bool Is(const std::string& word, const char* keyword) { return strcasecmp(word.c_str(), keyword) == 0; }

// Splits a command at blanks and tabs. A quoted part becomes one word without its quotes, so open
// "my song.mp3" alias m gives four words: open, my song.mp3, alias, m. A quote left open runs to
// the end of the command.
std::vector<std::string> Tokens(const char* command) {
  std::vector<std::string> out;
  const char* p = command;
  while (*p) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    std::string token;
    if (*p == '"') {
      ++p;
      while (*p && *p != '"') token += *p++;
      if (*p == '"') ++p;
    } else {
      while (*p && *p != ' ' && *p != '\t') token += *p++;
    }
    // Reached for "" too, so an empty quoted name still counts as a word and the words after it
    // keep their places.
    out.push_back(token);
  }
  return out;
}

MusicDevice* Find(const std::string& name) {
  for (MusicDevice* d : g_Mci.devices)
    if (strcasecmp(d->alias.c_str(), name.c_str()) == 0) return d;
  return nullptr;
}

// Cuts the text to fit and ends it with a zero: with size 5, "playing" arrives as "play". A caller
// that wants no reply may pass null.
void Reply(char* reply, int32_t size, const char* text) {
  if (!reply || size <= 0) return;
  std::snprintf(reply, static_cast<size_t>(size), "%s", text);
}

// Frees a device at any stage of its making, since ids of 0 are skipped; the failure paths of Open
// rely on this. It does not touch g_Mci.devices, so the caller must drop the pointer from the
// list.
void Close(MusicDevice* d) {
  delete d->stream;
  if (d->source) {
    alSourceStop(d->source);
    // The library refuses to delete a buffer that a source still holds, so the source lets go of
    // it first.
    alSourcei(d->source, AL_BUFFER, 0);
    alDeleteSources(1, &d->source);
  }
  if (d->buffer) alDeleteBuffers(1, &d->buffer);
  // Comes after the buffer's deletion, because a WAV buffer refers to these bytes until then.
  KX_FREE(d->file);
  delete d;
}

// A file's format is told by its bytes, whatever its name says.
bool IsWav(const uint8_t* b, int32_t size) { return size >= 12 && std::memcmp(b, "RIFF", 4) == 0; }
bool IsOgg(const uint8_t* b, int32_t size) { return size >= 4 && std::memcmp(b, "OggS", 4) == 0; }

int32_t BufferFrequency(int32_t buffer) {
  int32_t f = 0;
  alGetBufferi(buffer, AL_FREQUENCY, &f);
  return f;
}

// Decodes a WAV or Ogg Vorbis file into a library buffer.
int32_t DecodeMusic(MusicDevice* d, int32_t size, const char* name) {
  // The buffer goes on using d->file here, so the bytes stay with the device until Close.
  if (IsWav(d->file, size)) return Sound_BufferFromWAV(d->file, static_cast<size_t>(size), name);
  if (IsOgg(d->file, size)) {
    CAudioSound sound;
    sound.compressed = true;
    sound.oggData = d->file;
    sound.oggSize = size;
    const int32_t buffer = DecompressOgg(&sound);
    if (buffer) alBufferSetOwnsData(buffer);
    // Freed whether or not the decode worked; the null that follows keeps Close from freeing it a
    // second time.
    KX_FREE(d->file);  // the decoded block is the buffer's own
    d->file = nullptr;
    return buffer;
  }
  return 0;
}

// The file a name gives, in the bundle or else in the save area (the
// sandbox decides what may be read), open for reading; null when missing.
std::unique_ptr<Mp3FileSource> OpenMusicFile(const char* name, bool* inBundle) {
  char path[4096];
  *inBundle = LoadSave_BundleFileExists(name);
  // The bundle wins when both places hold the name. Either way the name must also turn into a path
  // that fits, or the file counts as missing.
  if (*inBundle ? !LoadSave_BundleFileName(path, sizeof path, name)
                : !LoadSave_SaveFileExists(name) || !LoadSave_SaveFileName(path, sizeof path, name))
    return nullptr;
  FILE* file = LoadSave_OpenFile(path, "rb");
  return file ? std::make_unique<Mp3FileSource>(file) : nullptr;
}

// Checks run from cheap to costly: words, alias, audio context, then the file. Only a device that
// passed them all joins the list, so a failed open leaves nothing behind.
int32_t Open(const std::vector<std::string>& t) {
  if (t.size() < 2) return MCIERR_MISSING_PARAMETER;
  std::string alias = t[1];
  // Starts after the file name, so a file called "alias" is not taken for the keyword. The last
  // alias given wins, one with no word after it is ignored, and without any the file name serves
  // as alias.
  for (size_t i = 2; i + 1 < t.size(); ++i)
    if (Is(t[i], "alias")) alias = t[i + 1];
  // The CD is a mere flag, not a device in the list, so opening it twice is no error and it needs
  // no audio context.
  if (Is(t[1], "cdaudio")) {
    g_Mci.cdOpen = true;
    return MCI_OK;
  }
  if (Find(alias)) return MCIERR_DUPLICATE_ALIAS;
  if (!alcGetCurrentContext()) return MCIERR_DEVICE_NOT_READY;
  // A path inside the game's folder is read as a name of the bundle.
  const char* name = t[1].c_str();
  const char* folder = RunnerGetGameDirectory();
  const size_t folderLength = folder ? std::strlen(folder) : 0;
  // With a folder of "/game/", "/game/a.mp3" is looked up as "a.mp3". The comparison minds case,
  // unlike that of aliases.
  if (folderLength > 0 && std::strncmp(name, folder, folderLength) == 0) name += folderLength;
  // The head tells the format: an MP3 stream may start past other data.
  bool inBundle = false;
  std::unique_ptr<Mp3FileSource> file = OpenMusicFile(name, &inBundle);
  if (!file) return MCIERR_FILE_NOT_FOUND;
  std::vector<uint8_t> head(kMusicHeadBytes);
  // A failed read counts as no bytes, which the WAV and Ogg tests turn down by their size checks.
  const int64_t got = std::max<int64_t>(0, file->ReadAt(0, head.data(), head.size()));
  const bool wav = IsWav(head.data(), static_cast<int32_t>(got)), ogg = IsOgg(head.data(), static_cast<int32_t>(got));
  // The last argument says whether the head is the whole file, as it is for one shorter than
  // kMusicHeadBytes.
  if (!wav && !ogg && !Mp3_LooksLikeMp3(head.data(), static_cast<size_t>(got), got == file->Size()))
    return MCIERR_CANNOT_PLAY;
  auto* d = new MusicDevice;
  d->alias = alias;
  if (!wav && !ogg) {
    // Decoded while it plays, the file read as it goes.
    const char* reason = "";
    d->stream = MusicStream::Open(std::move(file), t[1].c_str(), &reason);
    if (!d->stream) {
      Close(d);
      return MCIERR_INVALID_FILE;
    }
    g_Mci.devices.push_back(d);
    return MCI_OK;
  }
  file.reset();  // decoded whole, from a whole read
  int32_t size = 0;
  // Reads from the same place where OpenMusicFile found the name, so the format test and the
  // decode see the same file.
  uint8_t* bytes = inBundle ? LoadSave_ReadBundleFile(name, &size) : LoadSave_ReadSaveFile(name, &size);
  if (!bytes) {
    delete d;
    return MCIERR_FILE_NOT_FOUND;
  }
  d->file = bytes;
  d->buffer = DecodeMusic(d, size, t[1].c_str());
  if (!d->buffer) {
    Close(d);
    return MCIERR_INVALID_FILE;
  }
  // Judged by what the library gave and holds, not by its error word, which
  // every other sound and thread shares.
  alGenSources(1, &d->source);
  if (!d->source) {
    Close(d);
    return MCIERR_HARDWARE;
  }
  // These three settings keep music at its own level wherever the game puts the listener.
  alSourcei(d->source, AL_SOURCE_RELATIVE, 1);
  alSourcei(d->source, AL_SOURCE_NON_SPATIAL, 1);
  alSourcei(d->source, AL_DISTANCE_MODEL, 0);
  alSourcei(d->source, AL_BUFFER, d->buffer);
  // Reads the buffer back from the source: it stays 0 when the library did not take the buffer.
  int32_t attached = 0;
  alGetSourcei(d->source, AL_BUFFER, &attached);
  if (!attached) {
    Close(d);
    return MCIERR_HARDWARE;
  }
  g_Mci.devices.push_back(d);
  return MCI_OK;
}

// Answers for a drive without a disc. Closing works even when it was never opened; any other
// command needs the open first.
int32_t CdCommand(const std::vector<std::string>& t, char* reply, int32_t size) {
  if (!g_Mci.cdOpen && !Is(t[0], "close")) return MCIERR_INVALID_DEVICE_NAME;
  const std::string& verb = t[0];
  if (Is(verb, "close")) {
    g_Mci.cdOpen = false;
    return MCI_OK;
  }
  if (Is(verb, "set")) return MCI_OK;  // time formats and the door: accepted, nothing to move
  if (Is(verb, "status") && t.size() >= 3) {
    if (Is(t[2], "media")) return Reply(reply, size, "false"), MCI_OK;
    if (Is(t[2], "mode")) return Reply(reply, size, "not ready"), MCI_OK;
    if (Is(t[2], "ready")) return Reply(reply, size, "false"), MCI_OK;
  }
  return MCIERR_DEVICE_NOT_READY;  // no disc
}

// Runs a command on an open device. MP3 devices pass it to their stream, the others act on the
// source directly. After "close" the device is gone and `d` must not be used.
int32_t MusicCommand(MusicDevice* d, const std::vector<std::string>& t, char* reply, int32_t size) {
  const std::string& verb = t[0];
  auto has = [&](const char* word) {
    // Skips the verb and the device name, so a device named "repeat" does not switch looping on.
    for (size_t i = 2; i < t.size(); ++i)
      if (Is(t[i], word)) return true;
    return false;
  };
  if (Is(verb, "close")) {
    // Taken off the list before it is freed, so the list never holds a dead pointer.
    for (size_t i = 0; i < g_Mci.devices.size(); ++i)
      if (g_Mci.devices[i] == d) g_Mci.devices.erase(g_Mci.devices.begin() + static_cast<long>(i));
    Close(d);
    return MCI_OK;
  }
  MusicStream* stream = d->stream;
  if (Is(verb, "play")) {
    if (stream) return stream->Play(has("repeat")), MCI_OK;
    alSourcei(d->source, AL_LOOPING, has("repeat") ? 1 : 0);
    alSourcePlay(d->source);
    // Set after the start, so the playing source jumps there at once. It is then used up, and a
    // later play does not jump again.
    if (d->pendingFrame >= 0) alSourcef(d->source, AL_SAMPLE_OFFSET, static_cast<float>(d->pendingFrame));
    d->pendingFrame = -1;
    return MCI_OK;
  }
  if (Is(verb, "pause")) {
    if (stream) return stream->Pause(), MCI_OK;
    if (AL_SourceState(d->source) == AL_PLAYING) alSourcePause(d->source);
    return MCI_OK;
  }
  if (Is(verb, "resume")) {
    if (stream) return stream->Resume(), MCI_OK;
    // Only a paused source is started: playing one that already plays would send it back to its
    // beginning.
    if (AL_SourceState(d->source) == AL_PAUSED) alSourcePlay(d->source);
    return MCI_OK;
  }
  if (Is(verb, "stop")) {
    if (stream) return stream->Stop(), MCI_OK;
    alSourceStop(d->source);
    return MCI_OK;
  }
  if (Is(verb, "seek")) {
    if (t.size() < 4 || !Is(t[2], "to")) return MCIERR_MISSING_PARAMETER;
    // Milliseconds to a frame; a position before the start is the start.
    const double ms = std::atof(t[3].c_str());
    if (stream) {
      if (Is(t[3], "end"))
        stream->SeekToEnd();
      else
        stream->SeekMs(Is(t[3], "start") ? 0 : Saturate_ToInt64(ms));
      return MCI_OK;
    }
    // A seek leaves the music stopped; the place is kept in pendingFrame until the next play.
    alSourceStop(d->source);
    const int32_t f = BufferFrequency(d->buffer);
    // At 44100 Hz, 1500 ms gives frame 66150, and -20 ms gives 0.
    d->pendingFrame = Is(t[3], "start") ? 0 : Is(t[3], "end") ? -1 : std::max(0, Saturate_ToInt32(ms / 1000.0 * f));
    return MCI_OK;
  }
  if (Is(verb, "set")) return MCI_OK;  // time format and seek mode: milliseconds, exact, always
  if (Is(verb, "setaudio")) {
    if (t.size() < 5 || !Is(t[2], "volume") || !Is(t[3], "to")) return MCIERR_MISSING_PARAMETER;
    // Clamped before the division, so the gain stays within 0 to 1: 250 gives 0.25, 1500 gives
    // 1.0, and a word that is no number gives 0.
    const long volume = std::clamp(std::strtol(t[4].c_str(), nullptr, 10), 0l, 1000l);
    const float gain = static_cast<float>(volume) / 1000.0f;
    if (stream)
      stream->SetGain(gain);
    else
      alSourcef(d->source, AL_GAIN, gain);
    return MCI_OK;
  }
  if (Is(verb, "status") && t.size() >= 3) {
    char text[32];
    if (Is(t[2], "mode") && stream) {
      const MusicStreamMode mode = stream->Mode();
      Reply(reply, size, mode == MusicStreamMode::Playing ? "playing" : mode == MusicStreamMode::Paused ? "paused" : "stopped");
      return MCI_OK;
    }
    if (Is(t[2], "mode")) {
      const int32_t state = AL_SourceState(d->source);
      Reply(reply, size, state == AL_PLAYING ? "playing" : state == AL_PAUSED ? "paused" : "stopped");
      return MCI_OK;
    }
    if (Is(t[2], "ready")) return Reply(reply, size, "true"), MCI_OK;
    if (stream && (Is(t[2], "length") || Is(t[2], "position"))) {
      std::snprintf(text, sizeof text, "%d", Is(t[2], "length") ? stream->LengthMs() : stream->PositionMs());
      return Reply(reply, size, text), MCI_OK;
    }
    const int32_t f = BufferFrequency(d->buffer);
    if (Is(t[2], "length")) {
      int32_t bytes = 0, channels = 1;
      alGetBufferi(d->buffer, AL_SIZE, &bytes);
      alGetBufferi(d->buffer, AL_CHANNELS, &channels);
      int32_t bits = 16;
      alGetBufferi(d->buffer, AL_BITS, &bits);
      // Bytes over channels over bytes per sample: 1764000 bytes of 16-bit stereo are 441000
      // frames, or 10000 ms at 44100 Hz. The guards keep a zero answer from the library from
      // dividing by zero.
      const double frames = static_cast<double>(bytes) / (channels > 0 ? channels : 1) / (bits >= 8 ? bits / 8 : 1);
      std::snprintf(text, sizeof text, "%d", f > 0 ? Saturate_ToInt32(frames * 1000.0 / f) : 0);
      return Reply(reply, size, text), MCI_OK;
    }
    if (Is(t[2], "position")) {
      int32_t frame = 0;
      alGetSourcei(d->source, AL_SAMPLE_OFFSET, &frame);
      // Worked out in 64 bits, as frame * 1000 would overflow 32 bits after some 48 seconds at
      // 44100 Hz.
      const int64_t ms = f > 0 ? static_cast<int64_t>(frame) * 1000 / f : 0;
      std::snprintf(text, sizeof text, "%d", static_cast<int>(std::min<int64_t>(ms, INT32_MAX)));
      return Reply(reply, size, text), MCI_OK;
    }
  }
  return MCIERR_UNRECOGNIZED_COMMAND;
}

}  // namespace

// Splits the command, then picks the handler by its second word. "open" goes first because its
// second word is a file, not an open device.
int32_t MCI_SendString(const char* command, char* reply, int32_t replySize) {
  if (reply && replySize > 0) reply[0] = 0;
  if (!command) return MCIERR_MISSING_PARAMETER;
  const std::vector<std::string> t = Tokens(command);
  if (t.empty()) return MCIERR_MISSING_PARAMETER;
  if (Is(t[0], "open")) return Open(t);
  if (t.size() < 2) return MCIERR_MISSING_PARAMETER;
  // Taken before the lookup by alias, so "all" means every device. MCI_CloseAll leaves the CD flag
  // alone, so it is cleared here.
  if (Is(t[0], "close") && Is(t[1], "all")) {
    MCI_CloseAll();
    g_Mci.cdOpen = false;
    return MCI_OK;
  }
  if (Is(t[1], "cdaudio")) return CdCommand(t, reply, replySize);
  MusicDevice* d = Find(t[1]);
  if (!d) return MCIERR_INVALID_DEVICE_NAME;
  return MusicCommand(d, t, reply, replySize);
}

void MCI_GetErrorString(int32_t error, char* text, int32_t size) {
  const char* message;
  switch (error) {
    case MCI_OK: message = "The specified command was carried out."; break;
    case MCIERR_UNRECOGNIZED_COMMAND: message = "The specified command is not recognized."; break;
    case MCIERR_HARDWARE: message = "The specified device has a hardware problem."; break;
    case MCIERR_INVALID_DEVICE_NAME: message = "The specified device is not open or is not recognized."; break;
    case MCIERR_MISSING_PARAMETER: message = "The specified command requires a parameter."; break;
    case MCIERR_FILE_NOT_FOUND: message = "Cannot find the specified file."; break;
    case MCIERR_DEVICE_NOT_READY: message = "The device is not ready."; break;
    case MCIERR_DUPLICATE_ALIAS: message = "The specified alias is already in use."; break;
    case MCIERR_CANNOT_PLAY:
      message = "The specified file cannot be played: it holds no WAV, Ogg Vorbis or MP3 audio.";
      break;
    case MCIERR_INVALID_FILE:
      message = "The specified file cannot be played: its audio data is damaged.";
      break;
    default: message = "Unknown error."; break;
  }
  // A longer message is cut to size - 1 characters and still ends with a zero.
  if (text && size > 0) std::snprintf(text, static_cast<size_t>(size), "%s", message);
}

// Close frees the devices but leaves their pointers in the list, so the list is emptied right
// after.
void MCI_CloseAll() {
  for (MusicDevice* d : g_Mci.devices) Close(d);
  g_Mci.devices.clear();
}

// The order matters: MusicStream_Shutdown returns without ending the thread while a stream is
// still open.
void MCI_Shutdown() {
  MCI_CloseAll();
  MusicStream_Shutdown();
}
