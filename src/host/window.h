// The host window: the one top-level window of the runner and the queue of
// window messages that the core's message pump reads. Two forms stand behind
// these functions: the SDL2 window (with an OpenGL-capable surface) and the
// null form used for "-headless", tests without a window and machines where no
// display opens. The null form keeps a working message queue, so posted
// messages (quit, close) behave the same in both.
#pragma once
#include <cstdint>

#include "host/window_messages.h"

struct SDL_Window;

struct HostWindowDesc {
  const char* title = "";
  int clientWidth = 640;
  int clientHeight = 480;
  bool centred = true;  // else at clientX, clientY
  int clientX = 0;
  int clientY = 0;
  bool borderless = false;
  bool resizable = false;
  bool fullscreen = false;
  // Optional icon: 32-bit pixels, bytes R, G, B, A in memory order.
  const uint8_t* iconPixels = nullptr;
  int iconWidth = 0;
  int iconHeight = 0;
};

struct HostRect {
  int x = 0, y = 0, w = 0, h = 0;
};

// Cursor shapes of the host window (the cursor table of the window module).
enum HostCursor : int {
  HostCursor_Arrow = 0,
  HostCursor_None = 1,
  HostCursor_Cross,
  HostCursor_IBeam,
  HostCursor_SizeNESW,
  HostCursor_SizeNS,
  HostCursor_SizeNWSE,
  HostCursor_SizeWE,
  HostCursor_UpArrow,
  HostCursor_Wait,
  HostCursor_Hand,
  HostCursor_No,
  HostCursor_AppStarting,
  HostCursor_Help,
  HostCursor_SizeAll,
  HostCursor_None2,
  HostCursor_Count
};

// Chooses the form: the null form when headless or when the video system does
// not start (the reason goes to *whyNot when given). Safe to call again: the
// choice is kept while a window is open, and made anew when no window is
// open and the other form is asked for (the next game of the process asked
// for another). Returns true for a real display.
bool HostWindow_Init(bool headless, const char** whyNot = nullptr);
bool HostWindow_HasDisplay();

// Creates the window (OpenGL-capable, RGBA8 with 24-bit depth and 8-bit
// stencil, double-buffered, asking for a 3.3 core context). The null form
// remembers the size and always succeeds.
bool HostWindow_Create(const HostWindowDesc& desc);
void HostWindow_Destroy();
bool HostWindow_Exists();
// The SDL window for the graphics back end; null in the null form.
SDL_Window* Host_GetSDLWindow();

// Messages: the next waiting message, translated from the platform's events;
// false when none waits. Posted messages queue behind those already waiting.
bool HostWindow_PeekMessage(HostMessage& out);
void HostWindow_PostMessage(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
void HostWindow_ClearMessages();

void HostWindow_SetTitle(const char* utf8);
// False (0 x 0) when there is no window.
[[nodiscard]] bool HostWindow_GetClientSize(int& width, int& height);
void HostWindow_GetClientPosition(int& x, int& y);
void HostWindow_SetClientPosition(int x, int y);
void HostWindow_SetClientSize(int width, int height);
void HostWindow_SetSizeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight);
void HostWindow_SetFullscreen(bool on);
void HostWindow_BringToFront();
void HostWindow_TakeFocus();
void HostWindow_Minimize();
void HostWindow_Restore();
// Caption height and frame thickness of a decorated window, in pixels.
void HostWindow_GetFrameMetrics(int& captionHeight, int& frameThickness);

void HostWindow_SetCursor(HostCursor shape);
// The shape last set (the arrow before any).
HostCursor HostWindow_GetCursor();
void HostWindow_WarpMouse(int clientX, int clientY);
void HostWindow_CaptureMouse(bool on);
// The mouse cursor on the desktop, in screen pixels (0, 0 without a display).
void HostWindow_GetCursorScreenPosition(int& x, int& y);

// Displays: the desktop size of the first display, and every display's bounds.
// False (0 x 0) when the display's mode cannot be read.
[[nodiscard]] bool HostWindow_GetDisplaySize(int& width, int& height);
int HostWindow_GetDisplayCount();
// False (out as it was) for a display whose bounds cannot be read.
[[nodiscard]] bool HostWindow_GetDisplayBounds(int index, HostRect& out);
// Pixels per inch of the window's display; false when the platform gives none.
bool HostWindow_GetDisplayDpi(float& x, float& y);
