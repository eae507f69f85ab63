#include "gfx/graphics_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/message_box.h"
#include "core/process_messages.h"
#include "core/timing.h"
#include "game/debug_overlay.h"
#include "gfx/builtin_shaders.h"
#include "gfx/device_texture.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_states.h"
#include "gfx/matrix_interim.h"
#include "gfx/shader_table.h"
#include "gfx/surface.h"
#include "gfx/vertex_batcher.h"
#include "host/gpu.h"

namespace {

constexpr int kWaitRing = 60;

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
  bool fullscreenRequested = false, fullscreenObtained = false, fullscreenStyle = false;
  int savedWidth = -1, savedHeight = -1;
  int lastWidth = 640, lastHeight = 480;
  int pendingWidth = -1, pendingHeight = -1;
  bool keepPosition = false;
  bool vsync = true;
  int antialias = 0, antialiasMask = 0;
  float compositorRate = 60, timingRate = 60;
  bool deviceLost = false;
  bool frameBegun = false, presented = false;
  bool resizing = false;
  bool windowNotShown = false;
  bool applicationActive = true;
  int64_t lastEnd = -1, previousEnd = -1, accumulator = 0;
  int64_t waits[kWaitRing] = {};
  int writeIndex = 0, readIndex = 0, overlong = 0;
  FramePacing pacing;
};

DisplayModule g_display;

GpuDevice* OpenGLFactory(void* window, bool software, std::string* error) {
  GpuOpenGLOptions o;
  o.window = window;
  o.software = software;
  return Gpu_CreateOpenGL(o, error);
}

void EmptyWaitRing() {
  g_display.overlong = 0;
  g_display.writeIndex = g_display.readIndex = 0;
}

// Everything made on the device goes; CPU-side data stays for a rebuild.
void ReleaseDeviceObjects() {
  Graphics_FreeStandardTextures();
  Graphics_FreeBatchAndBuiltinShaders();
  Graphics_ReleaseShaderObjects();
  Graphics_ReleaseAllDeviceCopies();
  Graphics_ReleaseStateObjects();
}

void MakeDeviceObjects() {
  Graphics_CreateStandardTextures();
  Graphics_CreateBuiltinShaders();
  Graphics_RecreateShaderObjects();
  Graphics_MarkAllStatesDirty();
}

void CopyBackBufferToSwapChain() {
  DeviceTexture* back = Graphics_GetBackBufferTarget();
  if (!back) return;
  DeviceTexture* targets[4];
  DeviceTexture* depth = nullptr;
  Graphics_GetRenderTargets(targets, &depth);
  for (int i = 3; i >= 0; --i) Graphics_SetRenderTarget(i, nullptr);
  float saved[3][16], identity[16];
  Graphics_GetMatrix(kMatrixWorld, saved[0]);
  Graphics_GetMatrix(kMatrixView, saved[1]);
  Graphics_GetMatrix(kMatrixProjection, saved[2]);
  gfxm::Identity(identity);
  for (int type : {kMatrixWorld, kMatrixView, kMatrixProjection}) {
    Graphics_SetMatrix(type, identity);
    GR_D3D_InvalidateViewBounds();
  }
  Graphics_SaveStates();
  Graphics_SetRenderState(12, 0);
  Graphics_SetRenderState(24, 15);
  Graphics_SetRenderState(5, 0);
  Graphics_SetRenderState(8, 0);
  Graphics_SetRenderState(1, 0);
  Graphics_SetViewport(0, 0, g_display.swapWidth, g_display.swapHeight);
  auto* v = (VertexPosColourTex*)Graphics_AllocVerts(kPrimTriangleStrip, back, kFormatPosColourTex, 4);
  v[0] = VertexPosColourTex{0, 1, 0xFFFFFFFF, -1, -1, 0};
  v[1] = VertexPosColourTex{0, 0, 0xFFFFFFFF, -1, 1, 0};
  v[2] = VertexPosColourTex{1, 1, 0xFFFFFFFF, 1, -1, 0};
  v[3] = VertexPosColourTex{1, 0, 0xFFFFFFFF, 1, 1, 0};
  Graphics_Flush();
  Graphics_SetMatrices(saved[0], saved[1], saved[2]);
  GR_D3D_InvalidateViewBounds();
  Graphics_RestoreStates();
  Graphics_SetRenderState(12, 1);
  Graphics_SetViewport(0, 0, g_display.backBufferWidth, g_display.backBufferHeight);
  for (int i = 0; i < 4; ++i) Graphics_SetRenderTarget(i, targets[i]);
}

void ShowWindowOnce() {
  if (!g_display.windowNotShown) return;
  int times = (g_display.flags & 0x4000) ? 1 : 10;
  for (int i = 0; i < times; ++i) {
    g_display.gpu->ShowWindow();
    RunnerProcessMessages();
  }
  g_display.windowNotShown = false;
}

}  // namespace

void Graphics_SetDeviceFactory(GraphicsDeviceFactory factory) { g_display.factory = factory; }

GpuDevice* Graphics_Device() { return g_display.gpu; }

uint32_t Graphics_GetDeviceGeneration() { return g_display.generation; }

FramePacing& Graphics_GetFramePacing() { return g_display.pacing; }

int Graphics_CheckHRESULT(int result, const char* call, const char* file, int line) {
  if (result == kGpuOk || g_display.deviceLost) return result;
  const char* cut = file ? file : "";
  if (const char* s = std::strrchr(cut, '/')) cut = s;
  if (const char* s = std::strrchr(cut, '\\')) cut = s;
  char text[1024];
  int n = std::snprintf(text, sizeof text, "Win32 function failed: HRESULT: 0x%x\n\nCall: %s at line %d in file %s",
                        (unsigned)result, call ? call : "", line, cut);
  if (result == kGpuDeviceLost) {
    g_display.deviceLost = true;
    if (n > 0 && n < (int)sizeof text)
      std::snprintf(text + n, sizeof text - (size_t)n, "\nDevice lost - reason: 0x%x\n", (unsigned)result);
    ErrorConsole->Output("%s", text);
    return result;
  }
  Common_ShowMessage(text);
  return result;
}

void Graphics_DialogHook() {}

bool Graphics_CreateDevice() {
  g_display.deviceLost = false;
  GraphicsDeviceFactory factory = g_display.factory ? g_display.factory : OpenGLFactory;
  std::string error;
  GpuDevice* gpu = factory(g_display.window, false, &error);
  if (!gpu) gpu = factory(g_display.window, true, &error);
  if (!gpu) {
    ErrorConsole->Output("No graphics device: %s\n", error.c_str());
    Graphics_CheckHRESULT(kGpuFailed, "", __FILE__, __LINE__);
    return false;
  }
  g_display.gpu = gpu;
  ++g_display.generation;
  ErrorConsole->Output(gpu->Info().software ? "DirectX11: Using warp device\n" : "DirectX11: Using hardware device\n");
  g_display.antialiasMask = gpu->Info().sampleMask;
  g_display.swapChainMade = false;
  return true;
}

void Graphics_SetupSwapChain(void* window, int width, int height, int flags) {
  GpuDevice* gpu = g_display.gpu;
  g_display.window = window;
  g_display.flags = flags;
  g_display.swapWidth = g_display.backBufferWidth = std::max(width, 1);
  g_display.swapHeight = g_display.backBufferHeight = std::max(height, 1);
  if (!gpu) return;
  GpuStatus status;
  if (!g_display.swapChainMade) {
    GpuDisplayMode mode;
    if (gpu->GetDisplayMode(&mode)) g_display.displayWidth = mode.width, g_display.displayHeight = mode.height;
    status = gpu->ConfigureSwapChain(g_display.swapWidth, g_display.swapHeight, g_display.fullscreenRequested);
    g_display.swapChainMade = true;
    if (status == kGpuOccluded && g_display.fullscreenRequested) {
      ErrorConsole->Output("Couldn't set app to fullscreen as it's occluded by something. Will try again later...\n");
      g_display.fullscreenObtained = false;
    } else {
      if (status != kGpuOk) Graphics_CheckHRESULT(status, "pDXGIFactory->CreateSwapChain", __FILE__, __LINE__);
      g_display.fullscreenObtained = g_display.fullscreenRequested;
    }
  } else {
    ErrorConsole->Output("Resizing swap chain...\n");
    g_display.resizing = true;
    status = gpu->ConfigureSwapChain(g_display.swapWidth, g_display.swapHeight, g_display.fullscreenRequested);
    g_display.resizing = false;
    if (status == kGpuDeviceLost) {
      Graphics_RecreateDevice();
      return;
    }
    if (status == kGpuOccluded) {
      ErrorConsole->Output("Couldn't set app to fullscreen as it's occluded by something. Will try again later...\n");
      g_display.fullscreenObtained = false;
    } else {
      Graphics_CheckHRESULT(status, "g_SwapChain->ResizeBuffers", __FILE__, __LINE__);
      g_display.fullscreenObtained = g_display.fullscreenRequested;
    }
  }
  GpuTexture* none[4] = {};
  gpu->SetRenderTargets(none, nullptr);
  Graphics_SetViewport(0, 0, g_display.swapWidth, g_display.swapHeight);
  const float black[4] = {0, 0, 0, 1};
  gpu->Clear(black, true, false);
  g_display.pendingWidth = g_display.pendingHeight = -1;
}

bool Graphics_Init(void* window, int width, int height, int flags) {
  g_display.window = window;
  g_display.windowNotShown = window != nullptr;
  if (flags & kInitFullscreen) {
    g_display.savedWidth = width;
    g_display.savedHeight = height;
    g_display.fullscreenRequested = g_display.fullscreenObtained = g_display.fullscreenStyle = true;
  } else {
    g_display.fullscreenRequested = false;
  }
  g_display.antialias = 0;
  g_display.vsync = (flags & kInitVSync) != 0;
  g_display.flags = flags;
  if (!Graphics_CreateDevice()) return false;
  if (flags & kInitFullscreen) {
    GpuDisplayMode mode;
    if (g_display.gpu->GetDisplayMode(&mode)) width = mode.width, height = mode.height;
  }
  g_display.lastWidth = width;
  g_display.lastHeight = height;
  Graphics_SetupSwapChain(window, width, height, flags);
  MakeDeviceObjects();
  return true;
}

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

bool Graphics_BeginFrame() {
  g_display.presented = false;
  if (g_display.frameBegun || !g_display.gpu) return false;
  Graphics_ResetTextureStages();
  Graphics_SetRenderTarget(0, Graphics_GetBackBufferTarget());
  g_display.frameBegun = true;
  DebugOverlay_ResetBars();
  return true;
}

bool Graphics_EndFrame() {
  if (!g_display.frameBegun) return false;
  DebugOverlay_Draw();
  if (g_display.gpu) {
    Graphics_Flush();
    Graphics_AdvanceFrameStamp();
  }
  g_display.frameBegun = false;
  return true;
}

bool Graphics_Present() {
  g_display.presented = true;
  if (!g_display.gpu) return true;
  ShowWindowOnce();
  CopyBackBufferToSwapChain();
  Graphics_SwapBuffers();
  if (!g_display.gpu) return true;
  GpuDisplayMode mode;
  if (g_display.gpu->GetDisplayMode(&mode) && mode.frequency > 0) {
    float f = (float)mode.frequency, r = g_display.timingRate;
    if (f / r > 1.01f || r / f > 1.01f) g_display.timingRate = f;
  }
  return true;
}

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
    if (g_display.applicationActive) {
      Graphics_SetupSwapChain(g_display.window, g_display.backBufferWidth, g_display.backBufferHeight, g_display.flags);
      Graphics_RecreateBackBufferTarget();
      Timing_Sleep(1000000);
    }
  } else if (status != kGpuOk) {
    Graphics_CheckHRESULT(status, "", __FILE__, __LINE__);
  }
}

bool Graphics_WaitForVSync() {
  DisplayModule& d = g_display;
  FramePacing& p = d.pacing;
  d.previousEnd = d.lastEnd;
  int64_t now = (int64_t)Timing_Time();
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
        if (next == d.readIndex) {
          if ((float)d.waits[d.readIndex] > 1.1f * refresh) --d.overlong;
          d.readIndex = (d.readIndex + 1) % kWaitRing;
        }
        d.waits[d.writeIndex] = wait;
        if ((float)wait > 1.1f * refresh) ++d.overlong;
        d.writeIndex = next;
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
    d.accumulator += d.previousEnd - d.lastEnd + framePeriod;
    int64_t bound = (int64_t)refresh;
    d.accumulator = std::clamp(d.accumulator, -bound, bound);
  }
  return result;
}

bool Graphics_ApplyWindowMode() {
  DisplayModule& d = g_display;
  GpuDevice* gpu = d.gpu;
  d.pacing.vsyncFallback = false;
  if (!d.fullscreenRequested && d.savedWidth >= 0) {
    if (d.pendingWidth < 0) d.pendingWidth = d.savedWidth, d.pendingHeight = d.savedHeight;
    d.savedWidth = d.savedHeight = -1;
  }
  bool pending = d.pendingWidth >= 0;
  int targetW = pending ? d.pendingWidth : d.backBufferWidth, targetH = pending ? d.pendingHeight : d.backBufferHeight;
  bool same = targetW == d.backBufferWidth && targetH == d.backBufferHeight;
  if (same) d.keepPosition = true;
  int width = d.backBufferWidth, height = d.backBufferHeight;
  if (d.fullscreenRequested) {
    if (!d.fullscreenStyle) d.savedWidth = d.lastWidth, d.savedHeight = d.lastHeight;
    d.fullscreenStyle = true;
    GpuDisplayMode mode;
    if (gpu && gpu->GetDisplayMode(&mode)) width = mode.width, height = mode.height;
    if (pending) d.lastWidth = d.pendingWidth, d.lastHeight = d.pendingHeight;
    Graphics_SetupSwapChain(d.window, width, height, d.flags);
  } else {
    bool leaving = d.fullscreenStyle;
    d.fullscreenStyle = false;
    if (pending) {
      width = d.pendingWidth, height = d.pendingHeight;
      d.lastWidth = width, d.lastHeight = height;
    } else if (!same || leaving) {
      width = d.lastWidth, height = d.lastHeight;
    }
    Graphics_SetupSwapChain(d.window, width, height, d.flags);
    if (gpu && (!same || leaving)) {
      if (!d.keepPosition) ErrorConsole->Output("Resizing window...\n");
      gpu->ResizeWindow(width, height, !d.keepPosition);
    }
  }
  d.keepPosition = false;
  Graphics_RecreateBackBufferTarget();
  GR_D3D_SetWindowSize(d.backBufferWidth, d.backBufferHeight);
  Graphics_Clear(0, 1.0f, 7);
  d.pendingWidth = d.pendingHeight = -1;
  return true;
}

void Graphics_ApplyPendingWindowSize() {
  DisplayModule& d = g_display;
  if (d.fullscreenRequested || d.pendingWidth < 0 || !d.gpu) return;
  d.gpu->ResizeWindow(d.pendingWidth, d.pendingHeight, false);
  GR_D3D_SetWindowSize(d.pendingWidth, d.pendingHeight);
}

void Graphics_SetAntialiasing(int level) { g_display.antialias = (g_display.antialiasMask & level) ? level : 0; }

int Graphics_GetAntialiasing() { return g_display.antialias; }

int Graphics_GetAntialiasingMask() { return g_display.antialiasMask; }

void Graphics_SetVSync(bool on) { g_display.vsync = on; }

bool Graphics_GetVSync() { return g_display.vsync; }

int Graphics_GetInitFlags() { return g_display.flags; }

void Graphics_RequestFullscreen(bool on) { g_display.fullscreenRequested = on; }

bool Graphics_IsFullscreen() { return g_display.fullscreenObtained; }

void Graphics_SetPendingWindowSize(int width, int height) {
  g_display.pendingWidth = width;
  g_display.pendingHeight = height;
}

void Graphics_SetApplicationActive(bool active) { g_display.applicationActive = active; }

int Graphics_GetDisplayBitsPerPixel() {
  GpuDisplayMode m;
  return g_display.gpu && g_display.gpu->GetDisplayMode(&m) ? m.bitsPerPixel : -1;
}

int Graphics_GetDisplayFrequency() {
  GpuDisplayMode m;
  return g_display.gpu && g_display.gpu->GetDisplayMode(&m) && m.frequency > 0 ? m.frequency : -1;
}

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

bool Graphics_SetDisplayMode(int width, int height, int frequency, int bitsPerPixel) {
  return g_display.gpu && g_display.gpu->SetDisplayMode(GpuDisplayMode{width, height, bitsPerPixel, frequency}, false);
}

bool Graphics_SetDisplaySize(int width, int height) { return Graphics_SetDisplayMode(width, height, 0, 0); }

bool Graphics_SetDisplayBitsPerPixel(int bits) { return Graphics_SetDisplayMode(0, 0, 0, bits); }

bool Graphics_SetDisplayFrequency(int frequency) { return Graphics_SetDisplayMode(0, 0, frequency, 0); }

bool Graphics_TestDisplayMode(int width, int height, int frequency, int bitsPerPixel) {
  return g_display.gpu && g_display.gpu->SetDisplayMode(GpuDisplayMode{width, height, bitsPerPixel, frequency}, true);
}

void Graphics_GetBackBufferSize(int* width, int* height) {
  *width = g_display.backBufferWidth;
  *height = g_display.backBufferHeight;
}

void Graphics_GetWindowClientSize(int* width, int* height) {
  if (g_display.gpu) {
    g_display.gpu->GetWindowSize(width, height);
  } else {
    *width = g_display.backBufferWidth;
    *height = g_display.backBufferHeight;
  }
}

uint8_t* Graphics_ReadBackBuffer(int x, int y, int* width, int* height) {
  Graphics_Flush();
  DeviceTexture* back = Graphics_GetBackBufferTarget();
  if (!back || !width || !height) return nullptr;
  *width = std::min(*width, back->width - std::max(x, 0));
  *height = std::min(*height, back->height - std::max(y, 0));
  if (*width <= 0 || *height <= 0) return nullptr;
  return Graphics_ReadTexturePixels(back, x, y, *width, *height);
}
