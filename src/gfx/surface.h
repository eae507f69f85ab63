// Surfaces: off-screen pictures scripts and the room drawing pass draw into
// and then draw like textures. Each is a render-target texture of the
// texture table plus a record with its id and size. Drawing into one is
// bracketed by GR_Surface_SetTarget and GR_Surface_ResetTarget, which push
// and pop what is needed to come back (viewport, view or camera matrices,
// the 2D-projection flag, the four render targets) on the surface stack.
#pragma once
#include <cstdint>

class TBitmap;

struct SurfaceRecord {
  int32_t id;
  int32_t texture;  // texture-table id, -1 while it has none
  int32_t width, height;
};

constexpr int32_t kNoApplicationSurface = int32_t(0xFEEEDEADu);

int32_t GR_Surface_Create(int32_t width, int32_t height, int32_t id);
int32_t GR_Surface_CreateExt(int32_t width, int32_t height, int32_t id, int32_t kind);
void GR_Surface_Free(int32_t id, bool force);
// Frees every surface (device reset, shutdown).
void GR_Surface_FreeAll();
// Empties the surface table without freeing textures (already freed).
void GR_Surface_ClearTable();
bool GR_Surface_Resize(int32_t id, int32_t width, int32_t height);
bool GR_Surface_Exists(int32_t id);
SurfaceRecord* GR_Surface_Get(int32_t id);
int32_t GR_Surface_GetWidth(int32_t id);
int32_t GR_Surface_GetHeight(int32_t id);
int32_t GR_Surface_GetTexture(int32_t id);
bool GR_Surface_IsOnStack(int32_t id);
bool GR_Surface_SetTarget(uint32_t index, int32_t id);
bool GR_Surface_ResetTarget();
int32_t GR_Surface_GetTarget();
int32_t GR_Surface_GetTargetExt(uint32_t index);
int32_t GR_Surface_StackDepth();
bool GR_Surface_Draw(int32_t id, float x, float y);
bool GR_Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                        float alpha);
bool GR_Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha);
bool GR_Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, uint32_t colour, float alpha);
bool GR_Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha);
bool GR_Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool tileAcross, bool tileDown,
                          float visibleX, float visibleY, float visibleWidth, float visibleHeight, uint32_t colour,
                          float alpha);
// The longest side a surface has (surface_create refuses more).
constexpr int32_t kSurfaceMaxSide = 8192;
// A new 32-bit bitmap of the rectangle; zero pixels outside the surface.
// A side longer than a surface may have is refused with a script error
// before anything is allocated (null).
TBitmap* GR_Surface_GrabRect(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);
// The number of surfaces.
int32_t GR_Surface_Count();
// While the GUI pass runs, the room drawing pass gives the function that
// restores the GUI's viewport and projection: a reset that empties the stack
// calls it instead of restoring what was saved. Null outside the pass.
void GR_Surface_SetGUIRestore(void (*restore)());

// The application surface: its id (kNoApplicationSurface when there is
// none) and cached size, kept here in step with the surfaces.
int32_t Graphics_ApplicationSurfaceId();
void Graphics_SetApplicationSurfaceId(int32_t id);
// The application surface's size (0 x 0 when there is none).
void Graphics_GetApplicationSurfaceSize(int& width, int& height);
