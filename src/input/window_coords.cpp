#include "input/window_coords.h"

#include <cmath>

#include "base/window_state.h"
#include "gfx/graphics_core.h"
#include "input/io_main.h"
#include "world/room.h"

int Window_GetWindowMouseX() { return DeviceMouse_GetRawX(0); }
int Window_GetWindowMouseY() { return DeviceMouse_GetRawY(0); }
int Window_GetDisplayMouseX() { return Window_GetX() + DeviceMouse_GetRawX(0); }
int Window_GetDisplayMouseY() { return Window_GetY() + DeviceMouse_GetRawY(0); }

void Window_GetLetterbox(int& left, int& top, int& right, int& bottom) {
  const MainWindowState& w = Window_State();
  int sw = 0, sh = 0;
  Graphics_GetApplicationSurfaceSize(sw, sh);
  Window_ComputeLetterbox(w.keepAspect, Window_Settings().appSurfaceInUse, w.clientWidth, w.clientHeight, sw, sh,
                          left, top, right, bottom);
}

WindowCoordContext Window_CurrentCoordContext() {
  WindowCoordContext c;
  int right = 0, bottom = 0;
  Window_GetLetterbox(c.letterboxLeft, c.letterboxTop, right, bottom);
  c.windowWidth = Window_State().clientWidth;
  c.windowHeight = Window_State().clientHeight;
  Graphics_GetApplicationSurfaceSize(c.surfaceWidth, c.surfaceHeight);
  c.portScaleX = Window_Settings().portScaleX;
  c.portScaleY = Window_Settings().portScaleY;
  c.hasRoom = Room_CurrentSize(c.roomWidth, c.roomHeight);
  for (int v = 0; v < 8; ++v) c.screenView[v] = c.hasRoom && Room_ViewDrawsToScreen(v);
  c.views = Window_Settings().views;
  return c;
}

bool Window_ToViewCoords(int view, int x, int y, int& roomX, int& roomY) {
  return Window_ToViewCoords(Window_CurrentCoordContext(), view, x, y, roomX, roomY);
}

void Window_RoomToWindow(int view, float roomX, float roomY, int& x, int& y) {
  Window_RoomToWindow(Window_Settings().views, view, roomX, roomY, x, y);
}

int Window_ViewAtPoint(int x, int y) { return Window_ViewAtPoint(Window_CurrentCoordContext(), x, y); }

void Window_ToRoomCoords(int x, int y, int& roomX, int& roomY) {
  Window_ToRoomCoords(Window_CurrentCoordContext(), x, y, roomX, roomY);
}

void Window_GetMousePos(int device, int& x, int& y) {
  x = y = 0;
  if (device < 0 || device > 9) return;
  const int rawX = DeviceMouse_GetRawX(device);
  const int rawY = DeviceMouse_GetRawY(device);
  int w = 0, h = 0;
  if (Room_CurrentSize(w, h)) {
    Window_ToRoomCoords(rawX, rawY, x, y);
  } else {
    x = rawX;
    y = rawY;
  }
}

int Window_GetMouseX(int device) {
  int x = 0, y = 0;
  Window_GetMousePos(device, x, y);
  return x;
}

int Window_GetMouseY(int device) {
  int x = 0, y = 0;
  Window_GetMousePos(device, x, y);
  return y;
}

int Window_GetViewMouseX(int view) {
  int x = 0, y = 0;
  Window_ToViewCoords(view, DeviceMouse_GetRawX(0), DeviceMouse_GetRawY(0), x, y);
  return x;
}

int Window_GetViewMouseY(int view) {
  int x = 0, y = 0;
  Window_ToViewCoords(view, DeviceMouse_GetRawX(0), DeviceMouse_GetRawY(0), x, y);
  return y;
}

namespace {
GuiLayerSettings g_guiLayer;
constexpr double kGuiNoOffset = 2147483648.0;
}  // namespace

GuiLayerSettings& Display_GuiSettings() { return g_guiLayer; }

void Display_GetGuiSize(int& width, int& height) {
  int sw = 0, sh = 0;
  Graphics_GetApplicationSurfaceSize(sw, sh);
  const MainWindowState& w = Window_State();
  width = g_guiLayer.width >= 0 ? g_guiLayer.width : sw > 0 ? sw : w.clientWidth;
  height = g_guiLayer.height >= 0 ? g_guiLayer.height : sh > 0 ? sh : w.clientHeight;
}

void Display_WindowToGui(float x, float y, float& guiX, float& guiY) {
  const GuiLayerSettings& g = g_guiLayer;
  const float ww = float(Window_State().clientWidth), wh = float(Window_State().clientHeight);
  float sx, sy, ox, oy;
  if (g.maximise) {
    sx = g.scaleX;
    sy = g.scaleY;
    ox = -std::floor(ww * 0.5f) + (g.offsetX != kGuiNoOffset ? float(g.offsetX) : 0.0f);
    oy = -std::floor(wh * 0.5f) + (g.offsetY != kGuiNoOffset ? float(g.offsetY) : 0.0f);
  } else {
    int left = 0, top = 0, right = 0, bottom = 0, gw = 0, gh = 0;
    Window_GetLetterbox(left, top, right, bottom);
    Display_GetGuiSize(gw, gh);
    sx = gw > 0 ? float(right - left) / float(gw) : 1.0f;
    sy = gh > 0 ? float(bottom - top) / float(gh) : 1.0f;
    ox = -std::floor(float(right - left) * 0.5f);
    oy = -std::floor(float(bottom - top) * 0.5f);
  }
  if (sx == 0) sx = 1;
  if (sy == 0) sy = 1;
  guiX = x / sx - (ww * 0.5f + ox) / sx;
  guiY = y / sy - (wh * 0.5f + oy) / sy;
}
