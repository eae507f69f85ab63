/*
 * Keeps the one shared record of the main window and carries out the operations on it. Position,
 * cursor and mouse requests that pass their checks go straight to the host, while size and
 * fullscreen changes are only written into the record, with a countdown to the display reset.
 * Queries read either the record or the host's live client area. The screen fit and the cursor
 * shape lookup use neither and depend on their arguments alone.
 */
#include "base/window_state.h"

#include <algorithm>
#include <cstdint>

#include "base/console.h"
#include "base/memory_manager.h"
#include "host/window.h"

namespace {

MainWindowState g_mainWindow;

// The client area's size; a failure is reported on the error console.
bool ReportedClientSize(int& w, int& h) {
  if (HostWindow_GetClientSize(w, h)) return true;
  ErrorConsole->Output("GetClientRect failed (%d)\n", 1400);
  return false;
}

}  // namespace

MainWindowState& Window_State() { return g_mainWindow; }

void Window_FitToScreen(int width, int height, int screenWidth, int usableHeight, bool keepAspect, int& outWidth,
                        int& outHeight) {
  // 64-bit sides keep the products below from overflowing. 1920 x 1080 on a 1280-wide screen with
  // 700 usable rows first becomes 1280 x 720, then 1244 x 700, because the height step starts from
  // the already narrowed size. A limit of 0 or less is not applied.
  int64_t w = width, h = height;
  if (screenWidth > 0 && screenWidth < w) {
    if (keepAspect && w > 0) h = h * screenWidth / w;
    w = screenWidth;
  }
  if (usableHeight > 0 && usableHeight < h) {
    if (keepAspect && h > 0) w = w * usableHeight / h;
    h = usableHeight;
  }
  outWidth = int(w);
  outHeight = int(h);
}

int Window_CursorShape(int constant) {
  switch (constant) {
    case 0:
    case -2: return HostCursor_Arrow;
    case -1:
    case -5: return HostCursor_None;
    case -3: return HostCursor_Cross;
    case -4: return HostCursor_IBeam;
    case -6: return HostCursor_SizeNESW;
    case -7: return HostCursor_SizeNS;
    case -8: return HostCursor_SizeNWSE;
    case -9: return HostCursor_SizeWE;
    case -10: return HostCursor_UpArrow;
    case -11: return HostCursor_Wait;
    case -12:
    case -21: return HostCursor_Hand;
    case -13:
    case -14:
    case -15:
    case -16:
    case -17:
    case -18: return HostCursor_No;
    case -19: return HostCursor_AppStarting;
    case -20: return HostCursor_Help;
    case -22: return HostCursor_SizeAll;
    default: return -1;
  }
}

void Window_BringToFront() { HostWindow_BringToFront(); }

int Window_GetWidth() {
  int w = 0, h = 0;
  return ReportedClientSize(w, h) ? w : 0;
}

int Window_GetHeight() {
  int w = 0, h = 0;
  return ReportedClientSize(w, h) ? h : 0;
}

int Window_GetX() {
  int x = 0, y = 0;
  HostWindow_GetClientPosition(x, y);
  return x;
}

int Window_GetY() {
  int x = 0, y = 0;
  HostWindow_GetClientPosition(x, y);
  return y;
}

bool Window_GetFullscreen() { return g_mainWindow.fullscreen; }
int Window_GetCursor() { return g_mainWindow.cursorConstant; }

void Window_SetFullscreen(bool on) {
  MainWindowState& s = g_mainWindow;
  // A repeated request must stop here: reading the size again while fullscreen would replace the
  // remembered windowed size.
  if (s.fullscreen == on) return;
  if (on) {
    int w = 0, h = 0;
    (void)HostWindow_GetClientSize(w, h);  // (no window: 0 x 0, no windowed size to go back to)
    s.windowedWidth = w;
    s.windowedHeight = h;
  }
  s.fullscreen = on;
  s.fullscreenRequested = on;
  s.displayResetCountdown = 1;
}

void Window_SetPosition(int x, int y) {
  if (g_mainWindow.fullscreen) return;
  // The host places the client area itself, frame and caption aside.
  HostWindow_SetClientPosition(x, y);
}

void Window_SetSize(int width, int height) {
  MainWindowState& s = g_mainWindow;
  if (width < 1 || height < 1) return;
  // Stored before the tests below, so the request is kept even in fullscreen or when the size
  // already matches.
  s.requestedWidth = width;
  s.requestedHeight = height;
  int w = 0, h = 0;
  (void)HostWindow_GetClientSize(w, h);  // (no window: 0 x 0, never the size asked)
  if ((w == width && h == height) || s.fullscreen) return;
  // A new size restarts the count, so 0 or 4 becomes 10. A count of 1 is left alone, so that a
  // reset due for a fullscreen change is not put off.
  if (s.displayResetCountdown != 1 && s.displayResetCountdown <= 10) s.displayResetCountdown = 10;
}

void Window_Center() {
  if (g_mainWindow.fullscreen) return;
  int dw = 0, dh = 0, w = 0, h = 0;
  // Without the display's size or the window's there is no centre to go to.
  if (!HostWindow_GetDisplaySize(dw, dh) || !HostWindow_GetClientSize(w, h)) return;
  HostWindow_SetClientPosition((dw - w) / 2, (dh - h) / 2);
}

void Window_SetMousePos(int x, int y) {
  if (!g_mainWindow.hasFocus) return;
  HostWindow_WarpMouse(x, y);
}

void Window_SetCursor(int constant) {
  MainWindowState& s = g_mainWindow;
  // Kept even for a constant that has no shape, so Window_GetCursor gives back whatever was set
  // last.
  s.cursorConstant = constant;
  const int shape = Window_CursorShape(constant);
  if (shape < 0) return;
  if (!s.showCursor) {
    // With the game's cursor option off the client area shows no cursor,
    // whatever was shown before.
    HostWindow_SetCursor(HostCursor_None);
    return;
  }
  s.currentCursor = shape;
  HostWindow_SetCursor(HostCursor(shape));
}

int Window_GetVisibleRects(int x1, int y1, int x2, int y2, double** out) {
  // Cleared first, so a caller that passed a pointer finds null there whenever 0 is returned.
  if (out) *out = nullptr;
  const int count = HostWindow_GetDisplayCount();
  if (count <= 0 || !out) return 0;
  auto* block = static_cast<double*>(KX_ALLOC(size_t(count) * 8 * sizeof(double)));
  if (!block) return 0;
  for (int i = 0; i < count; ++i) {
    HostRect r;
    (void)HostWindow_GetDisplayBounds(i, r);  // (one that cannot be read stays empty at 0, 0 and meets nothing)
    double* d = block + i * 8;
    const int left = r.x, top = r.y, right = r.x + r.w, bottom = r.y + r.h;
    // The tests are strict: rectangles that only share an edge do not overlap. For x from 100 to
    // 2000 on a display from 0 to 1920, the part stored is 100 to 1920.
    if (x1 < right && x2 > left && y1 < bottom && y2 > top) {
      d[0] = std::max(x1, left);
      d[1] = std::max(y1, top);
      d[2] = std::min(x2, right);
      d[3] = std::min(y2, bottom);
    }
    d[4] = left;
    d[5] = top;
    d[6] = right;
    d[7] = bottom;
  }
  *out = block;
  return count;
}

