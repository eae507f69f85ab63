// The main window: created from the game header's window settings; its
// window procedure turns window messages into the input module's key,
// character, button and wheel events, tracks focus, sizing and fullscreen
// requests, and turns closing into the end of the game. Drawing belongs to
// the graphics back end, which reads and writes the shared window state
// below (client size, requested size, the display-reset countdown ...).
// Everything here runs on the main thread.
#pragma once
#include <cstdint>

#include "shell/window_views.h"
#include "host/window_messages.h"

// Window styles kept by the window (the back end switches between them).
constexpr uint32_t kWindowStyleBorderless = 0x1;
constexpr uint32_t kWindowStyleResizable = 0x2;

// Game header option flags read here.
constexpr uint32_t kGameOptionFullscreen = 0x1;
constexpr uint32_t kGameOptionKeepAspect = 0x10;
constexpr uint32_t kGameOptionShowCursor = 0x20;
constexpr uint32_t kGameOptionResizable = 0x40;
constexpr uint32_t kGameOptionBorderless = 0x4000;

struct MainWindowState {
  bool exists = false;            // the window handle is valid
  uint32_t windowedStyle = 0;     // the style chosen at creation
  uint32_t fullscreenStyle = kWindowStyleBorderless;
  bool fullscreen = false;        // current state (the back end sets it once applied)
  bool fullscreenRequested = false;
  int windowedWidth = 0;          // client size remembered when going fullscreen
  int windowedHeight = 0;
  int lastWindowedWidth = 0;
  int lastWindowedHeight = 0;
  bool hasFocus = true;
  bool appActive = false;         // the main window is the active window
  bool notShownYet = false;       // set at creation, cleared by the first present
  bool sizing = false;            // between the start and the end of a user resize
  bool skipFirstSize = true;      // the first size message after start only clears this
  bool windowResized = false;     // the client size changed: the back end adopts it
  int requestedWidth = -1;        // the size the back end should adopt; -1 when none
  int requestedHeight = -1;
  bool swapChainResizing = false; // set by the back end around its own resizes
  bool keepPosition = false;      // set by user sizing and Window_SetRectangle
  int backBufferWidth = 0;
  int backBufferHeight = 0;
  int clientWidth = 0;            // kept up to date by the back end every frame
  int clientHeight = 0;
  int maxClientWidth = 0;         // the largest client area the desktop allows
  int maxClientHeight = 0;
  bool keepAspect = false;        // game option 0x10
  bool visible = true;
  int displayResetCountdown = 0;  // frames until the display is reset (10 after a size change, 1 after fullscreen)
  bool displayResetPending = false;  // the window was destroyed: the next start resets the display
  int captureCount = 0;           // mouse buttons held since the first press
  int cursorConstant = 0;         // the last constant given to Window_SetCursor
  int currentCursor = 0;          // the cursor shape it selected (HostCursor)
};

MainWindowState& Window_State();

// Creates the window (once per turn): the size shrinks to fit the screen,
// keeping the aspect ratio with option 0x10. Headless runs get the null window.
void Window_Create(int width, int height);
void Window_Destroy();
// The window procedure and the default handling of the messages it passes on.
intptr_t Window_Proc(const HostMessage& message);
intptr_t Window_DefProc(const HostMessage& message);

void Window_BringToFront();
int Window_GetWidth();   // client size; 0 (with a message) when it cannot be read
int Window_GetHeight();
int Window_GetX();       // the client area's top-left corner on the desktop
int Window_GetY();
bool Window_GetFullscreen();
int Window_GetCursor();
void Window_SetFullscreen(bool on);
void Window_SetPosition(int x, int y);
void Window_SetSize(int width, int height);
void Window_Center();
void Window_SetMousePos(int x, int y);
void Window_SetCursor(int constant);
// Per display: the part of the rectangle on it (left, top, right, bottom; 0s
// when it does not overlap) then the display's rectangle, 8 doubles each.
// Returns the number of displays; *out is an allocator block the caller frees.
int Window_GetVisibleRects(int x1, int y1, int x2, int y2, double** out);
// Applies the size limits kept by the window settings to the window.
void Window_ApplySizeLimits();

// Pure parts of the window procedure, for the tests.
//
// The key codes one key message gives the input module, in order: Alt and
// Control give the generic code, then the left or right one (the extended
// bit says right); every other key gives its own code. Returns the count.
int Window_KeyCodes(int vk, bool extended, int out[2]);
// The client size that fits a screen: wider than the screen shrinks to the
// screen width, taller than the usable height shrinks to it; with keepAspect
// the other side scales by the same factor.
void Window_FitToScreen(int width, int height, int screenWidth, int usableHeight, bool keepAspect, int& outWidth,
                        int& outHeight);
// The cursor shape of a cursor constant, or -1 for constants that change nothing.
int Window_CursorShape(int constant);
