#include "shell/main_window.h"

#include <algorithm>
#include <cstdint>

#include "shell/command_line.h"
#include "base/console.h"
#include "shell/embedded_images.h"
#include "base/memory_manager.h"
#include "shell/runner.h"
#include "shell/window_views.h"
#include "game/game_header.h"
#include "game/event_passes.h"
#include "game/options.h"
#include "game/run_game.h"
#include "host/keyboard.h"
#include "host/virtual_keys.h"
#include "host/window.h"
#include "input/gamepad.h"
#include "input/io_main.h"
#include "net/platform_services.h"
#include "world/game_commands.h"

namespace {

MainWindowState g_window;

int KeyModifiers() {
  int modifiers = 0;
  if (HostKeyboard_IsDown(VK_SHIFT)) modifiers |= 1;
  if (HostKeyboard_IsDown(VK_MENU)) modifiers |= 2;
  if (HostKeyboard_IsDown(VK_CONTROL)) modifiers |= 4;
  return modifiers;
}

void KeyDown(const HostMessage& m) {
  int codes[2];
  const int repeat = (m.lParam & KF_REPEAT_BIT) ? 1 : 0;
  const int n = Window_KeyCodes(int(m.wParam), (m.lParam & KF_EXTENDED_BIT) != 0, codes);
  const int modifiers = KeyModifiers();
  for (int i = 0; i < n; ++i) IO_OnKeyDown(codes[i], modifiers, repeat);
}

void KeyUp(const HostMessage& m) {
  int codes[2];
  const int n = Window_KeyCodes(int(m.wParam), (m.lParam & KF_EXTENDED_BIT) != 0, codes);
  for (int i = 0; i < n; ++i) IO_OnKeyUp(codes[i]);
}

void ButtonDown(int button, intptr_t lParam) {
  if (g_window.captureCount++ == 0) HostWindow_CaptureMouse(true);
  // x is taken unsigned, y signed, as the input module expects.
  const int x = int(uint16_t(lParam & 0xFFFF));
  const int y = HostMessage_PointY(lParam);
  IO_OnMouseButtonDown(button, x, y);
  if (button == 1) {
    int32_t* pointer = Runner_PointerTable();
    pointer[1] = x;
    pointer[2] = y;
    pointer[4] = 0;
    pointer[0] = int32_t(0x80000003u);
  }
}

void ButtonUp(int button, intptr_t lParam) {
  if (--g_window.captureCount <= 0) {
    g_window.captureCount = 0;
    HostWindow_CaptureMouse(false);
  }
  const int x = int(uint16_t(lParam & 0xFFFF));
  const int y = HostMessage_PointY(lParam);
  IO_OnMouseButtonUp(button, x, y);
  if (button == 1) {
    int32_t* pointer = Runner_PointerTable();
    pointer[1] = x;
    pointer[2] = y;
    pointer[4] = 0;
    pointer[0] = 0;
  }
}

void SetRequestedSizeFromClient(int minimum) {
  int w = 0, h = 0;
  HostWindow_GetClientSize(w, h);
  if (minimum > 0) {
    g_window.requestedWidth = std::max(w, minimum);
    g_window.requestedHeight = std::max(h, minimum);
  } else if (w == 0 || h == 0) {
    g_window.requestedWidth = g_window.requestedHeight = -1;
  } else {
    g_window.requestedWidth = w;
    g_window.requestedHeight = h;
  }
}

// The client area's size; a failure is reported on the error console.
bool ReportedClientSize(int& w, int& h) {
  if (HostWindow_GetClientSize(w, h)) return true;
  ErrorConsole->Output("GetClientRect failed (%d)\n", 1400);
  return false;
}

}  // namespace

MainWindowState& Window_State() { return g_window; }

int Window_KeyCodes(int vk, bool extended, int out[2]) {
  switch (vk) {
    case VK_MENU:
      out[0] = VK_MENU;
      out[1] = extended ? VK_RMENU : VK_LMENU;
      return 2;
    case VK_CONTROL:
      out[0] = VK_CONTROL;
      out[1] = extended ? VK_RCONTROL : VK_LCONTROL;
      return 2;
    default: out[0] = vk; return 1;
  }
}

void Window_FitToScreen(int width, int height, int screenWidth, int usableHeight, bool keepAspect, int& outWidth,
                        int& outHeight) {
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

void Window_Create(int width, int height) {
  MainWindowState& s = g_window;
  const RunnerCommandLine& cmd = Runner_CommandLine();
  const char* whyNot = nullptr;
  if (!HostWindow_Init(cmd.headless, &whyNot) && !cmd.headless) {
    ErrorConsole->Output("No display (%s): running without a window\n", whyNot ? whyNot : "unknown");
  }
  Gamepad_CreateDirectInputPool();

  uint32_t flags = g_GameHeader.flags;
  if (cmd.inAWindow) flags &= ~kGameOptionFullscreen;
  const bool borderless = (flags & kGameOptionBorderless) != 0;
  const bool keepAspect = (flags & kGameOptionKeepAspect) != 0;
  Window_SetBaseSize(width, height);

  int screenWidth = 0, screenHeight = 0;
  HostWindow_GetDisplaySize(screenWidth, screenHeight);
  int caption = 0, frame = 0;
  HostWindow_GetFrameMetrics(caption, frame);
  const int usableHeight = screenHeight - (borderless ? 0 : caption + 2 * frame);
  int w = width, h = height;
  Window_FitToScreen(width, height, screenWidth, usableHeight, keepAspect, w, h);

  s.windowedStyle = borderless ? kWindowStyleBorderless : (flags & kGameOptionResizable) ? kWindowStyleResizable : 0;
  const bool fullscreen = (flags & kGameOptionFullscreen) != 0;
  if (fullscreen) {
    s.windowedWidth = width;
    s.windowedHeight = height;
  }
  ReleaseConsole->Output("AdjustWindowRectEx\n");
  ReleaseConsole->Output("RegisterClassEx\n");
  ReleaseConsole->Output("CreateWindowEx\n");

  HostWindowDesc desc;
  desc.title = "";
  desc.clientWidth = w;
  desc.clientHeight = h;
  desc.borderless = borderless || fullscreen;
  desc.resizable = (s.windowedStyle & kWindowStyleResizable) != 0;
  desc.fullscreen = fullscreen;
  // The program's icon is built-in image 0 (raw 64 x 64 pixels after a 16-byte header).
  if (const uint8_t* icon = EmbeddedImage_GetData(0); icon && EmbeddedImage_GetSize(0) == 16 + 64 * 64 * 4) {
    desc.iconPixels = icon + 16;
    desc.iconWidth = desc.iconHeight = 64;
  }
  if (!HostWindow_Create(desc)) {
    DebugConsole->Output("Failed to create mainwindow\n");
    return;
  }
  s.exists = true;
  s.notShownYet = true;
  s.fullscreen = s.fullscreenRequested = fullscreen;
  s.keepAspect = keepAspect;
  s.clientWidth = w;
  s.clientHeight = h;
  s.maxClientWidth = screenWidth;
  s.maxClientHeight = usableHeight;
  s.captureCount = 0;

  const GameHeaderState& header = g_GameHeader;
  Window_SetCaption(header.hasProjectName ? header.projectName.c_str() : header.gameName ? header.gameName : "");
  if ((flags & kGameOptionShowCursor) && g_Options.showCursor) {
    s.cursorConstant = 0;
    s.currentCursor = HostCursor_Arrow;
  } else {
    s.cursorConstant = -1;
    s.currentCursor = HostCursor_None;
  }
  HostWindow_SetCursor(HostCursor(s.currentCursor));
  Window_ApplySizeLimits();
  if (!cmd.noDirectInput) Gamepad_InitDevices();
}

void Window_Destroy() {
  HostWindow_Destroy();
  // Messages still queued for the window go with it.
  HostWindow_ClearMessages();
  g_window.exists = false;
  g_window.captureCount = 0;
}

intptr_t Window_Proc(const HostMessage& m) {
  MainWindowState& s = g_window;
  switch (m.message) {
    case WM_DESTROY: HostWindow_PostMessage(WM_QUIT); break;
    case WM_CLOSE: HostWindow_PostMessage(WM_QUIT); return 0;
    case WM_SIZE:
      if (s.sizing || s.fullscreen || s.swapChainResizing) break;
      if (m.wParam != SIZE_RESTORED && m.wParam != SIZE_MAXIMIZED) break;
      if (s.skipFirstSize) {
        s.skipFirstSize = false;
        break;
      }
      s.windowResized = true;
      SetRequestedSizeFromClient(0);
      s.displayResetCountdown = 10;
      break;
    case WM_ACTIVATE: {
      const bool active = (m.wParam & 0xFFFF) != WA_INACTIVE;
      s.appActive = active;
      if (!active) PlatformServices_FocusLost();
      if (s.fullscreen) {
        if (active) HostWindow_Restore();
        else HostWindow_Minimize();
      }
      break;
    }
    case WM_SETFOCUS: s.hasFocus = true; return 0;
    case WM_KILLFOCUS: s.hasFocus = false; return 0;
    case WM_ACTIVATEAPP:
      IO_ClearKeyboard();
      IO_ClearMouseDevice(0);
      s.hasFocus = m.wParam != 0;
      break;
    case WM_NCACTIVATE:
      if (m.wParam && !s.hasFocus) {
        s.hasFocus = true;
        HostWindow_TakeFocus();
      }
      if (s.fullscreen && !s.fullscreenRequested) {
        ErrorConsole->Output("Trying to reset display as we're not in fullscreen\n");
        s.displayResetCountdown = 10;
      }
      break;
    case WM_KEYDOWN:
      KeyDown(m);
      return 0;
    case WM_SYSKEYDOWN:
      if (int(m.wParam) == VK_F4) {
        if (!Runner_CommandLine().launchedByPlayer) return Window_DefProc(m);
        Game_End(0);
      }
      KeyDown(m);
      return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP: KeyUp(m); return 0;
    case WM_CHAR: IO_OnChar(uint32_t(m.wParam)); return 0;
    case WM_SYSCOMMAND:
      if ((m.wParam & 0xFFF0) == SC_KEYMENU && m.lParam == VK_RETURN && g_Options.fullScreenToggleKey) {
        Window_SetFullscreen(!Window_GetFullscreen());
      }
      break;
    case WM_MOUSEMOVE: IO_SetLiveMousePosition(HostMessage_PointX(m.lParam), HostMessage_PointY(m.lParam)); break;
    case WM_LBUTTONDOWN: ButtonDown(1, m.lParam); break;
    case WM_RBUTTONDOWN: ButtonDown(2, m.lParam); break;
    case WM_MBUTTONDOWN: ButtonDown(3, m.lParam); break;
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP: ButtonUp(1, m.lParam); break;
    case WM_RBUTTONUP:
    case WM_NCRBUTTONUP: ButtonUp(2, m.lParam); break;
    case WM_MBUTTONUP:
    case WM_NCMBUTTONUP: ButtonUp(3, m.lParam); break;
    case WM_MOUSEWHEEL: {
      const int delta = int16_t(uint16_t((m.wParam >> 16) & 0xFFFF));
      if (delta > 0) IO_OnWheelUp();
      else if (delta < 0) IO_OnWheelDown();
      return 0;
    }
    case WM_DEVICECHANGE:
      Run_PollJoysticks();
      Gamepad_Rescan();
      if (!Runner_CommandLine().noDirectInput) DInput_Rescan();
      break;
    default: break;
  }
  return Window_DefProc(m);
}

intptr_t Window_DefProc(const HostMessage& m) {
  switch (m.message) {
    case WM_SYSKEYDOWN:
      // Alt+F4 closes the window.
      if (int(m.wParam) == VK_F4) HostWindow_PostMessage(WM_CLOSE);
      return 0;
    case WM_SYSCHAR:
      // A system character opens the keyboard menu.
      return Window_Proc(HostMessage{WM_SYSCOMMAND, SC_KEYMENU, intptr_t(m.wParam)});
    default: return 0;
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

bool Window_GetFullscreen() { return g_window.fullscreen; }
int Window_GetCursor() { return g_window.cursorConstant; }

void Window_SetFullscreen(bool on) {
  MainWindowState& s = g_window;
  if (s.fullscreen == on) return;
  if (on) {
    int w = 0, h = 0;
    HostWindow_GetClientSize(w, h);
    s.windowedWidth = w;
    s.windowedHeight = h;
  }
  s.fullscreen = on;
  s.fullscreenRequested = on;
  s.displayResetCountdown = 1;
}

void Window_SetPosition(int x, int y) {
  if (g_window.fullscreen) return;
  // The host places the client area itself, frame and caption aside.
  HostWindow_SetClientPosition(x, y);
}

void Window_SetSize(int width, int height) {
  MainWindowState& s = g_window;
  if (width < 1 || height < 1) return;
  s.requestedWidth = width;
  s.requestedHeight = height;
  int w = 0, h = 0;
  HostWindow_GetClientSize(w, h);
  if ((w == width && h == height) || s.fullscreen) return;
  if (s.displayResetCountdown != 1 && s.displayResetCountdown <= 10) s.displayResetCountdown = 10;
}

void Window_Center() {
  if (g_window.fullscreen) return;
  int dw = 0, dh = 0, w = 0, h = 0;
  HostWindow_GetDisplaySize(dw, dh);
  HostWindow_GetClientSize(w, h);
  HostWindow_SetClientPosition((dw - w) / 2, (dh - h) / 2);
}

void Window_SetMousePos(int x, int y) {
  if (!g_window.hasFocus) return;
  HostWindow_WarpMouse(x, y);
}

void Window_SetCursor(int constant) {
  MainWindowState& s = g_window;
  s.cursorConstant = constant;
  const int shape = Window_CursorShape(constant);
  if (shape < 0) return;
  if (!g_Options.showCursor) return;
  s.currentCursor = shape;
  HostWindow_SetCursor(HostCursor(shape));
}

int Window_GetVisibleRects(int x1, int y1, int x2, int y2, double** out) {
  if (out) *out = nullptr;
  const int count = HostWindow_GetDisplayCount();
  if (count <= 0 || !out) return 0;
  auto* block = static_cast<double*>(KX_ALLOC(size_t(count) * 8 * sizeof(double)));
  if (!block) return 0;
  for (int i = 0; i < count; ++i) {
    HostRect r;
    HostWindow_GetDisplayBounds(i, r);
    double* d = block + i * 8;
    const int left = r.x, top = r.y, right = r.x + r.w, bottom = r.y + r.h;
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

void Window_ApplySizeLimits() {
  const WindowSettings& w = Window_Settings();
  HostWindow_SetSizeLimits(w.minWidth, w.minHeight, w.maxWidth, w.maxHeight);
}
