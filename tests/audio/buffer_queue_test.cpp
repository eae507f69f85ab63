// Buffer sounds, play queues and recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "audio/al_internal.h"
#include "audio/alc_capture.h"
#include "audio/audio_buffer_sound.h"
#include "audio/audio_recording.h"
#include "audio_fixture.h"
#include "base/ring_buffer.h"
#include "data/buffer.h"
#include "data/buffer_manager.h"
#include "data/buffer_table.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "support/captured_console.h"
#include "value/rvalue.h"
#include "vm/code_function.h"
#include "lib/buffer_functions.h"

namespace {

using BufferSounds = AudioEngineTest;

// A recorder in slot 0 over a capture device the test fills; the device.
ALCdevice_capture_sdl* StartRecorder() {
  auto* device = new ALCdevice_capture_sdl;
  device->ring = new CRingBuffer(64000);
  device->StartCapture();
  auto* r = new CAudioRecorder;
  r->device = device;
  r->recording = true;
  g_Audio.recorders.push_back(r);
  return device;
}

// A byte buffer holding `used` bytes of 16-bit samples of one value.
struct Bytes : Buffer_Standard {
  Bytes(int32_t used, int16_t value) : Buffer_Standard(used, buffer_grow, 1) {
    for (int32_t i = 0; i + 1 < used; i += 2) std::memcpy(m_pData + i, &value, 2);
    m_UsedSize = used;
  }
};

TEST_F(BufferSounds, ASecondOfStereoBecomesASoundOfOneSecond) {
  Bytes bytes(44100 * 4, 1000);
  const int32_t id = Audio_CreateBufferSoundFrom(&bytes, 7, 4, 44100, 0, 0, 1);
  EXPECT_EQ(id, 100000);
  EXPECT_DOUBLE_EQ(Audio_GetSoundLength(id), 1.0);
  const CAudioSound* s = Audio_GetSound(id);
  int32_t channels = 0, bits = 0;
  alGetBufferi(s->alBuffer, AL_CHANNELS, &channels);
  alGetBufferi(s->alBuffer, AL_BITS, &bits);
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(bits, 16);
  EXPECT_EQ(s->sourceBufferId, 7);
  EXPECT_EQ(bytes.m_RefCount, 1);
  // The sound keeps its own bytes: rewriting the buffer does not reach it.
  std::memset(bytes.m_pData, 0, 8);
  const ALbuffer* b = AL_FindBuffer(context, s->alBuffer);
  EXPECT_NE(b->data, bytes.m_pData);
  int16_t first;
  std::memcpy(&first, b->data, 2);
  EXPECT_EQ(first, 1000);
}

// An error another sound left in the library's shared error word fails no
// buffer sound, nor the reading of its length.
TEST_F(BufferSounds, AnEarlierLibraryErrorFailsNoBufferSound) {
  Bytes bytes(44100 * 2, 1000);
  AL_SetError(AL_INVALID_NAME);
  const int32_t id = Audio_CreateBufferSoundFrom(&bytes, 7, 4, 44100, 0, 0, 0);
  EXPECT_EQ(id, 100000);
  AL_SetError(AL_INVALID_NAME);
  EXPECT_DOUBLE_EQ(Audio_GetSoundLength(id), 1.0);
  EXPECT_EQ(alGetError(), AL_INVALID_NAME);
}

TEST_F(BufferSounds, RatesOffsetsAndLengthsAreBounded) {
  CapturedConsole console;
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &console;
  Bytes bytes(100, 1);
  const int32_t slow = Audio_CreateBufferSoundFrom(&bytes, 1, 1, 500, 0, 0, 0);
  EXPECT_EQ(Audio_GetSound(slow)->sampleRate, 1000);
  const int32_t fast = Audio_CreateBufferSoundFrom(&bytes, 1, 1, 96000, 0, 0, 0);
  EXPECT_EQ(Audio_GetSound(fast)->sampleRate, 48000);
  const int32_t tail = Audio_CreateBufferSoundFrom(&bytes, 1, 1, 1000, 10, 0, 0);
  int32_t size = 0;
  alGetBufferi(Audio_GetSound(tail)->alBuffer, AL_SIZE, &size);
  EXPECT_EQ(size, 90);
  EXPECT_EQ(Audio_CreateBufferSoundFrom(&bytes, 1, 1, 1000, 90, 20, 0), -1);
  EXPECT_EQ(Audio_CreateBufferSoundFrom(&bytes, 1, 1, 1000, 0, -5, 0), -1);
  EXPECT_EQ(Audio_CreateBufferSoundFrom(&bytes, 1, 4, 1000, 0, 3, 0), -1);  // half a 16-bit sample
  Bytes empty(0, 0);
  EXPECT_EQ(Audio_CreateBufferSoundFrom(&empty, 9, 1, 1000, 0, 0, 0), -1);
  EXPECT_EQ(Audio_CreateBufferSound(12345, 1, 1000, 0, 0, 0), -1);  // no such buffer
  ErrorConsole = saved;
  EXPECT_NE(console.text.find("not enough data in buffer to create sound with offset 90 length 20"), std::string::npos);
  EXPECT_NE(console.text.find("buffer 9 is empty"), std::string::npos);
  EXPECT_NE(console.text.find("Invalid buffer id: 12345"), std::string::npos);
  EXPECT_EQ(ScriptError([&] { Audio_CreateBufferSoundFrom(&bytes, 1, 2, 1000, 0, 0, 0); }),
            "audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)");
  EXPECT_EQ(ScriptError([&] { Audio_CreateBufferSoundFrom(&bytes, 1, 1, 1000, 0, 0, 3); }),
            "audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d");
  EXPECT_EQ(ScriptError([] { Audio_CreatePlayQueue(4, 1000, 7); }),
            "audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d");
  EXPECT_EQ(Audio_FreeBufferSound(100500), 0);
  EXPECT_EQ(Audio_FreeBufferSound(slow), 1);
  EXPECT_EQ(Audio_GetSound(slow), nullptr);
}

TEST_F(BufferSounds, QueuedPiecesPlayInOrderAndEachIsReported) {
  const int32_t q = Audio_CreatePlayQueue(4, 48000, 0);
  EXPECT_EQ(q, 200000);
  Bytes a(200, 1000), b(200, 2000), c(200, 3000);
  const int32_t voice = Audio_QueueSoundFrom(q, &a, 1, 0, 0);
  EXPECT_EQ(Audio_QueueSoundFrom(q, &b, 2, 0, 0), voice);
  EXPECT_EQ(Audio_QueueSoundFrom(q, &c, 3, 0, 0), voice);
  EXPECT_EQ(Audio_QueueSoundFrom(q + 1, &c, 3, 0, 0), -1);
  const int32_t playing = Audio_PlaySound(q, 1, 0);
  ASSERT_GT(playing, 0);
  EXPECT_EQ(Audio_PlaySound(q, 1, 0), -1);  // already playing
  DrainAsyncEvents();
  const std::vector<float> out = Mix(250);
  const float ambient = 1.0f / std::sqrt(2.0f);
  EXPECT_NEAR(out[0], 1000 / 32768.0f * ambient, 1e-6f);
  EXPECT_NEAR(out[2 * 100], 2000 / 32768.0f * ambient, 1e-6f);
  EXPECT_NEAR(out[2 * 200], 3000 / 32768.0f * ambient, 1e-6f);
  Audio_Tick();  // two pieces played out
  EXPECT_EQ(DrainAsyncEvents(), (std::vector<int32_t>{74, 74}));
  EXPECT_EQ(g_Audio.bufferSounds[0], nullptr);
  EXPECT_EQ(g_Audio.bufferSounds[1], nullptr);
  EXPECT_NE(g_Audio.bufferSounds[2], nullptr);
  // Freeing the queue releases the rest, reported as its shutdown.
  EXPECT_EQ(Audio_FreePlayQueue(q), 1);
  EXPECT_EQ(DrainAsyncEvents(), (std::vector<int32_t>{74}));
  EXPECT_EQ(g_Audio.bufferSounds[2], nullptr);
  EXPECT_EQ(Audio_FreePlayQueue(q), 0);
}

// A queue's voice may go to another sound: once its pieces are released, or
// stolen by a higher priority. The queue then lets go of it: its next piece
// gets a voice of its own, and freeing the queue leaves the other sound be.
TEST_F(BufferSounds, AQueueLetsGoOfAVoiceThatWentToAnotherSound) {
  const int32_t hum = AddWavAsset("hum.wav", MakeWav(48000, 1, 16, std::vector<int32_t>(4800, 500)));
  Bytes piece(200, 1000);
  auto queued = [&](int32_t source) { return AL_FindSource(context, source)->buffersQueued; };

  // Handed over once the queue's pieces played out and were released.
  const int32_t q = Audio_CreatePlayQueue(4, 48000, 0);
  Audio_QueueSoundFrom(q, &piece, 1, 0, 0);
  Audio_PlaySound(q, 1, 0);
  const int32_t queueSource = Audio_VoiceSource(Audio_FindVoiceOfSound(q));
  Mix(200);
  Audio_Tick();
  const int32_t other = Audio_PlaySound(hum, 1, 1);
  ASSERT_EQ(SourceOf(other), queueSource);
  const int32_t next = Audio_QueueSoundFrom(q, &piece, 2, 0, 0);
  EXPECT_NE(next, other);
  EXPECT_EQ(queued(SourceOf(other)), 0);
  EXPECT_EQ(Audio_FreePlayQueue(q), 1);
  EXPECT_TRUE(Audio_IsPlaying(other));

  // Stolen by a higher priority from a full pool: no voice is left for the
  // queue's next piece.
  Audio_SetChannelCount(1);  // two voices
  const int32_t r = Audio_CreatePlayQueue(4, 48000, 0);
  Audio_QueueSoundFrom(r, &piece, 3, 0, 0);  // priority 10
  Audio_PlaySound(hum, 50, 1);
  const int32_t thief = Audio_PlaySound(hum, 20, 1);
  ASSERT_GT(thief, 0);
  EXPECT_EQ(Audio_QueueSoundFrom(r, &piece, 4, 0, 0), -1);
  EXPECT_EQ(queued(SourceOf(thief)), 0);
  EXPECT_EQ(Audio_FreePlayQueue(r), 1);
  EXPECT_TRUE(Audio_IsPlaying(thief));
}

// Byte buffers of the script table behind buffer sounds, queues and
// recordings: the buffers are left empty after each test.
class TableSounds : public BufferSounds {
 protected:
  void SetUp() override {
    BufferSounds::SetUp();
    int id = -1;
    if (!Code_Function_Find("buffer_delete", &id)) InitBufferFunctions();
    ErrorConsole = &console;
  }
  void TearDown() override {
    ErrorConsole = savedError;
    BufferSounds::TearDown();
    Buffer_FreeAll();
  }

  // A fixed buffer of the table holding `samples` 16-bit samples of one value.
  static int32_t Samples(int32_t samples, double value) {
    const int32_t id = Buffer_Create(samples * 2, buffer_fixed, 1);
    RValue v = RValue_Real(value);
    for (int32_t i = 0; i < samples; ++i) EXPECT_EQ(Buffer_WriteValue(id, eBuffer_S16, &v).Code(), 0);
    return id;
  }
  // buffer_delete called as a script calls it; the error it raises, or "".
  static std::string Delete(int32_t buffer) {
    return ScriptError([buffer] {
      int id = -1;
      Code_Function_Find("buffer_delete", &id);
      BuiltinFunctionHandler handler = nullptr;
      Code_Function_Get(id, nullptr, &handler, nullptr);
      RValue arg = RValue_Real(buffer), result = RValue_Real(0);
      handler(&result, nullptr, nullptr, 1, &arg);
    });
  }
  // The events of one async pass: subtype and the map's members as numbers.
  using EventMap = std::map<std::string, double>;
  static std::vector<std::pair<int32_t, EventMap>> Events() {
    static std::vector<std::pair<int32_t, EventMap>> seen;
    seen.clear();
    LoadSave_HandleAsyncRequests([](int32_t subtype, int32_t index) {
      EventMap members;
      DSLock lock;
      if (const CDS_Map* map = g_DsTables.maps.At(index))
        map->ForEach([&members](const RValuePair* e) {
          const char* key = e->key.GetString();
          members[key ? key : "?"] = e->value.val;
        });
      seen.emplace_back(subtype, members);
    });
    return seen;
  }

  CapturedConsole console;
  tagIConsole* savedError = ErrorConsole;
};

TEST_F(TableSounds, ABufferIsHeldWhileItsSoundsLiveAndCanBeDeletedAfter) {
  const int32_t bytes = Samples(400, 1000);
  const int32_t a = Audio_CreateBufferSound(bytes, 4, 8000, 0, 0, 0);
  const int32_t b = Audio_CreateBufferSound(bytes, 4, 8000, 400, 0, 0);
  EXPECT_EQ(a, 100000);
  EXPECT_EQ(b, 100001);
  EXPECT_FLOAT_EQ(Audio_GetSoundLength(a), 0.05f);
  EXPECT_FLOAT_EQ(Audio_GetSoundLength(b), 0.025f);
  EXPECT_EQ(Audio_GetSound(a)->sourceBufferId, bytes);
  EXPECT_EQ(Buffer_Get(bytes)->m_RefCount, 2);
  EXPECT_EQ(Delete(bytes), "Cannot delete buffer, it's in use by 2 others");
  ASSERT_NE(Buffer_Get(bytes), nullptr);
  const int32_t voice = Audio_PlaySound(a, 1, 0);
  EXPECT_GT(voice, 0);
  EXPECT_EQ(Audio_FreeBufferSound(a), 1);  // stops its voice too
  EXPECT_FALSE(Audio_IsPlaying(voice));
  EXPECT_EQ(Audio_FreeBufferSound(b), 1);
  EXPECT_EQ(Buffer_Get(bytes)->m_RefCount, 0);
  EXPECT_EQ(Delete(bytes), "");
  EXPECT_EQ(Buffer_Get(bytes), nullptr);
  // A stale id, a range past the used bytes and an unknown format are refused.
  EXPECT_EQ(Audio_CreateBufferSound(bytes, 4, 8000, 0, 0, 0), -1);
  EXPECT_NE(console.text.find("audio_create_buffer_sound: Invalid buffer id: " + std::to_string(bytes)),
            std::string::npos);
  const int32_t other = Samples(10, 1);
  EXPECT_EQ(Audio_CreateBufferSound(other, 4, 8000, 10, 20, 0), -1);
  EXPECT_EQ(ScriptError([other] { Audio_CreateBufferSound(other, 2, 8000, 0, 0, 0); }),
            "audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)");
  EXPECT_EQ(Buffer_Get(other)->m_RefCount, 0);
}

TEST_F(TableSounds, QueuePiecesNameTheirByteBuffersInEvent74) {
  const int32_t first = Samples(100, 1000), second = Samples(100, -1000);
  const int32_t q = Audio_CreatePlayQueue(4, 48000, 0);
  const int32_t voice = Audio_QueueSound(q, first, 0, 0);
  EXPECT_GT(voice, 0);
  EXPECT_EQ(Audio_QueueSound(q, second, 0, 0), voice);
  EXPECT_EQ(Audio_QueueSound(q, 77, 0, 0), -1);
  EXPECT_EQ(Buffer_Get(first)->m_RefCount, 1);
  ASSERT_GT(Audio_PlaySound(q, 1, 0), 0);
  Events();
  Mix(150);
  Audio_Tick();  // the first piece played out
  auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, 74);
  EXPECT_EQ(events[0].second, (EventMap{{"queue_id", q}, {"buffer_id", first}, {"queue_shutdown", 0}}));
  EXPECT_EQ(Buffer_Get(first)->m_RefCount, 0);
  EXPECT_EQ(Delete(first), "");
  EXPECT_EQ(Delete(second), "Cannot delete buffer, it's in use by 1 others");
  EXPECT_EQ(Audio_FreePlayQueue(q), 1);
  events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].second, (EventMap{{"queue_id", q}, {"buffer_id", second}, {"queue_shutdown", 1}}));
  EXPECT_EQ(Delete(second), "");
}

// ---- capture ------------------------------------------------------------------------------------------

TEST(Capture, FloatPacketsBecomeSixteenKilohertzMonoSamples) {
  // 48000 Hz stereo: one sample per three frames, the mean of both sides.
  std::vector<float> stereo;
  for (int i = 0; i < 30; ++i) {
    stereo.push_back(0.5f);
    stereo.push_back(i % 3 == 0 ? -0.25f : 0.0f);
  }
  int16_t out[64];
  ASSERT_EQ(ALC_ConvertCapture(stereo.data(), 30, 2, 32, 48000, out, 64), 10);
  EXPECT_EQ(out[0], static_cast<int16_t>((-0.25f * 32767.0f + 0.5f * 32767.0f) * 0.5f));
  // 16000 Hz mono: one sample per frame; a packet of 160 frames gives 320 bytes.
  std::vector<float> mono(160, 1.0f);
  EXPECT_EQ(ALC_ConvertCapture(mono.data(), 160, 1, 32, 16000, out, 64), 64);  // bounded by the room
  int16_t many[200];
  EXPECT_EQ(ALC_ConvertCapture(mono.data(), 160, 1, 32, 16000, many, 200), 160);
  EXPECT_EQ(many[0], 32767);
  const float wild[2] = {NAN, 40.0f};
  EXPECT_EQ(ALC_ConvertCapture(wild, 2, 1, 32, 16000, out, 64), 2);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 32767);
  EXPECT_EQ(ALC_ConvertCapture(mono.data(), 10, 6, 32, 16000, out, 64), -1);
  const int16_t pcm[3] = {1, 2, 3};
  EXPECT_EQ(ALC_ConvertCapture(pcm, 3, 1, 16, 16000, out, 64), 3);
  EXPECT_EQ(out[2], 3);
}

TEST(Capture, PacketsWriteSilenceUntilCaptureStartsAndStayBounded) {
  ALCdevice_capture_sdl d;
  d.ring = new CRingBuffer(64000);
  d.captureRate = 16000;
  std::vector<float> loud(5000, 0.5f);
  d.OnPacket(loud.data(), 5000);  // larger than the packet area: taken in pieces
  EXPECT_EQ(d.AvailableSamples(), 5000);
  int16_t first[4];
  d.CaptureSamples(first, 4);
  EXPECT_EQ(first[0], 0);  // not recording yet: silence
  d.CaptureSamples(nullptr, 0);
  std::vector<int16_t> rest(4996);
  d.CaptureSamples(rest.data(), 4996);
  d.StartCapture();
  d.OnPacket(loud.data(), 10);
  d.CaptureSamples(first, 4);
  EXPECT_EQ(first[0], static_cast<int16_t>(0.5f * 32767.0f));
  // Asked for more than was captured: the frames beyond are silence.
  int16_t drain[6];
  d.CaptureSamples(drain, 6);
  ASSERT_EQ(d.AvailableSamples(), 0);
  d.OnPacket(loud.data(), 2);
  const int16_t stale = 0x1234;
  std::fill(std::begin(first), std::end(first), stale);
  d.CaptureSamples(first, 4);
  EXPECT_EQ(first[1], static_cast<int16_t>(0.5f * 32767.0f));
  EXPECT_EQ(first[2], 0);
  EXPECT_EQ(first[3], 0);
}

TEST_F(BufferSounds, RecordingDeliversOnlyAfterATenthOfASecond) {
  ALCdevice_capture_sdl* device = StartRecorder();
  std::vector<float> samples(1600, 0.25f);
  device->OnPacket(samples.data(), 1600);
  Audio_DeliverRecordings();
  EXPECT_EQ(device->AvailableSamples(), 1600);  // exactly a tenth: not yet
  device->OnPacket(samples.data(), 1);
  Audio_DeliverRecordings();
  EXPECT_EQ(device->AvailableSamples(), 0);  // taken into a byte buffer
  EXPECT_EQ(Audio_StopRecording(5), -1);
  EXPECT_EQ(Audio_StopRecording(0), 0);
  EXPECT_EQ(Audio_StopRecording(0), -1);  // already stopped
  EXPECT_EQ(Audio_GetRecorderInfo(0), -1);
  EXPECT_EQ(Audio_StartRecording(-1), -1);
}

// Each refusal of the recorder built-ins names its reason on the error
// console: an index past the list, a device gone from it, a device that
// does not open, a recorder that is not recording.
TEST_F(BufferSounds, RecorderRefusalsSayWhy) {
  g_Audio.recordingDevices = {"no such microphone", ""};
  CapturedConsole console;
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &console;
  const struct {
    int32_t (*call)(int32_t);
    int32_t index;
    const char* line;
  } cases[] = {
      {Audio_GetRecorderInfo, 3, "audio_get_recorder_info: device 3 not available\n"},
      {Audio_GetRecorderInfo, -1, "audio_get_recorder_info: device -1 not available\n"},
      {Audio_GetRecorderInfo, 1, "audio_get_recorder_info: device 1 no longer attached\n"},
      {Audio_GetRecorderInfo, 2, "audio_get_recorder_info: device 2 no longer attached\n"},
      {Audio_StartRecording, 3, "audio_start_recording: device 3 out of range\n"},
      {Audio_StartRecording, 1, "audio_start_recording: device 1 not available\n"},
      {Audio_StartRecording, 0, "audio_start_recording : Unable to open recording device 'no such microphone'\n"},
      {Audio_StopRecording, 0, "audio_stop_recording : recorder 0 is not currently recording\n"},
  };
  for (const auto& c : cases) {
    console.text.clear();
    EXPECT_EQ(c.call(c.index), -1) << c.line;
    EXPECT_NE(console.text.find(c.line), std::string::npos) << console.text;
  }
  ErrorConsole = saved;
  EXPECT_TRUE(std::all_of(g_Audio.recorders.begin(), g_Audio.recorders.end(), [](auto* r) { return !r; }))
      << "a device that did not open leaves no recorder";
  g_Audio.recordingDevices.clear();
}

}  // namespace

namespace {

TEST_F(TableSounds, RecordedSamplesArriveInAFastBufferThatGoesAfterTheEvent) {
  ALCdevice_capture_sdl* device = StartRecorder();
  std::vector<float> samples(1700, 0.5f);
  device->OnPacket(samples.data(), 1700);
  Audio_DeliverRecordings();
  ASSERT_EQ(Buffer_CountInUse(), 1);
  const IBuffer* bytes = Buffer_Get(0);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes->m_Type, buffer_fast);
  EXPECT_EQ(bytes->m_UsedSize, 3400);
  int16_t first = 0;
  std::memcpy(&first, bytes->m_pData, 2);
  EXPECT_EQ(first, static_cast<int16_t>(0.5f * 32767.0f));
  const auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, 73);
  EXPECT_EQ(events[0].second, (EventMap{{"buffer_id", 0}, {"channel_index", 0}, {"data_len", 3400}}));
  EXPECT_EQ(Buffer_CountInUse(), 0);  // the event's buffer is released after it ran
}

}  // namespace
