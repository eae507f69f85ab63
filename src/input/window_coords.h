// Window pixels and room coordinates in the current frame: gathers what the
// conversions of base/window_views read (letterbox, window and application
// surface sizes, the room drawing's port scale, the room and its views) and
// answers the mouse position in room and view coordinates. Main thread only.
#pragma once

#include "base/window_views.h"

WindowCoordContext Window_CurrentCoordContext();

void Window_GetLetterbox(int& left, int& top, int& right, int& bottom);
// Window pixels to room coordinates through view n; false (outputs untouched)
// for a view above 31, an inactive one or one with an empty port.
bool Window_ToViewCoords(int view, int x, int y, int& roomX, int& roomY);
void Window_RoomToWindow(int view, float roomX, float roomY, int& x, int& y);
int Window_ViewAtPoint(int x, int y);
void Window_ToRoomCoords(int x, int y, int& roomX, int& roomY);
void Window_GetMousePos(int device, int& x, int& y);
int Window_GetMouseX(int device);
int Window_GetMouseY(int device);
int Window_GetViewMouseX(int view);
int Window_GetViewMouseY(int view);
// The mouse position in window pixels (device 0).
int Window_GetWindowMouseX();
int Window_GetWindowMouseY();
// The mouse position in desktop pixels: the window's place plus its window
// pixels.
int Window_GetDisplayMouseX();
int Window_GetDisplayMouseY();

// The GUI layer's size and scaling as the GUI-size built-ins set them; the
// window-to-GUI conversion is the inverse of the transform the GUI pass
// builds from them.
struct GuiLayerSettings {
  int32_t width = -1, height = -1;  // -1: not set
  bool maximise = false;
  float scaleX = 1, scaleY = 1;
  double offsetX = 2147483648.0, offsetY = 2147483648.0;  // 2147483648: none given
};
GuiLayerSettings& Display_GuiSettings();
// The GUI size: the set size, else the application surface's, else the
// window's.
void Display_GetGuiSize(int& width, int& height);
// Window pixels to GUI coordinates.
void Display_WindowToGui(float x, float y, float& guiX, float& guiY);
