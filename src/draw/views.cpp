/*
 * Moves the room's views, publishes them for converting window points, and sets up the space of
 * the GUI layer. Room_UpdateViews runs in two passes: it first updates the visible views, through
 * their cameras or by following an instance, then hands the results to the window layer and
 * derives the port scale. The GUI functions compute a view matrix and bounds from the shared GUI
 * settings; the size and maximise setters re-apply them at once while the GUI pass flag is on.
 * That flag and the current view index are the state kept here.
 */
#include "draw/views.h"

#include <algorithm>
#include <cmath>

#include "base/game_header.h"
#include "base/saturate.h"
#include "base/matrix.h"
#include "base/window_state.h"
#include "base/window_views.h"
#include "gfx/camera_manager.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_states.h"
#include "gfx/surface.h"
#include "gfx/vertex_batcher.h"
#include "input/window_coords.h"
#include "value/instance.h"
#include "world/camera_world.h"
#include "world/instance_geometry.h"
#include "world/object.h"
#include "world/room.h"

namespace {

// The GUI layer's settings are not kept here: they are input/window_coords'
// one state, which the conversions of window points read too.
struct ViewsModule {
  int32_t currentView = 0;
  bool guiPass = false;
};
ViewsModule g_views;

void WindowSize(int& w, int& h) { GR_D3D_GetWindowSize(&w, &h); }

// Moves one axis of a view: p is the target, v the view's start. With border 100, size 640, the
// view at 300 and the target at 900, the target must stay left of 840, so n is 360; speed 8 cuts
// that to 308.
float Follow(float p, float border, float size, float v, float roomSize, int speed) {
  float n;
  if (size <= 2 * border)
    n = p - size * 0.5f;
  else if (v > p - border)
    n = p - border;
  else if (p + border > v + size)
    n = p + border - size;
  else
    n = v;
  // The low end is held first and the high end last, so a room smaller than the view ends
  // negative: 500 - 640 = -140.
  n = std::max(0.0f, n);
  if (n + size > roomSize) n = roomSize - size;
  // Applied after the room limits, so they cannot make a step longer than speed; a negative speed
  // moves at once.
  if (speed >= 0) {
    if (n < v - float(speed)) n = v - float(speed);
    if (n > v + float(speed)) n = v + float(speed);
  }
  return n;
}

}  // namespace

void DrawRoom_GetPortScale(float& kx, float& ky) {
  kx = Window_Settings().portScaleX;
  ky = Window_Settings().portScaleY;
}
void DrawRoom_SetPortScale(float kx, float ky) {
  Window_Settings().portScaleX = kx;
  Window_Settings().portScaleY = ky;
}
int32_t DrawRoom_CurrentView() { return g_views.currentView; }
void DrawRoom_SetCurrentView(int32_t view) { g_views.currentView = view; }
bool DrawRoom_InGUIPass() { return g_views.guiPass; }
void DrawRoom_SetGUIPass(bool on) {
  g_views.guiPass = on;
  // A surface target reset that empties the stack during the GUI pass gives
  // the pass its viewport and projection back.
  GR_Surface_SetGUIRestore(on ? GUI_Begin : nullptr);
}

void Room_UpdateViews() {
  CRoom* room = Room_Current();
  if (!room) return;
  Camera_AdvanceCacheFrame();
  if (!room->m_enableViews) {
    for (int i = 0; i < 8; ++i) Window_ClearView(i);
    return;
  }
  const bool layerMode = g_GameHeader.newerRuntime;
  for (int i = 0; i < 8; ++i) {
    RoomView& v = *room->m_views[i];
    if (!v.visible) continue;
    if (layerMode) {
      // Code run by the update sees this view as the current one; the index goes back to 0
      // afterwards.
      g_views.currentView = i;
      if (CCamera* camera = v.camera >= 0 ? CCameraManager::GetCamera(v.camera) : nullptr) camera->Update();
      g_views.currentView = 0;
      continue;
    }
    CInstance* target = CameraWorld_FollowTarget(v.object);
    if (!target) continue;
    if (target->m_instFlags & INSTFLAG_BBOX_STALE) Compute_BoundingBox(target, true);
    v.viewX = Follow(std::floor(target->i_x), float(v.borderX), v.viewWidth, v.viewX, float(room->m_width), v.speedX);
    v.viewY =
        Follow(std::floor(target->i_y), float(v.borderY), v.viewHeight, v.viewY, float(room->m_height), v.speedY);
  }
  // Port ends summed in 64 bits: ports are any int32 a file or script gave.
  int64_t minX = 999999, minY = 999999, maxX = -999999, maxY = -999999;
  // Second pass, once the views have moved. Clearing comes before the visibility test, so hidden
  // views leave nothing stale behind.
  for (int i = 0; i < 8; ++i) {
    Window_ClearView(i);
    const RoomView& v = *room->m_views[i];
    if (!v.visible) continue;
    float vx = v.viewX, vy = v.viewY, vw = v.viewWidth, vh = v.viewHeight, angle = v.angle;
    if (layerMode) {
      if (CCamera* camera = v.camera >= 0 ? CCameraManager::GetCamera(v.camera) : nullptr) {
        vx = camera->GetViewX(), vy = camera->GetViewY(), vw = camera->GetViewWidth(), vh = camera->GetViewHeight();
        angle = camera->GetViewAngle();
      }
    }
    Window_SetView(i, float(v.portX), float(v.portY), float(v.portWidth), float(v.portHeight), vx, vy, vw, vh, angle,
                   v.surface, v.camera);
    minX = std::min<int64_t>(minX, v.portX);
    minY = std::min<int64_t>(minY, v.portY);
    maxX = std::max(maxX, int64_t(v.portX) + v.portWidth);
    maxY = std::max(maxY, int64_t(v.portY) + v.portHeight);
  }
  int sw = 0, sh = 0;
  Graphics_GetApplicationSurfaceSize(sw, sh);
  if (sw <= 0 || sh <= 0) WindowSize(sw, sh);
  // With no visible view the extents keep their starting values, max below min, and the old scale
  // stands. Ports spanning 1280 on a surface 1920 wide give 1.5.
  if (maxX > minX && maxY > minY) {
    DrawRoom_SetPortScale(float(sw) / float(maxX - minX), float(sh) / float(maxY - minY));
  }
}

void GUI_Begin() {
  int w = 0, h = 0;
  WindowSize(w, h);
  GR_D3D_SetViewport(0, 0, w, h);
  float projection[16];
  Matrix_Ortho(projection, float(w), -float(h), 1.0f, 32000.0f);
  // Vertices already batched must be drawn with the old matrix before it is replaced.
  Graphics_Flush();
  Graphics_SetMatrix(kMatrixProjection, projection);
  GUI_ApplyTransform();
}

void GUI_ApplyTransform() {
  int w = 0, h = 0;
  WindowSize(w, h);
  const GuiTransform t = Display_GuiTransform(w, h);
  float view[16];
  Display_GuiMatrices(t, w, h, view, nullptr);
  Graphics_Flush();
  Graphics_SetMatrix(kMatrixView, view);
  // The visible edges in GUI units undo the transform: width 1280, scale 2 and no offset give -320
  // to 320.
  const float sx = t.scaleX, sy = t.scaleY, ox = t.offsetX, oy = t.offsetY;
  // The scales are a script's: bounds past the integers stop at their ends.
  const int bounds[4] = {Saturate_ToInt32(std::floor((-float(w) * 0.5f - ox) / sx)),
                         Saturate_ToInt32(std::floor((-float(h) * 0.5f - oy) / sy)),
                         Saturate_ToInt32(std::ceil((float(w) * 0.5f - ox) / sx)),
                         Saturate_ToInt32(std::ceil((float(h) * 0.5f - oy) / sy))};
  GR_D3D_SetViewBoundsRect(bounds);
}

void Display_SetGUISize(int width, int height) {
  // Assigns a whole new record, so an earlier maximise is cleared along with its scales and
  // offsets.
  Display_GuiSettings() = GuiLayerSettings{width, height};
  if (g_views.guiPass) GUI_ApplyTransform();
}

void Display_SetGUIMaximise(float xscale, float yscale, float xoffset, float yoffset) {
  Display_GuiSettings() = GuiLayerSettings{-1, -1, true, xscale, yscale, xoffset, yoffset};
  if (g_views.guiPass) GUI_ApplyTransform();
}

void Views_ResetGUISize() { Display_GuiSettings() = GuiLayerSettings{}; }
