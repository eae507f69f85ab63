// The graphics core between everything that draws and the back end: device
// set-up and tear-down, the frame bracket, the window (back-buffer) size, the
// viewport and the 2D view rectangle with its matrices, the visible area used
// to skip what cannot be seen, screen read-back and the older setting
// operations expressed through the render-state cache.
#pragma once
#include <cstdint>

class TBitmap;
struct TextureRecord;

bool GR_D3D_Init(void* window, int width, int height, int flags);
void GR_D3D_ApplyDefaultStates();
void GR_D3D_ResetDisplay();
void GR_D3D_ApplyRequestedWindowSize();
void GR_D3D_Shutdown();
bool Start_Frame();
bool End_Frame(bool present);

void GR_D3D_SetWindowSize(int width, int height);
void GR_D3D_GetWindowSize(int* width, int* height);
void GR_D3D_SetViewport(int x, int y, int width, int height);
void GR_D3D_GetViewport(int out[4]);
void GR_D3D_SetViewProjection(float x, float y, float width, float height, float angle);
// The view rectangle and angle last set (x, y, width, height, angle).
void GR_D3D_GetViewRect(float out[5]);
void GR_D3D_SetViewBounds(float x, float y, float width, float height, float angle);
void GR_D3D_InvalidateViewBounds();
void GR_D3D_UpdateViewBounds();
// Room-space bounds as left, top, right, bottom.
void GR_D3D_GetViewBounds(int out[4]);
void GR_D3D_SetViewBoundsRect(const int bounds[4]);
void GR_D3D_GetCullBounds(int out[4]);

TBitmap* GR_D3D_GrabScreenRect(int x, int y, int width, int height);
uint32_t GR_D3D_GetPixel(int x, int y);

void GR_D3D_SetBlendMode(int mode);
void GR_D3D_SetBlendModeExt(int source, int destination);
void GR_D3D_SetColourWriteEnable(bool red, bool green, bool blue, bool alpha);
void GR_D3D_SetAlphaTestEnable(bool on);
void GR_D3D_SetAlphaTestRef(int value);
bool GR_D3D_GetAlphaTestEnable();
int GR_D3D_GetAlphaTestRef();
void GR_D3D_SetCulling(bool on);
void GR_D3D_SetShading(bool smooth);
void GR_D3D_SetLighting(bool on);
void GR_D3D_SetZWriteEnable(bool on);
void GR_D3D_SetHidden(bool on);
void GR_D3D_SetPerspective(bool on);
// start and end are taken as 16-bit signed integers.
void GR_D3D_SetFog(bool enable, int colour, int start, int end);
void GR_D3D_SetInterpolation(bool on);
void GR_D3D_SetInterpolationExt(int stage, bool on);
bool GR_D3D_GetInterpolation();
void GR_D3D_SetRepeat(bool on);
void GR_D3D_SetRepeatExt(int stage, bool on);
bool GR_D3D_GetRepeat();
void GR_D3D_FlushBatch();

// Shadow settings restored by the render-state cache's Reset.
void GR_D3D_ResetShadowSettings();

// The projection record: kind and range of the projection last built.
struct ProjectionRecord {
  bool orthographic;
  float znear, zfar;
};
ProjectionRecord GR_D3D_GetProjection();
void GR_D3D_SetProjection(const ProjectionRecord& record);

// The 3D mode flag (d3d_start, d3d_end) and the hidden-surface and
// perspective flags it works with.
bool GR_D3D_Get3DMode();
void GR_D3D_Set3DModeFlag(bool on);
bool GR_D3D_GetHidden();
bool GR_D3D_GetPerspective();

// The layer mode of the game (header word 11 of 2 or more), set by the
// loader while it reads the header.
void GR_SetLayerMode(bool on);
bool GR_IsLayerMode();

// The 1 x 1 white texture untextured primitives draw through.
int GR_D3D_GetWhiteTextureId();
// Microseconds the last present took beyond its vertical-blank wait.
int64_t GR_D3D_GetPresentTime();

// ---- as the process shell reaches the graphics subsystem -------------------
// (The same functions as declared with their modules.)
struct DeviceTexture;
void GR_Draw_Init();
void GR_D3D_Clear(uint32_t colour);
void Graphics_Flush();
void Graphics_DialogHook();
void Graphics_SetMatrix(int type, const float m[16]);
void* Graphics_AllocVerts(int type, DeviceTexture* texture, int format, int count);
// Frees every texture at shutdown (GR_Texture_FreeAll).
void Texture_FreeAll();
// Shuts the graphics device down (GR_D3D_Shutdown).
void GR_Shutdown();
// The application surface's size (0 x 0 when there is none).
void Graphics_GetApplicationSurfaceSize(int& width, int& height);

// The application surface's id; 0xFEEEDEAD (as int32) until one exists.
int32_t Graphics_ApplicationSurfaceId();
// Bits 2, 4, 8 and 16 for the multisample counts the device supports.
int32_t Graphics_MultisampleMask();
