// Surfaces: render-target textures made by scripts.
#pragma once
#include <cstdint>

// Frees every surface (device reset, shutdown).
void GR_Surface_FreeAll();
// Empties the surface table without freeing textures (already freed).
void GR_Surface_ClearTable();
// The number of surfaces.
int32_t GR_Surface_Count();
