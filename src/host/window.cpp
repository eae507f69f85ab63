#include "host/window.h"

#include <deque>

#include "host/window_backend.h"

namespace {
struct HostWindowModule {
  HostWindowBackend* backend = nullptr;
  bool real = false;
  std::deque<HostMessage> queue;
  HostCursor cursor = HostCursor_Arrow;
};
HostWindowModule g_hostWindow;

// Before the form is chosen, calls (a message pump at start-up, a posted
// quit) go to the null form without fixing the choice.
HostWindowBackend& Backend() {
  return g_hostWindow.backend ? *g_hostWindow.backend : *HostWindow_MakeNullBackend();
}
}  // namespace

bool HostWindow_Init(bool headless, const char** whyNot) {
  if (g_hostWindow.backend) {
    // The same form asked again, or a window still open on the chosen one:
    // the choice stands. A later game of the process (a restart, a game
    // change) may ask for the other form once the window has gone.
    if (headless == !g_hostWindow.real || g_hostWindow.backend->Exists()) return g_hostWindow.real;
    g_hostWindow.backend = nullptr;
    g_hostWindow.queue.clear();
  }
  if (!headless) g_hostWindow.backend = HostWindow_MakeSdlBackend(whyNot);
  g_hostWindow.real = g_hostWindow.backend != nullptr;
  if (!g_hostWindow.backend) g_hostWindow.backend = HostWindow_MakeNullBackend();
  return g_hostWindow.real;
}

bool HostWindow_HasDisplay() { return g_hostWindow.real; }

bool HostWindow_Create(const HostWindowDesc& desc) { return Backend().Create(desc); }
void HostWindow_Destroy() { Backend().Destroy(); }
bool HostWindow_Exists() { return Backend().Exists(); }
SDL_Window* Host_GetSDLWindow() { return g_hostWindow.backend ? g_hostWindow.backend->Native() : nullptr; }

bool HostWindow_PeekMessage(HostMessage& out) {
  if (g_hostWindow.queue.empty()) Backend().Pump(g_hostWindow.queue);
  if (g_hostWindow.queue.empty()) return false;
  out = g_hostWindow.queue.front();
  g_hostWindow.queue.pop_front();
  return true;
}

void HostWindow_PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Platform events that already wait come first, as they would in a real queue.
  Backend().Pump(g_hostWindow.queue);
  g_hostWindow.queue.push_back(HostMessage{message, wParam, lParam});
}

void HostWindow_ClearMessages() { g_hostWindow.queue.clear(); }

void HostWindow_SetTitle(const char* utf8) { Backend().SetTitle(utf8 ? utf8 : ""); }
bool HostWindow_GetClientSize(int& w, int& h) { return Backend().GetClientSize(w, h); }
void HostWindow_GetClientPosition(int& x, int& y) { Backend().GetClientPosition(x, y); }
void HostWindow_SetClientPosition(int x, int y) { Backend().SetClientPosition(x, y); }
void HostWindow_SetClientSize(int w, int h) { Backend().SetClientSize(w, h); }
void HostWindow_SetSizeLimits(int minW, int minH, int maxW, int maxH) {
  Backend().SetSizeLimits(minW, minH, maxW, maxH);
}
void HostWindow_SetFullscreen(bool on) { Backend().SetFullscreen(on); }
void HostWindow_BringToFront() { Backend().BringToFront(); }
void HostWindow_TakeFocus() { Backend().TakeFocus(); }
void HostWindow_Minimize() { Backend().Minimize(); }
void HostWindow_Restore() { Backend().Restore(); }
void HostWindow_GetFrameMetrics(int& caption, int& frame) { Backend().GetFrameMetrics(caption, frame); }
void HostWindow_SetCursor(HostCursor shape) {
  if (shape >= 0 && shape < HostCursor_Count) g_hostWindow.cursor = shape;
  Backend().SetCursor(shape);
}
HostCursor HostWindow_GetCursor() { return g_hostWindow.cursor; }
void HostWindow_WarpMouse(int x, int y) { Backend().WarpMouse(x, y); }
void HostWindow_CaptureMouse(bool on) { Backend().CaptureMouse(on); }
void HostWindow_GetCursorScreenPosition(int& x, int& y) { Backend().GetCursorScreenPosition(x, y); }
bool HostWindow_GetDisplaySize(int& w, int& h) { return Backend().GetDisplaySize(w, h); }
int HostWindow_GetDisplayCount() { return Backend().GetDisplayCount(); }
bool HostWindow_GetDisplayBounds(int index, HostRect& out) { return Backend().GetDisplayBounds(index, out); }
bool HostWindow_GetDisplayDpi(float& x, float& y) { return Backend().GetDisplayDpi(x, y); }
