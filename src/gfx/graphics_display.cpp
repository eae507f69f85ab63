/*
 * Owns the one graphics device and carries a frame from its start to the screen. A frame runs
 * BeginFrame, EndFrame, Present: drawing goes into the back-buffer target, Present copies that to
 * the swap chain, and SwapBuffers paces and shows it. Device, sizes and timing live in g_display,
 * while the window state from Win() carries requests and results shared with the window code.
 * SetupSwapChain serves start-up, resizing, mode changes and recovery alike. When a device is
 * lost, RecreateDevice frees what was made on it before deleting it, then builds everything again
 * at the same size, so device pointers must not be held across a present.
 */
#include "gfx/graphics_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "base/window_state.h"
#include "base/window_views.h"
#include "base/memory_manager.h"
#include "base/message_box.h"
#include "base/message_pump.h"
#include "base/timing.h"
#include "gfx/builtin_shaders.h"
#include "gfx/device_texture.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_states.h"
#include "gfx/model_3d.h"
#include "base/matrix.h"
#include "gfx/shader_table.h"
#include "gfx/surface.h"
#include "gfx/vertex_batcher.h"
#include "gfx/vertex_buffer.h"
#include "host/gpu.h"

namespace {

// One slot stays free to tell a full ring from an empty one, so the ring holds at most the last 59
// waits.
constexpr int kWaitRing = 60;

// Times are in microseconds and rates in Hz. lastEnd and previousEnd are -1 until a wait has been
// timed. accumulator is the pacing credit carried from frame to frame, and overlong must equal the
// number of too-long waits now in the ring.
struct DisplayModule {
  GraphicsDeviceFactory factory = nullptr;
  GpuDevice* gpu = nullptr;
  uint32_t generation = 0;
  void* window = nullptr;
  int flags = 0;
  bool swapChainMade = false;
  int swapWidth = 0, swapHeight = 0;
  int backBufferWidth = 640, backBufferHeight = 480;
  int displayWidth = 0, displayHeight = 0;
  bool fullscreenStyle = false;
  bool vsync = true;
  int antialias = 0, antialiasMask = 0;
  float compositorRate = 60, timingRate = 60;
  bool deviceLost = false;
  bool frameBegun = false, presented = false;
  int64_t lastEnd = -1, previousEnd = -1, accumulator = 0;
  int64_t waits[kWaitRing] = {};
  int writeIndex = 0, readIndex = 0, overlong = 0;
  int display = 0;  // the display the window was last seen on
  FramePacing pacing;
};

DisplayModule g_display;

// The main window's fields shared with the window procedure: fullscreen
// requested and obtained, the saved and last windowed sizes, the pending
// size, the keep-position and resizing flags, first showing, activity, and
// the back-buffer and client sizes the back end keeps there.
MainWindowState& Win() { return Window_State(); }

// Must run after a change of either size, because code outside reads the copies in the window
// state. Without a device the client size there keeps its old value.
void PublishSizes() {
  MainWindowState& w = Win();
  w.backBufferWidth = g_display.backBufferWidth;
  w.backBufferHeight = g_display.backBufferHeight;
  if (g_display.gpu) g_display.gpu->GetWindowSize(&w.clientWidth, &w.clientHeight);
}

// The default way to make a device, used when no factory has been set.
GpuDevice* OpenGLFactory(void* window, bool software, std::string* error) {
  GpuOpenGLOptions o;
  o.window = window;
  o.software = software;
  return Gpu_CreateOpenGL(o, error);
}

// Equal indices mean empty, so the old wait values can stay in place. The count has to go to zero
// with them, or later evictions would no longer match it.
void EmptyWaitRing() {
  g_display.overlong = 0;
  g_display.writeIndex = g_display.readIndex = 0;
}

// Everything made on the device goes; CPU-side data stays for a rebuild.
void ReleaseDeviceObjects() {
  // Call this while the device still exists: RecreateDevice and Shutdown delete it only
  // afterwards.
  Graphics_FreeStandardTextures();
  Graphics_FreeBatchAndBuiltinShaders();
  Graphics_ReleaseShaderObjects();
  // Frozen vertex buffers keep no vertices to make theirs again; models
  // record theirs again at their next draw.
  VertexBuffer_ReleaseDeviceCopies();
  GR_Model_ReleaseDeviceBuffers();
  Graphics_ReleaseAllDeviceCopies();
  Graphics_ReleaseStateObjects();
}

// Runs after the swap chain is set up. The states are marked dirty last because a new device has
// none of the settings that the state cache remembers.
void MakeDeviceObjects() {
  Graphics_CreateStandardTextures();
  Graphics_CreateBuiltinShaders();
  Graphics_RecreateShaderObjects();
  Graphics_MarkAllStatesDirty();
}

// What presenting leaves behind, whether or not it copies: blending on and
// the viewport over the whole back buffer.
void LeavePresentStates() {
  Graphics_SetRenderState(12, 1);
  Graphics_SetViewport(0, 0, g_display.backBufferWidth, g_display.backBufferHeight);
}

// The back buffer drawn over the swap chain. A swap chain that nobody sees
// gets no copy: drawing from the back buffer just after drawing into it makes
// a software rasteriser finish the frame before it can start the next.
void CopyBackBufferToSwapChain() {
  DeviceTexture* back = Graphics_GetBackBufferTarget();
  if (!back) return;
  if (!g_display.gpu->Info().swapChainSeen) {
    Graphics_Flush();
    LeavePresentStates();
    return;
  }
  DeviceTexture* targets[4];
  DeviceTexture* depth = nullptr;
  Graphics_GetRenderTargets(targets, &depth);
  // With no target bound, drawing lands on the swap chain. It also unbinds the back buffer, which
  // is about to be read as a texture and must not be a target at the same time.
  for (int i = 3; i >= 0; --i) (void)Graphics_SetRenderTarget(i, nullptr);  // (targets 0..3 always take)
  float colour[4];
  if (Graphics_TargetHoldsClearColour(back, colour)) {
    // A frame that only cleared the back buffer: clearing the swap chain to
    // the same colour gives the same pixels, without the copy's draw (which
    // on a software rasteriser first compiles the program and its pixel
    // routine, tens of milliseconds for a first frame that drew nothing).
    g_display.gpu->Clear(colour, true, false);
    LeavePresentStates();
    for (int i = 0; i < 4; ++i) (void)Graphics_SetRenderTarget(i, targets[i]);  // (as above)
    return;
  }
  float saved[3][16], identity[16];
  Graphics_GetMatrix(kMatrixWorld, saved[0]);
  Graphics_GetMatrix(kMatrixView, saved[1]);
  Graphics_GetMatrix(kMatrixProjection, saved[2]);
  Matrix_Identity(identity);
  // Identity matrices let the quad below be given straight in clip space, from -1 to 1 on both
  // axes. The view bounds depend on the matrices, so they are invalidated here and again after the
  // restore.
  for (int type : {kMatrixWorld, kMatrixView, kMatrixProjection}) {
    Graphics_SetMatrix(type, identity);
    GR_D3D_InvalidateViewBounds();
  }
  // Pairs with Graphics_RestoreStates below. State 12 is the blending that LeavePresentStates
  // turns back on; it is off here so that the copy replaces the pixels instead of mixing with
  // them.
  Graphics_SaveStates();
  Graphics_SetRenderState(12, 0);
  Graphics_SetRenderState(24, 15);
  Graphics_SetRenderState(5, 0);
  Graphics_SetRenderState(8, 0);
  Graphics_SetRenderState(1, 0);
  Graphics_SetViewport(0, 0, g_display.swapWidth, g_display.swapHeight);
  auto* v = (VertexPosColourTex*)Graphics_AllocVerts(kPrimTriangleStrip, back, kFormatPosColourTex, 4);
  // Each vertex starts with its texture coordinates and ends with its position. The second texture
  // coordinate runs against y: the bottom left corner (-1, -1) takes (0, 1) and the top left (-1,
  // 1) takes (0, 0), which keeps the picture upright.
  v[0] = VertexPosColourTex{0, 1, 0xFFFFFFFF, -1, -1, 0};
  v[1] = VertexPosColourTex{0, 0, 0xFFFFFFFF, -1, 1, 0};
  v[2] = VertexPosColourTex{1, 1, 0xFFFFFFFF, 1, -1, 0};
  v[3] = VertexPosColourTex{1, 0, 0xFFFFFFFF, 1, 1, 0};
  // The quad is still waiting in the batch, so it must be drawn before the matrices, states and
  // targets are put back, or it would be drawn with the game's own.
  Graphics_Flush();
  Graphics_SetMatrices(saved[0], saved[1], saved[2]);
  GR_D3D_InvalidateViewBounds();
  Graphics_RestoreStates();
  // Has to follow the restore, which would otherwise bring back the blending and viewport from
  // before the copy.
  LeavePresentStates();
  for (int i = 0; i < 4; ++i) (void)Graphics_SetRenderTarget(i, targets[i]);  // (as above)
}

// Runs at the first present, so the window appears when there is a frame to show. Showing is
// repeated ten times, or once with flag 0x4000, with window messages handled after each call; the
// flag is cleared after the last round.
void ShowWindowOnce() {
  if (!Win().notShownYet) return;
  int times = (g_display.flags & 0x4000) ? 1 : 10;
  for (int i = 0; i < times; ++i) {
    g_display.gpu->ShowWindow();
    RunnerProcessMessages();
  }
  Win().notShownYet = false;
}

}  // namespace

// Takes effect when a device is next made; a device already running stays.
void Graphics_SetDeviceFactory(GraphicsDeviceFactory factory) { g_display.factory = factory; }

// Null before start-up, after shutdown and after a failed rebuild, so callers have to check it.
GpuDevice* Graphics_Device() { return g_display.gpu; }

// Goes up by one with each device made, so a holder of device objects can compare numbers to see
// that they belong to an earlier device.
uint32_t Graphics_GetDeviceGeneration() { return g_display.generation; }

FramePacing& Graphics_GetFramePacing() { return g_display.pacing; }
float Graphics_GetRefreshRate() { return g_display.timingRate; }

// Hands the result back unchanged so that it can wrap a call. A lost device goes to the console
// and silences later reports until CreateDevice clears the flag, since one loss makes many calls
// fail; other failures open a message box.
int Graphics_CheckHRESULT(int result, const char* call, const char* file, int line) {
  if (result == kGpuOk || g_display.deviceLost) return result;
  const char* cut = file ? file : "";
  // The cut keeps the separator: "src/gfx/graphics_display.cpp" is reported as
  // "/graphics_display.cpp".
  if (const char* s = std::strrchr(cut, '/')) cut = s;
  if (const char* s = std::strrchr(cut, '\\')) cut = s;
  char text[1024];
  int n = std::snprintf(text, sizeof text, "Win32 function failed: HRESULT: 0x%x\n\nCall: %s at line %d in file %s",
                        (unsigned)result, call ? call : "", line, cut);
  if (result == kGpuDeviceLost) {
    g_display.deviceLost = true;
    // snprintf returns the length the whole text would have had, so a cut-off message gives n at
    // or above the buffer size and nothing may be appended.
    if (n > 0 && n < (int)sizeof text)
      std::snprintf(text + n, sizeof text - (size_t)n, "\nDevice lost - reason: 0x%x\n", (unsigned)result);
    ErrorConsole->Output("%s", text);
    return result;
  }
  Common_ShowMessage(text);
  return result;
}

namespace {
// Its function pointers are null until an overlay is installed, so each one is tested before it is
// called.
GraphicsOverlay g_overlay;
int32_t g_overlayFlags = 0;
}  // namespace

void Graphics_DialogHook() {}

void Graphics_InstallOverlay(const GraphicsOverlay& overlay) { g_overlay = overlay; }
const GraphicsOverlay& Graphics_Overlay() { return g_overlay; }
// Returned by reference so that callers can set and clear single bits in place.
int32_t& Graphics_OverlayFlags() { return g_overlayFlags; }

void Graphics_InstallHooks() { MessageBox_SetDialogHook(Graphics_DialogHook); }

// Tries the factory for hardware first and then for the software rasteriser. Only the default
// factory falls back to the null device; an installed one that fails twice makes this return
// false. The previous device must already be deleted, because its pointer is simply overwritten.
bool Graphics_CreateDevice() {
  g_display.deviceLost = false;
  GraphicsDeviceFactory factory = g_display.factory ? g_display.factory : OpenGLFactory;
  std::string error;
  GpuDevice* gpu = factory(g_display.window, false, &error);
  if (!gpu) gpu = factory(g_display.window, true, &error);
  if (!gpu && !g_display.factory) {
    // No OpenGL at all: the game still runs on the null device, drawing nothing.
    ErrorConsole->Output("No graphics device (%s): nothing will be drawn\n", error.c_str());
    gpu = Gpu_CreateRecorder(false);
  }
  if (!gpu) {
    ErrorConsole->Output("No graphics device: %s\n", error.c_str());
    Graphics_CheckHRESULT(kGpuFailed, "", __FILE__, __LINE__);
    return false;
  }
  g_display.gpu = gpu;
  g_display.display = gpu->DisplayIndex();
  ++g_display.generation;
  ErrorConsole->Output(gpu->Info().software ? "DirectX11: Using warp device\n" : "DirectX11: Using hardware device\n");
  g_display.antialiasMask = gpu->Info().sampleMask;
  // Makes the next SetupSwapChain create a swap chain for this device instead of resizing one.
  g_display.swapChainMade = false;
  return true;
}

// Sets swap chain and back buffer to the same size, creating the chain on the first call for a
// device and resizing it afterwards. The back-buffer render target is not remade here, so callers
// that change the size on a running device do that themselves.
void Graphics_SetupSwapChain(void* window, int width, int height, int flags) {
  GpuDevice* gpu = g_display.gpu;
  g_display.window = window;
  g_display.flags = flags;
  // A size of 0 becomes 1, so a window without client area still gets a valid swap chain. The
  // sizes are stored even without a device.
  g_display.swapWidth = g_display.backBufferWidth = std::max(width, 1);
  g_display.swapHeight = g_display.backBufferHeight = std::max(height, 1);
  if (!gpu) return;
  GpuStatus status;
  if (!g_display.swapChainMade) {
    GpuDisplayMode mode;
    if (gpu->GetDisplayMode(&mode)) g_display.displayWidth = mode.width, g_display.displayHeight = mode.height;
    status = gpu->ConfigureSwapChain(g_display.swapWidth, g_display.swapHeight, Win().fullscreenRequested);
    g_display.swapChainMade = true;
    // The fullscreen request stays set while the obtained state is false, which lets a later call
    // try again.
    if (status == kGpuOccluded && Win().fullscreenRequested) {
      ErrorConsole->Output("Couldn't set app to fullscreen as it's occluded by something. Will try again later...\n");
      Win().fullscreen = false;
    } else {
      if (status != kGpuOk) Graphics_CheckHRESULT(status, "pDXGIFactory->CreateSwapChain", __FILE__, __LINE__);
      Win().fullscreen = Win().fullscreenRequested;
    }
  } else {
    ErrorConsole->Output("Resizing swap chain...\n");
    // Raised only around the resize, so that code sharing the window state can tell a size change
    // made here from one made by the user.
    Win().swapChainResizing = true;
    status = gpu->ConfigureSwapChain(g_display.swapWidth, g_display.swapHeight, Win().fullscreenRequested);
    Win().swapChainResizing = false;
    // RecreateDevice calls this function again with the new size already stored and the swap chain
    // marked as not made. That inner call does the remaining work, so this one must stop here.
    if (status == kGpuDeviceLost) {
      Graphics_RecreateDevice();
      return;
    }
    if (status == kGpuOccluded) {
      ErrorConsole->Output("Couldn't set app to fullscreen as it's occluded by something. Will try again later...\n");
      Win().fullscreen = false;
    } else {
      Graphics_CheckHRESULT(status, "g_SwapChain->ResizeBuffers", __FILE__, __LINE__);
      Win().fullscreen = Win().fullscreenRequested;
    }
  }
  // Without targets the viewport and the clear below apply to the swap chain itself, which then
  // starts out black.
  GpuTexture* none[4] = {};
  gpu->SetRenderTargets(none, nullptr);
  Graphics_SetViewport(0, 0, g_display.swapWidth, g_display.swapHeight);
  const float black[4] = {0, 0, 0, 1};
  gpu->Clear(black, true, false);
  // -1 means that no size is pending; the request counts as met.
  Win().requestedWidth = Win().requestedHeight = -1;
  PublishSizes();
}

// The device has to exist before the display mode can be asked for, and the swap chain before the
// device objects are made. Returns false only when no device could be made.
bool Graphics_Init(void* window, int width, int height, int flags) {
  MainWindowState& w = Win();
  g_display.window = window;
  if (window) w.notShownYet = true;
  if (flags & kInitFullscreen) {
    // Saves the size asked for before the display's size replaces it below; ApplyWindowMode
    // returns to it when fullscreen is left.
    w.windowedWidth = width;
    w.windowedHeight = height;
    w.fullscreenRequested = w.fullscreen = g_display.fullscreenStyle = true;
  } else {
    w.fullscreenRequested = false;
  }
  g_display.antialias = 0;
  g_display.vsync = (flags & kInitVSync) != 0;
  g_display.flags = flags;
  if (!Graphics_CreateDevice()) return false;
  if (flags & kInitFullscreen) {
    GpuDisplayMode mode;
    if (g_display.gpu->GetDisplayMode(&mode)) width = mode.width, height = mode.height;
  }
  w.lastWindowedWidth = width;
  w.lastWindowedHeight = height;
  Graphics_SetupSwapChain(window, width, height, flags);
  MakeDeviceObjects();
  return true;
}

// The size and flags come from g_display, so the new device continues as the old one did. If no
// device can be made, the pointer stays null and callers have to test it again.
void Graphics_RecreateDevice() {
  if (g_display.gpu) {
    GR_Surface_FreeAll();
    ReleaseDeviceObjects();
    Graphics_ResetRenderTargetStack();
    delete g_display.gpu;
    g_display.gpu = nullptr;
  }
  if (!Graphics_CreateDevice()) return;
  Graphics_SetupSwapChain(g_display.window, g_display.backBufferWidth, g_display.backBufferHeight, g_display.flags);
  MakeDeviceObjects();
}

// Targets are unbound before the surfaces and textures behind them are freed. The batch memory is
// not part of the device and goes even when there is none.
void Graphics_Shutdown() {
  if (g_display.gpu) {
    GpuTexture* none[4] = {};
    g_display.gpu->SetRenderTargets(none, nullptr);
    GR_Surface_FreeAll();
    ReleaseDeviceObjects();
    Graphics_ResetRenderTargetStack();
    delete g_display.gpu;
    g_display.gpu = nullptr;
  }
  Graphics_ReleaseBatchMemory();
  g_display.swapChainMade = false;
  g_display.frameBegun = false;
}

void Graphics_BeginFrame() {
  g_display.presented = false;
  if (g_display.frameBegun || !g_display.gpu) return;
  PublishSizes();
  Graphics_ResetTextureStages();
  (void)Graphics_SetRenderTarget(0, Graphics_GetBackBufferTarget());  // (target 0 always takes)
  g_display.frameBegun = true;
  if (g_overlay.resetBars) g_overlay.resetBars();
}

// The overlay draws before the flush so that its vertices still belong to this frame. The begun
// flag is cleared even if the device went away meanwhile, so the next BeginFrame can start.
void Graphics_EndFrame() {
  if (!g_display.frameBegun) return;
  if (g_overlay.draw) g_overlay.draw();
  if (g_display.gpu) {
    Graphics_Flush();
    Graphics_AdvanceFrameStamp();
  }
  g_display.frameBegun = false;
}

void Graphics_Present() {
  g_display.presented = true;
  if (!g_display.gpu) return;
  ShowWindowOnce();
  CopyBackBufferToSwapChain();
  Graphics_SwapBuffers();
  // SwapBuffers may have rebuilt a lost device and failed, so the pointer is tested again.
  if (!g_display.gpu) return;
  // The window moved to another monitor: its vertical blank may work there,
  // so the sleep-based fallback is dropped and the wait times start afresh.
  const int display = g_display.gpu->DisplayIndex();
  if (display != g_display.display) {
    g_display.display = display;
    g_display.pacing.vsyncFallback = false;
    EmptyWaitRing();
  }
  // There is no compositor to ask for its timing here, so the rate is the
  // display mode's alone (it is not lowered to a compositor's rate).
  GpuDisplayMode mode;
  if (g_display.gpu->GetDisplayMode(&mode) && mode.frequency > 0) {
    // Differences up to 1% are ignored. With 60 stored, a reported 59 gives 60 / 59, about 1.017,
    // and is taken; with 144 stored, 145 gives about 1.007 and is not.
    float f = (float)mode.frequency, r = g_display.timingRate;
    if (f / r > 1.01f || r / f > 1.01f) g_display.timingRate = f;
  }
}

// Sleep timing and the fallback leave pacing to others and follow the vsync setting. Otherwise
// WaitForVSync paces the frame, and the interval is 0 only when vblanksPerFrame is 0; a late frame
// with a count of 1 is still presented with interval 1.
void Graphics_SwapBuffers() {
  FramePacing& p = g_display.pacing;
  p.lastWaitTime = 0;
  if (p.displayResetPending || !g_display.gpu) return;
  int interval;
  if (p.sleepTiming || p.vsyncFallback) {
    interval = g_display.vsync ? 1 : 0;
  } else {
    uint64_t start = Timing_Time();
    bool late = Graphics_WaitForVSync();
    p.lastWaitTime = (int64_t)(Timing_Time() - start);
    interval = !late ? 1 : (p.vblanksPerFrame != 0 ? 1 : 0);
  }
  GpuStatus status = g_display.gpu->Present(interval);
  if (status == kGpuDeviceLost) {
    Graphics_RecreateDevice();
  } else if (status == kGpuOccluded) {
    // An active window that is occluded sets up its swap chain again, which also retries a pending
    // fullscreen request. The sleep of one second keeps this from repeating every frame. An
    // inactive window just skips it.
    if (Win().appActive) {
      Graphics_SetupSwapChain(g_display.window, g_display.backBufferWidth, g_display.backBufferHeight, g_display.flags);
      Graphics_RecreateBackBufferTarget();
      Timing_Sleep(1000000);
    }
  } else if (status != kGpuOk) {
    Graphics_CheckHRESULT(status, "", __FILE__, __LINE__);
  }
}

// Sleeps through most of the time left in the frame and lets the vertical blank end the wait
// exactly. The difference between the real and the wanted frame length is carried over in
// accumulator, so that small errors even out.
bool Graphics_WaitForVSync() {
  DisplayModule& d = g_display;
  FramePacing& p = d.pacing;
  d.previousEnd = d.lastEnd;
  int64_t now = (int64_t)Timing_Time();
  // On the first call nothing has elapsed yet; previousEnd stays -1, which also skips the
  // accumulator update below.
  if (d.lastEnd < 0) d.lastEnd = now;
  float refresh = 1000000.0f / d.timingRate;
  int64_t framePeriod = (int64_t)(1000000.0 / std::max(p.targetFrameRate, 1));
  bool result;
  if (p.displayResetPending) {
    result = false;
  } else if (p.vblanksPerFrame <= 0) {
    result = true;
  } else {
    int64_t elapsed = now - d.lastEnd;
    if (elapsed - d.accumulator >= framePeriod) {
      result = true;
    } else {
      // Wakes 0.9 of a refresh before the frame is due, leaving the rest to the vertical blank. At
      // 60 Hz with a target of 30 and 5000 elapsed, that is 33333 - 15000 - 5000 = 13333
      // microseconds; with a target of 60 the result is negative and becomes no sleep.
      float sleep = (float)framePeriod - 0.9f * refresh - (float)elapsed + (float)d.accumulator;
      Timing_Sleep(std::clamp((int64_t)sleep, (int64_t)0, (int64_t)1000000));
      uint64_t before = Timing_Time();
      if (!d.gpu || !d.gpu->WaitForVBlank()) {
        ErrorConsole->Output(
            "Vsync timing not supported in this output configuration - reverting to sleep-based timing\n");
        p.vsyncFallback = true;
        EmptyWaitRing();
      } else {
        int64_t wait = (int64_t)(Timing_Time() - before);
        int next = (d.writeIndex + 1) % kWaitRing;
        // The ring is full: the oldest wait is dropped, and its share of the overlong count with
        // it, before its slot is needed.
        if (next == d.readIndex) {
          if ((float)d.waits[d.readIndex] > 1.1f * refresh) --d.overlong;
          d.readIndex = (d.readIndex + 1) % kWaitRing;
        }
        d.waits[d.writeIndex] = wait;
        if ((float)wait > 1.1f * refresh) ++d.overlong;
        d.writeIndex = next;
        // A wait is too long above 1.1 refreshes, about 18333 microseconds at 60 Hz. Ten of them
        // among the waits kept show that the blank cannot be relied on. The fallback lasts until
        // the window changes display or ApplyWindowMode runs.
        if (d.overlong >= 10) {
          ErrorConsole->Output("Vsync wait times out of bounds - reverting to sleep based timing\n");
          p.vsyncFallback = true;
          EmptyWaitRing();
        }
      }
      result = false;
    }
  }
  d.lastEnd = (int64_t)Timing_Time();
  if (d.previousEnd >= 0) {
    // A frame of 18000 against a period of 16666 adds -1334, so the next one is due 1334
    // microseconds sooner. The bound of one refresh keeps a long stall from being made up by a run
    // of unpaced frames.
    d.accumulator += d.previousEnd - d.lastEnd + framePeriod;
    int64_t bound = (int64_t)refresh;
    d.accumulator = std::clamp(d.accumulator, -bound, bound);
  }
  return result;
}

// Brings swap chain, window and back-buffer target in line with the requested mode and size.
// SetupSwapChain overwrites the stored sizes and clears the request, so everything derived from
// them is worked out before it is called.
void Graphics_ApplyWindowMode() {
  DisplayModule& d = g_display;
  MainWindowState& w = Win();
  GpuDevice* gpu = d.gpu;
  d.pacing.vsyncFallback = false;
  // Leaving fullscreen turns the saved windowed size into the pending request, unless a newer
  // request exists. With 800 x 600 saved under a 1920 x 1080 screen, the window goes back to 800 x
  // 600. The saved size is then zeroed so that it is used once.
  if (!w.fullscreenRequested && w.windowedWidth > 0 && d.fullscreenStyle) {
    if (w.requestedWidth < 0) w.requestedWidth = w.windowedWidth, w.requestedHeight = w.windowedHeight;
    w.windowedWidth = w.windowedHeight = 0;
  }
  bool pending = w.requestedWidth >= 0;
  int targetW = pending ? w.requestedWidth : d.backBufferWidth, targetH = pending ? w.requestedHeight : d.backBufferHeight;
  bool same = targetW == d.backBufferWidth && targetH == d.backBufferHeight;
  if (same) w.keepPosition = true;
  int width = d.backBufferWidth, height = d.backBufferHeight;
  if (w.fullscreenRequested) {
    // Saves the windowed size on entering fullscreen only; on later calls in fullscreen the saved
    // one must survive.
    if (!d.fullscreenStyle) w.windowedWidth = w.lastWindowedWidth, w.windowedHeight = w.lastWindowedHeight;
    d.fullscreenStyle = true;
    GpuDisplayMode mode;
    if (gpu && gpu->GetDisplayMode(&mode)) width = mode.width, height = mode.height;
    // The display's size wins in fullscreen, so a size asked for meanwhile is only recorded as the
    // last windowed size.
    if (pending) w.lastWindowedWidth = w.requestedWidth, w.lastWindowedHeight = w.requestedHeight;
    if (!w.keepPosition) ErrorConsole->Output("Resizing fullscreen window...\n");
    Graphics_SetupSwapChain(d.window, width, height, d.flags);
  } else {
    bool leaving = d.fullscreenStyle;
    d.fullscreenStyle = false;
    if (pending) {
      width = w.requestedWidth, height = w.requestedHeight;
      w.lastWindowedWidth = width, w.lastWindowedHeight = height;
    } else if ((!same || leaving) && w.lastWindowedWidth > 0) {
      width = w.lastWindowedWidth, height = w.lastWindowedHeight;
    }
    Graphics_SetupSwapChain(d.window, width, height, d.flags);
    if (gpu && (!same || leaving)) {
      if (!w.keepPosition) ErrorConsole->Output("Resizing window...\n");
      gpu->ResizeWindow(width, height, !w.keepPosition);
    }
  }
  // Holds for one change only.
  w.keepPosition = false;
  // The target must be remade at the new size before the clear, which gives its new pixels a
  // defined value.
  Graphics_RecreateBackBufferTarget();
  GR_D3D_SetWindowSize(d.backBufferWidth, d.backBufferHeight);
  Graphics_Clear(0, 1.0f, 7);
  w.requestedWidth = w.requestedHeight = -1;
  PublishSizes();
}

// Resizes the window ahead of the mode change and does not clear the request here, so
// ApplyWindowMode still finds it. Does nothing in fullscreen, where the display sets the size.
void Graphics_ApplyPendingWindowSize() {
  MainWindowState& w = Win();
  if (w.fullscreenRequested || w.requestedWidth < 0 || !g_display.gpu) return;
  g_display.gpu->ResizeWindow(w.requestedWidth, w.requestedHeight, false);
  GR_D3D_SetWindowSize(w.requestedWidth, w.requestedHeight);
}

// A level sharing no bit with the device's mask turns antialiasing off: with a mask of 6, level 4
// is kept and level 8 becomes 0.
void Graphics_SetAntialiasing(int level) { g_display.antialias = (g_display.antialiasMask & level) ? level : 0; }

int Graphics_GetAntialiasing() { return g_display.antialias; }

int Graphics_GetAntialiasingMask() { return g_display.antialiasMask; }

// SwapBuffers reads this only under sleep timing or the fallback.
void Graphics_SetVSync(bool on) { g_display.vsync = on; }

bool Graphics_GetVSync() { return g_display.vsync; }

int Graphics_GetInitFlags() { return g_display.flags; }

int Graphics_GetDisplayBitsPerPixel() {
  GpuDisplayMode m;
  return g_display.gpu && g_display.gpu->GetDisplayMode(&m) ? m.bitsPerPixel : -1;
}

// Gives -1 without a device or mode, and also when the display reports a rate of 0.
int Graphics_GetDisplayFrequency() {
  GpuDisplayMode m;
  return g_display.gpu && g_display.gpu->GetDisplayMode(&m) && m.frequency > 0 ? m.frequency : -1;
}

// The size read when the device's swap chain was first made, 0 before that; later mode changes do
// not update it.
int Graphics_GetDisplayWidth() { return g_display.displayWidth; }

int Graphics_GetDisplayHeight() { return g_display.displayHeight; }

int Graphics_GetWindowWidth() {
  int w = 0, h = 0;
  Graphics_GetWindowClientSize(&w, &h);
  return w;
}

int Graphics_GetWindowHeight() {
  int w = 0, h = 0;
  Graphics_GetWindowClientSize(&w, &h);
  return h;
}

// The mode lists bits per pixel before frequency, the reverse of the parameters here. The last
// argument is false to apply the mode; TestDisplayMode passes true.
bool Graphics_SetDisplayMode(int width, int height, int frequency, int bitsPerPixel) {
  return g_display.gpu && g_display.gpu->SetDisplayMode(GpuDisplayMode{width, height, bitsPerPixel, frequency}, false);
}

bool Graphics_SetDisplaySize(int width, int height) { return Graphics_SetDisplayMode(width, height, 0, 0); }

bool Graphics_SetDisplayBitsPerPixel(int bits) { return Graphics_SetDisplayMode(0, 0, 0, bits); }

bool Graphics_SetDisplayFrequency(int frequency) { return Graphics_SetDisplayMode(0, 0, frequency, 0); }

bool Graphics_TestDisplayMode(int width, int height, int frequency, int bitsPerPixel) {
  return g_display.gpu && g_display.gpu->SetDisplayMode(GpuDisplayMode{width, height, bitsPerPixel, frequency}, true);
}

// Desktop pixels become window pixels by taking off the window's corner: with the window at (100,
// 50), (300, 200) becomes (200, 150).
void Graphics_SetCursorPos(int x, int y) {
  if (Win().appActive) Window_SetMousePos(x - Window_GetX(), y - Window_GetY());
}

void Graphics_GetBackBufferSize(int* width, int* height) {
  *width = g_display.backBufferWidth;
  *height = g_display.backBufferHeight;
}

// Without a device there is no window to ask, so the back-buffer size stands in.
void Graphics_GetWindowClientSize(int* width, int* height) {
  if (g_display.gpu) {
    g_display.gpu->GetWindowSize(width, height);
  } else {
    *width = g_display.backBufferWidth;
    *height = g_display.backBufferHeight;
  }
}

// Flushes first so that vertices still in the batch show up in the pixels. Width and height are
// changed in place: on a target 640 wide, x = 600 with a width of 100 leaves 40. Returns null when
// nothing is left or there is no target, so callers must test it before using the size.
uint8_t* Graphics_ReadBackBuffer(int x, int y, int* width, int* height) {
  Graphics_Flush();
  DeviceTexture* back = Graphics_GetBackBufferTarget();
  if (!back || !width || !height) return nullptr;
  *width = std::min(*width, back->width - std::max(x, 0));
  *height = std::min(*height, back->height - std::max(y, 0));
  if (*width <= 0 || *height <= 0) return nullptr;
  return Graphics_ReadTexturePixels(back, x, y, *width, *height);
}
