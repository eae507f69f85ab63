// The audio debug views, drawn through a recording of the overlay's
// operations: the library's source lines and the sync-group view.
#include <gtest/gtest.h>

#include "audio/al_internal.h"
#include "audio/audio_sync_group.h"
#include "audio_fixture.h"

namespace {

struct Drawn {
  float x, y;
  uint32_t outline, colour;
  std::string text;
};
struct Recording {
  static inline std::vector<Drawn> texts;
  static inline std::vector<std::pair<float, float>> boxes;  // x, width
  static void Print(float x, float y, uint32_t outline, uint32_t colour, const char* text) {
    texts.push_back({x, y, outline, colour, text});
  }
  static float Width(const char* text) { return 10.0f * static_cast<float>(std::strlen(text)); }
  static void Rect(float x, float, float w, float, uint32_t) { boxes.emplace_back(x, w); }
  static AudioOverlayDraw Draw() {
    texts.clear();
    boxes.clear();
    return {Print, Width, Rect, 14};
  }
};

using DebugViews = AudioEngineTest;

TEST_F(DebugViews, TheLibraryViewListsSourcesThatAreNotInitial) {
  const int32_t snd = AddWavAsset("boom.wav", MakeWav(48000, 1, 16, std::vector<int32_t>(480, 9)));
  const int32_t v = Audio_PlaySound(snd, 1, 1);
  const int32_t paused = Audio_PlaySound(snd, 1, 1);
  Audio_PauseSound(paused);
  Mix(100);
  KXOpenAL_DrawDebug(Recording::Draw());
  const std::vector<Drawn>& t = Recording::texts;
  ASSERT_GE(t.size(), 2u + 2 * 7);
  EXPECT_EQ(t[0].text, "Audio Debug!");
  EXPECT_EQ(t[0].x, 10.0f);
  EXPECT_EQ(t[0].y, 100.0f);
  EXPECT_EQ(t[0].outline, 0x0FF00000u);
  EXPECT_EQ(t[1].text, "Active Sources");
  EXPECT_EQ(t[1].y, 114.0f);
  // One line per source: id, buffer, processed, queued, gain x 65536, name, position.
  const int32_t source = Audio_VoiceSource(Audio_GetVoice(v));
  EXPECT_EQ(t[2].text, std::to_string(source));
  EXPECT_EQ(t[2].colour, 0xFFFFFFFFu);  // playing
  EXPECT_EQ(t[3].x, 40.0f);             // one width of "MMM" further
  EXPECT_EQ(t[6].text, "65536");
  EXPECT_EQ(t[7].text, "boom.wav  ");
  EXPECT_EQ(t[7].x, 10.0f + 4 * 30 + 50);
  EXPECT_EQ(t[8].text, "00000064");  // 100 frames in
  EXPECT_EQ(t[9].colour, 0xFF00FFFFu);  // the paused one
  // A gain past what the column holds shows as its largest value.
  Audio_SetSoundGain(v, 1e30f, 0);
  Mix(100);
  KXOpenAL_DrawDebug(Recording::Draw());
  EXPECT_EQ(Recording::texts[6].text, "2147483647");
}

TEST_F(DebugViews, TheSyncGroupViewShowsTheChosenGroup) {
  Audio_SetSyncGroupDebug(3);
  Audio_DrawSyncGroupDebug(Recording::Draw());
  ASSERT_EQ(Recording::texts.size(), 1u);
  EXPECT_EQ(Recording::texts[0].text, "Audio Sync Count 0");
  const int32_t g = Audio_CreateSyncGroup(true);
  const int32_t s = AddOggAsset(AudioFixture("short.ogg"));
  Audio_PlayInSyncGroup(g, s);
  Audio_SetSyncGroupDebug(g);
  Audio_DrawSyncGroupDebug(Recording::Draw());
  ASSERT_GE(Recording::texts.size(), 3u);
  EXPECT_EQ(Recording::texts[0].text, "Audio Sync Count 1 Debug 0, 1 channels, 0 fails");
  EXPECT_EQ(Recording::texts[1].text, "0 buffers queued");
  // Not started yet: no frames shown; the rate learned from the stream.
  EXPECT_EQ(Recording::texts[2].text.rfind("Channel 0 : NULL : 0 bytes 1 channels 22050 hz", 0), 0u)
      << Recording::texts[2].text;
  Audio_SetSyncGroupDebug(-1);
  Audio_DrawSyncGroupDebug(Recording::Draw());
  EXPECT_TRUE(Recording::texts.empty());
}

}  // namespace
