// Window settings that are not window-system state (caption, colour, size
// limits, the game's base size, the application surface switches), the
// record of every view as the room drawing laid it out in the frame, and the
// arithmetic of the conversions between window pixels and room coordinates
// through those views, letterbox bars included, over a gathered context
// (input/window_coords gathers it from the current frame). Main thread only.
#pragma once
#include <cstdint>
#include <string>

constexpr int kWindowViewCount = 32;

struct WindowViewRecord {
  bool active = false;  // drawn this frame
  float viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;  // the room area shown
  float portX = 0, portY = 0, portWidth = 0, portHeight = 0;  // where it is placed on the surface
  float angle = 0;                                            // degrees
  int32_t spare = 0;
  int32_t camera = -1;
};

struct WindowSettings {
  std::string caption;
  uint32_t colour = 0xFF000000u;  // alpha always 0xFF
  int minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0;  // 0: no limit
  int baseWidth = 640, baseHeight = 480;                          // the game's window size
  bool appSurfaceEnabled = true;
  bool appSurfaceInUse = true;  // copied from the enabled flag at the start of every frame
  WindowViewRecord views[kWindowViewCount];
  int activeViews = 0;
  // The room drawing's view-port scale: the application surface's size over
  // the span of the drawn ports (1 while a pass draws outside the views).
  float portScaleX = 1, portScaleY = 1;
};

WindowSettings& Window_Settings();

void Window_InitViews();
// Records view n (0-31) as drawn; other views are ignored.
void Window_SetViewInfo(int view, float portX, float portY, float portWidth, float portHeight, float viewX,
                        float viewY, float viewWidth, float viewHeight, float angle, int spare, int camera);
void Window_ClearViewInfo(int view);
// The graphics Parts' names for the same two operations.
inline void Window_SetView(int view, float portX, float portY, float portWidth, float portHeight, float viewX,
                           float viewY, float viewWidth, float viewHeight, float angle, int spare, int camera) {
  Window_SetViewInfo(view, portX, portY, portWidth, portHeight, viewX, viewY, viewWidth, viewHeight, angle, spare,
                     camera);
}
inline void Window_ClearView(int view) { Window_ClearViewInfo(view); }

const char* Window_GetCaption();        // never null
void Window_SetCaption(const char* text);  // null or empty: an empty caption
uint32_t Window_GetColour();            // 24-bit colour, red in the low byte
void Window_SetColour(uint32_t colour);
void Window_SetMinWidth(int value);
void Window_SetMaxWidth(int value);
void Window_SetMinHeight(int value);
void Window_SetMaxHeight(int value);
void Window_SetRectangle(int x, int y, int width, int height);
// Applies the size limits kept here to the window.
void Window_ApplySizeLimits();
void Window_SetBaseSize(int width, int height);
int Window_GetBaseWidth();
int Window_GetBaseHeight();

// Everything the conversions read, gathered once, so that the arithmetic can
// be checked on its own.
struct WindowCoordContext {
  int letterboxLeft = 0, letterboxTop = 0;  // L, T
  int windowWidth = 0, windowHeight = 0;    // the back end's window size
  int surfaceWidth = 0, surfaceHeight = 0;  // the application surface
  float portScaleX = 1, portScaleY = 1;     // the room drawing's view-port scale factors
  bool hasRoom = false;
  int roomWidth = 0, roomHeight = 0;
  bool screenView[8] = {};  // views 0-7 that are visible and draw to the screen
  const WindowViewRecord* views = nullptr;  // 32 records
};
void Window_ComputeLetterbox(bool keepAspect, bool surfaceInUse, int windowWidth, int windowHeight,
                             int surfaceWidth, int surfaceHeight, int& left, int& top, int& right, int& bottom);
bool Window_ToViewCoords(const WindowCoordContext& c, int view, int x, int y, int& roomX, int& roomY);
void Window_RoomToWindow(const WindowViewRecord* views, int view, float roomX, float roomY, int& x, int& y);
int Window_ViewAtPoint(const WindowCoordContext& c, int x, int y);
void Window_ToRoomCoords(const WindowCoordContext& c, int x, int y, int& roomX, int& roomY);
