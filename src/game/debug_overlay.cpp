#include "game/debug_overlay.h"

#include <algorithm>

#include "base/matrix.h"
#include "base/window_state.h"
#include "gfx/graphics_display.h"
#include "gfx/graphics_states.h"
#include "gfx/render_state_manager.h"

void DebugOverlay_InstallHooks() {
  GraphicsOverlay overlay;
  overlay.init = DebugOverlay_Init;
  overlay.resetBars = DebugOverlay_ResetBars;
  overlay.draw = DebugOverlay_Draw;
  Graphics_InstallOverlay(overlay);
}


namespace {

constexpr int kOverlayStates[4] = {kRS_ZEnable, kRS_CullMode, kRS_FogEnable, kRS_Lighting};

struct OverlayDrawState {
  int saved[4] = {};
  float world[16], view[16], projection[16];
};
OverlayDrawState g_overlayDraw;

}  // namespace

void DebugOverlay_BeginDraw() {
  OverlayDrawState& d = g_overlayDraw;
  g_RenderStateManager.Push();
  for (int i = 0; i < 4; ++i) d.saved[i] = g_RenderStateManager.GetRenderState(kOverlayStates[i]);
  Graphics_GetMatrix(kMatrixWorld, d.world);
  Graphics_GetMatrix(kMatrixView, d.view);
  Graphics_GetMatrix(kMatrixProjection, d.projection);
  const int w = std::max(1, Window_State().clientWidth), h = std::max(1, Window_State().clientHeight);
  float world[16], view[16], projection[16];
  Matrix_Identity(world);
  Matrix_Identity(view);
  view[12] = -float(w / 2) - 1.0f / float(w);
  view[13] = -float(h / 2) + 1.0f / float(h);
  view[14] = 16000.0f;
  Matrix_Ortho(projection, float(w), -float(h), 1.0f, 32000.0f);
  Graphics_SetMatrices(world, view, projection);
  for (int state : kOverlayStates) g_RenderStateManager.SetRenderState(state, 0);
  g_RenderStateManager.SetRenderState(kRS_AlphaBlendEnable, 1);
}

void DebugOverlay_EndDraw() {
  OverlayDrawState& d = g_overlayDraw;
  for (int i = 0; i < 4; ++i) g_RenderStateManager.SetRenderState(kOverlayStates[i], d.saved[i]);
  g_RenderStateManager.SetRenderState(kRS_AlphaBlendEnable, 1);
  Graphics_SetMatrices(d.world, d.view, d.projection);
  g_RenderStateManager.Pop();
}
