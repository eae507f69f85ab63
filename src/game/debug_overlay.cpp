/*
 * Times named stretches of a frame as bars and draws them over the picture, with a frame-rate
 * line, a banner with a menu, and the audio views. Callers bracket their work with
 * DebugOverlay_BeginBar and DebugOverlay_EndBar, which keep a stack of open bars in
 * g_DebugOverlay. DebugOverlay_Draw closes the "Total" bar, handles a click and draws what the
 * flags word asks for. A frame's bars start from DebugOverlay_ResetBars; if nobody called it, the
 * first BeginBar or Draw does. The overlay's texts end in DebugOverlay_TextQuads, which builds
 * quads from the font's glyph table.
 */
#include "game/debug_overlay.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "audio/audio_sync_group.h"
#include "audio/kxopenal.h"
#include "base/game_header.h"
#include "base/matrix.h"
#include "base/timing.h"
#include "base/window_state.h"
#include "game/game_loading.h"
#include "game/options.h"
#include "gfx/debug_overlay_draw.h"
#include "gfx/device_texture.h"
#include "gfx/embedded_images.h"
#include "gfx/graphics_display.h"
#include "gfx/graphics_states.h"
#include "gfx/render_state_manager.h"
#include "gfx/vertex_batcher.h"
#include "input/io_main.h"
#include "world/object.h"
#include "world/run_state.h"

DebugOverlayState g_DebugOverlay;

namespace {

constexpr int kFontImage = 15;
// The texture size by which glyph rectangles are divided to get texture coordinates from 0 to 1.
constexpr float kFontWidth = 256.0f, kFontHeight = 128.0f;
constexpr int kGlyphHeight = 13;
constexpr float kTextZ = 0.7f, kBarZ = 0.5f, kTickZ = 0.4f, kRectZ = 0.0f;
constexpr uint32_t kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;
constexpr uint32_t kTotalBarColour = 0xFF000080;
constexpr uint32_t kBannerColour = 0xC0000000;
// The bits that draw anything.
constexpr int32_t kOverlayDrawn = kOverlayBanner | kOverlayTiming | kOverlayAudio | kOverlaySyncGroups;
// The sync-group view's lines are the overlay's text height apart.
constexpr float kSyncGroupLineHeight = 14;

// The hidden click sequences: the first opens the banner, the second (with
// the banner open) the menu. Corners and centre of the window.
constexpr DebugOverlayClickStep kBannerSequence[7] = {{0, 0, 1}, {9, 0, 1}, {9, 9, 1}, {0, 9, 1},
                                                      {0, 0, 1}, {5, 5, 1}, {5, 5, 1}};
// Each corner twice, clockwise from the top left. A tolerance of 1 accepts the 2 x 2 cells at a
// corner.
constexpr DebugOverlayClickStep kMenuSequence[8] = {{0, 0, 1}, {0, 0, 1}, {9, 0, 1}, {9, 0, 1},
                                                    {9, 9, 1}, {9, 9, 1}, {0, 9, 1}, {0, 9, 1}};

// Returned by reference, so the menu's changes go straight into the graphics core's word.
int32_t& Flags() { return Graphics_OverlayFlags(); }

// 0xAARRGGBB to the vertex colour 0xAABBGGRR.
uint32_t VertexColour(uint32_t argb) {
  // Alpha and green stay in place while red and blue change sides: 0xFF000080 becomes 0xFF800000.
  return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
}

// The window's client size: the overlay and the mouse position are in its
// pixels.
void WindowSize(int* w, int* h) {
  *w = std::max(1, Window_State().clientWidth);
  *h = std::max(1, Window_State().clientHeight);
}

// A click of a sequence; true when the sequence is complete.
bool FeedSequence(int32_t& step, const DebugOverlayClickStep* steps, int32_t length, int x, int y, int w, int h) {
  // The grid cell of the click: x = 799 in a window 800 wide gives 7990 / 800 = 9. The product is
  // 64-bit so that it cannot overflow.
  const int column = int(int64_t(x) * 10 / w), row = int(int64_t(y) * 10 / h);
  // A click off the grid, such as x = w with column 10, is ignored and keeps the progress made.
  if (column < 0 || column > 9 || row < 0 || row > 9) return false;
  const DebugOverlayClickStep& s = steps[step];
  const int dc = column - s.column, dr = row - s.row;
  if (dc >= -s.tolerance && dc <= s.tolerance && dr >= -s.tolerance && dr <= s.tolerance) {
    if (++step == length) {
      step = 0;
      return true;
    }
    return false;
  }
  // A wrong click starts the sequence over and is not itself tried as the first step.
  step = 0;
  return false;
}

void DrawBars(int w) {
  DebugOverlayState& o = g_DebugOverlay;
  for (int32_t i = 0; i < o.barCount; ++i) {
    const DebugOverlayBar& b = o.bars[i];
    // Time becomes pixels: a bar starting 33333 microseconds into the frame begins at half the
    // window's width, and anything past 66667 lies off the right edge.
    const float x1 = float(b.start - o.frameStart) / o.timeScale * float(w);
    const float x2 = float(b.end - o.frameStart) / o.timeScale * float(w);
    auto* v = static_cast<VertexPosColour*>(Graphics_AllocVerts(kPrimTriangleList, nullptr, kFormatPosColour, 6));
    if (!v) return;
    const uint32_t c = VertexColour(b.colour);
    const float y1 = 10, y2 = 20;
    v[0] = {x1, y1, kBarZ, c}, v[1] = {x2, y1, kBarZ, c}, v[2] = {x2, y2, kBarZ, c};
    v[3] = {x2, y2, kBarZ, c}, v[4] = {x1, y2, kBarZ, c}, v[5] = {x1, y1, kBarZ, c};
  }
  auto* t = static_cast<VertexPosColour*>(Graphics_AllocVerts(kPrimLineList, nullptr, kFormatPosColour, 10));
  if (!t) return;
  for (int k = 0; k <= 4; ++k) {
    // Five ticks divide the span into quarters of about 16667 microseconds, a frame at 60 per
    // second. w / 4 is a whole number, so in a window 1366 wide the last tick is at 1364.
    const float x = float(k * (w / 4));
    t[2 * k] = {x, 8, kTickZ, kWhite};
    t[2 * k + 1] = {x, 20, kTickZ, kWhite};
  }
}

// Where a text starts to be centred on the window.
float CentredX(const char* text) {
  int w, h;
  WindowSize(&w, &h);
  return float((w - DebugOverlay_TextWidth(text, int(std::strlen(text))) + 1) / 2);
}

// Banner and menu texts: white, without outline.
void PlainText(float x, float y, const char* text) {
  DebugOverlay_TextQuads(x, y, 1, 1, kWhite, text, int(std::strlen(text)));
}

void DrawBanner(int w) {
  DebugOverlay_DrawRect(0, 0, float(w), 100, kBannerColour);
  char line[256];
  std::snprintf(line, sizeof line, "Orbo Games Runner v%d.%d(%d)[%s]%c", 1, 0, 999, "r32908",
                Object_GlobalMarker() ? '*' : ' ');
  PlainText(CentredX(line), 40, line);
  if (g_GameHeader.body) {
    std::snprintf(line, sizeof line, "Game : %s v%d.%d", g_GameHeader.gameName ? g_GameHeader.gameName : "",
                  g_Options.versionMajor, g_Options.versionMinor);
    PlainText(CentredX(line), 54, line);
  }
  // The places of this text and of the two menu lines below must agree with the click areas
  // written out as numbers in DebugOverlay_HandleClick.
  PlainText(float(w - 80), 80, "CLOSE");
  if (Flags() & kOverlayMenu) {
    PlainText(10, 10, (Flags() & kOverlayTiming) ? "FPS : ON" : "FPS : OFF");
    PlainText(10, 30, (Flags() & kOverlayAudio) ? "AUDIO : ON" : "AUDIO : OFF");
  }
}

// The overlay's drawing operations as the audio views take them.
void AudioPrint(float x, float y, uint32_t outline, uint32_t colour, const char* text) {
  // Passed through "%s", so a percent sign in the text is not taken as a format.
  DebugOverlay_Print(x, y, outline, colour, "%s", text);
}

float AudioTextWidth(const char* text) { return float(DebugOverlay_TextWidth(text, int(std::strlen(text)))); }

void DrawAudioViews(int32_t flags) {
  AudioOverlayDraw draw = {AudioPrint, AudioTextWidth, DebugOverlay_DrawRect, float(g_DebugOverlay.lineHeight)};
  if (flags & kOverlayAudio) KXOpenAL_DrawDebug(draw);
  // One draw table serves both views, so the line height may change from 15 to 14 only after the
  // first has been drawn.
  draw.lineHeight = kSyncGroupLineHeight;
  if (flags & kOverlaySyncGroups) Audio_DrawSyncGroupDebug(draw);
}

}  // namespace

void DebugOverlay_Init() {
  DebugOverlayState& o = g_DebugOverlay;
  o.timeScale = kOverlayTimeScale;
  o.depth = 0;
  // Left false, so the next BeginBar or Draw starts the bars afresh.
  o.resetThisFrame = false;
  o.ready = true;
  o.lineHeight = kGlyphHeight + 2;
}

DeviceTexture* DebugOverlay_Font() {
  DebugOverlayState& o = g_DebugOverlay;
  // If no texture comes back the pointer stays null, and the next text tries again.
  if (!o.font) o.font = EmbeddedImage_Get(kFontImage);
  return o.font;
}

void DebugOverlay_Shutdown() {
  DebugOverlayState& o = g_DebugOverlay;
  if (o.font) (void)Graphics_FreeTexture(o.font);  // (never a surface target, so it always goes)
  // Cleared so that text drawn after a restart of the device makes a new texture.
  o.font = nullptr;
  o.ready = false;
}

void DebugOverlay_ResetBars() {
  DebugOverlayState& o = g_DebugOverlay;
  o.depth = 0;
  // Must be set before the "Total" bar is opened below: BeginBar calls this function while the
  // mark is false, and the two would call each other without end.
  o.resetThisFrame = true;
  // Taken before "Total" opens, so that bar starts at or just after the left edge.
  o.frameStart = int64_t(Timing_Time());
  o.barCount = 0;
  Graphics_ResetFrameCounters();
  DebugOverlay_BeginBar(kTotalBarColour, "Total");
}

void DebugOverlay_BeginBar(uint32_t colour, const char* name) {
  DebugOverlayState& o = g_DebugOverlay;
  if (!o.resetThisFrame) DebugOverlay_ResetBars();
  // Guards the stack as well: it has as many places as the bar array, and each push uses up a bar.
  if (o.barCount >= kOverlayMaxBars) return;
  DebugOverlayBar* b = &o.bars[o.barCount++];
  o.stack[o.depth++] = b;
  // The end starts equal to the start, so a bar still open when drawn has no width.
  const int64_t now = int64_t(Timing_Time());
  *b = DebugOverlayBar{now, now, colour, name};
}

void DebugOverlay_EndBar() {
  DebugOverlayState& o = g_DebugOverlay;
  // An end without an open bar does nothing.
  if (o.depth > 0) o.stack[--o.depth]->end = int64_t(Timing_Time());
}

// What a click means depends on the flags: without the banner it feeds the first sequence, with
// the banner it may hit CLOSE or feed the second, and with the menu open it can only hit CLOSE or
// a menu entry.
void DebugOverlay_HandleClick(int x, int y, int w, int h) {
  DebugOverlayState& o = g_DebugOverlay;
  int32_t& flags = Flags();
  if (flags & kOverlayBanner) {
    if (x > w - 80 && x < w - 16 && y >= 81 && y <= 95) {
      // The timing and audio bits stay as they are, so those views remain after the banner closes.
      flags &= ~(kOverlayBanner | kOverlayMenu);
      return;
    }
    if (flags & kOverlayMenu) {
      if (x >= 11 && x <= 73 && y >= 11 && y <= 25)
        flags ^= kOverlayTiming;
      else if (x > 10 && x < 74 && y > 30 && y < 46)
        flags ^= kOverlayAudio;
      return;
    }
    if (FeedSequence(o.sequenceStep[1], kMenuSequence, 8, x, y, w, h)) flags |= kOverlayMenu;
    return;
  }
  if (FeedSequence(o.sequenceStep[0], kBannerSequence, 7, x, y, w, h)) flags |= kOverlayBanner;
}

void DebugOverlay_Draw() {
  DebugOverlayState& o = g_DebugOverlay;
  if (!o.resetThisFrame) DebugOverlay_ResetBars();
  // With the callers' bars balanced, the one still open is "Total", which ResetBars put in
  // bars[0]; the frame time below needs its end.
  DebugOverlay_EndBar();
  const float shownFps = o.fps;
  const int64_t frameTime = o.bars[0].end - o.bars[0].start;
  // 20000 microseconds give 50. A frame too short for the clock to measure gives 0, not a division
  // by zero.
  o.fps = frameTime > 0 ? 1000000.0f / float(frameTime) : 0.0f;

  int w, h;
  WindowSize(&w, &h);
  // Handled before the flags are read, so a view switched on by this click is drawn in the same
  // frame.
  if (IO_ButtonReleased(1, 0)) DebugOverlay_HandleClick(IO_State().mouseX, IO_State().mouseY, w, h);

  const int32_t flags = Flags();
  if (flags & kOverlayDrawn) {
    DebugOverlay_BeginDraw();
    if ((flags & kOverlayTiming) && !Run_FramePaused()) {
      DrawBars(w);
      const GraphicsFrameCounters counters = Graphics_GetFrameCounters();
      DebugOverlay_Print(0, 0, kBlack, kWhite, "%dfps\t\t(%d)(%d)", int(shownFps), counters.textureBinds,
                         counters.drawCalls);
    }
    if (flags & kOverlayBanner) DrawBanner(w);
    DrawAudioViews(flags);
    DebugOverlay_EndDraw();
  }
  // From here on, a bar opened before the next reset starts a new set.
  o.resetThisFrame = false;
}

void DebugOverlay_DrawRect(float x, float y, float width, float height, uint32_t colour) {
  auto* v = static_cast<VertexPosColour*>(Graphics_AllocVerts(kPrimTriangleStrip, nullptr, kFormatPosColour, 4));
  if (!v) return;
  const uint32_t c = VertexColour(colour);
  // Strip order: the first three corners make one triangle and the last three the other.
  v[0] = {x, y, kRectZ, c};
  v[1] = {x + width, y, kRectZ, c};
  v[2] = {x, y + height, kRectZ, c};
  v[3] = {x + width, y + height, kRectZ, c};
}

float DebugOverlay_TextQuads(float x, float y, float xscale, float yscale, uint32_t colour, const char* text,
                             int n) {
  if (!text) return 0;
  const DebugFontGlyph* glyphs = EmbeddedImage_DebugFontGlyphs();
  DeviceTexture* font = DebugOverlay_Font();
  const uint32_t c = VertexColour(colour);
  const float start = x;
  for (int i = 0; i < n && text[i]; ++i) {
    // Read as unsigned, so a byte above 127 does not become a negative index.
    const uint8_t ch = uint8_t(text[i]);
    if (ch == '\t') {
      // Tab stops count from the window's left edge, not from the start of the text: x = 100 goes
      // to 128, and x = 64 also to 128.
      x = float((int(x) / 64 + 1) * 64);
      continue;
    }
    const DebugFontGlyph& g = glyphs[ch];
    const float w = float(g.width) * xscale, h = float(g.height) * yscale;
    // A character that is not drawn still moves x on by its width, as does one for which no
    // vertices were to be had.
    if (ch != ' ' && ch <= 136 && ch >= 16 && g.width > 0) {
      auto* v = static_cast<VertexPosColourTex*>(
          Graphics_AllocVerts(kPrimTriangleList, font, kFormatPosColourTex, 6));
      if (v) {
        const float u1 = float(g.x) / kFontWidth, v1 = float(g.y) / kFontHeight;
        const float u2 = float(g.x + g.width) / kFontWidth, v2 = float(g.y + g.height) / kFontHeight;
        v[0] = {u1, v1, c, x, y, kTextZ};
        v[1] = {u2, v1, c, x + w, y, kTextZ};
        v[2] = {u2, v2, c, x + w, y + h, kTextZ};
        v[3] = {u2, v2, c, x + w, y + h, kTextZ};
        v[4] = {u1, v2, c, x, y + h, kTextZ};
        v[5] = {u1, v1, c, x, y, kTextZ};
      }
    }
    x += w;
  }
  return x - start;
}

int DebugOverlay_Print(float x, float y, uint32_t outline, uint32_t colour, const char* fmt, ...) {
  if (!fmt) return 0;
  char text[2048];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  // Measured from the buffer, because vsnprintf returns the full length even when it cut the text
  // to 2047 characters.
  const int n = int(std::strlen(text));
  static const float kOutline[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  // The outline is the same text drawn four times, one pixel off diagonally, before the text
  // itself; a 10-letter word therefore takes 50 quads.
  for (const auto& d : kOutline) DebugOverlay_TextQuads(x + d[0], y + d[1], 1, 1, outline, text, n);
  return int(DebugOverlay_TextQuads(x, y, 1, 1, colour, text, n)) + 2;
}

void DebugOverlay_PrintCentred(float y, uint32_t outline, uint32_t colour, const char* text) {
  if (text) DebugOverlay_Print(CentredX(text), y, outline, colour, "%s", text);
}

int DebugOverlay_TextWidth(const char* text, int n) {
  if (!text) return 0;
  const DebugFontGlyph* glyphs = EmbeddedImage_DebugFontGlyphs();
  int width = 0;
  // A tab counts here with its glyph's width, while TextQuads jumps to a tab stop, so the two
  // agree only for unscaled text without tabs.
  for (int i = 0; i < n && text[i]; ++i) width += glyphs[uint8_t(text[i])].width;
  return width;
}

void DebugOverlay_InstallHooks() {
  GraphicsOverlay overlay;
  overlay.init = DebugOverlay_Init;
  overlay.shutdown = DebugOverlay_Shutdown;
  overlay.resetBars = DebugOverlay_ResetBars;
  overlay.draw = DebugOverlay_Draw;
  Graphics_InstallOverlay(overlay);
}
