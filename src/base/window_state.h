// The main window's shared state and the operations on it that every area
// may call (size, position, fullscreen, cursor, mouse position). The process
// shell creates the window and runs its window procedure; the graphics back
// end reads and writes this state (client size, requested size, the
// display-reset countdown ...). Everything here runs on the main thread.
#pragma once
#include <cstdint>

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
  bool showCursor = true;         // the game's option: a cursor may be shown at all
};

MainWindowState& Window_State();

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

// The client size that fits a screen and the cursor shape of a cursor
// constant; pure, for the tests too.
// The client size that fits a screen: wider than the screen shrinks to the
// screen width, taller than the usable height shrinks to it; with keepAspect
// the other side scales by the same factor.
void Window_FitToScreen(int width, int height, int screenWidth, int usableHeight, bool keepAspect, int& outWidth,
                        int& outHeight);
// The cursor shape of a cursor constant, or -1 for constants that change nothing.
int Window_CursorShape(int constant);
