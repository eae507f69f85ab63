// The mixing library's records and operations: sources, buffers, queues,
// the listener and the error word.
#include <gtest/gtest.h>

#include "audio/al_internal.h"
#include "audio_fixture.h"

namespace {

// Drives the mixing library through its al calls and the internal AL_ helpers, then checks the
// results through getters, the error word and the records behind the ids. Tests build on a shared
// context and device: they make sources and buffers, attach or queue them, play, and advance time
// only by mixing a chosen number of samples. Most buffers hold the same four samples, so Mix(4)
// plays out exactly one. Reading the error word clears it, so the order of calls and error checks
// matters within a test.
const int16_t kFour[4] = {1000, 2000, 3000, 4000};

class ALLibrary : public AudioLibraryTest {
 protected:
  // A playing source with two buffers of four samples queued, the first
  // played out; the buffers go into bufs.
  int32_t PlayTwoBuffersFirstDone(int32_t bufs[2]) {
    const int32_t s = NewSource();
    bufs[0] = NewBuffer(AL_FORMAT_MONO16, kFour, 8, 48000);
    bufs[1] = NewBuffer(AL_FORMAT_MONO16, kFour, 8, 48000);
    alSourceQueueBuffers(s, 2, bufs);
    alSourcePlay(s);
    // Mixing four samples consumes all of the first buffer and none of the second, so exactly one
    // of the two counts as processed while the source is still playing.
    Mix(4);  // the first buffer plays out
    return s;
  }
};

TEST_F(ALLibrary, SourceParametersAreRangeCheckedAndReadBack) {
  const int32_t s = NewSource();
  struct Case {
    int32_t param;
    float value;
    int32_t error;  // 0: stored
    float stored;
  };
  // The cases run in order on one source, so a refused value reads back what was there before:
  // pitch -1 still gives the 2.5 of the case above it. Parameters no earlier case stored read back
  // their defaults, such as 360 for the inner cone angle. Reordering the rows changes the expected
  // values.
  const Case cases[] = {
      {AL_PITCH, 0.0f, 0, 0.001f},           // below 0.001 is stored as 0.001
      {AL_PITCH, 2.5f, 0, 2.5f},
      {AL_PITCH, -1.0f, AL_INVALID_VALUE, 2.5f},
      {AL_CONE_INNER_ANGLE, 361.0f, AL_INVALID_VALUE, 360.0f},
      {AL_CONE_OUTER_GAIN, 0.5f, 0, 0.5f},
      {AL_MIN_GAIN, 1.5f, AL_INVALID_VALUE, 0.0f},
      {AL_REFERENCE_DISTANCE, 7.0f, 0, 7.0f},
      {AL_SOURCE_DOPPLER_FACTOR, 2.0f, AL_INVALID_VALUE, 1.0f},
      {AL_MAX_DISTANCE, NAN, AL_INVALID_VALUE, 3.4028235e38f},
  };
  for (const Case& c : cases) {
    alSourcef(s, c.param, c.value);
    // This read also clears the word, so one case's error cannot show up in the next.
    EXPECT_EQ(alGetError(), c.error) << std::hex << c.param;
    float out = -1;
    alGetSourcef(s, c.param, &out);
    EXPECT_FLOAT_EQ(out, c.stored) << std::hex << c.param;
  }
  alSourcef(s, 0x1234, 1.0f);
  EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
  float out;
  alGetSourcef(999, AL_PITCH, &out);
  EXPECT_EQ(alGetError(), AL_INVALID_NAME);
  // A null destination is an error of value, even though the source and the parameter are both
  // good.
  alGetSourcef(s, AL_PITCH, nullptr);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
}

TEST_F(ALLibrary, GetErrorReturnsTheLastErrorOnceAndLaterSuccessesKeepIt) {
  const int32_t s = NewSource();
  // Looping takes only a true or false value, so 3 is refused and leaves the error the next lines
  // look for.
  alSourcei(s, AL_LOOPING, 3);
  alSourcef(s, AL_GAIN, 0.5f);  // success: the word keeps the error
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  EXPECT_EQ(alGetError(), 0);
  // The first read cleared the word that alGetError returns, but the context's copy keeps the last
  // error raised.
  EXPECT_EQ(context->error, AL_INVALID_VALUE);  // mirrored in the context
}

TEST_F(ALLibrary, BufferDataChecksFormatSizeAndName) {
  int32_t b = 0;
  alGenBuffers(1, &b);
  alBufferData(b, AL_FORMAT_MONO16, kFour, 7, 44100);  // odd size for 16-bit
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  // Eight bytes would be one whole frame of four 16-bit channels, so the size is not at fault
  // here: the format itself is refused.
  alBufferData(b, AL_FORMAT_QUAD16, kFour, 8, 44100);
  EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
  alBufferData(b, AL_FORMAT_MONO16, kFour, 0, 44100);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  alBufferData(b + 50, AL_FORMAT_MONO16, kFour, 8, 44100);
  EXPECT_EQ(alGetError(), AL_INVALID_NAME);
  alBufferData(b, AL_FORMAT_STEREO16, kFour, 8, 22050);
  EXPECT_EQ(alGetError(), 0);
  int32_t v = 0;
  alGetBufferi(b, AL_FREQUENCY, &v);
  EXPECT_EQ(v, 22050);
  alGetBufferi(b, AL_BITS, &v);
  EXPECT_EQ(v, 16);
  alGetBufferi(b, AL_CHANNELS, &v);
  EXPECT_EQ(v, 2);
  alGetBufferi(b, AL_SIZE, &v);
  EXPECT_EQ(v, 8);
  // A frame is one sample for each channel: 8 bytes / (2 channels x 2 bytes) = 2 frames.
  EXPECT_EQ(AL_FindBuffer(context, b)->frameCount, 2);
  EXPECT_TRUE(alIsBuffer(b));
  EXPECT_FALSE(alIsBuffer(0));
}

TEST_F(ALLibrary, SettingTheBufferIsRefusedWhilePlaying) {
  const int32_t s = NewSource();
  const int32_t a = NewBuffer(AL_FORMAT_MONO16, kFour, 8, 48000);
  const int32_t b = NewBuffer(AL_FORMAT_MONO16, kFour, 8, 48000);
  alSourcei(s, AL_BUFFER, a);
  alSourcePlay(s);
  alSourcei(s, AL_BUFFER, b);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  // The refused call must leave the source on its first buffer, not merely report the error.
  EXPECT_EQ(AL_FindSource(context, s)->currentBuffer, AL_FindBuffer(context, a));
}

TEST_F(ALLibrary, PlayResumesAPausedSourceAndRestartsAStoppedOne) {
  const int32_t s = NewSource();
  // A hundred samples outlast the ten mixed below, so the source is still partway through its
  // buffer when it is paused.
  std::vector<int16_t> data(100, 100);
  alSourcei(s, AL_BUFFER, NewBuffer(AL_FORMAT_MONO16, data.data(), 200, 48000));
  alSourcePlay(s);
  Mix(10);
  EXPECT_EQ(AL_FindSource(context, s)->samplePosition, 10u);
  alSourcePause(s);
  alSourcePlay(s);
  EXPECT_EQ(AL_FindSource(context, s)->samplePosition, 10u);
  alSourceStop(s);
  alSourcePlay(s);
  EXPECT_EQ(AL_FindSource(context, s)->samplePosition, 0u);
}

TEST_F(ALLibrary, UnqueueNeedsProcessedBuffersAndStopMarksAllProcessed) {
  int32_t bufs[2] = {};
  const int32_t s = PlayTwoBuffersFirstDone(bufs);
  int32_t processed = 0, queued = 0;
  alGetSourcei(s, AL_BUFFERS_PROCESSED, &processed);
  EXPECT_EQ(processed, 1);
  int32_t out[2] = {};
  // Only one buffer is processed, so asking for two is refused as a whole: the queue still holds
  // both, including the one that could have come off.
  alSourceUnqueueBuffers(s, 2, out);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  alGetSourcei(s, AL_BUFFERS_QUEUED, &queued);
  EXPECT_EQ(queued, 2);
  alSourceStop(s);
  alGetSourcei(s, AL_BUFFERS_PROCESSED, &processed);
  EXPECT_EQ(processed, queued);
  // The same request now succeeds because stopping marked the unplayed buffer processed too; ids
  // come out in the order they were queued.
  alSourceUnqueueBuffers(s, 2, out);
  EXPECT_EQ(alGetError(), 0);
  EXPECT_EQ(out[0], bufs[0]);
  EXPECT_EQ(out[1], bufs[1]);
}

// The error word is every sound's and thread's: the helpers judge by the
// ids they get and raise nothing, so an error another left there neither
// fails them nor is taken away. A processed buffer still comes off, a new
// buffer is made (one refused says why to its caller only), the queue is
// emptied, and the error waits for whoever asks.
TEST_F(ALLibrary, HelpersLeaveAnotherCallersErrorAlone) {
  int32_t bufs[2] = {};
  const int32_t s = PlayTwoBuffersFirstDone(bufs);
  AL_SetError(AL_INVALID_ENUM);  // another caller's
  EXPECT_EQ(AL_UnqueueOne(s), bufs[0]);
  EXPECT_EQ(AL_UnqueueOne(s), 0);  // the second has not played out
  EXPECT_NE(AL_NewBuffer(AL_FORMAT_MONO16, kFour, 8, 48000), 0);
  int32_t error = 0;
  EXPECT_EQ(AL_NewBuffer(AL_FORMAT_MONO16, kFour, 3, 48000, &error), 0);  // half a sample
  EXPECT_EQ(error, AL_INVALID_VALUE);
  alSourceStop(s);
  AL_UnqueueAll(s);
  int32_t queued = -1;
  alGetSourcei(s, AL_BUFFERS_QUEUED, &queued);
  EXPECT_EQ(queued, 0);
  // Still the error set at the start: neither the refused AL_NewBuffer nor the calls that
  // succeeded replaced or cleared it.
  EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
}

TEST_F(ALLibrary, ARecycledSourceKeepsItsIdButNothingElse) {
  int32_t ids[4];
  alGenSources(4, ids);
  // Ids count up from 1 in a fresh context, which the literal 3 below relies on.
  ASSERT_EQ(ids[2], 3);
  const int32_t b = NewBuffer(AL_FORMAT_MONO16, kFour, 8, 48000);
  alSourcei(3, AL_BUFFER, b);
  alSourcef(3, AL_GAIN, 0.25f);
  alSource3f(3, AL_POSITION, 5, 6, 7);
  alSourcePlay(3);
  alDeleteSources(1, &ids[2]);
  alSourcef(3, AL_GAIN, 0.5f);  // names no source now: nothing happens
  EXPECT_EQ(alGetError(), 0);
  int32_t again = 0;
  alGenSources(1, &again);
  // The freed id is handed out again before a new one: 3, not 5.
  EXPECT_EQ(again, 3);
  const ALsource* s = AL_FindSource(context, 3);
  EXPECT_EQ(s->state, AL_INITIAL);
  EXPECT_EQ(s->currentBuffer, nullptr);
  EXPECT_FLOAT_EQ(s->requestedGain, 1.0f);
  EXPECT_FLOAT_EQ(s->position[0], 0.0f);
}

TEST_F(ALLibrary, ABufferQueuedTwiceMovesAndItsOldQueueStaysWhole) {
  const int32_t a = NewSource(), b = NewSource();
  const int32_t bufs[3] = {NewBuffer(AL_FORMAT_MONO16, kFour, 8, 48000), NewBuffer(AL_FORMAT_MONO16, kFour, 8, 48000),
                           NewBuffer(AL_FORMAT_MONO16, kFour, 8, 48000)};
  alSourceQueueBuffers(a, 3, bufs);
  // The moved buffer is the middle one of three, so the old queue has to join its first buffer to
  // its last and keep its tail.
  alSourceQueueBuffers(b, 1, &bufs[1]);
  int32_t queued = 0;
  alGetSourcei(a, AL_BUFFERS_QUEUED, &queued);
  EXPECT_EQ(queued, 2);
  const ALsource* sa = AL_FindSource(context, a);
  EXPECT_EQ(sa->queueHead->queueNext, AL_FindBuffer(context, bufs[2]));
  EXPECT_EQ(sa->queueTail, AL_FindBuffer(context, bufs[2]));
  // Deleting a queued buffer takes it out of its queue; no source keeps it.
  alDeleteBuffers(1, &bufs[1]);
  EXPECT_EQ(AL_FindSource(context, b)->queueHead, nullptr);
  EXPECT_EQ(AL_FindSource(context, b)->currentBuffer, nullptr);
}

TEST_F(ALLibrary, ListenerAndDistanceModelChecks) {
  alListenerf(AL_GAIN, -1.0f);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  // Direction belongs to sources, not to the listener, so the name is refused whatever the values
  // are.
  alListener3f(AL_DIRECTION, 1, 2, 3);
  EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
  // The first three numbers are the direction faced, the last three the up vector.
  const float orientation[6] = {0, 0, 1, 0, 1, 0};
  alListenerfv(AL_ORIENTATION, orientation);
  EXPECT_FLOAT_EQ(context->listenerAt[2], 1.0f);
  EXPECT_FLOAT_EQ(context->listenerUp[1], 1.0f);
  alDistanceModel(0xD007);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  alDistanceModel(AL_LINEAR_DISTANCE);
  EXPECT_EQ(context->distanceModel, AL_LINEAR_DISTANCE);
}

TEST_F(ALLibrary, WithoutACurrentContextOperationsDoNothing) {
  alcMakeContextCurrent(nullptr);
  int32_t id = -1;
  alGenSources(1, &id);
  // The output is left untouched, so a caller sees its own initial value rather than an id of 0.
  EXPECT_EQ(id, -1);
  alSourcePlay(1);
  alSetCurrentGroup(4);
  std::vector<float> out(8, 7.0f);
  ALu_MixData(&device, out.data(), 4);
  EXPECT_EQ(out[0], 7.0f);  // nothing written
  alcMakeContextCurrent(context);
  // The group chosen while no context was current did not reach this one, which still has its mask
  // of 1.
  EXPECT_EQ(context->currentGroupMask, 1);
}

TEST_F(ALLibrary, PlayStampsTheTickTimeAndTheCurrentGroup) {
  const int32_t s = NewSource();
  // Time and group are set before playing because the source copies both at that moment.
  KXOpenAL_SetTickTime(1234);
  alSetCurrentGroup(2);
  alSourcePlay(s);
  const ALsource* src = AL_FindSource(context, s);
  EXPECT_EQ(src->playTimeStamp, 1234);
  EXPECT_EQ(src->groupMask, 2);
  EXPECT_EQ(src->justStarted, 1);
  // A source's own group can be changed while it plays, without starting it again.
  alSourceSetGroup(s, 8);
  EXPECT_EQ(src->groupMask, 8);
}

}  // namespace
