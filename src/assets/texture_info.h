// Texture-page facts handed to scripts, and pixel-block helpers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gfx/tpage_entry.h"

class KXObjectBase;
struct RValue;

// The uv array of a page entry: left u, top v, right u, bottom v (32-bit
// float arithmetic), the trimmed image's x and y inside the untrimmed one,
// and the kept fraction of its width and height. False (out untouched) when
// the entry's page is no texture.
bool TextureInfo_EntryUVs(const TPageEntry* entry, double out[8]);
// The uv array of a texture handle: a registered page entry answers its own,
// anything else (-1, a texture id) the default (0, 0, 1, 1, 0, 0, 1, 1).
bool TextureInfo_HandleUVs(intptr_t handle, double out[8]);
// Sets the fourth byte of every 32-bit pixel to 255.
void Pixels_MakeOpaque(uint8_t* pixels, int width, int height);
// Swaps the first and third byte of every 32-bit pixel.
void Pixels_SwapRedBlue(uint8_t* pixels, int width, int height);

// background_get_uvs and background_get_texture, which the layer family
// registers again as tileset_get_uvs and tileset_get_texture. A missing
// background is the error "Trying to get texture from non-existing
// background." and leaves the result 0.
void F_BackgroundGetUVs(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_BackgroundGetTexture(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
