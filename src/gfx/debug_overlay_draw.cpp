/*
 * Brackets overlay drawing between a begin and an end call that come in pairs and do not nest,
 * because the saved states and matrices sit in one shared record. The begin call drains the batch,
 * pushes the render state and installs pixel-space matrices. The end call puts the matrices and
 * states back and pops.
 */
#include "gfx/debug_overlay_draw.h"

#include <algorithm>

#include "base/matrix.h"
#include "base/window_state.h"
#include "gfx/graphics_states.h"
#include "gfx/render_state_manager.h"
#include "gfx/vertex_batcher.h"

namespace {

// Render states turned off while the overlay draws: depth test, culling,
// fog and lighting; alpha blending is on.
constexpr int kSavedStates[4] = {kRS_ZEnable, kRS_CullMode, kRS_FogEnable, kRS_Lighting};

// What BeginDraw changes and EndDraw restores.
struct OverlayDrawState {
  int32_t savedStates[4] = {};
  float savedMatrices[3][16] = {};
} g_overlayDraw;

}  // namespace

void DebugOverlay_BeginDraw() {
  OverlayDrawState& o = g_overlayDraw;
  Graphics_Flush();
  g_RenderStateManager.Push();
  for (int i = 0; i < 4; ++i) o.savedStates[i] = g_RenderStateManager.GetRenderState(kSavedStates[i]);
  Graphics_GetMatrix(kMatrixWorld, o.savedMatrices[0]);
  Graphics_GetMatrix(kMatrixView, o.savedMatrices[1]);
  Graphics_GetMatrix(kMatrixProjection, o.savedMatrices[2]);
  const int w = std::max(1, Window_State().clientWidth), h = std::max(1, Window_State().clientHeight);
  float world[16], view[16], projection[16];
  Matrix_Identity(world);
  Matrix_Ortho(projection, float(w), -float(h), 1.0f, 32000.0f);
  Matrix_Identity(view);
  // Centres the pixel range 0..w on the origin with a nudge of 1/w: a 1280 x 720 window gives -640
  // - 1/1280 and -360 + 1/720. The halves are integer divisions.
  view[12] = -float(w / 2) - 1.0f / float(w);
  view[13] = -float(h / 2) + 1.0f / float(h);
  view[14] = 16000.0f;
  Graphics_SetMatrices(world, view, projection);
  for (int state : kSavedStates) g_RenderStateManager.SetRenderState(state, 0);
  g_RenderStateManager.SetRenderState(kRS_AlphaBlendEnable, 1);
}

void DebugOverlay_EndDraw() {
  OverlayDrawState& o = g_overlayDraw;
  // Draws the overlay's batch while its own states and matrices are still set.
  Graphics_Flush();
  for (int i = 0; i < 4; ++i) g_RenderStateManager.SetRenderState(kSavedStates[i], o.savedStates[i]);
  g_RenderStateManager.SetRenderState(kRS_AlphaBlendEnable, 1);
  Graphics_SetMatrices(o.savedMatrices[0], o.savedMatrices[1], o.savedMatrices[2]);
  g_RenderStateManager.Pop();
}
