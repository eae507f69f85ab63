// The graphics device and its presentation: making the device (OpenGL on a
// window, or with no display; a recording device for tests), the swap chain,
// the frame bracket on the back end, the copy of the finished frame to the
// swap chain, the vertical-sync-timed present, windowed and fullscreen
// switching, display-mode queries, and the one place where failed device
// calls are reported. The game draws into the back end's own back-buffer
// render target; Graphics_Present copies it to the swap chain.
#pragma once
#include <cstdint>
#include <string>

class GpuDevice;

// Init flags.
enum : int {
  kInitFullscreen = 1,
  kInitVSync = 2,
  kInitInterpolate = 8,
  kInitKeepAspect = 16,
};

// Frame-pacing values shared with the frame loop.
struct FramePacing {
  int targetFrameRate = 60;
  int vblanksPerFrame = 0;        // 0: present without waiting
  bool sleepTiming = false;       // display_set_timing_method
  bool vsyncFallback = false;     // set here when vertical-blank waits do not work
  bool displayResetPending = false;
  int64_t lastWaitTime = 0;       // microseconds the last present waited
};

// Makes a device for a window (null: no display); software asks for the
// software rasteriser. Null with a reason when none can be made.
using GraphicsDeviceFactory = GpuDevice* (*)(void* window, bool software, std::string* error);

// Selects how devices are made (null: OpenGL). Tests install a recorder.
void Graphics_SetDeviceFactory(GraphicsDeviceFactory factory);
GpuDevice* Graphics_Device();
uint32_t Graphics_GetDeviceGeneration();
FramePacing& Graphics_GetFramePacing();
// The display refresh rate (Hz) the present keeps up to date; 60 until a
// display reports its own.
float Graphics_GetRefreshRate();

bool Graphics_Init(void* window, int width, int height, int flags);
// The graphics core's start-up on the main window (null when headless).
bool GR_D3D_Init(int32_t width, int32_t height, uint32_t flags);
bool Graphics_CreateDevice();
void Graphics_SetupSwapChain(void* window, int width, int height, int flags);
void Graphics_RecreateDevice();
void Graphics_Shutdown();
// Begins a frame (nothing when one is begun already or there is no device).
void Graphics_BeginFrame();
// Ends the frame begun (nothing when none is).
void Graphics_EndFrame();
void Graphics_Present();
// Waits for the vertical blank that paces the frame; true when the frame is
// already late (no wait was made).
bool Graphics_WaitForVSync();
void Graphics_SwapBuffers();
void Graphics_ApplyWindowMode();
void Graphics_ApplyPendingWindowSize();
void Graphics_SetAntialiasing(int level);
int Graphics_GetAntialiasing();
int Graphics_GetAntialiasingMask();
void Graphics_SetVSync(bool on);
bool Graphics_GetVSync();
int Graphics_GetInitFlags();


int Graphics_GetDisplayBitsPerPixel();
int Graphics_GetDisplayFrequency();
int Graphics_GetDisplayWidth();
int Graphics_GetDisplayHeight();
int Graphics_GetWindowWidth();
int Graphics_GetWindowHeight();
// A value of 0 or below keeps that field. False when the display refuses
// the mode or there is no device (nothing changed).
[[nodiscard]] bool Graphics_SetDisplayMode(int width, int height, int frequency, int bitsPerPixel);
bool Graphics_SetDisplaySize(int width, int height);
bool Graphics_SetDisplayBitsPerPixel(int bits);
bool Graphics_SetDisplayFrequency(int frequency);
bool Graphics_TestDisplayMode(int width, int height, int frequency, int bitsPerPixel);
// Moves the cursor to desktop pixels; works only while the window is active
// (input/window_coords reads it back: Window_GetDisplayMouseX).
void Graphics_SetCursorPos(int x, int y);

// The game's back-buffer size and the window's client size.
void Graphics_GetBackBufferSize(int* width, int* height);
void Graphics_GetWindowClientSize(int* width, int* height);

// A new block of the back buffer's pixels (RGBA, rows top first; free with
// MemoryManager::Free); width and height are cut to the back buffer.
uint8_t* Graphics_ReadBackBuffer(int x, int y, int* width, int* height);

// Reports a failed device call; returns the result.
int Graphics_CheckHRESULT(int result, const char* call, const char* file, int line);
void Graphics_DialogHook();
// Installs the dialog hook into the message box (listed in the shell's start-up hook list).
void Graphics_InstallHooks();

// The debug overlay over the frame: made with the graphics core, its timing
// bars reset when a frame begins, drawn when it ends. The game installs it;
// until then nothing is drawn.
struct GraphicsOverlay {
  void (*init)() = nullptr;
  void (*shutdown)() = nullptr;  // the device is going
  void (*resetBars)() = nullptr;
  void (*draw)() = nullptr;
};
void Graphics_InstallOverlay(const GraphicsOverlay& overlay);
const GraphicsOverlay& Graphics_Overlay();
// What the overlay shows (its bits: game/debug_overlay.h), set by "-debug"
// and "-audiodebug", the "Debug" option and the overlay and audio debug
// built-ins.
int32_t& Graphics_OverlayFlags();
