// The mixer, checked sample by sample: known waves through gains, pitch,
// resampling, panning, falloff, cones, ramps, queues and the start delay.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/al_internal.h"
#include "audio_fixture.h"

namespace {

using Mixer = AudioLibraryTest;

// Maps 16-bit samples to floats: -32768 becomes -1, and 32767 ends just below 1.
constexpr float kInv15 = 1.0f / 32768.0f;

std::vector<int16_t> Sine(int32_t frames, float hz, int32_t rate) {
  std::vector<int16_t> s(static_cast<size_t>(frames));
  for (int32_t i = 0; i < frames; ++i)
    s[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(20000.0 * std::sin(2 * M_PI * hz * i / rate)));
  return s;
}

// A playing source over 16-bit mono samples at a rate.
int32_t PlayMono(const std::vector<int16_t>& s, int32_t rate, bool nonSpatial) {
  int32_t src = 0;
  alGenSources(1, &src);
  int32_t buf = 0;
  alGenBuffers(1, &buf);
  // The size is in bytes, two for each 16-bit sample.
  alBufferData(buf, AL_FORMAT_MONO16, s.data(), static_cast<int32_t>(s.size() * 2), rate);
  alSourcei(src, AL_BUFFER, buf);
  alSourcei(src, AL_SOURCE_NON_SPATIAL, nonSpatial ? 1 : 0);
  // The source is set up but not yet started, so a caller can still set gain, pitch or position
  // before alSourcePlay.
  return src;
}

TEST_F(Mixer, ASineAtAGainAndPitchGivesTheExpectedSamples) {
  const std::vector<int16_t> wave = Sine(4000, 440, 48000);
  struct Case {
    float gain, pitch;
  };
  for (const Case c : {Case{1.0f, 1.0f}, Case{0.5f, 2.0f}, Case{0.25f, 1.5f}, Case{0.8f, 0.75f}}) {
    const int32_t src = PlayMono(wave, 48000, true);
    alSourcef(src, AL_GAIN, c.gain);
    alSourcef(src, AL_PITCH, c.pitch);
    alSourcePlay(src);
    const std::vector<float> out = Mix(1000);
    // 16384 is one whole sample in 14-bit fixed point, so pitch 1.5 steps by 24576 and pitch 0.75
    // by 12288.
    const uint32_t step = static_cast<uint32_t>(c.pitch * 16384.0f);
    uint32_t position = 0, fraction = 0;
    // An independent model of the mixer's linear interpolation. At pitch 2 it reads no further
    // than index 1999, well inside the 4000 samples.
    for (int32_t i = 0; i < 1000; ++i) {
      const float w = static_cast<float>(fraction) * (1.0f / 16384.0f);
      const float s0 = wave[position] * kInv15, s1 = wave[position + 1] * kInv15;
      const float expected = c.gain * ((1.0f - w) * s0 + w * s1);
      ASSERT_FLOAT_EQ(out[2 * static_cast<size_t>(i)], expected) << "gain " << c.gain << " frame " << i;
      ASSERT_FLOAT_EQ(out[2 * static_cast<size_t>(i) + 1], expected);
      // The bits above the low 14 are whole samples to move on. At pitch 1.5 the first step of
      // 24576 moves one sample and leaves 8192, which is halfway to the next.
      fraction += step;
      position += fraction >> 14;
      fraction &= 0x3FFF;
    }
    EXPECT_EQ(AL_FindSource(context, src)->samplePosition, position);
    // Stopped so that it does not add to the next case's output.
    alSourceStop(src);
  }
}

TEST_F(Mixer, StepIsTheRateRatioInFourteenBitFixedPoint) {
  const int16_t s[2] = {0, 0};
  ALsource src;
  ALbuffer b;
  b.frequency = 22050;
  // 22050 / 48000 x 16384 is 7526.4, and the fraction is cut off.
  EXPECT_EQ(ALu_SourceStep(&src, &b, &device), 7526u);
  b.frequency = 48000;
  EXPECT_EQ(ALu_SourceStep(&src, &b, &device), 16384u);
  src.pitch = 0.5f;
  EXPECT_EQ(ALu_SourceStep(&src, &b, &device), 8192u);
  src.pitchFactor = NAN;  // never a cast of something that is no number
  EXPECT_EQ(ALu_SourceStep(&src, &b, &device), 0u);
  (void)s;
}

TEST_F(Mixer, ASoundStartedBetweenBlocksBeginsAtTheMatchingFrame) {
  std::vector<int16_t> ones(4000, 16384);
  const int32_t src = PlayMono(ones, 48000, true);
  g_AL.lastMixTime.store(1000000);
  // Times are in microseconds, so the 5000 between the block and the play call are 240 frames at
  // 48 kHz: frame 239 is still silent and frame 240 is the first at 16384 / 32768 = 0.5.
  KXOpenAL_SetTickTime(1005000);  // 5 ms after the last block
  alSourcePlay(src);
  std::vector<float> out(1600 * 2);
  ALu_MixData(&device, out.data(), 1600);
  EXPECT_EQ(out[2 * 239], 0.0f);
  EXPECT_FLOAT_EQ(out[2 * 240], 0.5f);
  ALu_UpdateSources(&device, 1600);
  // 1600 frames mixed less 240 of silence leave 1360.
  EXPECT_EQ(AL_FindSource(context, src)->samplePosition, 1360u);  // only the frames it played
}

TEST_F(Mixer, StereoSidesStayOnTheirSideOfAStereoDevice) {
  // Two interleaved left and right frames, 8 bytes in all: 8192 / 32768 is 0.25 and -4096 / 32768
  // is -0.125.
  const int16_t frames[4] = {8192, -4096, 8192, -4096};
  int32_t src = NewSource(), buf = NewBuffer(AL_FORMAT_STEREO16, frames, 8, 48000);
  alSourcei(src, AL_BUFFER, buf);
  alSourcei(src, AL_SOURCE_NON_SPATIAL, 1);
  alSourcei(src, AL_LOOPING, 1);
  alSourcePlay(src);
  const std::vector<float> out = Mix(2);
  EXPECT_FLOAT_EQ(out[0], 0.25f);
  EXPECT_FLOAT_EQ(out[1], -0.125f);
  // The weights of the other layouts.
  EXPECT_FLOAT_EQ(ALu_StereoChannelWeight(1, 0, 0), 0.5f);
  // The arguments are the output channel count, the side (0 left, 1 right) and the output index.
  // Of four channels, index 3 is back right and takes the whole right side, while index 2, back
  // left, takes none of it.
  EXPECT_FLOAT_EQ(ALu_StereoChannelWeight(4, 1, 3), 1.0f);
  EXPECT_FLOAT_EQ(ALu_StereoChannelWeight(4, 1, 2), 0.0f);
  EXPECT_FLOAT_EQ(ALu_StereoChannelWeight(6, 0, 2), 0.5f);
  EXPECT_FLOAT_EQ(ALu_StereoChannelWeight(8, 0, 6), 1.0f);
  EXPECT_FLOAT_EQ(ALu_StereoChannelWeight(8, 1, 6), 0.0f);
}

TEST_F(Mixer, AGainChangeIsRampedOverTheNextBlockAndHeldAfter) {
  std::vector<int16_t> ones(10000, 16384);  // 0.5
  const int32_t src = PlayMono(ones, 48000, true);
  alSourcePlay(src);
  std::vector<float> out = Mix(100);
  EXPECT_FLOAT_EQ(out[0], 0.5f);  // the first block starts at its target
  // The new gain is a target. The next block still starts at the old gain, so frame 0 stays at
  // 0.5, frame 50 is at 0.25, and zero is reached only as the block after it begins.
  alSourcef(src, AL_GAIN, 0.0f);
  out = Mix(100);
  // g runs from 1 down by 1/100 per frame.
  for (int i = 0; i < 100; ++i) EXPECT_NEAR(out[2 * static_cast<size_t>(i)], 0.5f * (1.0f - i / 100.0f), 1e-5f) << i;
  out = Mix(100);
  EXPECT_EQ(out[0], 0.0f);  // a channel at 0.001 or less is not mixed
  EXPECT_EQ(AL_FindSource(context, src)->gain, 0.0f);
}

TEST_F(Mixer, SixteenBitOutputClipsAndTruncates) {
  ManualDevice d16(AL_FORMAT_STEREO16);
  // The context now points at a local device, so the fixture's own must be put back before the
  // test returns.
  context->device = &d16;
  std::vector<int16_t> full(100, 32767);
  const int32_t src = PlayMono(full, 48000, true);
  // Doubling a nearly full-scale sample gives almost 2.0, which must clip to 32767 and not wrap
  // round to a negative value.
  alSourcef(src, AL_GAIN, 2.0f);
  alSourcePlay(src);
  std::vector<int16_t> out(2 * 10);
  ALu_MixData(&d16, out.data(), 10);
  EXPECT_EQ(out[0], 32767);
  alSourcef(src, AL_GAIN, 0.5f);
  alSourcePlay(src);  // restart: no ramp
  ALu_MixData(&d16, out.data(), 10);
  EXPECT_EQ(out[0], 16383);  // 0.49998 x 32768 = 16383.5, truncated
  std::vector<int16_t> low(100, -32768);
  // The first source has to be silent here, or its samples would be summed with the negative ones.
  alSourceStop(src);
  const int32_t neg = PlayMono(low, 48000, true);
  alSourcef(neg, AL_GAIN, 3.0f);
  alSourcePlay(neg);
  ALu_MixData(&d16, out.data(), 10);
  EXPECT_EQ(out[0], -32768);
  context->device = &device;
}

TEST_F(Mixer, AOneBufferSourceStopsAfterItsLastFrame) {
  std::vector<int16_t> s(50, 1000);
  const int32_t src = PlayMono(s, 48000, true);
  alSourcePlay(src);
  // 64 frames are asked of 50 samples so that the end falls inside the block; what follows it must
  // be silence.
  const std::vector<float> out = Mix(64);
  // The frame that runs into the end is fetched but not counted.
  EXPECT_NE(out[2 * 48], 0.0f);
  EXPECT_EQ(out[2 * 49], 0.0f);
  EXPECT_EQ(State(src), AL_STOPPED);
  // Stopping at the end rewinds the position, which lets the second play below start from the
  // first sample.
  EXPECT_EQ(AL_FindSource(context, src)->samplePosition, 0u);
  // A buffer set directly stays for the next play, which plays it again.
  EXPECT_NE(AL_FindSource(context, src)->currentBuffer, nullptr);
  alSourcePlay(src);
  EXPECT_NE(Mix(64)[0], 0.0f);
}

TEST_F(Mixer, AQueuedSourceMovesOnAndCountsProcessedBuffers) {
  const int16_t a[3] = {1000, 1000, 1000}, b[3] = {2000, 2000, 2000};
  const int32_t src = NewSource();
  // Each buffer is 6 bytes, three 16-bit samples, so a block of four frames crosses from the first
  // into the second.
  const int32_t bufs[2] = {NewBuffer(AL_FORMAT_MONO16, a, 6, 48000), NewBuffer(AL_FORMAT_MONO16, b, 6, 48000)};
  alSourceQueueBuffers(src, 2, bufs);
  alSourcei(src, AL_SOURCE_NON_SPATIAL, 1);
  alSourcePlay(src);
  std::vector<float> out = Mix(4);
  EXPECT_FLOAT_EQ(out[2 * 3], 2000 * kInv15);  // the fourth frame is the second buffer's first
  int32_t processed = 0;
  alGetSourcei(src, AL_BUFFERS_PROCESSED, &processed);
  EXPECT_EQ(processed, 1);
  // Two samples of the second buffer are left, so this block runs past the end of the queue. That
  // counts the second buffer as processed and stops the source.
  out = Mix(4);
  alGetSourcei(src, AL_BUFFERS_PROCESSED, &processed);
  EXPECT_EQ(processed, 2);
  EXPECT_EQ(State(src), AL_STOPPED);
  EXPECT_EQ(AL_FindSource(context, src)->currentBuffer, nullptr);  // a queue played out leaves none
}

TEST_F(Mixer, ALoopingSourceWrapsInsideItsBuffer) {
  const int16_t s[3] = {1000, 2000, 3000};
  const int32_t src = NewSource();
  alSourcei(src, AL_BUFFER, NewBuffer(AL_FORMAT_MONO16, s, 6, 48000));
  alSourcei(src, AL_LOOPING, 1);
  alSourcei(src, AL_SOURCE_NON_SPATIAL, 1);
  alSourcePlay(src);
  const std::vector<float> out = Mix(7);
  const int16_t expect[7] = {1000, 2000, 3000, 1000, 2000, 3000, 1000};
  for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(out[2 * static_cast<size_t>(i)], expect[i] * kInv15) << i;
  EXPECT_EQ(State(src), AL_PLAYING);
  // Seven frames over three samples are two full rounds and one more frame, which leaves the
  // position at 1.
  EXPECT_EQ(AL_FindSource(context, src)->samplePosition, 1u);
}

TEST_F(Mixer, PanningTablePutsSpeakersWhereTheyStand) {
  EXPECT_EQ(device.speakerCount, 2);
  // Row 0 is straight ahead, where both speakers get 0.7071, so the squares add up to 1 and the
  // power stays even. Row 128 is a quarter turn to the right and row 384 a quarter turn to the
  // left.
  EXPECT_NEAR(device.panning[0][kChanFrontLeft], std::cos(M_PI / 4), 1e-6);
  EXPECT_NEAR(device.panning[0][kChanFrontRight], std::sin(M_PI / 4), 1e-6);
  EXPECT_NEAR(device.panning[128][kChanFrontRight], 1.0, 1e-6);
  EXPECT_NEAR(device.panning[128][kChanFrontLeft], 0.0, 1e-6);
  EXPECT_NEAR(device.panning[384][kChanFrontLeft], 1.0, 1e-6);
  ManualDevice quad(AL_FORMAT_QUAD32);
  EXPECT_EQ(quad.speakerCount, 4);
  const int32_t quadMap[4] = {kChanFrontLeft, kChanFrontRight, kChanBackLeft, kChanBackRight};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(quad.outputChannelMap[k], quadMap[k]);
  ManualDevice surround(AL_FORMAT_51CHN16);
  EXPECT_EQ(surround.speakerCount, 6);
  EXPECT_EQ(surround.outputChannelMap[3], kChanLowFrequency);
  // The low-frequency channel has no direction, so no row may pan sound into it.
  for (int row = 0; row < kPanningRows; ++row) EXPECT_EQ(surround.panning[row][kChanLowFrequency], 0.0f);
  ManualDevice unknown(0x1234);
  EXPECT_EQ(unknown.panning[10][0], 0.0f);
}

// A spatial source at a distance to the listener's right, with a model.
struct Falloff {
  int32_t model;
  float reference, maximum, rolloff, distance;
  float attenuation;
};

TEST_F(Mixer, FalloffModelsAttenuateByDistanceToTheRightSpeaker) {
  // With reference 100 and distance 200, inverse gives 100 / (100 + 100), linear 1 - 100 / (300 -
  // 100) and exponent (200 / 100)^-1, each 0.5. The last exponent case is (400 / 100)^-2 = 1/16.
  const Falloff cases[] = {
      {AL_INVERSE_DISTANCE, 100, 1000, 1, 200, 0.5f},
      {AL_INVERSE_DISTANCE_CLAMPED, 100, 150, 1, 200, 100.0f / 150.0f},  // the distance is held at the maximum
      {AL_LINEAR_DISTANCE, 100, 300, 1, 200, 0.5f},
      {AL_LINEAR_DISTANCE_CLAMPED, 100, 300, 1, 50, 1.0f},  // held at the reference
      {AL_EXPONENT_DISTANCE, 100, 1000, 1, 200, 0.5f},
      {AL_EXPONENT_DISTANCE_CLAMPED, 100, 1000, 2, 400, 1.0f / 16.0f},
      {0, 100, 1000, 1, 400, 1.0f},  // none
  };
  std::vector<int16_t> ones(1000, 16384);
  for (const Falloff& c : cases) {
    // The source must be spatial here, since a non-spatial one would not show the effect of its
    // position.
    const int32_t src = PlayMono(ones, 48000, false);
    alSourcei(src, AL_DISTANCE_MODEL, c.model);
    alSourcef(src, AL_REFERENCE_DISTANCE, c.reference);
    alSourcef(src, AL_MAX_DISTANCE, c.maximum);
    alSourcef(src, AL_ROLLOFF_FACTOR, c.rolloff);
    alSource3f(src, AL_POSITION, c.distance, 0, 0);
    alSourcePlay(src);
    const std::vector<float> out = Mix(4);
    // Straight to the right, beyond the reference: the whole share directional.
    const float right = c.distance >= c.reference ? 0.5f * c.attenuation : 0.0f;
    if (c.distance >= c.reference) {
      EXPECT_NEAR(out[1], right, 1e-6f) << std::hex << c.model;
      EXPECT_NEAR(out[0], 0.0f, 1e-6f) << std::hex << c.model;
    } else {
      // Inside the reference distance part of the sound is ambient.
      const float l = c.distance / c.reference, ambient = 1.0f / std::sqrt(2.0f);
      // For the case at distance 50, l is 0.5 and the ambient half is spread at 0.7071 to both
      // sides: right is 0.5 x (0.5 + 0.354), about 0.427, and left about 0.177.
      EXPECT_NEAR(out[1], 0.5f * c.attenuation * (l + ambient * (1 - l)), 1e-6f);
      EXPECT_NEAR(out[0], 0.5f * c.attenuation * ambient * (1 - l), 1e-6f);
    }
    alSourceStop(src);
  }
}

TEST_F(Mixer, SourceParametersGiveGainsAndPitch) {
  ALsource s;
  s.position[0] = 0;
  s.position[2] = -10;  // straight ahead (the listener looks down -z)
  // With no distance model the 10 units ahead cost no gain, so the values below come from panning
  // alone.
  s.distanceModel = 0;
  float gains[kMaxOutputChannels], pitch = 0;
  ALu_CalcSourceParams(&s, context, &device, 1.0f, gains, &pitch);
  EXPECT_NEAR(gains[0], std::cos(M_PI / 4), 1e-6);
  EXPECT_NEAR(gains[1], std::sin(M_PI / 4), 1e-6);
  EXPECT_EQ(pitch, 1.0f);
  // Behind, facing away with a cone: the outer gain.
  s.direction[2] = -1;
  // The source at z -10 points along -z, so the listener lies 180 degrees off its axis, far
  // outside the outer cone's 45 degrees to each side.
  s.coneInnerAngle = 30;
  s.coneOuterAngle = 90;
  s.coneOuterGain = 0.25f;
  ALu_CalcSourceParams(&s, context, &device, 1.0f, gains, &pitch);
  EXPECT_NEAR(gains[0], 0.25f * std::cos(M_PI / 4), 1e-6);
  // Moving towards the listener raises the pitch.
  s.direction[2] = 0;
  // The source moves along +z towards the origin at a tenth of the speed of sound, 343.3, so the
  // pitch is 1 / 0.9, about 1.111. The zero direction set before it switches the cone off.
  s.velocity[2] = 34.33f;
  ALu_CalcSourceParams(&s, context, &device, 1.0f, gains, &pitch);
  EXPECT_NEAR(pitch, 343.3f / (343.3f - 34.33f), 1e-5f);
  // Minimum and maximum gain, then the listener's gain.
  s.velocity[2] = 0;
  s.coneInnerAngle = s.coneOuterAngle = 360;
  // The order shows in the result: 1.0 is first held to 0.5 and then halved by the listener to
  // 0.25. Applying the listener's gain before the limit would give 0.5.
  s.maxGain = 0.5f;
  context->listenerGain = 0.5f;
  ALu_CalcSourceParams(&s, context, &device, 1.0f, gains, &pitch);
  EXPECT_NEAR(gains[0], 0.25f * std::cos(M_PI / 4), 1e-6);
  context->listenerGain = 1.0f;
}

TEST_F(Mixer, BuffersWithoutAFetcherAreSkippedButStillAdvance) {
  const double samples[4] = {0.5, 0.5, 0.5, 0.5};
  const int32_t src = NewSource();
  alSourcei(src, AL_BUFFER, NewBuffer(AL_FORMAT_MONO_DOUBLE, samples, 32, 48000));
  alSourcei(src, AL_SOURCE_NON_SPATIAL, 1);
  alSourcePlay(src);
  const std::vector<float> out = Mix(2);
  EXPECT_EQ(out[0], 0.0f);
  // The position moves although nothing is heard, so such a source still runs through its buffer
  // in step with the mix.
  EXPECT_EQ(AL_FindSource(context, src)->samplePosition, 2u);
}

TEST_F(Mixer, EightBitAndFloatSamplesConvert) {
  // Unsigned 8-bit samples are centred on 128: (192 - 128) / 128 is 0.5 and (64 - 128) / 128 is
  // -0.5. The last sample is silence, so source a, which is not stopped, adds nothing to outB.
  const uint8_t u8[3] = {192, 64, 128};
  const float f32[3] = {0.75f, -0.25f, 0.0f};
  const int32_t a = NewSource(), b = NewSource();
  alSourcei(a, AL_BUFFER, NewBuffer(AL_FORMAT_MONO8, u8, 3, 48000));
  alSourcei(b, AL_BUFFER, NewBuffer(AL_FORMAT_MONO_FLOAT32, f32, 12, 48000));
  alSourcei(a, AL_SOURCE_NON_SPATIAL, 1);
  alSourcei(b, AL_SOURCE_NON_SPATIAL, 1);
  alSourcePlay(a);
  const std::vector<float> outA = Mix(2);
  EXPECT_FLOAT_EQ(outA[0], 0.5f);
  EXPECT_FLOAT_EQ(outA[2], -0.5f);
  alSourcePlay(b);
  const std::vector<float> outB = Mix(2);
  EXPECT_FLOAT_EQ(outB[0], 0.75f);
  EXPECT_FLOAT_EQ(outB[2], -0.25f);
}

TEST_F(Mixer, SourcesOutsideTheDeviceGroupAreNotMixed) {
  std::vector<int16_t> ones(100, 16384);
  const int32_t src = PlayMono(ones, 48000, true);
  // The source is built before the switch and only started under group 2, so the group current at
  // the play call is what keeps it out of the mix.
  alSetCurrentGroup(2);
  alSourcePlay(src);
  // Group 1 is current again before mixing, so the silence is not due to the group in force during
  // Mix.
  alSetCurrentGroup(1);
  const std::vector<float> out = Mix(4);
  EXPECT_EQ(out[0], 0.0f);
}

}  // namespace
