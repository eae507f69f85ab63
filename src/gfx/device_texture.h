// Device textures.
#pragma once

struct DeviceTexture;
struct TextureDescription;

// A texture from a PNG file or a "RAW " block in memory; null on failure.
DeviceTexture* Graphics_CreateTextureFromData(const void* data, int size, TextureDescription* out, bool keepScale);
// Frees a texture (never the bytes of built-in images).
void Graphics_FreeTexture(DeviceTexture* texture);
// Sets or clears a texture's in-use mark.
void Graphics_SetTextureInUse(DeviceTexture* texture, bool inUse);
