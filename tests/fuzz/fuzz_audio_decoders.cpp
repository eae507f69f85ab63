// Fuzz target of the audio decoders: any bytes as a WAV image, as an Ogg
// Vorbis stream decoded whole and streamed (once and looping), as an MP3
// file decoded and sought, and streamed as music (looping), as an audio
// group file, and as a captured packet. Damaged input must fail the decode,
// never crash, hang, read outside the data or write past a block.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/alc_capture.h"
#include "audio/audio_engine.h"
#include "audio/audio_mp3.h"
#include "audio/audio_ogg.h"
#include "audio/kxopenal.h"
#include "audio/music_stream.h"
#include "audio/sound_hardware.h"
#include "quiet_console.h"

namespace {

// A context on a device without a thread: buffers and sources work.
void Setup() {
  static ALCdevice_struct device;
  static ALCcontext* context = nullptr;
  if (!context) {
    context = alcCreateContext(&device, nullptr);
    alcMakeContextCurrent(context);
  }
}

void DeleteBuffer(int32_t b) {
  if (b > 0) alDeleteBuffers(1, &b);
  alGetError();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_SilenceConsoles();
  Setup();
  if (size > (1u << 16)) return 0;
  // The decoders read from a block of exactly the input's size.
  std::vector<uint8_t> bytes(data, data + size);

  DeleteBuffer(Sound_BufferFromWAV(bytes.data(), bytes.size(), "fuzz"));

  CAudioSound sound;
  sound.compressed = true;
  sound.oggData = bytes.data();
  sound.oggSize = static_cast<int32_t>(bytes.size());
  const int32_t whole = DecompressOgg(&sound);
  if (whole > 0) alBufferSetOwnsData(whole);
  DeleteBuffer(whole);
  Audio_ReadOggInfo(&sound);
  for (bool loop : {false, true}) {
    OggThread worker;  // never started: its error text only
    SOggChannel ch;
    ch.Init(&worker);
    ch.sound = &sound;
    if (ch.OpenStream(&worker)) {
      for (int i = 0; i < 64 && ch.Decode(&worker, loop) > 0; ++i) {
      }
      ch.Close();
    }
    ch.Release();
  }

  // MP3: the whole decode, a seek into the middle, the length scan, and the
  // music stream's turns with the decoder going round at its end.
  {
    Mp3Decoder mp3;
    if (mp3.Open(bytes.data(), bytes.size())) {
      std::vector<uint8_t> block(4096);
      for (int i = 0; i < 256 && mp3.Read(block.data(), static_cast<int32_t>(block.size())) > 0; ++i) {
      }
      mp3.Seek(mp3.LengthFrames() / 2);
      mp3.Read(block.data(), static_cast<int32_t>(block.size()));
    }
    Mp3Decoder scan;
    if (scan.Open(bytes.data(), bytes.size()))
      for (int i = 0; i < 64 && !scan.Scan(16); ++i) {
      }
  }
  if (Mp3_LooksLikeMp3(bytes.data(), bytes.size())) {
    g_OggAudio.manualThreads = true;
    const char* reason = "";
    auto source = std::make_unique<Mp3MemorySource>(bytes.data(), bytes.size());
    if (MusicStream* music = MusicStream::Open(std::move(source), "fuzz.mp3", &reason)) {
      music->Play(true);
      for (int i = 0; i < 8; ++i) MusicStream_RunCycle();
      music->PositionMs();
      music->SeekToEnd();
      MusicStream_RunCycle();
      delete music;
    }
  }

  // An audio group file with one sound of group 1 at an entry the input picks.
  auto* asset = new CAudioSound;
  asset->groupIndex = 1;
  asset->audoIndex = size > 0 ? data[0] % 4 : 0;
  g_Audio.assets.push_back(asset);
  g_Audio.assetNames.push_back(nullptr);
  if (size >= 16) {
    uint32_t chunk;
    std::memcpy(&chunk, bytes.data() + 12, 4);
    if (chunk <= size - 16 && Audio_WAVsFromImage(bytes.data() + 16, chunk, bytes.data(), size, 1) &&
        asset->sampleData) {
      volatile uint8_t last = asset->sampleData[asset->sampleLength > 0 ? asset->sampleLength - 1 : 0];
      (void)last;
      DeleteBuffer(Sound_BufferFromWAV(asset->sampleData, static_cast<size_t>(asset->sampleLength), "entry"));
    }
  }
  Audio_FreeAssets();

  // A capture packet of floats in each layout.
  const int32_t frames = static_cast<int32_t>(size / 8);
  std::vector<float> packet(static_cast<size_t>(frames) * 2);
  if (frames > 0) std::memcpy(packet.data(), bytes.data(), packet.size() * sizeof(float));
  int16_t out[kCaptureOutputSamples];
  for (int32_t channels : {1, 2, 3})
    ALC_ConvertCapture(packet.data(), frames, channels, 32, 8000 + static_cast<int32_t>(size % 90000), out,
                       kCaptureOutputSamples);
  return 0;
}
