// The graphics core as the process shell reaches it.
#pragma once
#include <cstdint>
#include "gfx/device_texture.h"

// Start-up of the drawing core (circle precision 24).
void GR_Draw_Init();
// Begins a frame.
void Start_Frame();
// Ends a frame: flushes the batch and presents when asked.
void End_Frame(bool present);
// Draws the open vertex batch.
void Graphics_Flush();
// Called before every dialog and message box.
void Graphics_DialogHook();
// Frees every texture at shutdown.
void Texture_FreeAll();
// Shuts the graphics device down.
void GR_Shutdown();
// Linear texture filtering.
bool GR_D3D_GetInterpolation();
void GR_D3D_SetInterpolation(bool on);
// Clears the target to a 0xAABBGGRR colour.
void GR_D3D_Clear(uint32_t colour);
// Sets a 4x4 row-major matrix: 0 view, 1 projection, 2 world.
void Graphics_SetMatrix(int type, const float* matrix);
// Room for count vertices of vertexSize bytes in the batch (null when nothing draws). Primitive 6 is a
// triangle fan.
void* Graphics_AllocVerts(int primitive, DeviceTexture* texture, int vertexSize, int count);
// The application surface's size (0 x 0 when there is none).
void Graphics_GetApplicationSurfaceSize(int& width, int& height);
