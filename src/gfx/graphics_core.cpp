/*
 * Keeps the renderer's own record of window size, view, projection, fog and sampling, and passes
 * settings on to the graphics device or the render state manager. Start-up brings up the device,
 * sets a view over the whole window and makes a white texture; a frame then runs between
 * Start_Frame and End_Frame. A view becomes matrices plus an integer box, and that box is later
 * taken through the inverse world matrix to give the cull bounds. That last step is lazy: changes
 * mark it stale, and GR_D3D_UpdateViewBounds has to run before the cull bounds are read.
 */
#include "gfx/graphics_core.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/memory_manager.h"
#include "base/message_box.h"
#include "base/saturate.h"
#include "base/timing.h"
#include "gfx/bitmap.h"
#include "gfx/device_texture.h"
#include "gfx/graphics_display.h"
#include "gfx/graphics_states.h"
#include "base/matrix.h"
#include "gfx/render_state_manager.h"
#include "gfx/surface.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"
#include "gfx/vertex_buffer.h"
#include "host/window.h"
#include "vm/vm_profiler.h"

namespace {

struct CoreModule {
  int windowWidth = 640, windowHeight = 480;
  // Stays at -1 until GR_D3D_SetViewport runs with a device present.
  int viewport[4] = {-1, -1, -1, -1};
  float view[5] = {-1, -1, -1, -1, -1};
  ProjectionRecord projection = {true, 1.0f, 32000.0f};
  bool mode3D = false;
  bool layerMode = false;
  // Left, top, right, bottom, in that order; cullBounds has the same layout.
  int viewBounds[4] = {};
  int cullBounds[4] = {};
  bool cullStale = true;
  bool hidden = true;
  bool perspective = true;
  bool interpolate[8] = {true, true, true, true, true, true, true, true};
  bool repeat[8] = {};
  bool fogEnabled = false;
  int fogColour = 0;
  float fogStart = 0, fogEnd = 1;
  // -1 means that no white texture exists.
  int whiteId = -1;
  int64_t presentTime = 0;
};

CoreModule g_core;

bool HasDevice() { return Graphics_Device() != nullptr; }

// The largest back-buffer size: the window's client area (the screen's
// size in full screen).
void ClampToWindow(int* width, int* height) {
  // A window size of zero or less leaves the request as it is.
  int w = Graphics_GetWindowWidth(), h = Graphics_GetWindowHeight();
  if (w > 0) *width = std::min(*width, w);
  if (h > 0) *height = std::min(*height, h);
}

}  // namespace

void GR_SetLayerMode(bool on) { g_core.layerMode = on; }

bool GR_IsLayerMode() { return g_core.layerMode; }

bool GR_D3D_Get3DMode() { return g_core.mode3D; }

// Changes the flag alone. Depth testing and the matrices keep to the old mode until code that
// reads the flag, such as GR_D3D_SetHidden and GR_D3D_SetViewProjection, runs again.
void GR_D3D_Set3DModeFlag(bool on) { g_core.mode3D = on; }

bool GR_D3D_GetHidden() { return g_core.hidden; }

bool GR_D3D_GetPerspective() { return g_core.perspective; }

ProjectionRecord GR_D3D_GetProjection() { return g_core.projection; }

// Replaces the record without touching the device's matrices; the next GR_D3D_SetViewProjection
// overwrites it.
void GR_D3D_SetProjection(const ProjectionRecord& record) { g_core.projection = record; }

int GR_D3D_GetWhiteTextureId() { return g_core.whiteId; }

int64_t GR_D3D_GetPresentTime() { return g_core.presentTime; }

// Touches the record and not the device. Fog, repeat and depth testing reach the device when
// GR_D3D_ApplyDefaultStates next runs, while perspective waits for the next
// GR_D3D_SetViewProjection.
void GR_D3D_ResetShadowSettings() {
  g_core.hidden = true;
  std::fill(std::begin(g_core.repeat), std::end(g_core.repeat), false);
  std::fill(std::begin(g_core.interpolate), std::end(g_core.interpolate), true);
  g_core.perspective = true;
  g_core.fogEnabled = false;
  g_core.fogColour = 0;
  g_core.fogStart = 0;
  g_core.fogEnd = 1;
}

bool GR_D3D_Init(void* window, int width, int height, int flags) {
  if (!Graphics_Init(window, width, height, flags)) return false;
  int bits = Graphics_GetDisplayBitsPerPixel();
  // The depth is known once the device is up, so a refusal has to shut the device down again
  // before returning.
  if (bits != 16 && bits != 32) {
    Common_ShowMessage(
        "This program requires 16-bit (High Color) or 32-bit (Full Color) mode. Please change this in your display "
        "properties and run again.");
    Graphics_Shutdown();
    return false;
  }
  ClampToWindow(&width, &height);
  g_core.windowWidth = width;
  g_core.windowHeight = height;
  float identity[16];
  Matrix_Identity(identity);
  Graphics_SetMatrix(kMatrixWorld, identity);
  // Clearing the table makes any earlier white texture id meaningless, hence the -1 that follows.
  GR_Texture_ClearTable();
  g_core.whiteId = -1;
  g_RenderStateManager.Reset();
  GR_D3D_ApplyDefaultStates();
  Graphics_Clear(0, 1.0f, 7);
  if (HasDevice()) {
    Graphics_Flush();
    GR_D3D_SetViewport(0, 0, width, height);
  }
  GR_D3D_SetViewProjection(0, 0, (float)width, (float)height, 0);
  if (Graphics_Overlay().init) Graphics_Overlay().init();
  if (g_core.whiteId == -1) {
    const uint32_t white = 0xFFFFFFFF;
    g_core.whiteId = GR_Texture_Create(1, 1, &white, 4);
  }
  return true;
}

// The four-argument call selects the overload above, so this does not call itself.
bool GR_D3D_Init(int32_t width, int32_t height, uint32_t flags) {
  return GR_D3D_Init((void*)Host_GetSDLWindow(), width, height, (int)flags);
}

void GR_Shutdown() { GR_D3D_Shutdown(); }

void Texture_FreeAll() { GR_Texture_FreeAll(); }

void GR_D3D_ApplyDefaultStates() {
  if (!HasDevice()) return;
  Graphics_SetBaseTextureStage(0);
  Graphics_ResetStates();
  g_RenderStateManager.SetRenderState(kRS_AlphaBlendEnable, 1);
  // Depth testing needs both the 3D mode and the hidden setting; either one alone leaves it off.
  g_RenderStateManager.SetRenderState(kRS_ZEnable, g_core.mode3D && g_core.hidden ? 1 : 0);
  // The stored start and end were cut to 16-bit whole numbers when set, so casting them back to
  // int loses nothing.
  GR_D3D_SetFog(g_core.fogEnabled, g_core.fogColour, (int)g_core.fogStart, (int)g_core.fogEnd);
  Graphics_SetTexture(0, nullptr);
  // The start-up flags decide here, not the record: all eight interpolate entries are overwritten.
  GR_D3D_SetInterpolation((Graphics_GetInitFlags() & kInitInterpolate) != 0);
  Graphics_Flush();
  // Stage 0 speaks for all eight stages, so a different repeat set on another stage is lost.
  GR_D3D_SetRepeat(g_core.repeat[0]);
  g_RenderStateManager.FlushAll();
}

void GR_D3D_ResetDisplay() {
  GR_Surface_FreeAll();
  Graphics_ApplyWindowMode();
  Graphics_Clear(0, 1.0f, 7);
  // The layer mode keeps the states it has and only flushes the manager; otherwise the defaults
  // are applied again.
  if (g_core.layerMode) g_RenderStateManager.FlushAll();
  else GR_D3D_ApplyDefaultStates();
}

void GR_D3D_ApplyRequestedWindowSize() { Graphics_ApplyPendingWindowSize(); }

// Everything that lives on the device is released before Graphics_Shutdown takes the device away.
// Resetting the id to -1 keeps a second call from freeing the same white texture twice.
void GR_D3D_Shutdown() {
  if (Graphics_Overlay().shutdown) Graphics_Overlay().shutdown();
  if (g_core.whiteId >= 0) GR_Texture_Free(g_core.whiteId);
  g_core.whiteId = -1;
  GR_Surface_FreeAll();
  VertexBuffer_ReleaseDeviceCopies();
  Graphics_Shutdown();
}

bool Start_Frame() {
  if (!HasDevice()) return false;
  ProfilerRunnerScope scope(25);
  Graphics_BeginFrame();
  return true;
}

// Ends the frame with or without showing it. The profiler scope lasts until the return, so it
// covers the presenting or the waiting too.
bool End_Frame(bool present) {
  if (!HasDevice()) return false;
  ProfilerRunnerScope scope(26);
  Graphics_EndFrame();
  if (present) {
    uint64_t start = Timing_Time();
    Graphics_Present();
    int64_t took = (int64_t)(Timing_Time() - start);
    // The frame pacing wait is taken out: a present that took 5000 units, 3000 of them waiting, is
    // stored as 2000.
    g_core.presentTime = took - Graphics_GetFramePacing().lastWaitTime;
  } else {
    Graphics_WaitForVSync();
    g_core.presentTime = 0;
  }
  return true;
}

void GR_D3D_SetWindowSize(int width, int height) {
  ClampToWindow(&width, &height);
  // The comparison comes after the clamp, so asking for 1024 by 768 in an 800 by 600 window that
  // is already filled changes nothing and keeps the current view.
  if (width == g_core.windowWidth && height == g_core.windowHeight) return;
  g_core.windowWidth = width;
  g_core.windowHeight = height;
  if (HasDevice()) {
    Graphics_Flush();
    GR_D3D_SetViewport(0, 0, width, height);
  }
  GR_D3D_SetViewProjection(0, 0, (float)width, (float)height, 0);
}

void GR_D3D_GetWindowSize(int* width, int* height) {
  *width = g_core.windowWidth;
  *height = g_core.windowHeight;
}

void GR_D3D_SetViewport(int x, int y, int width, int height) {
  if (!HasDevice()) return;
  // What is already batched must go out under the old viewport, before the new one is set.
  Graphics_Flush();
  g_core.viewport[0] = x, g_core.viewport[1] = y, g_core.viewport[2] = width, g_core.viewport[3] = height;
  Graphics_SetViewport(x, y, width, height);
  GR_D3D_InvalidateViewBounds();
}

void GR_D3D_GetViewport(int out[4]) { std::copy(g_core.viewport, g_core.viewport + 4, out); }

void GR_D3D_SetViewProjection(float x, float y, float w, float h, float angle) {
  float* v = g_core.view;
  v[0] = x, v[1] = y, v[2] = w, v[3] = h, v[4] = angle;
  GR_D3D_SetViewBounds(x, y, w, h, angle);
  float cx = x + w * 0.5f, cy = y + h * 0.5f;
  // Degrees become negated radians. An angle of 90 gives an up vector of about (-1, 0), and an
  // angle of 0 gives (0, 1).
  float a = angle * -0.017453292f;
  float up[3] = {(float)std::sin((double)a), (float)std::cos((double)a), 0};
  float target[3] = {cx, cy, 0};
  float view[16], projection[16];
  if (g_core.mode3D && g_core.perspective) {
    // The eye stands back by the view's width. The frustum is 1 wide at distance 1 and so w wide
    // at distance w, which makes the plane z = 0 fill the view exactly.
    float eye[3] = {cx, cy, -w};
    Matrix_LookAt(view, eye, target, up);
    Matrix_Perspective(projection, 1.0f, h / w, 1.0f, 32000.0f);
    g_core.projection = ProjectionRecord{false, 1.0f, 32000.0f};
  } else {
    // From z = -16000, with near 1 and far 32000, depths from -15999 to 16000 are visible.
    float eye[3] = {cx, cy, -16000.0f};
    Matrix_LookAt(view, eye, target, up);
    // The negative height flips the picture in 2D, so that y grows downwards; the 3D mode keeps y
    // upwards.
    Matrix_Ortho(projection, w, g_core.mode3D ? h : -h, 1.0f, 32000.0f);
    g_core.projection = ProjectionRecord{true, 1.0f, 32000.0f};
  }
  Graphics_SetMatrices(nullptr, view, projection);
  GR_D3D_InvalidateViewBounds();
}

void GR_D3D_GetViewRect(float out[5]) { std::copy(g_core.view, g_core.view + 5, out); }

// The view comes from scripts: bounds past the integers stop at their ends.
void GR_D3D_SetViewBounds(float x, float y, float w, float h, float angle) {
  int* b = g_core.viewBounds;
  // Without rotation the box is widened by 0.999 on each side, so that fractional edges stay
  // inside after conversion: a left edge at 10.5 is converted from 9.501.
  if (std::fabs(angle) < 0.001f) {
    b[0] = Saturate_ToInt32(x - 0.999f);
    b[1] = Saturate_ToInt32(y - 0.999f);
    b[2] = Saturate_ToInt32(x + w + 0.999f);
    b[3] = Saturate_ToInt32(y + h + 0.999f);
  } else {
    float r = angle * 0.017453292f;
    float s = std::fabs((float)std::sin((double)r)), c = std::fabs((float)std::cos((double)r));
    // The upright box around the turned view, about the same centre. For 640 by 480 at 90 degrees,
    // s is 1 and c is 0, so the box is 480 by 640 and runs from x + 80 to x + 560 and from y - 80
    // to y + 560.
    float bw = c * w + s * h, bh = s * w + c * h;
    b[0] = Saturate_ToInt32(x + (w - bw) * 0.5f);
    b[2] = Saturate_ToInt32(x + (w + bw) * 0.5f);
    b[1] = Saturate_ToInt32(y + (h - bh) * 0.5f);
    b[3] = Saturate_ToInt32(y + (h + bh) * 0.5f);
  }
  g_core.cullStale = true;
}

// The cull bounds depend on the world matrix as well as on the view, so code that changes that
// matrix has to call this.
void GR_D3D_InvalidateViewBounds() { g_core.cullStale = true; }

void GR_D3D_UpdateViewBounds() {
  if (!g_core.cullStale) return;
  float m[16];
  Graphics_GetMatrix(kMatrixWorld, m);
  if (!Matrix_Inverse(m)) {
    // A world matrix with no inverse (one that flattens z, say) still draws
    // in 2D, but which part of the room the view shows cannot be told from
    // it: nothing is culled.
    g_core.cullBounds[0] = g_core.cullBounds[1] = INT32_MIN;
    g_core.cullBounds[2] = g_core.cullBounds[3] = INT32_MAX;
    // Marked fresh even so, or the same matrix would be inverted again on each call.
    g_core.cullStale = false;
    return;
  }
  const int* b = g_core.viewBounds;
  const float corners[4][2] = {{(float)b[0], (float)b[1]}, {(float)b[2], (float)b[1]}, {(float)b[2], (float)b[3]},
                               {(float)b[0], (float)b[3]}};
  // Starting from the opposite extremes lets the first corner replace all four values.
  int minX = 0x7FFFFFFF, minY = 0x7FFFFFFF, maxX = (int)0x80000000, maxY = (int)0x80000000;
  for (const auto& c : corners) {
    // A point at z = 0 times the inverse world matrix, with the translation in m[12] and m[13]. If
    // the world shifts by +100 in x, m[12] is -100 and a view from 0 to 640 yields bounds from
    // -100 to 540. All four corners are needed, since under rotation any of them may be the
    // outermost.
    int x = Saturate_ToInt32(c[0] * m[0] + c[1] * m[4] + m[12]);
    int y = Saturate_ToInt32(c[0] * m[1] + c[1] * m[5] + m[13]);
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  g_core.cullBounds[0] = minX, g_core.cullBounds[1] = minY, g_core.cullBounds[2] = maxX, g_core.cullBounds[3] = maxY;
  g_core.cullStale = false;
}

void GR_D3D_GetViewBounds(int out[4]) { std::copy(g_core.viewBounds, g_core.viewBounds + 4, out); }

// Sets the box alone; the recorded view and the matrices stay as they were.
void GR_D3D_SetViewBoundsRect(const int bounds[4]) {
  std::copy(bounds, bounds + 4, g_core.viewBounds);
  g_core.cullStale = true;
}

// Copies the last computed result and does not refresh a stale one.
void GR_D3D_GetCullBounds(int out[4]) { std::copy(g_core.cullBounds, g_core.cullBounds + 4, out); }

TBitmap* GR_D3D_GrabScreenRect(int x, int y, int width, int height) {
  x = std::max(x, 0);
  y = std::max(y, 0);
  // In 64 bits: a script's corner and size may both be near the int32 edge.
  const int64_t sw = int64_t(g_core.viewBounds[2]) - g_core.viewBounds[0];
  const int64_t sh = int64_t(g_core.viewBounds[3]) - g_core.viewBounds[1];
  // The size is cut to what the view bounds leave beyond the corner: with a 640 wide view, x = 600
  // and a width of 100, 40 columns remain. Below one column or row the result is null.
  const int64_t fitWidth = std::min<int64_t>(width, sw - x), fitHeight = std::min<int64_t>(height, sh - y);
  if (fitWidth < 1 || fitHeight < 1) return nullptr;
  width = int(fitWidth);
  height = int(fitHeight);
  TBitmap* bitmap = TBitmap::Create();
  bitmap->SetPixelFormat(kPixelFormat32);
  bitmap->SetWidth(width);
  bitmap->SetHeight(height);
  // The read takes the size by pointer and may change it, so the copy below uses the smaller of
  // the two sizes in each direction.
  int w = width, h = height;
  uint8_t* pixels = Graphics_ReadBackBuffer(x, y, &w, &h);
  // If the read fails, the caller still receives a bitmap of the requested size, with no pixels
  // copied into it.
  if (pixels) {
    uint8_t* row = nullptr;
    int stride = 0;
    uint8_t* locked = bitmap->Lock(0, &row, &stride);
    // Source rows are packed at w * 4 bytes, while the bitmap has its own stride, so rows are
    // copied one at a time.
    for (int r = 0; locked && r < std::min(h, height); ++r)
      std::memcpy(locked + (size_t)r * stride, pixels + (size_t)r * w * 4, (size_t)std::min(w, width) * 4);
    bitmap->Unlock(locked);
    KX_FREE(pixels);
  }
  return bitmap;
}

uint32_t GR_D3D_GetPixel(int x, int y) {
  int w = 1, h = 1;
  uint8_t* p = Graphics_ReadBackBuffer(x, y, &w, &h);
  // A failed read gives 0, which a caller cannot tell from a pixel whose value is 0.
  if (!p) return 0;
  uint32_t v;
  std::memcpy(&v, p, 4);
  KX_FREE(p);
  return v;
}

void GR_D3D_SetBlendMode(int mode) {
  // The pair for mode 0 and for any mode not listed below.
  int src = 5, dst = 6;
  switch (mode) {
    case 1: src = 5, dst = 2; break;
    case 2: src = 5, dst = 4; break;
    case 3: src = 1, dst = 4; break;
    default: break;
  }
  GR_D3D_SetBlendModeExt(src, dst);
}

// The same pair serves colour and alpha, so separate alpha factors set earlier are overwritten.
void GR_D3D_SetBlendModeExt(int source, int destination) {
  g_RenderStateManager.SetRenderState(kRS_SrcBlend, source);
  g_RenderStateManager.SetRenderState(kRS_DestBlend, destination);
  g_RenderStateManager.SetRenderState(kRS_SrcBlendAlpha, source);
  g_RenderStateManager.SetRenderState(kRS_DestBlendAlpha, destination);
}

void GR_D3D_SetColourWriteEnable(bool red, bool green, bool blue, bool alpha) {
  // One bit per channel: red 1, green 2, blue 4, alpha 8. Red and alpha alone give 9, all four
  // give 15.
  g_RenderStateManager.SetRenderState(kRS_ColourWriteEnable, (int)red | (int)green << 1 | (int)blue << 2 | (int)alpha << 3);
}

void GR_D3D_SetAlphaTestEnable(bool on) {
  if (HasDevice()) g_RenderStateManager.SetRenderState(kRS_AlphaTestEnable, on ? 1 : 0);
}

void GR_D3D_SetAlphaTestRef(int value) { g_RenderStateManager.SetRenderState(kRS_AlphaRef, value); }

bool GR_D3D_GetAlphaTestEnable() { return g_RenderStateManager.GetRenderState(kRS_AlphaTestEnable) != 0; }

int GR_D3D_GetAlphaTestRef() { return g_RenderStateManager.GetRenderState(kRS_AlphaRef); }

void GR_D3D_SetCulling(bool on) { g_RenderStateManager.SetRenderState(kRS_CullMode, on ? 2 : 0); }

void GR_D3D_SetShading(bool smooth) { g_RenderStateManager.SetRenderState(kRS_ShadeMode, smooth ? 2 : 1); }

void GR_D3D_SetLighting(bool on) { g_RenderStateManager.SetRenderState(kRS_Lighting, on ? 1 : 0); }

void GR_D3D_SetZWriteEnable(bool on) { g_RenderStateManager.SetRenderState(kRS_ZWriteEnable, on ? 1 : 0); }

void GR_D3D_SetHidden(bool on) {
  // Remembered in 2D as well, where depth testing stays off whatever is asked.
  g_core.hidden = on;
  g_RenderStateManager.SetRenderState(kRS_ZEnable, g_core.mode3D && on ? 1 : 0);
}

void GR_D3D_SetPerspective(bool on) { g_core.perspective = on; }

void GR_D3D_SetFog(bool enable, int colour, int start, int end) {
  g_core.fogEnabled = enable;
  // The top byte is forced to 255, so 0x000000FF is stored as 0xFF0000FF.
  g_core.fogColour = (int)(((uint32_t)colour & 0xFFFFFFu) | 0xFF000000u);
  // Distances are held as signed 16-bit values: 32000 is kept, while 40000 turns into -25536.
  g_core.fogStart = (float)(int16_t)start;
  g_core.fogEnd = (float)(int16_t)end;
  if (!enable) {
    g_RenderStateManager.SetRenderState(kRS_FogEnable, 0);
    return;
  }
  int kind = Graphics_GetFogKind();
  if (kind != 1 && kind != 2) {
    // With no usable kind of fog the call repeats itself once with fog off, so the record also
    // says that fog is disabled.
    GR_D3D_SetFog(false, colour, start, end);
    return;
  }
  g_RenderStateManager.SetRenderState(kRS_FogEnable, 1);
  if (kind == 1) {
    g_RenderStateManager.SetRenderState(kRS_FogTableMode, 3);
  } else {
    g_RenderStateManager.SetRenderState(kRS_FogVertexMode, 3);
    g_RenderStateManager.SetRenderState(kRS_RangeFogEnable, 1);
  }
  // The state manager takes integers, so the float's bits are copied and not its value: 1.0
  // travels as 0x3F800000.
  int32_t startBits, endBits;
  std::memcpy(&startBits, &g_core.fogStart, 4);
  std::memcpy(&endBits, &g_core.fogEnd, 4);
  g_RenderStateManager.SetRenderState(kRS_FogColour, g_core.fogColour);
  g_RenderStateManager.SetRenderState(kRS_FogStart, startBits);
  g_RenderStateManager.SetRenderState(kRS_FogEnd, endBits);
}

void GR_D3D_SetInterpolationExt(int stage, bool on) {
  if (stage < 0 || stage > 7) return;
  g_core.interpolate[stage] = on;
  g_RenderStateManager.SetSamplerState(stage, kSS_MagFilter, on ? 1 : 0);
  g_RenderStateManager.SetSamplerState(stage, kSS_MinFilter, on ? 1 : 0);
}

void GR_D3D_SetInterpolation(bool on) {
  for (int s = 0; s < 8; ++s) GR_D3D_SetInterpolationExt(s, on);
}

// Reports stage 0, though other stages may have been set differently; GR_D3D_GetRepeat does the
// same.
bool GR_D3D_GetInterpolation() { return g_core.interpolate[0]; }

void GR_D3D_SetRepeatExt(int stage, bool on) {
  if (stage < 0 || stage > 7) return;
  g_core.repeat[stage] = on;
  // The value runs opposite to the flag: repeat on is 0, off is 1.
  g_RenderStateManager.SetSamplerState(stage, kSS_AddressU, on ? 0 : 1);
  g_RenderStateManager.SetSamplerState(stage, kSS_AddressV, on ? 0 : 1);
}

void GR_D3D_SetRepeat(bool on) {
  for (int s = 0; s < 8; ++s) GR_D3D_SetRepeatExt(s, on);
}

bool GR_D3D_GetRepeat() { return g_core.repeat[0]; }

void GR_D3D_FlushBatch() { Graphics_Flush(); }
