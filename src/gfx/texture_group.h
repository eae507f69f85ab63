// Texture groups: the game's texture pages sorted into named groups, each
// listing its pages and the sprites, skeletal sprites, fonts and tilesets
// whose images lie on them (TGIN chunk), so that a game can prefetch, flush
// and query the textures of one part of the game together. The built-ins
// are game/texture_group_functions.
#pragma once
#include <cstddef>
#include <cstdint>

struct DeviceTexture;

// TGIN reader; false (nothing read) for a version above 1.
[[nodiscard]] bool TextureGroup_Load(const uint8_t* body, uint32_t length, uint8_t* base);
// Page numbers become texture ids, given the id of each page.
void TextureGroup_ResolveTextures(const int32_t* pageTextures, int32_t pageCount);
// The atlas pages of skeletal sprites, which the reader appends to a
// group's textures: the page count of a sprite (0 when it is not skeletal)
// and the texture id of page n. Filled at start-up by the skeleton runtime;
// without it the groups list no atlas textures.
struct TextureGroupSkeletonPages {
  int32_t (*count)(int32_t sprite) = nullptr;
  int32_t (*texture)(int32_t sprite, int32_t page) = nullptr;
};
void TextureGroup_SetSkeletonPages(const TextureGroupSkeletonPages& pages);
// Frees the table (the game image goes, or a new one is read).
void TextureGroup_Free();
int32_t TextureGroup_Count();
// The texture debug level (texture_debug_messages): while it is not 0 the
// device textures log each unpack and flush of a group's texture, from 2 up
// of every texture, on the debug console.
void TextureGroup_SetMessageLevel(int32_t level);
bool TextureGroup_MessagesEnabled();
void TextureGroup_LogTextureUnpack(DeviceTexture* texture);
void TextureGroup_LogTextureFlush(DeviceTexture* texture);

// A texture group: its name and the textures, sprites, fonts and tilesets
// (backgrounds) it holds. The lists are the group's own copies.
struct TextureGroup {
  const char* name = nullptr;  // in the game image
  int32_t textureCount = 0;
  const int32_t* textures = nullptr;  // texture ids: the pages, then skeletal atlas textures
  int32_t spriteCount = 0;
  const int32_t* sprites = nullptr;
  int32_t skeletonCount = 0;
  const int32_t* skeletons = nullptr;
  int32_t fontCount = 0;
  const int32_t* fonts = nullptr;
  int32_t tilesetCount = 0;
  const int32_t* tilesets = nullptr;
  int32_t pageCount = 0;  // how many of `textures` came from the page list
};

// The group of that name (exact bytes), or null.
TextureGroup* TextureGroup_Find(const char* name);
// The first group that holds the texture id, or null.
TextureGroup* TextureGroup_FindByTexture(int32_t textureId);
