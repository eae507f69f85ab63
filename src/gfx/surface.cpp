/*
 * Keeps surfaces as records that pair an id with a texture, and the stack of render targets that
 * scripts set and reset. Setting target 0 saves the viewport, the view or camera and the four
 * targets in a stack entry, then turns the device to the surface; resetting pops that entry and
 * puts them back. A change of target flushes the batch first, so earlier drawing lands where it
 * was meant to. The drawing calls look up the id's texture and hand over to the texture functions.
 */
#include "gfx/surface.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/id_counter.h"
#include "base/console.h"
#include "base/hash_table.h"
#include "base/memory_manager.h"
#include "gfx/bitmap.h"
#include "gfx/camera_manager.h"
#include "gfx/device_texture.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_display.h"
#include "gfx/graphics_error.h"
#include "gfx/texture_quads.h"
#include "gfx/texture_table.h"
#include "gfx/transform_stack.h"
#include "gfx/vertex_batcher.h"
#include "value/script_error.h"

namespace {

// The drawing state from before a target was set, for GR_Surface_ResetTarget to restore. view
// holds x, y, width, height and angle; the two matrices are filled only when cameraStored is true.
struct SurfaceStackEntry {
  int32_t viewport[4];
  float view[5];
  float projection[16], viewMatrix[16];
  bool cameraStored;
  bool projection2D;
  int32_t targets[4];
};

constexpr int kStackSize = 17;

struct SurfaceModule {
  std::vector<SurfaceRecord*> records;  // by insertion; ids are looked up by value
  int32_t nextId = 0;
  int32_t targets[4] = {-1, -1, -1, -1};
  int32_t appId = kNoApplicationSurface;
  // A copy of the application surface's size, kept apart from its record: it drops to 1 x 1 while
  // the surface is resized or when its texture cannot be made.
  int32_t appWidth = -1, appHeight = -1;
  SurfaceStackEntry stack[kStackSize];
  int32_t depth = 0;
  void (*guiRestore)() = nullptr;
};
SurfaceModule g_surfaces;

SurfaceRecord* Find(int32_t id) {
  for (SurfaceRecord* r : g_surfaces.records)
    if (r->id == id) return r;
  return nullptr;
}

void Remove(int32_t id) {
  auto& v = g_surfaces.records;
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i]->id == id) {
      delete v[i];
      v.erase(v.begin() + long(i));
      return;
    }
}

bool IsCurrentTarget(int32_t id) {
  return std::find(std::begin(g_surfaces.targets), std::end(g_surfaces.targets), id) != std::end(g_surfaces.targets);
}

// Unbinds and frees the record's texture, keeping the record.
void ReleaseTexture(SurfaceRecord* r) {
  // The target is reset before the texture is freed, since the device would otherwise go on
  // drawing into a freed texture.
  if (IsCurrentTarget(r->id)) GR_Surface_ResetTarget();
  if (r->texture >= 0) GR_Texture_Free(r->texture);
  r->texture = -1;
}

// A negative id makes a new record under an unused id. Another id gives its existing record a new
// texture, so scripts keep their handle, or returns -1 when there is no such record. The record's
// texture index is overwritten, so the old texture must be released by then, as GR_Surface_Resize
// does.
int32_t CreateWith(int32_t width, int32_t height, int32_t id, bool depth, int kind) {
  auto& s = g_surfaces;
  SurfaceRecord* r;
  if (id < 0) {
    id = s.nextId;
    while (Find(id)) id = IdCounter_After(id, 0);
    s.nextId = IdCounter_After(id, 0);
    r = new SurfaceRecord{id, -1, 0, 0};
    s.records.push_back(r);
  } else {
    r = Find(id);
    if (!r) return -1;
  }
  const int texture = GR_Texture_CreateEmpty(width, height, true, depth, kind);
  if (texture < 0) {
    if (id == s.appId) s.appWidth = s.appHeight = 1;
    // Without a texture the record is dropped, even one that existed before the call, so the id
    // stops existing.
    Remove(id);
    return -1;
  }
  r->texture = texture;
  r->width = width;
  r->height = height;
  if (id == s.appId) s.appWidth = width, s.appHeight = height;
  return id;
}

}  // namespace

int32_t GR_Surface_Create(int32_t width, int32_t height, int32_t id) { return CreateWith(width, height, id, false, 4); }

int32_t GR_Surface_CreateExt(int32_t width, int32_t height, int32_t id, int32_t kind) {
  return CreateWith(width, height, id, true, kind);
}

void GR_Surface_Free(int32_t id, bool force) {
  if (!force && id == g_surfaces.appId) return;
  Graphics_Flush();
  if (SurfaceRecord* r = Find(id)) ReleaseTexture(r);
  Remove(id);
}

void GR_Surface_FreeAll() {
  // A copy: resetting a target may not change the table, but freeing does.
  std::vector<SurfaceRecord*> all = g_surfaces.records;
  for (SurfaceRecord* r : all) ReleaseTexture(r);
  GR_Surface_ClearTable();
}

// Frees no textures: the caller has released them, as GR_Surface_FreeAll does, or they are gone
// already.
void GR_Surface_ClearTable() {
  for (SurfaceRecord* r : g_surfaces.records) delete r;
  g_surfaces.records.clear();
  g_surfaces.appId = kNoApplicationSurface;
  // With every target texture gone the stack names nothing.
  std::fill(std::begin(g_surfaces.targets), std::end(g_surfaces.targets), -1);
  g_surfaces.depth = 0;
}

// When refused for being on the stack the surface is untouched, but when the new texture cannot be
// made the surface is gone, though both return false.
bool GR_Surface_Resize(int32_t id, int32_t width, int32_t height) {
  if (GR_Surface_IsOnStack(id)) {
    GR_ScriptError(
        "Surface in use via surface_set_target(). It can not be resized until it has been removed from the surface "
        "stack.");
    return false;
  }
  SurfaceRecord* r = Find(id);
  if (!r) return false;
  Graphics_Flush();
  ReleaseTexture(r);
  r->width = r->height = 0;
  if (id == g_surfaces.appId) g_surfaces.appWidth = g_surfaces.appHeight = 1;
  return GR_Surface_Create(width, height, id) >= 0;
}

bool GR_Surface_Exists(int32_t id) { return Find(id) != nullptr; }
SurfaceRecord* GR_Surface_Get(int32_t id) { return Find(id); }

int32_t GR_Surface_GetWidth(int32_t id) {
  if (id == g_surfaces.appId) return g_surfaces.appWidth;
  SurfaceRecord* r = Find(id);
  return r ? r->width : -1;
}

int32_t GR_Surface_GetHeight(int32_t id) {
  if (id == g_surfaces.appId) return g_surfaces.appHeight;
  SurfaceRecord* r = Find(id);
  return r ? r->height : -1;
}

int32_t GR_Surface_GetTexture(int32_t id) {
  SurfaceRecord* r = Find(id);
  return r ? r->texture : -1;
}

// Looks through the targets in use now and those saved in the entries, since a reset would bind a
// saved one again. Free slots hold -1, so asking for -1 finds them.
bool GR_Surface_IsOnStack(int32_t id) {
  if (IsCurrentTarget(id)) return true;
  for (int32_t i = 0; i < g_surfaces.depth; ++i)
    for (int32_t t : g_surfaces.stack[i].targets)
      if (t == id) return true;
  return false;
}

int32_t GR_Surface_GetTarget() { return g_surfaces.targets[0]; }
int32_t GR_Surface_GetTargetExt(uint32_t index) { return index > 3 ? -1 : g_surfaces.targets[index]; }
int32_t GR_Surface_StackDepth() { return g_surfaces.depth; }

bool GR_Surface_SetTarget(uint32_t index, int32_t id) {
  auto& s = g_surfaces;
  if (index > 3) return false;
  if (id != s.targets[index]) {
    if (!Graphics_Device()) return false;
    Graphics_Flush();
  }
  SurfaceRecord* r = Find(id);
  if (!r) {
    GR_ScriptError("Trying to set a surface target that does not exist.");
    return false;
  }
  DeviceTexture* texture = GR_Texture_GetDeviceTexture(r->texture);
  if (!texture) return false;
  if (s.depth >= kStackSize) {
    GR_ScriptError("Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    return false;
  }
  // Targets 1 to 3 get no entry of their own: the entry pushed for target 0 holds the four
  // targets, and its reset brings them back.
  if (index != 0) {
    if (id == s.targets[index]) return true;
    s.targets[index] = id;
    return bool(Graphics_SetRenderTarget(int(index), texture));
  }
  SurfaceStackEntry& e = s.stack[s.depth++];
  GR_D3D_GetViewport(e.viewport);
  CCamera* camera = GR_IsLayerMode() ? CCameraManager::GetActiveCamera() : nullptr;
  e.cameraStored = camera != nullptr;
  if (camera) {
    e.view[0] = camera->GetViewX(), e.view[1] = camera->GetViewY(), e.view[2] = camera->GetViewWidth();
    e.view[3] = camera->GetViewHeight(), e.view[4] = camera->GetViewAngle();
    camera->GetProjMat(e.projection);
    camera->GetViewMat(e.viewMatrix);
  } else {
    GR_D3D_GetViewRect(e.view);
  }
  e.projection2D = GR_3D_Is2DProjection();
  std::copy(std::begin(s.targets), std::end(s.targets), e.targets);
  // Setting the same target again still keeps its entry, so its own reset has one to pop, but the
  // device is left alone.
  if (id == s.targets[0]) return true;
  if (!Graphics_PushRenderTargets()) {
    GR_ScriptError("surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    return false;
  }
  if (!Graphics_SetRenderTarget(0, texture)) return false;
  GR_D3D_SetViewport(0, 0, r->width, r->height);
  if (GR_IsLayerMode())
    Camera_SetDefaultViewRect(0, 0, float(r->width), float(r->height), 0);
  else
    GR_D3D_SetViewProjection(0, 0, float(r->width), float(r->height), 0);
  // Recorded after the device accepted the target, so a failed call leaves targets[0] as it was.
  s.targets[0] = id;
  GR_D3D_InvalidateViewBounds();
  return true;
}

// Pops one entry. With surface 5 set twice on an empty stack, the entries save -1 and then 5. The
// first reset finds 5 in both places and leaves the device targets alone; the second finds a
// difference, flushes, pops the device targets and restores the saved viewport and view, or calls
// guiRestore if one is installed. Without a device a changed target is not popped and the result
// is false.
bool GR_Surface_ResetTarget() {
  auto& s = g_surfaces;
  if (s.depth == 0) {
    GR_ScriptError("Unbalanced surface stack. you are trying to pop a surface that has not been set.");
    return false;
  }
  const SurfaceStackEntry& e = s.stack[s.depth - 1];
  const bool changed = !std::equal(std::begin(s.targets), std::end(s.targets), e.targets);
  if (changed) {
    if (!Graphics_Device()) return false;
    Graphics_Flush();
    Graphics_PopRenderTargets();
  }
  // Lowering depth clears nothing, so e can still be read below. Depth and targets are put back
  // before guiRestore runs, so it sees the restored state.
  --s.depth;
  std::copy(e.targets, e.targets + 4, s.targets);
  GR_3D_Set2DProjection(e.projection2D);
  if (s.guiRestore && s.depth == 0) {
    s.guiRestore();
  } else if (changed) {
    GR_D3D_SetViewport(e.viewport[0], e.viewport[1], e.viewport[2], e.viewport[3]);
    if (GR_IsLayerMode()) {
      CCamera* camera = CCameraManager::GetActiveCamera();
      Camera_SetViewRect(camera, e.view[0], e.view[1], e.view[2], e.view[3], e.view[4]);
      // The stored matrices go in after the view rectangle so that they have the last word over
      // it.
      if (camera && e.cameraStored) {
        camera->SetProjMat(e.projection);
        camera->SetViewMat(e.viewMatrix);
        camera->Apply();
      }
    } else {
      GR_D3D_SetViewProjection(e.view[0], e.view[1], e.view[2], e.view[3], e.view[4]);
    }
  }
  if (changed) GR_D3D_InvalidateViewBounds();
  return true;
}

// ---- drawing --------------------------------------------------------------------------

namespace {
// Angles come in as degrees and go to the texture functions as radians: 90 becomes about 1.5708.
constexpr float kDegToRad = 0.017453292f;
// Gives -1 both for an unknown id and for a record without a texture, so one test covers both in
// the drawing calls.
int TextureOf(int32_t id) {
  SurfaceRecord* r = Find(id);
  return r ? r->texture : -1;
}
}  // namespace

bool GR_Surface_Draw(int32_t id, float x, float y) {
  const int t = TextureOf(id);
  return t >= 0 && GR_Texture_DrawSimple(t, x, y);
}

bool GR_Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                        float alpha) {
  const int t = TextureOf(id);
  return t >= 0 && GR_Texture_DrawExt(t, 0, 0, x, y, xscale, yscale, angle * kDegToRad, colour, alpha);
}

bool GR_Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha) {
  SurfaceRecord* r = Find(id);
  if (!r || r->texture < 0) return false;
  // Keeps the divisions below from a zero size. A surface 64 wide drawn 160 wide gets an x scale
  // of 2.5.
  if (width <= 0 || height <= 0 || r->width <= 0 || r->height <= 0) return false;
  return GR_Texture_DrawExt(r->texture, 0, 0, x, y, width / float(r->width), height / float(r->height), 0, colour,
                            alpha);
}

bool GR_Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, uint32_t colour, float alpha) {
  const int t = TextureOf(id);
  // Raises an error where the other drawing calls just return false.
  if (t < 0) {
    GR_ScriptError("Trying to use non-existing surface.");
    return false;
  }
  return GR_Texture_DrawPart(t, left, top, width, height, x, y, xscale, yscale, 0, colour, alpha);
}

bool GR_Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                            float alpha) {
  const int t = TextureOf(id);
  return t >= 0 && GR_Texture_DrawGeneral(t, left, top, width, height, x, y, xscale, yscale, angle * kDegToRad, c1,
                                          c2, c3, c4, alpha);
}

bool GR_Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool tileAcross, bool tileDown,
                          float visibleX, float visibleY, float visibleWidth, float visibleHeight, uint32_t colour,
                          float alpha) {
  const int t = TextureOf(id);
  return t >= 0 && GR_Texture_DrawTiled(t, 0, 0, x, y, xscale, yscale, tileAcross, tileDown, visibleX, visibleY,
                                        visibleWidth, visibleHeight, colour, alpha);
}

TBitmap* GR_Surface_GrabRect(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!Graphics_Device() || width <= 0 || height <= 0) return nullptr;
  if (width > kSurfaceMaxSide || height > kSurfaceMaxSide) {
    VM_Error("Trying to grab %d x %d pixels from a surface: more than a surface holds (at most %d x %d)", width,
             height, kSurfaceMaxSide, kSurfaceMaxSide);
    return nullptr;
  }
  Graphics_Flush();
  SurfaceRecord* r = Find(id);
  DeviceTexture* t = r ? GR_Texture_GetDeviceTexture(r->texture) : nullptr;
  if (!t) return nullptr;
  // This only warns, and the grab goes on. With x 100 and width 60 on a texture 128 wide, 160 >
  // 128 prints the message and the last 32 columns come back as zero. The sum is taken in 64 bits
  // so that a large x cannot wrap.
  if (x < 0 || y < 0 || int64_t(x) + width > t->width || int64_t(y) + height > t->height)
    ErrorConsole->Output("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d", x, y, width,
                         height);
  // The read gives zero pixels wherever the rectangle leaves the texture.
  uint8_t* pixels = Graphics_ReadTexturePixels(t, x, y, width, height);
  if (!pixels) return nullptr;
  BitmapLoader* loader = BitmapLoader::Create(pixels, width, height);
  TBitmap* b = loader ? loader->GetBitmap(0) : nullptr;
  delete loader;
  KX_FREE(pixels);
  return b;
}

void GR_Surface_SetGUIRestore(void (*restore)()) { g_surfaces.guiRestore = restore; }

int32_t GR_Surface_Count() { return int32_t(g_surfaces.records.size()); }

int32_t Graphics_ApplicationSurfaceId() { return g_surfaces.appId; }
void Graphics_SetApplicationSurfaceId(int32_t id) {
  g_surfaces.appId = id;
  if (SurfaceRecord* r = Find(id)) g_surfaces.appWidth = r->width, g_surfaces.appHeight = r->height;
}

void Graphics_GetApplicationSurfaceSize(int& width, int& height) {
  // Asks for the record too, so after a failed resize this gives 0 x 0 while GR_Surface_GetWidth
  // still answers 1 from the kept size.
  if (g_surfaces.appId == kNoApplicationSurface || !Find(g_surfaces.appId)) {
    width = height = 0;
    return;
  }
  width = g_surfaces.appWidth;
  height = g_surfaces.appHeight;
}
