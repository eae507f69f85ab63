// The texture table.
#pragma once
#include <cstddef>
#include <cstdint>

// A texture decoded from page data (PNG or "RAW ") on first use; its id.
int32_t Texture_AddFromData(const uint8_t* data, size_t sizeLimit, int32_t unused, bool flag);
// Marks a texture as having mip-maps.
void Texture_SetMipLevels(int32_t texture, int32_t levels);
