/*
 * Creates and destroys the main window and turns its messages into input events, pointer records
 * and window state. Window_Proc is the entry point: cases that return have dealt with the message,
 * and those that break pass it on to Window_DefProc, which can feed a new message back into
 * Window_Proc. Resizes are not acted on at once; they record a requested size and start a
 * countdown kept in Window_State. Mouse buttons share one capture count, so each press and release
 * has to go through ButtonDown and ButtonUp.
 */
#include "shell/main_window.h"

#include <algorithm>
#include <cstdint>

#include "base/command_line.h"
#include "base/console.h"
#include "gfx/embedded_images.h"
#include "base/memory_manager.h"
#include "shell/runner.h"
#include "base/window_views.h"
#include "base/game_header.h"
#include "game/event_passes.h"
#include "game/options.h"
#include "game/run_game.h"
#include "host/keyboard.h"
#include "host/virtual_keys.h"
#include "host/window.h"
#include "input/gamepad.h"
#include "input/io_main.h"
#include "services/script_callbacks.h"
#include "world/game_commands.h"

namespace {

// Bits are combined, so Shift with Control gives 5.
int KeyModifiers() {
  int modifiers = 0;
  if (HostKeyboard_IsDown(VK_SHIFT)) modifiers |= 1;
  if (HostKeyboard_IsDown(VK_MENU)) modifiers |= 2;
  if (HostKeyboard_IsDown(VK_CONTROL)) modifiers |= 4;
  return modifiers;
}

// One message may report two codes, the general key and its left or right form, both with the same
// modifiers and repeat flag.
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
  // Only the first button held takes the capture, and ButtonUp lets it go with the last one, so a
  // drag with two buttons keeps the mouse until both are up.
  if (Window_State().captureCount++ == 0) HostWindow_CaptureMouse(true);
  // x is taken unsigned, y signed, as the input module expects.
  const int x = int(uint16_t(lParam & 0xFFFF));
  const int y = HostMessage_PointY(lParam);
  IO_OnMouseButtonDown(button, x, y);
  // The left button writes the first record of the pointer table, which is why Touch starts at
  // device 1.
  if (button == 1) {
    int32_t* pointer = Runner_PointerTable();
    pointer[1] = x;
    pointer[2] = y;
    pointer[4] = 0;
    pointer[0] = int32_t(0x80000003u);
  }
}

void ButtonUp(int button, intptr_t lParam) {
  // A release whose press was never counted would take the count below zero; resetting it to 0
  // lets the next press capture again.
  if (--Window_State().captureCount <= 0) {
    Window_State().captureCount = 0;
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

// A touch point other than the first: the input module's device of its
// number, and the window's pointer record of that number.
void Touch(const HostMessage& m) {
  const int device = int(m.wParam);
  // The bounds keep the record inside the table and off the left button's record. Records are five
  // ints long, so device 2 uses ints 10 to 14.
  if (device < 1 || device >= kHostTouchPoints) return;
  const int x = HostMessage_PointX(m.lParam), y = HostMessage_PointY(m.lParam);
  int32_t* record = Runner_PointerTable() + 5 * device;
  record[1] = x;
  record[2] = y;
  record[4] = 0;
  switch (m.message) {
    case WM_POINTERDOWN:
      IO_OnTouchDown(device, x, y);
      record[0] = int32_t(0x80000003u);
      break;
    case WM_POINTERUP:
      IO_OnTouchUp(device, x, y);
      record[0] = 0;
      break;
    default: IO_OnTouchMove(device, x, y); break;
  }
}

// A positive minimum raises each side separately, so 0 x 0 with a minimum of 64 becomes 64 x 64.
// Without one, a zero on either side makes both -1.
void SetRequestedSizeFromClient(int minimum) {
  int w = 0, h = 0;
  (void)HostWindow_GetClientSize(w, h);  // (no window: 0 x 0, taken below as no size)
  if (minimum > 0) {
    Window_State().requestedWidth = std::max(w, minimum);
    Window_State().requestedHeight = std::max(h, minimum);
  } else if (w == 0 || h == 0) {
    Window_State().requestedWidth = Window_State().requestedHeight = -1;
  } else {
    Window_State().requestedWidth = w;
    Window_State().requestedHeight = h;
  }
}

}  // namespace

// Alt and Control give the general code first and the sided one second: an extended Control gives
// VK_CONTROL and VK_RCONTROL. With a return of 1, out[1] is not written.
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

void Window_Create(int width, int height) {
  MainWindowState& s = Window_State();
  const RunnerCommandLine& cmd = Runner_CommandLine();
  const char* whyNot = nullptr;
  // A failed start of the host is reported but does not stop here; game pad setup and the size
  // calculations still run.
  if (!HostWindow_Init(cmd.headless, &whyNot) && !cmd.headless) {
    ErrorConsole->Output("No display (%s): running without a window\n", whyNot ? whyNot : "unknown");
  }
  Gamepad_CreateDirectInputPool();

  // A local copy, so -inawindow overrides fullscreen for this window without changing the game
  // header.
  uint32_t flags = g_GameHeader.flags;
  if (cmd.inAWindow) flags &= ~kGameOptionFullscreen;
  const bool borderless = (flags & kGameOptionBorderless) != 0;
  const bool keepAspect = (flags & kGameOptionKeepAspect) != 0;
  Window_SetBaseSize(width, height);

  // The window is fitted to the display; the game's size stands when the
  // display's cannot be read.
  int screenWidth = 0, screenHeight = 0, usableHeight = 0;
  if (HostWindow_GetDisplaySize(screenWidth, screenHeight)) {
    int caption = 0, frame = 0;
    HostWindow_GetFrameMetrics(caption, frame);
    // Room for the caption and both frame edges comes off the height: 1080 with a caption of 30
    // and a frame of 8 leaves 1034. A borderless window has neither and keeps 1080.
    usableHeight = screenHeight - (borderless ? 0 : caption + 2 * frame);
  }
  int w = width, h = height;
  Window_FitToScreen(width, height, screenWidth, usableHeight, keepAspect, w, h);

  // Borderless wins when both style flags are set.
  s.windowedStyle = borderless ? kWindowStyleBorderless : (flags & kGameOptionResizable) ? kWindowStyleResizable : 0;
  const bool fullscreen = (flags & kGameOptionFullscreen) != 0;
  if (fullscreen) {
    // This keeps the game's own size, not the fitted w x h.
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
    // Leaves before any of the state below is set and before the game pad devices are initialised.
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
  // The project name comes first, then the game name, then an empty caption.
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
  Gamepad_InitDevices();
}

void Window_Destroy() {
  HostWindow_Destroy();
  // Messages still queued for the window go with it.
  HostWindow_ClearMessages();
  Window_State().exists = false;
  Window_State().captureCount = 0;
}

// The host reports a user resize only as it happens (WM_SIZE, one or more),
// with no begin and end of the sizing loop: the sizing flag stays clear, each
// WM_SIZE restarts the 10-frame countdown and the display is reset once the
// resizing stops. The cursor over the client area is the one last set through
// Window_SetCursor (the host keeps it), so no per-move cursor message is
// needed, and the size limits go to the host as client sizes.
intptr_t Window_Proc(const HostMessage& m) {
  MainWindowState& s = Window_State();
  switch (m.message) {
    case WM_DESTROY: HostWindow_PostMessage(WM_QUIT); break;
    case WM_CLOSE: HostWindow_PostMessage(WM_QUIT); return 0;
    case WM_SIZE:
      // Size changes are skipped during sizing, in fullscreen or while the swap chain is being
      // resized, and minimising is skipped below, so none of these starts a display reset.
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
      // The pause event is raised only on deactivation with a zero lParam.
      if (!active && m.lParam == 0) Orbo_RaisePauseEvent();
      if (s.fullscreen) {
        if (active) HostWindow_Restore();
        else HostWindow_Minimize();
      }
      break;
    }
    case WM_SETFOCUS: s.hasFocus = true; return 0;
    case WM_KILLFOCUS: s.hasFocus = false; return 0;
    case WM_ACTIVATEAPP:
      // Runs on gaining and on losing activation, so a key or button released while another
      // program was active does not stay held.
      IO_ClearKeyboard();
      IO_ClearMouseDevice(0);
      s.hasFocus = m.wParam != 0;
      break;
    case WM_NCACTIVATE:
      if (m.wParam && !s.hasFocus) {
        // Set before the focus is requested, so a further WM_NCACTIVATE does not request it again.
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
        // In a game launched by the player, Alt+F4 ends that game and the key still reaches the
        // input module. Otherwise Window_DefProc posts WM_CLOSE, which in turn posts WM_QUIT, and
        // the input module never sees the key.
        if (!Runner_CommandLine().launchedByPlayer) return Window_DefProc(m);
        Game_End(0);
      }
      KeyDown(m);
      return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP: KeyUp(m); return 0;
    case WM_CHAR: IO_OnChar(uint32_t(m.wParam)); return 0;
    case WM_SYSCOMMAND:
      // Alt+Enter arrives here by way of WM_SYSCHAR, which Window_DefProc rewrites as this command
      // with the character in lParam. The mask ignores the low four bits of the command.
      if ((m.wParam & 0xFFF0) == SC_KEYMENU && m.lParam == VK_RETURN && g_Options.fullScreenToggleKey) {
        Window_SetFullscreen(!Window_GetFullscreen());
      }
      break;
    case WM_MOUSEMOVE: IO_SetLiveMousePosition(HostMessage_PointX(m.lParam), HostMessage_PointY(m.lParam)); break;
    case WM_LBUTTONDOWN: ButtonDown(1, m.lParam); break;
    case WM_RBUTTONDOWN: ButtonDown(2, m.lParam); break;
    case WM_MBUTTONDOWN: ButtonDown(3, m.lParam); break;
    case WM_LBUTTONUP:
    // A release over the window frame counts too; otherwise the capture count would stay up after
    // a drag that ends there.
    case WM_NCLBUTTONUP: ButtonUp(1, m.lParam); break;
    case WM_RBUTTONUP:
    case WM_NCRBUTTONUP: ButtonUp(2, m.lParam); break;
    case WM_MBUTTONUP:
    case WM_NCMBUTTONUP: ButtonUp(3, m.lParam); break;
    case WM_MOUSEWHEEL: {
      // The high word is signed: 0xFF88 is -120, a turn down. One message makes one wheel event,
      // however large the delta.
      const int delta = int16_t(uint16_t((m.wParam >> 16) & 0xFFFF));
      if (delta > 0) IO_OnWheelUp();
      else if (delta < 0) IO_OnWheelDown();
      return 0;
    }
    case WM_POINTERDOWN:
    case WM_POINTERUPDATE:
    case WM_POINTERUP: Touch(m); break;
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

