/*
 * Holds the window settings and the view records, and converts points between the window and the
 * room. A window point loses its letterbox offset, is scaled to the surface, then goes through a
 * view's port into the room area that view shows, turned about its centre if the view has an
 * angle. The conversions work on the context or records passed in, not on the settings kept here.
 * Size limits and the caption are stored first and then handed to the host.
 */
#include "base/window_views.h"

#include <cmath>

#include "base/saturate.h"
#include "base/window_state.h"
#include "host/window.h"

namespace {

WindowSettings g_windowSettings;

constexpr double kPi = 3.14159265358979323846;

// Ports, views and window sizes come from scripts and the game file and
// may lie anywhere in (or, as reals, beyond) 32 bits: the arithmetic on
// them is done in doubles, and every result becomes an integer through the
// saturating conversion.
int Nearest(double v) { return Saturate_ToInt32(std::round(v)); }

// The window's span between its letterbox bars.
double SpanX(const WindowCoordContext& c) { return double(c.windowWidth) - 2.0 * c.letterboxLeft; }
double SpanY(const WindowCoordContext& c) { return double(c.windowHeight) - 2.0 * c.letterboxTop; }

// Window pixels to application-surface pixels.
void WindowToSurface(const WindowCoordContext& c, int x, int y, int& sx, int& sy) {
  // With a 1600-wide window, a left bar of 160 and a 640-wide surface, the span is 1280, so x =
  // 640 is 480 past the bar and lands on surface pixel 240 at port scale 1. A scale of 0 counts as
  // 1 to avoid dividing by it, and an axis with an empty span or surface only has its bar
  // subtracted.
  const double spanX = SpanX(c), spanY = SpanY(c);
  const double kx = c.portScaleX != 0 ? c.portScaleX : 1.0;
  const double ky = c.portScaleY != 0 ? c.portScaleY : 1.0;
  const double ix = double(x) - c.letterboxLeft, iy = double(y) - c.letterboxTop;
  sx = Saturate_ToInt32((spanX > 0 && c.surfaceWidth > 0) ? double(c.surfaceWidth) / spanX / kx * ix : ix);
  sy = Saturate_ToInt32((spanY > 0 && c.surfaceHeight > 0) ? double(c.surfaceHeight) / spanY / ky * iy : iy);
}

// The eligible view containing the point, from the highest number down; when
// none contains it, *lastTried is the lowest eligible view (-1 for none).
int FindView(const WindowCoordContext& c, int x, int y, int* roomX, int* roomY, int* lastTried) {
  if (lastTried) *lastTried = -1;
  if (!c.views) return -1;
  for (int v = kWindowViewCount - 1; v >= 0; --v) {
    // The range test must come first: screenView has 8 entries while the loop starts at view 31.
    if (v >= 8 || !c.screenView[v] || !c.views[v].active) continue;
    int rx = 0, ry = 0;
    if (!Window_ToViewCoords(c, v, x, y, rx, ry)) continue;
    // Written for each view that converts the point, hit or miss, so after a full miss the outputs
    // hold the result of the lowest such view. Window_ToRoomCoords relies on this.
    if (lastTried) *lastTried = v;
    if (roomX) *roomX = rx;
    if (roomY) *roomY = ry;
    const WindowViewRecord& r = c.views[v];
    // The right and bottom edges are left out: a view at 0 that is 320 wide holds 0 to 319, so two
    // views side by side do not both claim the shared edge.
    if (r.viewX <= rx && rx < r.viewX + r.viewWidth && r.viewY <= ry && ry < r.viewY + r.viewHeight) return v;
  }
  return -1;
}

}  // namespace

WindowSettings& Window_Settings() { return g_windowSettings; }

void Window_InitViews() {
  WindowSettings& s = g_windowSettings;
  s.appSurfaceEnabled = true;
  s.appSurfaceInUse = true;
  // Only the flags are cleared; the old rectangles stay in the records until the view is set
  // again.
  for (WindowViewRecord& v : s.views) v.active = false;
  s.activeViews = 0;
}

void Window_SetViewInfo(int view, float portX, float portY, float portWidth, float portHeight, float viewX,
                        float viewY, float viewWidth, float viewHeight, float angle, int spare, int camera) {
  if (view < 0 || view >= kWindowViewCount) return;
  WindowViewRecord& r = g_windowSettings.views[view];
  // Counted only when the record was inactive, so setting a view twice keeps activeViews equal to
  // the number of active records.
  if (!r.active) ++g_windowSettings.activeViews;
  r.active = true;
  r.portX = portX;
  r.portY = portY;
  r.portWidth = portWidth;
  r.portHeight = portHeight;
  r.viewX = viewX;
  r.viewY = viewY;
  r.viewWidth = viewWidth;
  r.viewHeight = viewHeight;
  r.angle = angle;
  r.spare = spare;
  r.camera = camera;
}

void Window_ClearViewInfo(int view) {
  if (view < 0 || view >= kWindowViewCount) return;
  WindowViewRecord& r = g_windowSettings.views[view];
  if (r.active) --g_windowSettings.activeViews;
  r.active = false;
}

// The pointer goes into the stored string, so it must not be kept across a Window_SetCaption.
const char* Window_GetCaption() { return g_windowSettings.caption.c_str(); }

void Window_SetCaption(const char* text) {
  g_windowSettings.caption = text ? text : "";
  HostWindow_SetTitle(g_windowSettings.caption.c_str());
}

uint32_t Window_GetColour() { return g_windowSettings.colour & 0xFFFFFFu; }
void Window_SetColour(uint32_t colour) { g_windowSettings.colour = colour | 0xFF000000u; }

void Window_SetMinWidth(int value) {
  g_windowSettings.minWidth = value;
  Window_ApplySizeLimits();
}
void Window_SetMaxWidth(int value) {
  g_windowSettings.maxWidth = value;
  Window_ApplySizeLimits();
}
void Window_SetMinHeight(int value) {
  g_windowSettings.minHeight = value;
  Window_ApplySizeLimits();
}
void Window_SetMaxHeight(int value) {
  g_windowSettings.maxHeight = value;
  Window_ApplySizeLimits();
}

void Window_SetRectangle(int x, int y, int width, int height) {
  Window_SetPosition(x, y);
  Window_SetSize(width, height);
  // Both flags are set even when fullscreen made the move a no-op and left the size merely
  // recorded.
  Window_State().windowResized = true;
  Window_State().keepPosition = true;
}

void Window_SetBaseSize(int width, int height) {
  g_windowSettings.baseWidth = width;
  g_windowSettings.baseHeight = height;
}
int Window_GetBaseWidth() { return g_windowSettings.baseWidth; }
int Window_GetBaseHeight() { return g_windowSettings.baseHeight; }
void Window_ComputeLetterbox(bool keepAspect, bool surfaceInUse, int W, int H, int a, int b, int& left, int& top,
                             int& right, int& bottom) {
  left = top = 0;
  right = W;
  bottom = H;
  if (!keepAspect || !surfaceInUse || a <= 0 || b <= 0) return;
  // A 1280 x 1024 window with a 1280 x 720 surface is too tall: e is 720, so top is 152 and bottom
  // 872. A 1280 x 720 window with a square surface takes the other branch, giving left 280 and
  // right 1000. The results are edges, not sizes.
  const double f = double(a) / double(b);
  if (H > W / f) {
    const double e = double(b) / double(a) * W;
    top = Saturate_ToInt32((H - e) * 0.5);
    right = W;
    bottom = Saturate_ToInt32(top + e);
  } else {
    left = Saturate_ToInt32((W - H * f) * 0.5);
    right = Saturate_ToInt32(left + H * f);
    bottom = H;
  }
}

bool Window_ToViewCoords(const WindowCoordContext& c, int view, int x, int y, int& roomX, int& roomY) {
  if (!c.views || view < 0 || view >= kWindowViewCount) return false;
  const WindowViewRecord& r = c.views[view];
  if (!r.active || r.portWidth == 0 || r.portHeight == 0) return false;
  int sx = 0, sy = 0;
  WindowToSurface(c, x, y, sx, sy);
  const double px = double(sx) - Saturate_ToInt32(r.portX);
  const double py = double(sy) - Saturate_ToInt32(r.portY);
  // A port 640 wide showing 320 of the room turns 200 port pixels into 100. The point is not
  // required to lie inside the port; one outside gives a position beyond the view.
  const double u = r.viewWidth * px / r.portWidth;
  const double w = r.viewHeight * py / r.portHeight;
  if (std::fabs(r.angle) < 0.0001) {
    roomX = Nearest(r.viewX + u);
    roomY = Nearest(r.viewY + w);
    return true;
  }
  // The angle is negated here and not in Window_RoomToWindow, so the same formula turns the point
  // the opposite way. At 90 degrees and equal sizes, a point 10 above the port's centre becomes
  // one 10 to the right of the view's centre.
  const double a = -r.angle * kPi / 180.0;
  const double hw = r.viewWidth / 2.0, hh = r.viewHeight / 2.0;
  const double u2 = u - hw, w2 = w - hh;
  roomX = Nearest(std::cos(a) * u2 + r.viewX + hw + std::sin(a) * w2);
  roomY = Nearest(r.viewY + hh - std::sin(a) * u2 + std::cos(a) * w2);
  return true;
}

void Window_RoomToWindow(const WindowViewRecord* views, int view, float roomX, float roomY, int& x, int& y) {
  // Set first, so a view that is absent, inactive or empty gives back the rounded room point
  // itself.
  x = Nearest(roomX);
  y = Nearest(roomY);
  if (!views || view < 0 || view >= kWindowViewCount) return;
  const WindowViewRecord& r = views[view];
  if (!r.active || r.viewWidth == 0 || r.viewHeight == 0) return;
  const double u = (roomX - r.viewX) * r.portWidth / r.viewWidth;
  const double w = (roomY - r.viewY) * r.portHeight / r.viewHeight;
  if (std::fabs(r.angle) < 0.01) {
    x = Nearest(r.portX + u);
    y = Nearest(r.portY + w);
    return;
  }
  const double t = r.angle * kPi / 180.0;
  const double u2 = u - r.portWidth / 2.0, w2 = w - r.portHeight / 2.0;
  x = Nearest(std::cos(t) * u2 + r.portX + r.portWidth / 2.0 + std::sin(t) * w2);
  y = Nearest(r.portY + r.portHeight / 2.0 - std::sin(t) * u2 + std::cos(t) * w2);
}

int Window_ViewAtPoint(const WindowCoordContext& c, int x, int y) { return FindView(c, x, y, nullptr, nullptr, nullptr); }

void Window_ToRoomCoords(const WindowCoordContext& c, int x, int y, int& roomX, int& roomY) {
  int lastTried = -1;
  int rx = 0, ry = 0;
  // The view number is ignored on purpose: when no view contains the point, the coordinates
  // through the lowest view tried are still used.
  FindView(c, x, y, &rx, &ry, &lastTried);
  if (lastTried >= 0) {
    roomX = rx;
    roomY = ry;
    return;
  }
  // No view to go through: scale the window onto the room.
  const double spanX = SpanX(c), spanY = SpanY(c);
  // A 1920-wide room over a span of 1280 gives 1.5, so 100 pixels past the bar is room x 150.
  // Without a room or a span the factor is 1.
  const double fx = (c.hasRoom && spanX > 0) ? double(c.roomWidth) / spanX : 1.0;
  const double fy = (c.hasRoom && spanY > 0) ? double(c.roomHeight) / spanY : 1.0;
  roomX = Saturate_ToInt32((double(x) - c.letterboxLeft) * fx);
  roomY = Saturate_ToInt32((double(y) - c.letterboxTop) * fy);
}

void Window_ApplySizeLimits() {
  const WindowSettings& w = Window_Settings();
  HostWindow_SetSizeLimits(w.minWidth, w.minHeight, w.maxWidth, w.maxHeight);
}
