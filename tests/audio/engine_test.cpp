// The audio engine: sounds, ids, voices, priorities, stops, gains and fades,
// pitch, emitters, the listener and falloff, channel counts.
#include <gtest/gtest.h>

#include <algorithm>

#include "audio/al_internal.h"
#include "audio/audio_buffer_sound.h"
#include "audio/audio_recording.h"
#include "audio/sound_hardware.h"
#include "audio_fixture.h"
#include "data/buffer.h"
#include "support/captured_console.h"

namespace {

using Engine = AudioEngineTest;

// A flat signal gives played samples one value, so a test can check the first mixed frames without
// lining them up with the source: 16384 in 16 bits is 16384 / 32768 = 0.5.
std::vector<int32_t> Constant(size_t n, int32_t v) { return std::vector<int32_t>(n, v); }

// Swaps a captured console in for the error console.
struct ErrorCapture {
  CapturedConsole console;
  // The initialiser runs before the constructor's body, so this holds the console that was in
  // place before the swap.
  tagIConsole* saved = ErrorConsole;
  ErrorCapture() { ErrorConsole = &console; }
  // The console goes back when the scope ends, also when a failed ASSERT leaves the test early;
  // otherwise ErrorConsole would point into a destroyed object.
  ~ErrorCapture() { ErrorConsole = saved; }
};

TEST_F(Engine, VoiceIdsCountUpForTheWholeProcess) {
  const int32_t snd = AddWavAsset("snd", MakeWav(48000, 1, 16, Constant(100, 1000)));
  const int32_t a = Audio_PlaySound(snd, 1, 0);
  const int32_t b = Audio_PlaySound(snd, 1, 0);
  // Voice ids lie above kAudioVoiceBase, so one id argument can name either a sound or a voice in
  // calls such as Audio_SetSoundGain.
  EXPECT_GT(a, kAudioVoiceBase);
  EXPECT_EQ(b, a + 1);
  Audio_Shutdown();  // a new game of the same process goes on counting
  Audio_Init();
  // The sound is added again after the restart and played under its new index; just the voice
  // counter is expected to carry over.
  const int32_t again = AddWavAsset("snd", MakeWav(48000, 1, 16, Constant(100, 1000)));
  EXPECT_EQ(Audio_PlaySound(again, 1, 0), b + 1);
}

TEST_F(Engine, ASoundPlaysAtItsGainThroughTheListenersAmbientShare) {
  const int32_t snd = AddWavAsset("snd", MakeWav(48000, 1, 16, Constant(1000, 16384)), 0.5f);
  ASSERT_GT(Audio_PlaySound(snd, 1, 0), 0);
  const std::vector<float> out = Mix(8);
  // The sample is 16384 / 32768 = 0.5 and the sound's gain 0.5, so 0.25 / 1.41421 gives about
  // 0.1768 on each side.
  const float expected = 0.5f * 0.5f / std::sqrt(2.0f);  // relative, at the listener: all ambient
  EXPECT_NEAR(out[0], expected, 1e-6f);
  EXPECT_NEAR(out[1], expected, 1e-6f);
}

TEST_F(Engine, PositionalPlaysFallOffWithTheGameModel) {
  const int32_t snd = AddWavAsset("snd", MakeWav(48000, 1, 16, Constant(1000, 16384)));
  Audio_SetFalloffModel(3);  // linear distance
  // The listener looks down +z with +y up, so +x lies to its left.
  ASSERT_GT(Audio_PlaySoundAt(snd, 200, 0, 0, 100, 300, 1, 0, 1), 0);
  // No Audio_Tick runs before this mix, so the play itself has to hand the source its position and
  // falloff values.
  const std::vector<float> out = Mix(4);
  // The distance 200 lies halfway between the reference 100 and the maximum 300, which halves the
  // 0.5 sample to 0.25.
  EXPECT_NEAR(out[0], 0.25f, 1e-6f);  // 0.5 x (1 - (200 - 100) / 200)
  EXPECT_NEAR(out[1], 0.0f, 1e-6f);
}

TEST_F(Engine, BeforeAModelIsChosenPositionalPlaysAreNotAttenuated) {
  const int32_t snd = AddWavAsset("snd", MakeWav(48000, 1, 16, Constant(1000, 16384)));
  // At a distance of 1000 with a maximum of 10, a falloff model would show clearly in the level;
  // the full 0.5 on the right side proves that none is applied.
  const int32_t v = Audio_PlaySoundAt(snd, -1000, 0, 0, 1, 10, 1, 0, 1);
  EXPECT_EQ(AL_FindSource(context, SourceOf(v))->distanceModel, 0);
  const std::vector<float> out = Mix(4);
  EXPECT_NEAR(out[1], 0.5f, 1e-6f);
}

TEST_F(Engine, AnUnknownFalloffModelIsLoggedAndGivesSourcesNoModel) {
  ErrorCapture capture;
  const int32_t snd = AddWavAsset("snd", MakeWav(48000, 1, 16, Constant(10, 1)));
  Audio_SetFalloffModel(9);
  EXPECT_NE(capture.console.text.find("Attempting to set audio falloff to unknown model\n"), std::string::npos);
  const int32_t v = Audio_PlaySoundAt(snd, 1, 0, 0, 1, 10, 1, 0, 1);
  // The play still yields a voice, but its source carries -1, which keeps an unknown model apart
  // from the 0 of a game that has chosen none.
  EXPECT_EQ(AL_FindSource(context, SourceOf(v))->distanceModel, -1);
  EXPECT_NE(capture.console.text.find("Audio falloff is an unknown model\n"), std::string::npos);
}

TEST_F(Engine, AFullPoolStealsOnlyAStrictlyLowerPriority) {
  const int32_t snd = AddWavAsset("snd", MakeWav(48000, 1, 16, Constant(100, 1000)));
  std::vector<int32_t> ids;
  // Voice 7 gets priority 2 and the other 127 get 5, so there is exactly one lowest voice and the
  // test knows which one must give way.
  for (int i = 0; i < 128; ++i) ids.push_back(Audio_PlaySound(snd, i == 7 ? 2 : 5, 1));
  ASSERT_EQ(g_Audio.voices.size(), 128u);
  EXPECT_EQ(Audio_PlaySound(snd, 2, 1), -1);  // equal to the lowest: nothing stolen
  // Priority 3 beats the 2 of voice 7. The thief gets an id of its own, so the old id stops
  // resolving and cannot reach the new sound by mistake.
  const int32_t thief = Audio_PlaySound(snd, 3, 1);
  EXPECT_GT(thief, 0);
  EXPECT_EQ(Audio_GetVoice(ids[7]), nullptr);
  EXPECT_NE(Audio_GetVoice(thief), nullptr);
  EXPECT_FALSE(Audio_IsPlaying(ids[7]));
}

TEST_F(Engine, ASoftStopMutesAtOnceAndFreesTheVoiceTwoTicksLater) {
  const int32_t snd = AddWavAsset("snd", MakeWav(48000, 1, 16, Constant(100, 1000)));
  const int32_t v = Audio_PlaySound(snd, 1, 1);
  // The record and its source are fetched before the stop, because a stopping voice is no longer
  // found by its id.
  CAudioVoice* voice = Audio_GetVoice(v);
  const int32_t source = Audio_VoiceSource(voice);
  Audio_StopSound(v);
  EXPECT_EQ(SourceGain(source), 0.0f);
  EXPECT_TRUE(voice->active);
  EXPECT_EQ(voice->priority, -1000000000.0f);  // the first to be stolen meanwhile
  // The first tick leaves the muted source running and its voice in use; the second stops the
  // source and releases the voice. Code that counts free voices must allow for this delay.
  Audio_Tick();
  EXPECT_TRUE(voice->active);
  EXPECT_EQ(State(source), AL_PLAYING);
  Audio_Tick();
  EXPECT_FALSE(voice->active);
  EXPECT_EQ(State(source), AL_STOPPED);
}

TEST_F(Engine, ExistsAnswersForLiveRecordsOnly) {
  const int32_t snd = AddWavAsset("snd", MakeWav(48000, 1, 16, Constant(100, 1000)));
  // A null record directly after the sound makes snd + 1 an index inside the list that still names
  // nothing. The name list grows with it so that both keep the same length.
  g_Audio.assets.push_back(nullptr);
  g_Audio.assetNames.push_back(nullptr);
  Buffer_Standard bytes(64, buffer_grow, 1);
  // Nothing is written to the buffer, so its used size is set by hand to cover all 64 bytes.
  bytes.m_UsedSize = 64;
  const int32_t bufferSound = Audio_CreateBufferSoundFrom(&bytes, 3, 4, 22050, 0, 0, 0);
  const int32_t queue = Audio_CreatePlayQueue(4, 22050, 0);
  const int32_t voice = Audio_PlaySound(snd, 1, 1);
  // The rows cover a live record of each kind, the null asset record, ids next to live ones,
  // numbers beyond what was created, and a negative id.
  struct Case {
    int32_t id;
    bool exists;
  } cases[] = {{snd, true},          {snd + 1, false},       {5000, false},     {bufferSound, true},
               {queue, true},        {queue + 1, false},     {300000, false},   {voice, true},
               {voice + 1, false},   {-1, false}};
  for (const Case& c : cases) EXPECT_EQ(Audio_Exists(c.id), c.exists) << c.id;
  EXPECT_EQ(Audio_FreeBufferSound(bufferSound), 1);
  Audio_FreePlayQueue(queue);
  Audio_StopSound(voice);
  EXPECT_FALSE(Audio_Exists(bufferSound));
  EXPECT_FALSE(Audio_Exists(queue));
  EXPECT_FALSE(Audio_Exists(voice));  // a stopping voice is no longer found
  // A recycled buffer-sound slot names only its new record.
  const int32_t again = Audio_CreateBufferSoundFrom(&bytes, 3, 4, 22050, 0, 0, 0);
  // The freed slot is handed out again under the same id, so a script that kept the old id would
  // now reach the new sound.
  EXPECT_EQ(again, bufferSound);
  EXPECT_TRUE(Audio_Exists(again));
  EXPECT_EQ(bytes.m_RefCount, 2);  // one per buffer sound made from it
}

TEST_F(Engine, GainFadesFollowTheClockAndAnImmediateSetEndsThem) {
  const int32_t snd = AddWavAsset("snd", MakeWav(48000, 1, 16, Constant(100, 1000)));
  const int32_t v = Audio_PlaySound(snd, 1, 1);
  const int32_t source = SourceOf(v);
  Audio_SetSoundGain(snd, 0.0f, 1000);
  // The clock counts microseconds and the fade milliseconds: 250000 is a quarter of 1000 ms, so
  // the fade from 1 to 0 stands at 0.75. After 500000 more it stands at 0.25.
  clock.Advance(250000);
  Audio_Tick();
  EXPECT_FLOAT_EQ(Audio_GetGain(snd), 0.75f);
  EXPECT_FLOAT_EQ(SourceGain(source), 0.75f);
  clock.Advance(500000);
  Audio_Tick();
  EXPECT_FLOAT_EQ(Audio_GetGain(snd), 0.25f);
  // A time of 0 reaches the playing source without a tick. The later advance passes the old fade's
  // end (1.25 s against 1 s), so a fade still running would have pulled the gain to 0.
  Audio_SetSoundGain(snd, 1.0f, 0);
  EXPECT_FLOAT_EQ(SourceGain(source), 1.0f);
  clock.Advance(500000);
  Audio_Tick();
  EXPECT_FLOAT_EQ(Audio_GetGain(snd), 1.0f);
  // A voice's own fade multiplies in.
  Audio_SetSoundGain(v, 0.5f, 0);
  EXPECT_FLOAT_EQ(SourceGain(source), 0.5f);
  EXPECT_FLOAT_EQ(Audio_GetGain(v), 0.5f);
  // A negative gain is held at 0.
  Audio_SetSoundGain(snd, -3.0f, 0);
  EXPECT_EQ(Audio_GetGain(snd), 0.0f);
}

TEST_F(Engine, EmittersCarryGainPitchAndPosition) {
  const int32_t snd = AddWavAsset("snd", MakeWav(48000, 1, 16, Constant(100, 1000)), 0.5f);
  Audio_SetPitch(snd, 1.5f);
  const int32_t e = Audio_CreateEmitter();
  EXPECT_TRUE(Audio_EmitterExists(e));
  Audio_EmitterSetGain(e, 0.5f);
  Audio_EmitterSetPosition(e, 3, 4, 5);
  const int32_t v = Audio_PlaySoundOn(e, snd, 1, 1);
  const int32_t source = SourceOf(v);
  Audio_Tick();
  // The sound's 0.5 times the emitter's 0.5 gives 0.25.
  EXPECT_FLOAT_EQ(SourceGain(source), 0.25f);
  Audio_EmitterSetPitch(e, 2.0f);
  // Pitches multiply too, 1.5 x 2.0 = 3.0, and the change reaches the playing source without a
  // tick.
  EXPECT_FLOAT_EQ(SourcePitch(source), 3.0f);
  EXPECT_FLOAT_EQ(AL_FindSource(context, source)->position[1], 4.0f);
  Audio_EmitterSetPosition(e, 7, 8, 9);
  Audio_Tick();
  EXPECT_FLOAT_EQ(AL_FindSource(context, source)->position[0], 7.0f);
  // Freeing the emitter soft-stops its voices; its id then names nothing.
  Audio_FreeEmitter(e);
  EXPECT_FALSE(Audio_EmitterExists(e));
  EXPECT_EQ(SourceGain(source), 0.0f);
  // Two ways to name no emitter: a slot that exists but was freed, and a number for which no slot
  // was made. Both refuse the play with -1.
  EXPECT_EQ(Audio_PlaySoundOn(e, snd, 0, 1), -1);
  EXPECT_EQ(Audio_PlaySoundOn(99, snd, 0, 1), -1);
  EXPECT_EQ(Audio_CreateEmitter(), e);  // the slot is reused
  EXPECT_EQ(Audio_CountEmitters(), 1);
}

TEST_F(Engine, PitchIsClampedAndVoicePitchSkipsTheEmitter) {
  const int32_t snd = AddWavAsset("snd", MakeWav(48000, 1, 16, Constant(100, 1000)));
  // Pitch is held between 0.0039 and 256, so a request for 0 still leaves a positive rate.
  Audio_SetPitch(snd, 1000.0f);
  EXPECT_FLOAT_EQ(Audio_GetPitch(snd), 256.0f);
  Audio_SetPitch(snd, 0.0f);
  EXPECT_FLOAT_EQ(Audio_GetPitch(snd), 0.0039f);
  Audio_SetPitch(snd, 1.0f);
  const int32_t e = Audio_CreateEmitter();
  Audio_EmitterSetPitch(e, 2.0f);
  const int32_t v = Audio_PlaySoundOn(e, snd, 1, 1);
  EXPECT_FLOAT_EQ(SourcePitch(SourceOf(v)), 2.0f);
  // With the emitter's 2.0 included the result would be 1.0; the expected 0.5 is the sound's 1.0
  // times the voice's own 0.5.
  Audio_SetPitch(v, 0.5f);
  EXPECT_FLOAT_EQ(SourcePitch(SourceOf(v)), 0.5f);
  EXPECT_FLOAT_EQ(Audio_GetPitch(v), 0.5f);
}

TEST_F(Engine, OnlyListenerZeroExists) {
  Audio_SetListenerPosition(1, 10, 10, 10);
  EXPECT_EQ(g_Audio.listener->x, 0.0f);
  Audio_SetListenerPosition(0, 10, 20, 30);
  // The listener's position reaches the library's context on a tick, whereas the master gain below
  // arrives at once.
  Audio_Tick();
  EXPECT_FLOAT_EQ(context->listenerPosition[2], 30.0f);
  EXPECT_EQ(Audio_GetListenerInfo(1), -1);
  EXPECT_EQ(Audio_GetListenerData(1), -1);
  EXPECT_EQ(Audio_GetListenerCount(), 1);
  Audio_SetMasterGain(0, 0.5f);
  EXPECT_FLOAT_EQ(context->listenerGain, 0.5f);
  EXPECT_EQ(Audio_GetMasterGain(1), 0.0f);
}

TEST_F(Engine, ChannelCountsRoundUpAndTooManyAreRefused) {
  ErrorCapture capture;
  struct Case {
    int32_t asked, sources;
  } cases[] = {{5, 6}, {1, 2}, {7, 10}, {8, 8}, {6, 8}, {kAudioMaxSources + 1, 8}};
  // Row order matters: the refused count keeps the 8 sources left by the row before it. The
  // accepted rows fit n + n % 4, for example 7 + 3 = 10 and 6 + 2 = 8.
  for (const Case& c : cases) {
    Audio_SetChannelCount(c.asked);
    EXPECT_EQ(g_Audio.sources.size(), static_cast<size_t>(c.sources)) << c.asked;
  }
  EXPECT_NE(capture.console.text.find("more than the"), std::string::npos);
  // Every source of an odd count still has a decoder channel.
  Audio_SetChannelCount(10);
  int32_t channel = -1;
  // The channel starts at -1, so the 2 checked next must have been written by this call.
  EXPECT_NE(g_OggAudio.ThreadFor(9, &channel), nullptr);
  EXPECT_EQ(channel, 2);
}

TEST_F(Engine, MissingSoundsAndUnloadedGroupsAreRefused) {
  ErrorCapture capture;
  // A missing sound gives 0 here, an unloaded group -1, and the positional play below gives 0 for
  // that same group. Callers should test for a positive id, not for one failure value.
  EXPECT_EQ(Audio_PlaySound(77, 1, 0), 0);
  EXPECT_NE(capture.console.text.find("Error: no sound exists for soundid 77\n"), std::string::npos);
  const int32_t snd = AddWavAsset("grouped", MakeWav(48000, 1, 16, Constant(10, 1)));
  // Two groups are added so that index 1 exists; a newly made group counts as not loaded.
  g_AudioGroups.groups.push_back(new CAudioGroup);
  g_AudioGroups.groups.push_back(new CAudioGroup);
  g_AudioGroups.groups[1]->index = 1;
  g_Audio.assets[static_cast<size_t>(snd)]->groupIndex = 1;
  EXPECT_EQ(Audio_PlaySound(snd, 1, 0), -1);
  EXPECT_NE(capture.console.text.find("grouped: Audio Group 1 is not loaded\n"), std::string::npos);
  EXPECT_EQ(Audio_PlaySoundAt(snd, 0, 0, 0, 1, 2, 1, 0, 1), 0);
}

// A voice that cannot start (here a sound without its library buffer) is no
// voice: each form of play gives -1, and the voice is not left playing.
TEST_F(Engine, APlayThatCannotStartGivesNoVoiceId) {
  const int32_t snd = AddWavAsset("snd", MakeWav(48000, 1, 16, Constant(100, 1000)));
  CAudioSound* s = g_Audio.assets[static_cast<size_t>(snd)];
  const int32_t buffer = s->alBuffer;
  // The sound's record stays in place, so the play gets past the missing-sound check and fails
  // only at starting the voice. The buffer id is put back below, so that the same sound can be
  // shown to play again.
  s->alBuffer = 0;
  const int32_t e = Audio_CreateEmitter();
  EXPECT_EQ(Audio_PlaySound(snd, 1, 0), -1);
  EXPECT_EQ(Audio_PlaySoundAt(snd, 0, 0, 0, 1, 2, 1, 0, 1), -1);
  EXPECT_EQ(Audio_PlaySoundOn(e, snd, 0, 1), -1);
  EXPECT_FALSE(Audio_IsPlaying(snd));
  s->alBuffer = buffer;
  EXPECT_GT(Audio_PlaySound(snd, 1, 0), 0);
  EXPECT_TRUE(Audio_IsPlaying(snd));
}

TEST_F(Engine, TrackPositionsOfWavVoicesAndStartOffsets) {
  const int32_t snd = AddWavAsset("snd", MakeWav(48000, 1, 16, Constant(48000, 1000)));
  EXPECT_DOUBLE_EQ(Audio_GetSoundLength(snd), 1.0);
  const int32_t v = Audio_PlaySound(snd, 1, 0);
  // 4800 frames at 48000 a second are 0.1 s.
  Mix(4800);
  EXPECT_NEAR(Audio_GetTrackPos(v), 0.1, 1e-6);
  Audio_SetTrackPos(v, 0.5f);
  EXPECT_NEAR(Audio_GetTrackPos(v), 0.5, 1e-6);
  // A start offset is where new voices begin (and it lies inside the sound).
  Audio_SetTrackPos(snd, 2.0f);
  // An offset of 2 s lies past the 1 s length, so it is refused and the start stays at 0 rather
  // than moving to the end.
  EXPECT_EQ(Audio_GetTrackPos(snd), 0.0);
  Audio_SetTrackPos(snd, 0.25f);
  EXPECT_NEAR(Audio_GetTrackPos(snd), 0.25, 1e-6);
  const int32_t w = Audio_PlaySound(snd, 1, 0);
  EXPECT_NEAR(Audio_GetTrackPos(w), 0.25, 1e-6);
}

// What the engine refuses it says on the error console: a track position
// on a play queue, a play on an emitter that was freed.
TEST_F(Engine, RefusedTrackPositionsAndEmitterPlaysSaySo) {
  const int32_t snd = AddWavAsset("snd", MakeWav(48000, 1, 16, Constant(100, 1000)));
  const int32_t queue = Audio_CreatePlayQueue(4, 48000, 0);  // 16-bit mono
  ASSERT_GE(queue, kAudioQueueBase);
  const int32_t e = Audio_CreateEmitter();
  Audio_FreeEmitter(e);
  // The capture starts after the setup, because the text is compared whole and must hold the two
  // refusals alone, in call order.
  ErrorCapture capture;
  Audio_SetTrackPos(queue, 0.5f);
  EXPECT_EQ(Audio_PlaySoundOn(e, snd, 0, 1), -1);
  EXPECT_EQ(capture.console.text,
            "Error: audio_sound_set_track_position not supported on sound queues.\n"
            "Audio_PlaySound Attempting to play sound on inactive emitter " +
                std::to_string(e) + "\n");
}

TEST_F(Engine, PauseAndResumeByVoiceAndBySound) {
  const int32_t snd = AddWavAsset("snd", MakeWav(48000, 1, 16, Constant(1000, 1000)));
  const int32_t a = Audio_PlaySound(snd, 1, 1), b = Audio_PlaySound(snd, 1, 1);
  Audio_PauseSound(a);
  EXPECT_TRUE(Audio_IsPaused(a));
  EXPECT_FALSE(Audio_IsPaused(b));
  EXPECT_TRUE(Audio_IsPlaying(a));  // a paused voice counts as playing
  // A sound's index pauses its voices together, where a voice id pauses one.
  Audio_PauseSound(snd);
  EXPECT_TRUE(Audio_IsPaused(b));
  Audio_ResumeAll();
  EXPECT_FALSE(Audio_IsPaused(snd));
}

TEST_F(Engine, NamesTypesAndAssetLookups) {
  const int32_t a = AddWavAsset("boom", MakeWav(48000, 1, 16, Constant(10, 1)));
  AddWavAsset("boom", MakeWav(48000, 1, 16, Constant(10, 1)));
  EXPECT_STREQ(Audio_GetName(a), "boom");
  EXPECT_STREQ(Audio_GetName(9999), "<undefined>");
  EXPECT_EQ(Audio_FindAssetByName("boom"), a + 1);  // the last one wins
  EXPECT_EQ(Audio_FindAssetByName("Boom"), -1);
  EXPECT_EQ(Audio_GetType(a), 0);
  EXPECT_EQ(Audio_GetType(12345), -1);
  const int32_t v = Audio_PlaySound(a, 1, 1);
  EXPECT_STREQ(Audio_GetName(v), "boom");
}

TEST_F(Engine, WithAudioOffEverythingAnswersEmpty) {
  const int32_t snd = AddWavAsset("snd", MakeWav(48000, 1, 16, Constant(10, 1)));
  // The command line record outlives this test, so the flag is put back at the end. The checks
  // between are EXPECTs, which carry on after a failure, so that line is still reached.
  Runner_CommandLine().noAudio = true;
  EXPECT_EQ(Audio_PlaySound(snd, 1, 0), -1);
  EXPECT_FALSE(Audio_Exists(snd));
  EXPECT_EQ(Audio_GetType(snd), -1);
  EXPECT_EQ(Audio_GetSoundLength(snd), -1.0);
  Runner_CommandLine().noAudio = false;
}

// A WAV sound loads (and plays) with an error another sound left in the
// library's shared error word, which stays there for whoever asks.
TEST_F(Engine, AnEarlierLibraryErrorFailsNoWavSound) {
  AL_SetError(AL_INVALID_VALUE);
  const int32_t snd = AddWavAsset("snd", MakeWav(48000, 1, 16, Constant(480, 16384)));
  EXPECT_GT(Audio_GetSound(snd)->alBuffer, 0);
  // The load has neither cleared nor replaced the planted error. Reading it also resets the word,
  // so the play below starts without one.
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  Audio_PlaySound(snd, 1, 0);
  const std::vector<float> out = Mix(480);
  EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](float v) { return v != 0.0f; }));
}

TEST_F(Engine, WavImagesThatAreNotPcmOrAreCutShortLoadWhatTheyCan) {
  // The sizes match the images: a 44-byte header plus 10 frames of 2 bytes is 64, and below, 9
  // samples make 62. The refusals therefore come from the format, not from a short image.
  EXPECT_EQ(Sound_BufferFromWAV(MakeWav(48000, 1, 16, Constant(10, 1), 3).data(), 64), 0);  // float
  EXPECT_EQ(Sound_BufferFromWAV(MakeWav(48000, 3, 16, Constant(9, 1)).data(), 62), 0);  // three channels
  std::vector<uint8_t> cut = MakeWav(48000, 1, 16, Constant(100, 7));
  // The full image is 44 + 200 = 244 bytes. Cutting 51 leaves 193, of which 149 are sound data;
  // the odd byte is half a 16-bit frame and is dropped, leaving 148.
  cut.resize(cut.size() - 51);  // the data chunk claims more than the image holds
  const int32_t b = Sound_BufferFromWAV(cut.data(), cut.size());
  ASSERT_GT(b, 0);
  int32_t size = 0;
  alGetBufferi(b, AL_SIZE, &size);
  EXPECT_EQ(size, 148);  // whole frames of what is there
  // The image ends directly after the data chunk's name, before its size field, so reading that
  // size would run past the end.
  std::vector<uint8_t> tiny = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a'};
  EXPECT_EQ(Sound_BufferFromWAV(tiny.data(), tiny.size()), 0);
}

}  // namespace
