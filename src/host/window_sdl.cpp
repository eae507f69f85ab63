/*
 * Turns SDL events into window messages and runs the one SDL window behind the host window
 * functions. Pump drains SDL's event queue through HostWindow_TranslateSdlEvent, which appends
 * zero or more messages per event in the order they came. Key events also update the shared host
 * keyboard state, and mouse and touch messages read their Shift and Control flags from it, so
 * events must be translated in sequence. Touch slots are kept for the whole process, outside the
 * window object. The back end is a single static object, handed out only once SDL's video system
 * has started.
 */
#include "host/window_sdl.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/keyboard.h"
#include "host/quit_signals.h"
#include "host/virtual_keys.h"
#include "host/window_backend.h"

namespace {

void Push(std::deque<HostMessage>& out, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  out.push_back(HostMessage{message, wParam, lParam});
}

// The modifiers come from the keyboard state that TranslateKey maintains, so they match the key
// messages already queued and not keys still waiting in SDL.
uintptr_t MouseKeyFlags() {
  uintptr_t flags = 0;
  if (HostKeyboard_IsDown(VK_SHIFT)) flags |= MK_SHIFT;
  if (HostKeyboard_IsDown(VK_CONTROL)) flags |= MK_CONTROL;
  return flags;
}

// Adds the held buttons from SDL's button mask; used for motion, where the event carries that
// mask.
uintptr_t MouseButtonFlags(uint32_t sdlState) {
  uintptr_t flags = MouseKeyFlags();
  if (sdlState & SDL_BUTTON_LMASK) flags |= MK_LBUTTON;
  if (sdlState & SDL_BUTTON_RMASK) flags |= MK_RBUTTON;
  if (sdlState & SDL_BUTTON_MMASK) flags |= MK_MBUTTON;
  return flags;
}

// Decodes one UTF-8 sequence; returns its code point and advances p, or 0 at
// the end or on a broken sequence (the rest of the text is then dropped).
uint32_t NextUtf8(const char*& p) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  if (!*s) return 0;
  uint32_t c = s[0];
  // The lead byte tells how many bytes follow; a stray continuation byte gives -1 and stops the
  // decoding.
  int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0) return 0;
  // Strips the length marker from the lead byte. For C3 A9, extra is 1 and the mask 0x1F, so c is
  // 3; the next byte makes it (3 << 6) | 0x29 = 0xE9.
  if (extra) c &= 0x3F >> extra;
  for (int i = 1; i <= extra; ++i) {
    // The terminating zero fails this test too, so a sequence cut short never leads to a read
    // beyond the end of the text.
    if ((s[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (s[i] & 0x3F);
  }
  // p moves only after the whole sequence has proved good.
  p += extra + 1;
  return c;
}

void TranslateKey(const SDL_KeyboardEvent& e, std::deque<HostMessage>& out) {
  HostKey key = HostKeyboard_Translate(e.keysym.scancode, e.keysym.sym, e.keysym.mod);
  // A key without a virtual-key number leaves no message and no change in the keyboard state.
  if (!key.vk) return;
  const bool down = e.type == SDL_KEYDOWN;
  // The sided number, where there is one, keeps left and right apart: pressing right Shift while
  // left Shift is held is not a repeat.
  const int stateVk = key.sidedVk ? key.sidedVk : key.vk;
  // Must be read before HostKeyboard_SetKey below, which overwrites the state.
  const bool wasDown = HostKeyboard_IsDown(stateVk) || e.repeat;
  // Alt counts as held for its own release, so that releasing Alt is a
  // system-key message like pressing it.
  const bool altBefore = HostKeyboard_IsDown(VK_MENU);
  HostKeyboard_SetKey(key, down);
  const bool altHeld = down ? HostKeyboard_IsDown(VK_MENU) : altBefore;
  const bool controlHeld = HostKeyboard_IsDown(VK_CONTROL);
  // Alt together with Control is not a system key, because AltGr commonly arrives as that pair and
  // must type ordinary characters. F10 is a system key even without Alt, as on Windows.
  const bool system = (altHeld && !controlHeld) || key.vk == VK_F10;

  // The low word is the repeat count, here 1, and bits 16 to 23 hold the low byte of SDL's
  // scancode. SDL's A key, scancode 4, gives 0x00040001.
  intptr_t lParam = 1 | (intptr_t(e.keysym.scancode & 0xFF) << 16);
  if (key.extended) lParam |= KF_EXTENDED_BIT;
  if (altHeld) lParam |= KF_ALTDOWN_BIT;
  if (down) {
    if (wasDown) lParam |= KF_REPEAT_BIT;
  } else {
    // A released key was down before by definition, so both bits are set whatever wasDown says.
    lParam |= KF_REPEAT_BIT | KF_UP_BIT;
  }
  uint32_t message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  Push(out, message, uintptr_t(key.vk), lParam);

  // Keys that type a control character without a text event of their own;
  // Alt+Enter types the system character that the keyboard menu acts on.
  if (!down) return;
  if (system) {
    if (key.vk == VK_RETURN) Push(out, WM_SYSCHAR, '\r', lParam);
    return;
  }
  // Printable characters are left out because they arrive as SDL_TEXTINPUT; adding them here would
  // type them twice.
  switch (key.vk) {
    case VK_BACK: Push(out, WM_CHAR, 8, lParam); break;
    case VK_TAB: Push(out, WM_CHAR, 9, lParam); break;
    case VK_RETURN: Push(out, WM_CHAR, 13, lParam); break;
    case VK_ESCAPE: Push(out, WM_CHAR, 27, lParam); break;
    default: break;
  }
}

// Fingers take the lowest free touch index while they are down; the first
// one acts as the left mouse button, the others arrive as pointer messages.
struct FingerSlots {
  // The touch and finger entries of a slot mean something only while its used flag is set.
  bool used[kHostTouchPoints] = {};
  SDL_TouchID touch[kHostTouchPoints] = {};
  SDL_FingerID finger[kHostTouchPoints] = {};
};
// Lives between events, because a finger must keep its index from touch to release.
FingerSlots g_fingers;

// Looks for the finger among the held ones first and takes a new slot only when claim is set.
// Returns -1 for an unknown finger or when all ten slots are taken.
int FingerIndex(const SDL_TouchFingerEvent& e, bool claim) {
  for (int i = 0; i < kHostTouchPoints; ++i)
    if (g_fingers.used[i] && g_fingers.touch[i] == e.touchId && g_fingers.finger[i] == e.fingerId) return i;
  if (!claim) return -1;
  // With fingers 0, 1 and 2 down, lifting finger 0 frees its slot; the next finger to touch takes
  // 0 and acts as the mouse, while 1 and 2 keep their numbers.
  for (int i = 0; i < kHostTouchPoints; ++i) {
    if (g_fingers.used[i]) continue;
    g_fingers.used[i] = true;
    g_fingers.touch[i] = e.touchId;
    g_fingers.finger[i] = e.fingerId;
    return i;
  }
  return -1;
}

void TranslateFinger(const SDL_TouchFingerEvent& e, SDL_Window* window, std::deque<HostMessage>& out) {
  // Only a touch-down may claim a slot, so the motion and release of a finger that found no free
  // slot are ignored too.
  const int index = FingerIndex(e, e.type == SDL_FINGERDOWN);
  if (index < 0) return;
  int w = 0, h = 0;
  if (window) SDL_GetWindowSize(window, &w, &h);
  // SDL gives finger positions as fractions of the window: 0.5 across a window 640 wide is x =
  // 320. Without a window the point is 0, 0.
  const intptr_t point = HostMessage_PackPoint(int(e.x * float(w)), int(e.y * float(h)));
  // Freed only after the lookup, so this release still goes out under the finger's own index.
  if (e.type == SDL_FINGERUP) g_fingers.used[index] = false;
  if (index == 0) {
    const uint32_t message = e.type == SDL_FINGERDOWN ? WM_LBUTTONDOWN : e.type == SDL_FINGERUP ? WM_LBUTTONUP : WM_MOUSEMOVE;
    // A finger can land anywhere without moving there first, so a move message puts the pointer in
    // place before the button changes.
    if (message != WM_MOUSEMOVE) Push(out, WM_MOUSEMOVE, MouseKeyFlags(), point);
    Push(out, message, MouseKeyFlags() | (e.type == SDL_FINGERUP ? 0 : MK_LBUTTON), point);
    return;
  }
  const uint32_t message = e.type == SDL_FINGERDOWN ? WM_POINTERDOWN : e.type == SDL_FINGERUP ? WM_POINTERUP : WM_POINTERUPDATE;
  Push(out, message, uintptr_t(index), point);
}

void TranslateWindowEvent(const SDL_WindowEvent& e, SDL_Window* window, std::deque<HostMessage>& out) {
  switch (e.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      // SDL's size event does not say why the size changed, so the window's current flags decide
      // between maximised and restored.
      const bool maximised = window && (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED);
      Push(out, WM_SIZE, maximised ? SIZE_MAXIMIZED : SIZE_RESTORED,
           HostMessage_PackPoint(e.data1, e.data2));
      break;
    }
    case SDL_WINDOWEVENT_MINIMIZED: Push(out, WM_SIZE, SIZE_MINIMIZED, 0); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      // Activation runs from the application to the frame, the window and last the keyboard focus,
      // so each handler sees the earlier states already set.
      Push(out, WM_ACTIVATEAPP, 1, 0);
      Push(out, WM_NCACTIVATE, 1, 0);
      Push(out, WM_ACTIVATE, WA_ACTIVE, 0);
      Push(out, WM_SETFOCUS, 0, 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      Push(out, WM_NCACTIVATE, 0, 0);
      Push(out, WM_ACTIVATE, WA_INACTIVE, 0);
      Push(out, WM_ACTIVATEAPP, 0, 0);
      Push(out, WM_KILLFOCUS, 0, 0);
      break;
    case SDL_WINDOWEVENT_CLOSE: Push(out, WM_CLOSE, 0, 0); break;
    default: break;
  }
}

}  // namespace

void HostWindow_TranslateSdlEvent(const SDL_Event& e, SDL_Window* window, std::deque<HostMessage>& out) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: TranslateKey(e.key, out); break;
    case SDL_TEXTINPUT: {
      // One text event may hold several characters; each becomes its own WM_CHAR with the full
      // code point in wParam and a repeat count of 1.
      const char* p = e.text.text;
      while (uint32_t c = NextUtf8(p)) Push(out, WM_CHAR, c, 1);
      break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: TranslateFinger(e.tfinger, window, out); break;
    case SDL_MOUSEMOTION:
      // Mouse events that the platform makes from touches come as fingers.
      if (e.motion.which == SDL_TOUCH_MOUSEID) break;
      Push(out, WM_MOUSEMOVE, MouseButtonFlags(e.motion.state), HostMessage_PackPoint(e.motion.x, e.motion.y));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      // Skipped as for motion: TranslateFinger already makes the button messages, and a touch
      // would otherwise click twice.
      if (e.button.which == SDL_TOUCH_MOUSEID) break;
      const bool down = e.type == SDL_MOUSEBUTTONDOWN;
      uint32_t message = 0;
      switch (e.button.button) {
        case SDL_BUTTON_LEFT: message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
        case SDL_BUTTON_RIGHT: message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
        case SDL_BUTTON_MIDDLE: message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
        // Leaves the whole function, so extra buttons produce no message.
        default: return;
      }
      Push(out, message, MouseKeyFlags(), HostMessage_PackPoint(e.button.x, e.button.y));
      break;
    }
    case SDL_MOUSEWHEEL: {
      // A flipped wheel reports its direction reversed; negating it makes the sign mean the same
      // on every setup.
      int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
      if (!notches) break;
      // The delta must fit the signed 16 bits of the message: 300 notches would be 36000 and are
      // held at 32767.
      int delta = std::clamp(notches * WHEEL_DELTA, -32768, 32767);
      // The delta sits in the high word and the key flags in the low one. One notch down is -120,
      // or 0xFF88, giving 0xFF880000 with no keys held.
      Push(out, WM_MOUSEWHEEL, (uintptr_t(uint16_t(delta)) << 16) | MouseKeyFlags(), 0);
      break;
    }
    case SDL_WINDOWEVENT: TranslateWindowEvent(e.window, window, out); break;
    case SDL_QUIT: Push(out, WM_CLOSE, 0, 0); break;  // a termination request ends the game normally
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEADDED:
    // All four device events give the same message, which does not say which device changed; the
    // receiver has to look for itself.
    case SDL_CONTROLLERDEVICEREMOVED: Push(out, WM_DEVICECHANGE, 0x0007, 0); break;
    default: break;
  }
}

namespace {

// Most calls check window_ first, so they can be made before Create and after Destroy. The object
// outlives the windows it opens.
class SdlWindow final : public HostWindowBackend {
 public:
  bool Create(const HostWindowDesc& d) override {
    // Closes the former window and frees its cursors, so there is never more than one and the
    // cursor table can be filled anew.
    Destroy();
    // SDL reads the attributes when it creates an OpenGL window and its context, so they must be
    // set before SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    // With high-DPI allowed, the drawable may have more pixels than the window size that
    // GetClientSize reports.
    uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (d.borderless) flags |= SDL_WINDOW_BORDERLESS;
    if (d.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (d.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    const int x = d.centred ? int(SDL_WINDOWPOS_CENTERED) : d.clientX;
    const int y = d.centred ? int(SDL_WINDOWPOS_CENTERED) : d.clientY;
    // Zero or negative sizes are raised to 1, so that a window can still be made.
    window_ = SDL_CreateWindow(d.title ? d.title : "", x, y, std::max(1, d.clientWidth),
                               std::max(1, d.clientHeight), flags);
    if (!window_) {
      // Without an OpenGL library the window still opens; drawing then fails
      // in the graphics start-up with its own message.
      window_ = SDL_CreateWindow(d.title ? d.title : "", x, y, std::max(1, d.clientWidth),
                                 std::max(1, d.clientHeight), flags & ~uint32_t(SDL_WINDOW_OPENGL));
    }
    if (!window_) return false;
    KeepGLDriver();
    if (d.iconPixels && d.iconWidth > 0 && d.iconHeight > 0) {
      // The surface borrows the caller's pixels, with rows of iconWidth * 4 bytes, and SDL copies
      // them into the icon. The pixels therefore need to last only for this call.
      SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(d.iconPixels), d.iconWidth,
                                                             d.iconHeight, 32, d.iconWidth * 4,
                                                             SDL_PIXELFORMAT_RGBA32);
      if (icon) {
        SDL_SetWindowIcon(window_, icon);
        SDL_FreeSurface(icon);
      }
    }
    // Made once per window, so that SetCursor only switches between them. An entry may be null,
    // for a hidden shape or a cursor SDL could not make.
    for (int i = 0; i < HostCursor_Count; ++i) cursors_[i] = MakeCursor(HostCursor(i));
    return true;
  }

  void Destroy() override {
    // Each pointer is cleared after it is freed, so a second Destroy, such as the one at the start
    // of Create, does nothing more.
    for (SDL_Cursor*& c : cursors_) {
      if (c) SDL_FreeCursor(c);
      c = nullptr;
    }
    if (window_) {
      SDL_DestroyWindow(window_);
      window_ = nullptr;
      // Messages of a destroyed window are dropped with it.
      SDL_PumpEvents();
      // Pumping first brings in events the system still holds. The flush then empties SDL's whole
      // queue, input and device events included, but not messages already moved to the host queue.
      SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
  }

  bool Exists() override { return window_ != nullptr; }
  SDL_Window* Native() override { return window_; }

  void Pump(std::deque<HostMessage>& queue) override {
    SDL_Event e;
    while (SDL_PollEvent(&e)) HostWindow_TranslateSdlEvent(e, window_, queue);
  }

  void SetTitle(const char* utf8) override {
    if (window_) SDL_SetWindowTitle(window_, utf8);
  }
  bool GetClientSize(int& w, int& h) override {
    w = h = 0;
    if (!window_) return false;
    SDL_GetWindowSize(window_, &w, &h);
    return true;
  }
  void GetClientPosition(int& x, int& y) override {
    x = y = 0;
    if (window_) SDL_GetWindowPosition(window_, &x, &y);
  }
  void SetClientPosition(int x, int y) override {
    if (window_) SDL_SetWindowPosition(window_, x, y);
  }
  void SetClientSize(int w, int h) override {
    if (window_ && w > 0 && h > 0) SDL_SetWindowSize(window_, w, h);
  }
  void SetSizeLimits(int minW, int minH, int maxW, int maxH) override {
    if (!window_) return;
    SDL_SetWindowMinimumSize(window_, std::max(minW, 0), std::max(minH, 0));
    SDL_SetWindowMaximumSize(window_, maxW > 0 ? maxW : 0, maxH > 0 ? maxH : 0);
  }
  void SetFullscreen(bool on) override {
    // The desktop kind of fullscreen covers the display without changing its mode.
    if (window_) SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }
  void BringToFront() override {
    if (!window_) return;
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
  }
  void TakeFocus() override {
    if (window_) SDL_SetWindowInputFocus(window_);
  }
  void Minimize() override {
    if (window_) SDL_MinimizeWindow(window_);
  }
  void Restore() override {
    if (window_) SDL_RestoreWindow(window_);
  }
  void GetFrameMetrics(int& caption, int& frame) override {
    caption = frame = 0;
    int top = 0, left = 0, bottom = 0, right = 0;
    // When SDL cannot tell the border sizes, both results stay 0.
    if (window_ && SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0) {
      frame = left;
      // The top border includes the frame's own thickness: with top 30 and left 4, the frame is 4
      // and the caption 26.
      caption = std::max(0, top - left);
    }
  }
  void SetCursor(HostCursor shape) override {
    if (shape < 0 || shape >= HostCursor_Count) return;
    // Both hidden shapes only switch the cursor off; any other shape switches it on again, even
    // when its picture is missing and the former one stays.
    const bool hidden = shape == HostCursor_None || shape == HostCursor_None2;
    SDL_ShowCursor(hidden ? SDL_DISABLE : SDL_ENABLE);
    if (!hidden && cursors_[shape]) SDL_SetCursor(cursors_[shape]);
  }
  void WarpMouse(int x, int y) override {
    if (window_) SDL_WarpMouseInWindow(window_, x, y);
  }
  void CaptureMouse(bool on) override { SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE); }
  void GetCursorScreenPosition(int& x, int& y) override { SDL_GetGlobalMouseState(&x, &y); }
  bool GetDisplaySize(int& w, int& h) override {
    SDL_DisplayMode mode;
    // SDL answers with a negative index on failure, which becomes 0, the first display; that one
    // is also used before a window exists.
    const int display = window_ ? std::max(0, SDL_GetWindowDisplayIndex(window_)) : 0;
    if (SDL_GetDesktopDisplayMode(display, &mode) != 0) {
      w = h = 0;
      return false;
    }
    w = mode.w;
    h = mode.h;
    return true;
  }
  int GetDisplayCount() override { return std::max(0, SDL_GetNumVideoDisplays()); }
  bool GetDisplayDpi(float& x, float& y) override {
    float diagonal = 0;
    const int display = window_? std::max(0, SDL_GetWindowDisplayIndex(window_)) : 0;
    // A density of zero or less counts as unknown, and both values are cleared so that no
    // half-filled result gets out.
    if (SDL_GetDisplayDPI(display, &diagonal, &x, &y) != 0 || x <= 0 || y <= 0) {
      x = y = 0;
      return false;
    }
    return true;
  }
  bool GetDisplayBounds(int index, HostRect& out) override {
    SDL_Rect r;
    // SDL writes to a local rectangle, so out keeps its old contents when the index is bad.
    if (SDL_GetDisplayBounds(index, &r) != 0) return false;
    out = HostRect{r.x, r.y, r.w, r.h};
    return true;
  }

 private:
  // SDL unloads the OpenGL driver with the last window that loaded it:
  // eglTerminate, which waits for the driver's threads, then the driver's
  // code generator unmapped, tens of milliseconds at the end of every game,
  // and the next window of the process would load it all again. One
  // reference of our own keeps the driver for the life of the process.
  void KeepGLDriver() {
    // Runs after every Create but takes the reference once. A window opened without OpenGL takes
    // none, and a failed load is tried again with the next window.
    if (glDriverKept_ || !(SDL_GetWindowFlags(window_) & SDL_WINDOW_OPENGL)) return;
    glDriverKept_ = SDL_GL_LoadLibrary(nullptr) == 0;
  }

  static SDL_Cursor* MakeCursor(HostCursor shape) {
    SDL_SystemCursor id;
    switch (shape) {
      case HostCursor_Cross: id = SDL_SYSTEM_CURSOR_CROSSHAIR; break;
      case HostCursor_IBeam: id = SDL_SYSTEM_CURSOR_IBEAM; break;
      case HostCursor_SizeNESW: id = SDL_SYSTEM_CURSOR_SIZENESW; break;
      case HostCursor_SizeNS: id = SDL_SYSTEM_CURSOR_SIZENS; break;
      case HostCursor_SizeNWSE: id = SDL_SYSTEM_CURSOR_SIZENWSE; break;
      case HostCursor_SizeWE: id = SDL_SYSTEM_CURSOR_SIZEWE; break;
      case HostCursor_Wait: id = SDL_SYSTEM_CURSOR_WAIT; break;
      case HostCursor_Hand: id = SDL_SYSTEM_CURSOR_HAND; break;
      case HostCursor_No: id = SDL_SYSTEM_CURSOR_NO; break;
      case HostCursor_AppStarting: id = SDL_SYSTEM_CURSOR_WAITARROW; break;
      case HostCursor_SizeAll: id = SDL_SYSTEM_CURSOR_SIZEALL; break;
      case HostCursor_None:
      // Null marks a hidden shape, which SetCursor handles by switching the cursor off.
      case HostCursor_None2: return nullptr;
      default: id = SDL_SYSTEM_CURSOR_ARROW; break;  // arrow, and the shapes SDL has no picture for
    }
    // The caller owns the cursor; Destroy frees it.
    return SDL_CreateSystemCursor(id);
  }

  SDL_Window* window_ = nullptr;
  SDL_Cursor* cursors_[HostCursor_Count] = {};
  bool glDriverKept_ = false;
};

}  // namespace

HostWindowBackend* HostWindow_MakeSdlBackend(const char** whyNot) {
  // The window's close button and termination signals arrive once, as the
  // window's close message.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // Has to come before SDL_InitSubSystem, because SDL sets up its own signal handling when its
  // events start.
  HostQuitSignals_KeepFromSdl();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    // The text is copied because a later SDL error would overwrite SDL's own buffer. The static
    // array keeps *whyNot valid after the return, until the next failure here.
    static char reason[256];
    std::snprintf(reason, sizeof reason, "%s", SDL_GetError());
    if (whyNot) *whyNot = reason;
    return nullptr;
  }
  // Every successful call returns this same object, which the caller must not delete; its hold on
  // the OpenGL driver thus carries over to later games.
  static SdlWindow window;
  return &window;
}
