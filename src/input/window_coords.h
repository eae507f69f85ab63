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

// The GUI layer's size and scaling: the one state that display_set_gui_size
// and display_set_gui_maximise write (draw/views, which also re-applies the
// transform while the GUI pass runs) and that the GUI pass, the window-to-GUI
// conversions and the virtual buttons read.
constexpr float kGuiNoOffset = 2147483648.0f;  // an offset that was not given
struct GuiLayerSettings {
  int32_t width = -1, height = -1;  // -1: not set
  bool maximise = false;
  float scaleX = 1, scaleY = 1;
  float offsetX = kGuiNoOffset, offsetY = kGuiNoOffset;
};
GuiLayerSettings& Display_GuiSettings();
// The GUI size: the set size, else the application surface's, else the
// window's.
void Display_GetGuiSize(int& width, int& height);

// The GUI transform over a window of the given size: the GUI point (x, y)
// lies at (x * scaleX + offsetX, y * scaleY + offsetY) from the window's
// centre. The GUI pass draws with it and the conversions invert it, so the
// two always agree.
struct GuiTransform {
  float scaleX = 1, scaleY = 1, offsetX = 0, offsetY = 0;
};
GuiTransform Display_GuiTransform(int windowWidth, int windowHeight);
// The transform's view matrix (its scale, then its offset at depth 16000)
// and the inverse that takes window pixels to GUI coordinates (either may be
// null).
void Display_GuiMatrices(const GuiTransform& t, int windowWidth, int windowHeight, float view[16],
                         float inverse[16]);
// Window pixels to GUI coordinates.
void Display_WindowToGui(float x, float y, float& guiX, float& guiY);
