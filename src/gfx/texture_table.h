// The texture table: every texture the game can draw with has a small id
// indexing a TextureRecord, which holds the back end's device texture, the
// image size and the factors that turn pixels into texture coordinates.
// Also the texture handles of scripts and the EMBI table of built-in images.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gfx/tpage_entry.h"

struct DeviceTexture;
class CBitmap32;

struct TextureRecord {
  DeviceTexture* texture;
  int16_t width, height;
  float uScale, vScale;  // 1 / the device texture's size, which may exceed the image
  uint8_t inUse;
};

// raw pixels (bytes red, green, blue, alpha) when size is width x height x 4;
// otherwise encoded data, which becomes the texture's source and is owned by
// it unless it lies in the game data or the built-in images.
int GR_Texture_Create(int width, int height, const void* data, int size);
// The texture refers to the picture's pixels, not a copy, where they fill it
// exactly; they are kept (the picture copies them before it changes) until
// the texture is freed.
int GR_Texture_CreateFromBitmap(CBitmap32* bitmap);
int GR_Texture_CreateFromAlpha8(int width, int height, const uint8_t* coverage);
int GR_Texture_CreateFromPage(const void* data, int size, int flags);
int GR_Texture_CreateFromEncoded(const void* data, int size);
// kind 1 and 2 ask for the surface formats 12 and 13, others RGBA.
int GR_Texture_CreateEmpty(int width, int height, bool target, bool depth, int kind);
int GR_Texture_AddDeviceTexture(DeviceTexture* texture, int width, int height);
int GR_Texture_AllocSlot();
void GR_Texture_Free(int id);
void GR_Texture_FreeAll();
void GR_Texture_ClearTable();
bool GR_Texture_Exists(int id);
TextureRecord* GR_Texture_Get(int id);
DeviceTexture* GR_Texture_GetDeviceTexture(int id);
float GR_Texture_GetWidthUV(int id);
float GR_Texture_GetHeightUV(int id);
TextureRecord* GR_Texture_Preload(int id);
void GR_Texture_SetPriority(int id, float priority);
void GR_Texture_FlushAll(bool all);
int GR_Texture_Count();
// Whether surfaces get depth buffers (surface_depth_disable).
void GR_Texture_SetSurfacesHaveDepth(bool on);

// A texture handle from a script: -1, a texture id, or a page entry. Entries
// are accepted only when registered, so no script value is dereferenced
// unless it is known to be an entry.
enum TextureHandleKind { kTextureHandleNone, kTextureHandleId, kTextureHandleEntry, kTextureHandleIllegal };
TextureHandleKind GR_Texture_ResolveHandle(intptr_t handle, int* id, TPageEntry** entry);
void GR_Texture_RegisterPageEntry(TPageEntry* entry);
void GR_Texture_UnregisterPageEntry(TPageEntry* entry);
intptr_t GR_Texture_EntryHandle(const TPageEntry* entry);
// The device texture a handle draws with: a texture id's, or that of a
// known page entry's texture id when it is in use; null otherwise.
DeviceTexture* GR_Texture_HandleDeviceTexture(intptr_t handle);
