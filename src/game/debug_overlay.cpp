#include "game/debug_overlay.h"

#include "gfx/graphics_display.h"

void DebugOverlay_InstallHooks() {
  GraphicsOverlay overlay;
  overlay.init = DebugOverlay_Init;
  overlay.resetBars = DebugOverlay_ResetBars;
  overlay.draw = DebugOverlay_Draw;
  Graphics_InstallOverlay(overlay);
}
