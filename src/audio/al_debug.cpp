// The library's debug view: one line per source that is not initial.
#include <cstdio>

#include "audio/al_internal.h"
#include "base/saturate.h"

namespace {

// Prints a table of the current context's sources through the caller's draw callbacks. The whole
// pass holds the context lock, so the active list and the queues stay put for code that takes the
// same lock while they are walked. A registered voice test decides whether a row shows the current
// buffer's id and name or just -1 and "none".
struct ALDebugState {
  KXOpenAL_VoiceActiveTest voiceActive = nullptr;
};
ALDebugState g_ALDebug;

constexpr uint32_t kOutline = 0x0FF00000;

}  // namespace

void KXOpenAL_SetVoiceActiveTest(KXOpenAL_VoiceActiveTest test) { g_ALDebug.voiceActive = test; }

void KXOpenAL_DrawDebug(const AudioOverlayDraw& draw) {
  ALContextLock lock;
  ALCcontext* c = lock.get();
  if (!c || !draw.print || !draw.textWidth) return;
  const float line = draw.lineHeight;
  float y = 100.0f;
  draw.print(10, y, kOutline, 0xFFFFFFFF, "Audio Debug!");
  y += line;
  draw.print(10, y, kOutline, 0xFFFFFFFF, "Active Sources");
  const float w3 = draw.textWidth("MMM"), w5 = draw.textWidth("MMMMM"), w8 = draw.textWidth("MMMMMMMM");
  char text[64];
  for (const ALsource* s = c->activeHead; s; s = s->next) {
    uint32_t colour;
    switch (s->state) {
      case AL_PLAYING: colour = 0xFFFFFFFF; break;
      case AL_PAUSED: colour = 0xFF00FFFF; break;
      case AL_STOPPED: colour = 0xFF0000FF; break;
      // Skipped before y advances, so such a source leaves no blank row.
      default: continue;
    }
    y += line;
    // The test is given the id less one: source 1 is asked about as 0. With no test set, no row
    // shows a buffer.
    const bool shown = s->currentBuffer && g_ALDebug.voiceActive && g_ALDebug.voiceActive(s->id - 1);
    float x = 10;
    std::snprintf(text, sizeof text, "%d", s->id);
    draw.print(x, y, kOutline, colour, text);
    // Gain is shown in 65536ths, so 0.5 prints as 32768.
    const int32_t columns[4] = {shown ? s->currentBuffer->id : -1, s->buffersProcessed, s->buffersQueued,
                                Saturate_ToInt32(static_cast<double>(s->gain) * 65536.0)};
    for (int32_t value : columns) {
      x += w3;
      std::snprintf(text, sizeof text, "%d", value);
      draw.print(x, y, kOutline, colour, text);
    }
    x += w5;
    const char* name = shown ? (s->currentBuffer->name ? s->currentBuffer->name : "test") : "none";
    std::snprintf(text, sizeof text, "%-10s", name);
    draw.print(x, y, kOutline, colour, text);
    x += 2 * w8;
    std::snprintf(text, sizeof text, "%08x", s->samplePosition);
    draw.print(x, y, kOutline, colour, text);
    x += w8;
    for (const ALbuffer* b = s->queueHead; b; b = b->queueNext, x += 105) {
      if (draw.drawRect) draw.drawRect(x, y, 100, line, colour);
      std::snprintf(text, sizeof text, "%d", b->id);
      draw.print(x + 40, y, 0, 0xFFFF0000, text);
      // The cursor marks the played share of the 100-wide box: frame 512 of 2048 lands at x + 25.
      if (b == s->currentBuffer && b->frameCount > 0 && draw.drawRect)
        draw.drawRect(x + static_cast<float>(s->samplePosition) / static_cast<float>(b->frameCount) * 100.0f, y, 1,
                      line, 0xFFFF0000);
    }
  }
}
