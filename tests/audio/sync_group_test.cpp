// Sync groups: members mixed in lock-step from one frame counter.
#include <gtest/gtest.h>

#include <fstream>

#include "audio/al_internal.h"
#include "audio/audio_sync_group.h"
#include "audio_fixture.h"
#include "support/captured_console.h"

namespace {

// Tests drive the group by hand: RunCycles does the streaming work and Mix plays what was queued.
// Between the two they read the library's own sources and buffers.
class SyncGroups : public AudioEngineTest {
 protected:
  // An Ogg asset in memory; its index. `whole` receives its decoded samples.
  int32_t AddOgg(const char* name, std::vector<int16_t>* whole = nullptr) {
    const int32_t index = AddOggAsset(AudioFixture(name));
    CAudioSound* s = g_Audio.assets[static_cast<size_t>(index)];
    if (whole) {
      const int32_t b = DecompressOgg(s);
      const ALbuffer* buf = AL_FindBuffer(context, b);
      // The buffer's size is in bytes and its samples are 16-bit, so half the size is the sample
      // count. Copying them lets the test compare against the sound after the buffer is given up.
      whole->assign(reinterpret_cast<const int16_t*>(buf->data),
                    reinterpret_cast<const int16_t*>(buf->data) + buf->size / 2);
      alBufferSetOwnsData(b);
    }
    return index;
  }
  // A group's id is its index in syncGroups; the id must be one that Audio_CreateSyncGroup
  // returned.
  OggSyncThread* Group(int32_t id) { return g_OggAudio.syncGroups[static_cast<size_t>(id)]; }
  // The samples of a library buffer.
  std::vector<int16_t> Samples(int32_t buffer) {
    const ALbuffer* b = AL_FindBuffer(context, buffer);
    return std::vector<int16_t>(reinterpret_cast<const int16_t*>(b->data),
                                reinterpret_cast<const int16_t*>(b->data) + b->size / 2);
  }
};

// At 22050 Hz the members last 1 s and 1.5 s, so each must wrap at its own length while both
// follow one frame counter. Their common pattern would repeat only after 66150 frames.
TEST_F(SyncGroups, MembersOfDifferentLengthsKeepTheirPhase) {
  std::vector<int16_t> a, b;
  const int32_t sa = AddOgg("tone_mono.ogg", &a);  // 22050 frames
  const int32_t sb = AddOgg("pulse.ogg", &b);      // 33075 frames
  const int32_t g = Audio_CreateSyncGroup(true);
  ASSERT_GE(g, 0);
  EXPECT_EQ(Audio_PlayInSyncGroup(g, sa), 0);
  EXPECT_EQ(Audio_PlayInSyncGroup(g, sb), 1);
  Audio_StartSyncGroup(g);
  EXPECT_TRUE(Audio_SyncGroupIsPlaying(g));
  OggSyncThread* group = Group(g);
  g_OggAudio.RunCycles();
  // Each member is read at the shared frame modulo its own length: frame 30000 takes a[7950] and
  // b[30000]. The sum is held to -32767..32767, so -32768 is not produced by an overload.
  auto expected = [&](int64_t frame) {
    const int32_t v = a[static_cast<size_t>(frame % 22050)] + b[static_cast<size_t>(frame % 33075)];
    return static_cast<int16_t>(std::clamp(v, -32767, 32767));
  };
  // Blocks of 8192 frames: check each as it is queued, past both lengths.
  int64_t checked = 0;
  // The limit of 40 rounds makes a group that stops queuing fail the check below instead of
  // looping for ever.
  for (int round = 0; round < 40 && checked < 5 * 8192; ++round) {
    const ALsource* src = AL_FindSource(context, group->source);
    for (const ALbuffer* q = src->queueHead; q; q = q->queueNext) {
      // The group's position is the frame after the newest block, and this sum relies on at most
      // two blocks being queued. At position 16384 the older block starts at 0 and the newest at
      // 8192.
      const int64_t first = group->position.load() - 8192 * (q->queueNext ? 2 : 1);
      // A block still queued from the round before has been compared already.
      if (first < checked) continue;
      const std::vector<int16_t> got = Samples(q->id);
      ASSERT_EQ(got.size(), 8192u);
      for (int64_t i = 0; i < 8192; ++i) ASSERT_EQ(got[static_cast<size_t>(i)], expected(first + i)) << first + i;
      checked = first + 8192;
    }
    Mix(9000);
    g_OggAudio.RunCycles();
  }
  EXPECT_GE(checked, 5 * 8192);
  // A position above 1.5 has not been wrapped to the length of either member.
  EXPECT_GT(Audio_SyncGroupGetTrackPos(g), 1.5);
}

TEST_F(SyncGroups, GroupsRefuseWhatTheyCannotPlay) {
  CapturedConsole console;
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &console;
  const int32_t ogg = AddOgg("short.ogg");
  const int32_t wav = AddWavAsset("wav", MakeWav(22050, 1, 16, std::vector<int32_t>(10, 1)));
  const int32_t g = Audio_CreateSyncGroup(false);
  EXPECT_EQ(Audio_PlayInSyncGroup(g, wav), -1);
  EXPECT_EQ(Audio_PlayInSyncGroup(g, 999), -1);
  Audio_StartSyncGroup(g);  // no sounds yet: nothing starts
  EXPECT_FALSE(Audio_SyncGroupIsPlaying(g));
  // The same asset may be added many times, and each addition returns the next member index, 0 to
  // 31.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(Audio_PlayInSyncGroup(g, ogg), i);
  // The 33rd addition is refused yet still returns 32, not -1; the console line is what tells it
  // apart.
  EXPECT_EQ(Audio_PlayInSyncGroup(g, ogg), 32);
  // An id with no group behind it gives 0 here, while the track position gives -1.
  EXPECT_EQ(Audio_PlayInSyncGroup(g + 5, ogg), 0);
  EXPECT_EQ(Audio_SyncGroupGetTrackPos(g + 5), -1.0);
  ErrorConsole = saved;
  EXPECT_NE(console.text.find("Error: cannot play uncompressed sounds in a sync group\n"), std::string::npos);
  EXPECT_NE(console.text.find("Too many sounds added to sync group, not adding this one.\n"), std::string::npos);
  Audio_DestroySyncGroup(g);
  EXPECT_FALSE(Audio_SyncGroupIsPlaying(g));
}

TEST_F(SyncGroups, AGroupThatDoesNotLoopEndsAfterItsMembers) {
  const int32_t s = AddOgg("short.ogg");
  const int32_t g = Audio_CreateSyncGroup(false);
  Audio_PlayInSyncGroup(g, s);
  Audio_StartSyncGroup(g);
  int rounds = 0;
  // The group must end by itself; the limit only keeps a failure from hanging the test.
  while (Audio_SyncGroupIsPlaying(g) && rounds < 40) {
    g_OggAudio.RunCycles();
    Mix(9000);
    ++rounds;
  }
  EXPECT_FALSE(Audio_SyncGroupIsPlaying(g));
  EXPECT_EQ(State(Group(g)->source), AL_STOPPED);
  // It can be started again.
  Audio_StartSyncGroup(g);
  g_OggAudio.RunCycles();
  EXPECT_EQ(State(Group(g)->source), AL_PLAYING);
}

TEST_F(SyncGroups, AMemberRaisedFromSilenceRampsInOverOneBlock) {
  std::vector<int16_t> a;
  const int32_t s = AddOgg("tone_mono.ogg", &a);
  // The member's level comes from its asset's gain, set here before the group starts, so the first
  // blocks are queued at zero.
  g_Audio.assets[static_cast<size_t>(s)]->gain = 0.0f;
  const int32_t g = Audio_CreateSyncGroup(true);
  Audio_PlayInSyncGroup(g, s);
  Audio_StartSyncGroup(g);
  g_OggAudio.RunCycles();
  OggSyncThread* group = Group(g);
  const ALsource* src = AL_FindSource(context, group->source);
  for (const ALbuffer* q = src->queueHead; q; q = q->queueNext)
    for (int16_t v : Samples(q->id)) ASSERT_EQ(v, 0);  // silent: not even decoded
  g_Audio.assets[static_cast<size_t>(s)]->gain = 1.0f;
  // The mixing has to use up one block but not two. If two were refilled in the next cycle, the
  // newest would lie past the ramp.
  Mix(18000);  // more than one buffer's 8192 frames at 22050 Hz
  g_OggAudio.RunCycles();
  const ALbuffer* newest = src->queueTail;
  const std::vector<int16_t> ramp = Samples(newest->id);
  const int64_t first = group->position.load() - 8192;
  for (int i = 0; i < 8192; i += 512) {
    const float g1 = static_cast<float>(i) / 8192.0f;
    // The frame counter ran on through the silence, so the sound enters at the group's phase and
    // not at its own start. At i = 4096 the gain is 0.5, halfway up the ramp.
    const int16_t want = static_cast<int16_t>(g1 * a[static_cast<size_t>((first + i) % 22050)]);
    EXPECT_NEAR(ramp[static_cast<size_t>(i)], want, 1) << i;
  }
}

// The source's state is read after a cycle has followed each request. Stopping is different for
// the group itself, which reports that it is not playing before the next cycle.
TEST_F(SyncGroups, PauseResumeAndStop) {
  const int32_t s = AddOgg("chord.ogg");
  const int32_t g = Audio_CreateSyncGroup(true);
  Audio_PlayInSyncGroup(g, s);
  Audio_StartSyncGroup(g);
  g_OggAudio.RunCycles();
  Audio_PauseSyncGroup(g);
  g_OggAudio.RunCycles();
  EXPECT_EQ(State(Group(g)->source), AL_PAUSED);
  Audio_ResumeSyncGroup(g);
  g_OggAudio.RunCycles();
  EXPECT_EQ(State(Group(g)->source), AL_PLAYING);
  Audio_StopSyncGroup(g);
  EXPECT_FALSE(Audio_SyncGroupIsPlaying(g));
  g_OggAudio.RunCycles();
  EXPECT_EQ(State(Group(g)->source), AL_STOPPED);
}

}  // namespace
