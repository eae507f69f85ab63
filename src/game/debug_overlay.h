// The debug overlay drawn over each frame: coloured timing bars showing how
// long the parts of the frame took, a frames-per-second line, a banner with
// the runner's version and the game's name with a CLOSE button and a
// two-entry menu. The frame loop and other modules open and close named bars
// around their work; the graphics core resets the bars when a frame begins
// and draws the overlay when it ends (DebugOverlay_InstallHooks).
//
// What is shown is the flags word Graphics_OverlayFlags(): bit 0 the
// banner, CLOSE and menu access (two hidden click sequences open them), bit
// 1 the bars and frame rate ("-debug", the "Debug" option,
// show_debug_overlay, the FPS menu entry), bit 3 the menu, bit 4 the audio
// library's view of its sources (the AUDIO menu entry, audio_debug), bit 5
// the audio sync-group view (audio_sync_group_debug); the audio views draw
// in the overlay's text after the bars and the banner.
//
// The overlay draws in window pixels (x from 0 at the left, y from 0 at the
// top) with its own bitmap font: the program's embedded image 15 and its
// glyph table, 13 pixels high, lines 15 pixels apart. Vertices are the
// batcher's: text quads at z 0.7, bars 0.5, tick lines 0.4, rectangles 0.
#pragma once
#include <cstdint>

struct DeviceTexture;

enum : int32_t {
  kOverlayBanner = 0x1,
  kOverlayTiming = 0x2,
  kOverlayMenu = 0x8,
  kOverlayAudio = 0x10,
  kOverlaySyncGroups = 0x20,
};

constexpr int kOverlayMaxBars = 1024;
// Microseconds that span the window's width: a fifteenth of a second.
constexpr float kOverlayTimeScale = 66666.664f;

struct DebugOverlayBar {
  int64_t start;
  int64_t end;
  uint32_t colour;   // 0xAARRGGBB
  const char* name;  // the caller's text, not copied
};

// A step of a hidden click sequence: a cell of a 10 x 10 grid over the window
// and how many cells a click may be off.
struct DebugOverlayClickStep {
  int8_t column, row, tolerance;
};

struct DebugOverlayState {
  DebugOverlayBar bars[kOverlayMaxBars];
  int32_t barCount = 0;
  DebugOverlayBar* stack[kOverlayMaxBars] = {};
  int32_t depth = 0;
  int64_t frameStart = 0;
  bool resetThisFrame = false;
  float timeScale = kOverlayTimeScale;
  float fps = 0;  // measured in the last frame, shown in this one
  DeviceTexture* font = nullptr;  // made at the first text drawn (DebugOverlay_Font)
  bool ready = false;             // DebugOverlay_Init ran since the device started
  int32_t lineHeight = 15;
  int32_t sequenceStep[2] = {};  // steps matched of the two click sequences
};

extern DebugOverlayState g_DebugOverlay;

// After the graphics device starts: the time scale and an empty bar stack.
void DebugOverlay_Init();
// The font texture, made at its first use.
DeviceTexture* DebugOverlay_Font();
// Frees the font texture (the device is going).
void DebugOverlay_Shutdown();
// Start of a frame: no bars, counters cleared, the bar "Total" opened.
void DebugOverlay_ResetBars();
// Opens a bar (0xAARRGGBB); past 1024 bars in a frame nothing is opened.
void DebugOverlay_BeginBar(uint32_t colour, const char* name);
// Closes the innermost open bar.
void DebugOverlay_EndBar();
// End of a frame: input, then whatever the flags show.
void DebugOverlay_Draw();
// One untextured rectangle (0xAARRGGBB).
void DebugOverlay_DrawRect(float x, float y, float width, float height, uint32_t colour);
// printf-style text with a one-pixel outline; the width drawn plus 2 (0 for
// a null format).
int DebugOverlay_Print(float x, float y, uint32_t outline, uint32_t colour, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));
// The text centred on the window.
void DebugOverlay_PrintCentred(float y, uint32_t outline, uint32_t colour, const char* text);
// The sum of the glyph widths of at most n characters.
int DebugOverlay_TextWidth(const char* text, int n);
// The text's quads from (x, y); tabs go to the next multiple of 64 pixels;
// the width covered.
float DebugOverlay_TextQuads(float x, float y, float xscale, float yscale, uint32_t colour, const char* text, int n);
// Feeds a click at window position (x, y) of a window w x h to the menu and
// the hidden sequences.
void DebugOverlay_HandleClick(int x, int y, int w, int h);
// Hands the overlay to the graphics core (listed in the shell's start-up hook list).
void DebugOverlay_InstallHooks();
