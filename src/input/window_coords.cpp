/*
 * Turns raw mouse pixels into window, desktop, room, view and GUI coordinates. The conversions to
 * room and view coordinates take a snapshot from Window_CurrentCoordContext, which gathers window,
 * surface, letterbox and room state, and hand it to the overloads that accept a context. The GUI
 * half stands apart: g_guiLayer holds the settings, Display_GuiTransform turns them into a scale
 * and an offset from the window's centre, Display_GuiMatrices writes that and its inverse, and
 * Display_WindowToGui applies the inverse to a point.
 */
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
  // Room_ViewDrawsToScreen is asked only while there is a room; without one all eight entries are
  // false.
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

// Devices 0 to 9 are answered; any other gives 0, 0. Without a room there is nothing to convert
// to, so the raw window pixels come back.
void Window_GetMousePos(int device, int& x, int& y) {
  x = y = 0;
  if (device < 0 || device > 9) return;
  const int rawX = DeviceMouse_GetRawX(device);
  const int rawY = DeviceMouse_GetRawY(device);
  int w = 0, h = 0;
  // w and h only satisfy the call; what counts is whether a room exists.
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
  // Starting from 0 gives a defined answer when the view is refused, since Window_ToViewCoords
  // then leaves x and y untouched.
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

// The set GUI size, else the application surface's, else the window's.
void GuiSize(int windowWidth, int windowHeight, int& width, int& height) {
  int sw = 0, sh = 0;
  Graphics_GetApplicationSurfaceSize(sw, sh);
  if (sw <= 0 || sh <= 0) sw = windowWidth, sh = windowHeight;
  // Each side falls back by itself: width 640 with height -1 over a 1280 by 720 surface gives 640
  // by 720. A set 0 counts as set.
  width = g_guiLayer.width >= 0 ? g_guiLayer.width : sw;
  height = g_guiLayer.height >= 0 ? g_guiLayer.height : sh;
}

}  // namespace

GuiLayerSettings& Display_GuiSettings() { return g_guiLayer; }

void Display_GetGuiSize(int& width, int& height) {
  GuiSize(Window_State().clientWidth, Window_State().clientHeight, width, height);
}

GuiTransform Display_GuiTransform(int w, int h) {
  const GuiLayerSettings& g = g_guiLayer;
  GuiTransform t;
  if (g.maximise) {
    t.scaleX = g.scaleX, t.scaleY = g.scaleY;
    t.offsetX = -std::floor(float(w) * 0.5f) + (g.offsetX != kGuiNoOffset ? g.offsetX : 0.0f);
    t.offsetY = -std::floor(float(h) * 0.5f) + (g.offsetY != kGuiNoOffset ? g.offsetY : 0.0f);
  } else {
    int gw = 0, gh = 0, sw = 0, sh = 0, left = 0, top = 0, right = w, bottom = h;
    GuiSize(w, h, gw, gh);
    Graphics_GetApplicationSurfaceSize(sw, sh);
    if (sw <= 0 || sh <= 0) sw = w, sh = h;
    Window_ComputeLetterbox(Window_State().keepAspect, Window_Settings().appSurfaceInUse, w, h, sw, sh, left, top,
                            right, bottom);
    // A picture 1280 wide and a GUI 640 wide give scale 2 and offset -640. Only the letterbox's
    // size goes in, not its place, so the GUI is centred in the window.
    t.scaleX = gw > 0 ? float(right - left) / float(gw) : 1.0f;
    t.scaleY = gh > 0 ? float(bottom - top) / float(gh) : 1.0f;
    t.offsetX = -std::floor(float(right - left) * 0.5f);
    t.offsetY = -std::floor(float(bottom - top) * 0.5f);
  }
  // A scale of 0 (or one set so) would leave no inverse.
  if (t.scaleX == 0.0f) t.scaleX = 1.0f;
  if (t.scaleY == 0.0f) t.scaleY = 1.0f;
  return t;
}

void Display_GuiMatrices(const GuiTransform& t, int w, int h, float view[16], float inverse[16]) {
  // The test i % 5 == 0 hits 0, 5, 10 and 15, the diagonal, so both matrices start as identity.
  for (float* m : {view, inverse})
    if (m)
      for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1.0f : 0.0f;
  if (view) {
    view[0] = t.scaleX;
    view[5] = t.scaleY;
    view[12] = t.offsetX;
    view[13] = t.offsetY;
    view[14] = 16000.0f;
  }
  if (inverse) {
    inverse[0] = 1.0f / t.scaleX;
    inverse[5] = 1.0f / t.scaleY;
    // Solves windowX = w / 2 + offsetX + guiX * scaleX for guiX. With w 1280, offset -640 and
    // scale 2 this entry is 0, and window x 640 gives GUI x 320. The division relies on
    // Display_GuiTransform replacing a zero scale by 1.
    inverse[12] = -(float(w) * 0.5f + t.offsetX) / t.scaleX;
    inverse[13] = -(float(h) * 0.5f + t.offsetY) / t.scaleY;
    inverse[14] = -1.0f;
  }
}

void Display_WindowToGui(float x, float y, float& guiX, float& guiY) {
  const int w = Window_State().clientWidth, h = Window_State().clientHeight;
  float m[16];
  Display_GuiMatrices(Display_GuiTransform(w, h), w, h, nullptr, m);
  guiX = x * m[0] + y * m[4] + m[12];
  guiY = x * m[1] + y * m[5] + m[13];
}
