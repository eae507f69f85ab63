// The debug overlay over the recording device: bars, text layout, the
// banner's clicks and the bar stack's limits.
#include <gtest/gtest.h>

#include <algorithm>

#include "audio/audio_sync_group.h"
#include "audio/kxopenal.h"
#include "base/game_header.h"
#include "base/window_state.h"
#include "game/debug_overlay.h"
#include "game/game_loading.h"
#include "gfx/embedded_images.h"
#include "gfx/gfx_test_support.h"
#include "gfx/graphics_display.h"

namespace {

// The characters of a text that get a quad (blanks get none).
size_t Visible(const char* s) {
  size_t n = 0;
  for (; *s; ++s) n += *s != ' ';
  return n;
}

class DebugOverlayTest : public RecordedGraphics {
 protected:
  int savedWidth = 0, savedHeight = 0;
  const uint8_t* savedHeader = nullptr;
  void SetUp() override {
    RecordedGraphics::SetUp();
    savedWidth = Window_State().clientWidth, savedHeight = Window_State().clientHeight;
    Window_State().clientWidth = 800;
    Window_State().clientHeight = 600;
    Graphics_OverlayFlags() = 0;
    savedHeader = g_GameHeader.body;
    g_GameHeader.body = nullptr;  // no game: no game line in the banner
  }
  void TearDown() override {
    g_GameHeader.body = savedHeader;
    Window_State().clientWidth = savedWidth, Window_State().clientHeight = savedHeight;
    Graphics_OverlayFlags() = 0;
    RecordedGraphics::TearDown();
  }
  // The textured (text) vertices of every draw.
  std::vector<VertexPosColourTex> TextVertices() const {
    std::vector<VertexPosColourTex> out;
    for (const GpuCall* d : recorder->Draws()) {
      if (d->stride != int(sizeof(VertexPosColourTex))) continue;
      auto v = DrawnVertices<VertexPosColourTex>(d);
      out.insert(out.end(), v.begin(), v.end());
    }
    return out;
  }
  // The untextured vertices of every draw, in order.
  std::vector<VertexPosColour> PlainVertices() const {
    std::vector<VertexPosColour> out;
    for (const GpuCall* d : recorder->Draws()) {
      if (d->vertices.size() % sizeof(VertexPosColour) != 0 || d->stride != int(sizeof(VertexPosColour))) continue;
      auto v = DrawnVertices<VertexPosColour>(d);
      out.insert(out.end(), v.begin(), v.end());
    }
    return out;
  }
};

TEST_F(DebugOverlayTest, ABarSpansItsShareOfAFifteenthOfASecond) {
  Graphics_OverlayFlags() = kOverlayTiming;
  DebugOverlayState& o = g_DebugOverlay;
  o.resetThisFrame = true;
  o.frameStart = 1000;
  o.barCount = 2;
  o.bars[0] = {1000, 1000, 0xFF000080, "Total"};
  o.bars[1] = {1000, 1000 + 33333, 0xFF00FF00, "Work"};
  o.stack[0] = &o.bars[0];
  o.depth = 1;
  DebugOverlay_Draw();
  const std::vector<VertexPosColour> v = PlainVertices();
  ASSERT_GE(v.size(), 12u);
  // The second bar: 33333 microseconds of 66666.664 over 800 pixels, rows 10
  // to 20, its colour turned to the vertex order (ABGR), at depth 0.5.
  EXPECT_FLOAT_EQ(v[6].x, 0.0f);
  EXPECT_NEAR(v[7].x, 400.0f, 0.01f);
  EXPECT_FLOAT_EQ(v[6].y, 10.0f);
  EXPECT_FLOAT_EQ(v[8].y, 20.0f);
  EXPECT_FLOAT_EQ(v[6].z, 0.5f);
  EXPECT_EQ(v[6].colour, 0xFF00FF00u);
  // Five tick lines follow at quarters of the width.
  const auto tick = std::find_if(v.begin(), v.end(), [](const VertexPosColour& p) { return p.z == 0.4f; });
  ASSERT_NE(tick, v.end());
  EXPECT_FLOAT_EQ(tick[2].x, 200.0f);
  EXPECT_FLOAT_EQ(tick[8].x, 800.0f);
  EXPECT_FALSE(o.resetThisFrame);
}

TEST_F(DebugOverlayTest, TextLayoutTabsAndWidths) {
  const DebugFontGlyph* glyphs = EmbeddedImage_DebugFontGlyphs();
  // A tab at x 70 goes on at 128.
  const float width = DebugOverlay_TextQuads(70, 5, 1, 1, 0xFFFFFFFF, "\tA", 2);
  EXPECT_FLOAT_EQ(width, 128.0f + glyphs['A'].width - 70.0f);
  const VertexBatch& b = Graphics_GetBatch();
  ASSERT_EQ(b.count, 6);
  const auto* q = reinterpret_cast<const VertexPosColourTex*>(b.vertices);
  EXPECT_FLOAT_EQ(q[0].x, 128.0f);
  EXPECT_FLOAT_EQ(q[0].y, 5.0f);
  EXPECT_FLOAT_EQ(q[0].u, glyphs['A'].x / 256.0f);
  EXPECT_FLOAT_EQ(q[2].v, (glyphs['A'].y + glyphs['A'].height) / 128.0f);
  EXPECT_FLOAT_EQ(q[0].z, 0.7f);
  Graphics_Flush();
  // A blank advances without a quad; at most n characters are laid out.
  EXPECT_FLOAT_EQ(DebugOverlay_TextQuads(0, 0, 2, 1, 0xFFFFFFFF, " AB", 2), 2.0f * (glyphs[' '].width + glyphs['A'].width));
  EXPECT_EQ(Graphics_GetBatch().count, 6);
  EXPECT_EQ(DebugOverlay_TextWidth("AB", 1), glyphs['A'].width);
  // A null format draws nothing.
  EXPECT_EQ(DebugOverlay_Print(0, 0, 0, 0, nullptr), 0);
  // Printed text is drawn five times (outline and text) and measures its width plus 2.
  Graphics_Flush();
  recorder->calls.clear();
  EXPECT_EQ(DebugOverlay_Print(0, 0, 0xFF000000, 0xFFFFFFFF, "%d", 7), glyphs['7'].width + 2);
  Graphics_Flush();
  size_t drawn = 0;
  for (const GpuCall* d : recorder->Draws()) drawn += d->vertices.size() / sizeof(VertexPosColourTex);
  EXPECT_EQ(drawn, 5u * 6u);
}

TEST_F(DebugOverlayTest, HiddenClicksOpenTheBannerAndCloseShutsBannerAndMenu) {
  int32_t& flags = Graphics_OverlayFlags();
  const int w = 800, h = 600;
  auto click = [&](int column, int row) { DebugOverlay_HandleClick(column * 80 + 40, row * 60 + 30, w, h); };
  // A wrong click part way starts the sequence over.
  click(0, 0);
  click(9, 0);
  click(4, 4);
  EXPECT_EQ(flags, 0);
  for (auto [c, r] : {std::pair{0, 0}, {9, 0}, {9, 9}, {0, 9}, {0, 0}, {5, 5}, {5, 5}}) click(c, r);
  EXPECT_EQ(flags, kOverlayBanner);
  for (auto [c, r] : {std::pair{0, 0}, {0, 0}, {9, 0}, {9, 0}, {9, 9}, {9, 9}, {0, 9}, {0, 9}}) click(c, r);
  EXPECT_EQ(flags, kOverlayBanner | kOverlayMenu);
  // The menu's entries toggle the frame rate and the audio text.
  DebugOverlay_HandleClick(20, 15, w, h);
  EXPECT_EQ(flags, kOverlayBanner | kOverlayMenu | kOverlayTiming);
  DebugOverlay_HandleClick(20, 40, w, h);
  EXPECT_EQ(flags & kOverlayAudio, kOverlayAudio);
  // CLOSE shuts banner and menu in one click; the other bits stay.
  DebugOverlay_HandleClick(w - 50, 90, w, h);
  EXPECT_EQ(flags, kOverlayTiming | kOverlayAudio);
}

TEST_F(DebugOverlayTest, BarsPastTheLimitAreIgnored) {
  DebugOverlay_ResetBars();
  DebugOverlayState& o = g_DebugOverlay;
  ASSERT_EQ(o.barCount, 1);  // "Total"
  EXPECT_STREQ(o.bars[0].name, "Total");
  DebugOverlay_BeginBar(0xFFFF0000, "outer");
  for (int i = 0; i < kOverlayMaxBars; ++i) DebugOverlay_BeginBar(0xFF00FF00, "inner");
  EXPECT_EQ(o.barCount, kOverlayMaxBars);
  const int32_t depth = o.depth;
  // The ignored bar's end closes the innermost bar that was opened.
  DebugOverlay_EndBar();
  EXPECT_EQ(o.depth, depth - 1);
  while (o.depth > 0) DebugOverlay_EndBar();
  DebugOverlay_EndBar();  // nothing open: nothing happens
  EXPECT_EQ(o.depth, 0);
}

TEST_F(DebugOverlayTest, TheBannerNamesTheRunnerAndTheMenuItsEntries) {
  Graphics_OverlayFlags() = kOverlayBanner | kOverlayMenu;
  DebugOverlay_ResetBars();
  DebugOverlay_Draw();
  size_t textured = 0;
  std::vector<VertexPosColour> plain = PlainVertices();
  for (const GpuCall* d : recorder->Draws())
    if (d->stride == int(sizeof(VertexPosColourTex))) textured += d->vertices.size() / sizeof(VertexPosColourTex);
  // The dark rectangle over the top 100 rows comes first.
  ASSERT_GE(plain.size(), 4u);
  EXPECT_FLOAT_EQ(plain[3].x, 800.0f);
  EXPECT_FLOAT_EQ(plain[3].y, 100.0f);
  EXPECT_EQ(plain[0].colour, 0xC0000000u);
  // Six vertices per visible character of the banner line, "CLOSE", "FPS : OFF"
  // and "AUDIO : OFF" (no game header: no game line).
  const size_t expected = Visible("Orbo Games Runner v1.0(999)[r32908]") + Visible("CLOSE") + Visible("FPS : OFF") +
                          Visible("AUDIO : OFF");
  EXPECT_EQ(textured, 6 * expected);
}

// The audio bits draw the audio views in the overlay's text: each line with
// its outline (five quads a character).
TEST_F(DebugOverlayTest, TheAudioBitsDrawTheAudioViews) {
  ALCdevice_struct device;
  ALCcontext* context = alcCreateContext(&device, nullptr);
  alcMakeContextCurrent(context);
  Audio_SetSyncGroupDebug(7);  // a group that does not exist: the count line only
  const struct {
    int32_t flags;
    size_t characters;
  } rows[] = {
      {kOverlayAudio, Visible("Audio Debug!") + Visible("Active Sources")},
      {kOverlaySyncGroups, Visible("Audio Sync Count 0")},
      {kOverlayAudio | kOverlaySyncGroups,
       Visible("Audio Debug!") + Visible("Active Sources") + Visible("Audio Sync Count 0")},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.flags);
    recorder->calls.clear();
    Graphics_OverlayFlags() = r.flags;
    DebugOverlay_ResetBars();
    DebugOverlay_Draw();
    const std::vector<VertexPosColourTex> text = TextVertices();
    EXPECT_EQ(text.size(), 5 * 6 * r.characters);
    // Both views begin at (10, 100); the first quad is the outline's, one up and left.
    ASSERT_FALSE(text.empty());
    EXPECT_FLOAT_EQ(text[0].x, 9.0f);
    EXPECT_FLOAT_EQ(text[0].y, 99.0f);
  }
  Audio_SetSyncGroupDebug(-1);
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context);
}

}  // namespace
