// Ogg Vorbis: whole decodes, streamed decodes (which must give the same
// samples), looping, damaged streams, streamed voices and streams.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "audio/al_internal.h"
#include "audio/audio_sync_group.h"
#include "audio_fixture.h"
#include "support/captured_console.h"
#include "support/sandbox_fixture.h"

namespace {

using Ogg = AudioEngineTest;

// A sound over Ogg bytes in memory.
struct MemorySound {
  std::vector<uint8_t> bytes;
  CAudioSound sound;
  explicit MemorySound(const char* name) : bytes(AudioFixture(name)) {
    sound.compressed = true;
    sound.oggData = bytes.data();
    sound.oggSize = static_cast<int32_t>(bytes.size());
  }
};

std::vector<uint8_t> BufferBytes(ALCcontext* c, int32_t id) {
  const ALbuffer* b = AL_FindBuffer(c, id);
  return b ? std::vector<uint8_t>(b->data, b->data + b->size) : std::vector<uint8_t>{};
}

// Everything a channel decodes, buffer after buffer, until the end.
std::vector<uint8_t> StreamAll(CAudioSound* s, bool loop, size_t limit) {
  OggThread worker;  // never started: its error text only
  SOggChannel ch;
  EXPECT_TRUE(ch.Init(&worker));
  ch.sound = s;
  std::vector<uint8_t> out;
  if (ch.OpenStream(&worker)) {
    while (out.size() < limit) {
      const uint8_t* block = ch.block + static_cast<size_t>(ch.nextBuffer) * kOggBufferBytes;
      const int32_t n = ch.Decode(&worker, loop);
      if (n == 0) break;
      out.insert(out.end(), block, block + n);
    }
  }
  ch.Release();
  return out;
}

TEST_F(Ogg, AWholeDecodeHoldsEveryFrame) {
  MemorySound mono("tone_mono.ogg");
  const int32_t b = DecompressOgg(&mono.sound);
  ASSERT_GT(b, 0);
  int32_t size = 0, channels = 0, rate = 0;
  alGetBufferi(b, AL_SIZE, &size);
  alGetBufferi(b, AL_CHANNELS, &channels);
  alGetBufferi(b, AL_FREQUENCY, &rate);
  EXPECT_EQ(size, 44100);  // 1 s of 22050 Hz mono 16-bit
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(rate, 22050);
  alBufferSetOwnsData(b);
  MemorySound stereo("tone_stereo.ogg");
  const int32_t s = DecompressOgg(&stereo.sound);
  alGetBufferi(s, AL_SIZE, &size);
  EXPECT_EQ(size, 88200);  // 0.5 s of 44100 Hz stereo
  alBufferSetOwnsData(s);
}

TEST_F(Ogg, AStreamedDecodeGivesTheSameSamplesAsAWholeOne) {
  for (const char* name : {"tone_mono.ogg", "tone_stereo.ogg", "chord.ogg"}) {
    MemorySound m(name);
    const int32_t b = DecompressOgg(&m.sound);
    const std::vector<uint8_t> whole = BufferBytes(context, b);
    alBufferSetOwnsData(b);
    const std::vector<uint8_t> streamed = StreamAll(&m.sound, false, 1 << 24);
    EXPECT_EQ(streamed.size(), whole.size()) << name;
    EXPECT_TRUE(streamed == whole) << name;
  }
}

TEST_F(Ogg, AShortLoopingStreamRewindsInsideOneBuffer) {
  MemorySound m("short.ogg");
  const int32_t b = DecompressOgg(&m.sound);
  const std::vector<uint8_t> whole = BufferBytes(context, b);
  alBufferSetOwnsData(b);
  ASSERT_LT(whole.size(), static_cast<size_t>(kOggBufferBytes));
  const std::vector<uint8_t> looped = StreamAll(&m.sound, true, 3 * kOggBufferBytes);
  ASSERT_EQ(looped.size(), 3u * kOggBufferBytes);
  for (size_t i = 0; i < looped.size(); ++i) ASSERT_EQ(looped[i], whole[i % whole.size()]) << i;
}

TEST_F(Ogg, DamagedOrUnsupportedStreamsFailCleanly) {
  CapturedConsole console;
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &console;
  MemorySound junk("tone_mono.ogg");
  for (size_t i = 0; i < junk.bytes.size(); i += 7) junk.bytes[i] ^= 0x5A;
  EXPECT_EQ(DecompressOgg(&junk.sound), 0);
  MemorySound three("three.ogg");
  EXPECT_EQ(DecompressOgg(&three.sound), 0);
  EXPECT_NE(console.text.find("unsupported Ogg stream: 3 channels"), std::string::npos);
  // A stream cut in half decodes what is there.
  MemorySound cut("chord.ogg");
  cut.sound.oggSize /= 2;
  const int32_t b = DecompressOgg(&cut.sound);
  ErrorConsole = saved;
  if (b > 0) alBufferSetOwnsData(b);
  CAudioSound nothing;
  nothing.compressed = true;
  EXPECT_EQ(DecompressOgg(&nothing), 0);
}

TEST_F(Ogg, AStreamedVoicePlaysItsDecodeAndIsFreedWhenItEnds) {
  CAudioSound* s = g_Audio.assets[static_cast<size_t>(AddOggAsset(AudioFixture("short.ogg")))];
  const int32_t b = DecompressOgg(s);
  const std::vector<uint8_t> whole = BufferBytes(context, b);
  alBufferSetOwnsData(b);
  const int32_t v = Audio_PlaySound(0, 1, 0);
  ASSERT_GT(v, 0);
  CAudioVoice* voice = Audio_GetVoice(v);
  ASSERT_TRUE(voice->oggDriven);
  EXPECT_TRUE(Audio_IsPlaying(v));
  g_OggAudio.RunCycles();  // the decoder opens the stream and queues its buffers
  const ALsource* src = AL_FindSource(context, Audio_VoiceSource(voice));
  ASSERT_NE(src->queueHead, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(src->queueHead->data, src->queueHead->data + src->queueHead->size), whole);
  int ticks = 0;
  while (voice->active && ticks < 50) {
    Mix(4800);
    g_OggAudio.RunCycles();
    Audio_Tick();
    ++ticks;
  }
  EXPECT_FALSE(voice->active);
  EXPECT_LE(ticks, 5);
  EXPECT_FALSE(Audio_IsPlaying(v));
}

TEST_F(Ogg, SoundLengthAndTrackPositionOfAnOggSound) {
  const CAudioSound* s = g_Audio.assets[static_cast<size_t>(AddOggAsset(AudioFixture("tone_mono.ogg")))];
  EXPECT_NEAR(Audio_GetSoundLength(0), 1.0, 1e-6);
  EXPECT_EQ(s->sampleRate, 22050);
  const int32_t v = Audio_PlaySound(0, 1, 1);
  g_OggAudio.RunCycles();
  Mix(9600);  // 0.2 s of the device: 4410 frames of the sound
  EXPECT_NEAR(Audio_GetTrackPos(v), 0.2, 0.001);
  // A seek restarts the decode at the position.
  Audio_SetTrackPos(v, 0.5f);
  g_OggAudio.RunCycles();
  EXPECT_NEAR(Audio_GetTrackPos(v), 0.5, 0.001);
  Audio_StopSound(v);
}

TEST_F(Ogg, ALoopingStreamedVoiceReportsPositionsThatWrap) {
  AddOggAsset(AudioFixture("short.ogg"));
  const double length = Audio_GetSoundLength(0);
  const int32_t v = Audio_PlaySound(0, 1, 1);
  for (int i = 0; i < 6; ++i) {
    g_OggAudio.RunCycles();
    Mix(4800);
    Audio_Tick();
    const double pos = Audio_GetTrackPos(v);
    EXPECT_GE(pos, 0.0);
    EXPECT_LE(pos, length);
  }
  EXPECT_TRUE(Audio_IsPlaying(v));
}

// ---- streams from files --------------------------------------------------------------------------

class Streams : public SandboxAudioTest {
 protected:
  // A stream over a fixture file copied into the game's folder; its id.
  int32_t Stream(const char* fixture, const char* name) {
    const std::vector<uint8_t> bytes = AudioFixture(fixture);
    std::ofstream(Game(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return Audio_CreateStream(name);
  }
};

TEST_F(Streams, CreatePlayAndDestroyAStream) {
  CapturedConsole console;
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &console;
  EXPECT_EQ(Audio_CreateStream("nowhere.ogg"), -1);
  EXPECT_NE(console.text.find("audio_create_stream : could not file file 'nowhere.ogg'\n"), std::string::npos);
  const std::vector<uint8_t> bytes = AudioFixture("tone_mono.ogg");
  std::ofstream(Game("music.ogg"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  const int32_t id = Audio_CreateStream("music.ogg");
  EXPECT_EQ(id, 300000);
  EXPECT_EQ(Audio_GetType(id), 1);
  EXPECT_NEAR(Audio_GetSoundLength(id), 1.0, 1e-6);
  const int32_t v = Audio_PlaySound(id, 1, 1);
  g_OggAudio.RunCycles();
  EXPECT_TRUE(Audio_IsPlaying(v));
  EXPECT_EQ(Audio_DestroyStream(id), 1);
  EXPECT_FALSE(Audio_Exists(id));
  EXPECT_EQ(Audio_DestroyStream(id), -1);
  EXPECT_EQ(Audio_DestroyStream(12), -1);
  EXPECT_NE(console.text.find("audio_destroy_stream : Invalid stream id: 12\n"), std::string::npos);
  // The record goes once its channel has let go; the slot is then reused.
  g_OggAudio.RunCycles();
  Audio_Tick();
  EXPECT_EQ(g_Audio.streams[0], nullptr);
  EXPECT_EQ(Audio_CreateStream("music.ogg"), 300000);
  ErrorConsole = saved;
}

// A stream destroyed while it plays on an emitter: its voice stays with the
// decoder until the channel lets go, so the stop the decoder has yet to carry
// out cannot reach a sound that took the voice meanwhile.
TEST_F(Streams, AStreamDestroyedOnAnEmitterKeepsItsVoiceUntilTheDecoderLetsGo) {
  const int32_t stream = Stream("tone_mono.ogg", "music.ogg");
  const int32_t emitter = Audio_CreateEmitter();
  const int32_t v = Audio_PlaySoundOn(emitter, stream, 1, 1);
  g_OggAudio.RunCycles();
  CAudioVoice* voice = Audio_GetVoice(v);
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(Audio_DestroyStream(stream), 1);  // the decoder stops it at its next cycle
  Audio_Tick();
  const int32_t hum = engine.AddWavAsset("hum.wav", MakeWav(48000, 1, 16, std::vector<int32_t>(4800, 500)));
  const int32_t other = Audio_PlaySound(hum, 1, 1);
  g_OggAudio.RunCycles();
  EXPECT_TRUE(Audio_IsPlaying(other));
  Audio_Tick();  // the channel has let go: the voice is free again
  EXPECT_FALSE(voice->active);
  EXPECT_EQ(voice->emitter, nullptr);
}

// A sync group whose member was a stream: once the stream is destroyed and
// its record freed, the group's position and debug view no longer reach it.
TEST_F(Streams, ADestroyedStreamLeavesNoSyncGroupHoldingIt) {
  const int32_t stream = Stream("short.ogg", "layer.ogg");
  const int32_t g = Audio_CreateSyncGroup(false);
  EXPECT_EQ(Audio_PlayInSyncGroup(g, stream), 0);
  Audio_StartSyncGroup(g);
  for (int i = 0; i < 40 && Audio_SyncGroupIsPlaying(g); ++i) {
    g_OggAudio.RunCycles();
    engine.Mix(9000);
  }
  ASSERT_FALSE(Audio_SyncGroupIsPlaying(g));  // its member played out
  EXPECT_EQ(Audio_DestroyStream(stream), 1);
  Audio_Tick();
  EXPECT_EQ(g_Audio.streams[0], nullptr);
  EXPECT_GE(Audio_SyncGroupGetTrackPos(g), 0.0);
  static std::string line;
  const AudioOverlayDraw draw = {[](float, float, uint32_t, uint32_t, const char* text) { line = text; },
                                 [](const char*) { return 0.0f; }, nullptr, 14};
  Audio_SetSyncGroupDebug(g);
  Audio_DrawSyncGroupDebug(draw);
  Audio_SetSyncGroupDebug(-1);
  EXPECT_EQ(line.rfind("Channel 0 : NULL", 0), 0u) << line;
}

}  // namespace
