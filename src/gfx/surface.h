// Surfaces: render-target textures made by scripts.
#pragma once
#include <cstdint>

// Frees every surface (device reset, shutdown).
void GR_Surface_FreeAll();
// Empties the surface table without freeing textures (already freed).
void GR_Surface_ClearTable();
// The number of surfaces.
int32_t GR_Surface_Count();
// Whether a surface id names a surface.
bool GR_Surface_Exists(int32_t surface);
// A surface's size in pixels, -1 for a missing surface.
int32_t GR_Surface_GetWidth(int32_t surface);
int32_t GR_Surface_GetHeight(int32_t surface);
// The texture id of a surface, -1 for a missing surface.
int32_t GR_Surface_GetTexture(int32_t surface);
