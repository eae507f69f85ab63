// The graphics device start-up.
#pragma once
#include <cstddef>
#include <cstdint>

// -1 keeps a value.
void Graphics_SetDisplayMode(int32_t width, int32_t height, int32_t refresh, int32_t bitsPerPixel);
// False when the device cannot be started.
bool GR_D3D_Init(int32_t width, int32_t height, uint32_t flags);
