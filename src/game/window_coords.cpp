/*
 * Gathers the live window, surface, room and view state into a WindowCoordContext and hands it to
 * the overloads that convert coordinates from such a context. The mouse getters feed raw device
 * positions through the same path. No context is kept between calls, so each conversion sees the
 * state at that moment.
 */
#include "game/window_coords.h"

#include "base/window_state.h"
#include "draw/room_draw.h"
#include "gfx/graphics_core.h"
#include "input/io_main.h"
#include "world/room.h"

int Window_GetWindowMouseX() { return DeviceMouse_GetRawX(0); }
int Window_GetWindowMouseY() { return DeviceMouse_GetRawY(0); }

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
  DrawRoom_GetPortScale(c.portScaleX, c.portScaleY);
  c.hasRoom = Room_CurrentSize(c.roomWidth, c.roomHeight);
  // Without a room the && stops before Room_ViewDrawsToScreen is asked, and the eight flags are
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

// Accepts devices 0 to 9 and gives 0, 0 for others. With no current room there is nothing to
// convert to, so the raw position is returned.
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

// Runs the whole conversion and drops y; code that needs both axes does the work once by calling
// Window_GetMousePos.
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
  // Uses device 0 and ignores the success flag, so x stays 0 if the conversion does not write it.
  Window_ToViewCoords(view, DeviceMouse_GetRawX(0), DeviceMouse_GetRawY(0), x, y);
  return x;
}

int Window_GetViewMouseY(int view) {
  int x = 0, y = 0;
  Window_ToViewCoords(view, DeviceMouse_GetRawX(0), DeviceMouse_GetRawY(0), x, y);
  return y;
}
