// Texture groups: the game's texture pages sorted into named groups, each
// listing its pages and the sprites, skeletal sprites, fonts and tilesets
// whose images lie on them (TGIN chunk), so that a game can prefetch, flush
// and query the textures of one part of the game together.
#pragma once
#include <cstddef>
#include <cstdint>

struct TextureGroup {
  const char* name;  // in the game image
  int32_t textureCount, spriteCount, skeletonCount, fontCount, tilesetCount;
  int32_t* textures;          // owned: the page list, then skeletal atlas textures
  const uint8_t* sprites;     // little-endian int32 lists in the game image
  const uint8_t* skeletons;
  const uint8_t* fonts;
  const uint8_t* tilesets;
  int32_t pageCount;  // how many of `textures` came from the page list
};

// TGIN reader; false (nothing read) for a version above 1.
bool TextureGroup_Load(const uint8_t* body, uint32_t length, uint8_t* base);
// Page numbers become texture ids, given the id of each page.
void TextureGroup_ResolveTextures(const int32_t* pageTextures, int32_t pageCount);
// The first group of that exact name; null for none.
TextureGroup* TextureGroup_Find(const char* name);
// The first group whose textures hold the id; null for none.
TextureGroup* TextureGroup_FindByTexture(int32_t texture);
int32_t TextureGroup_Count();
// Entry i of a resource list of a group (sprites, fonts...).
int32_t TextureGroup_ListEntry(const uint8_t* list, int32_t i);
// Frees the table (a new game file is read).
void TextureGroup_Free();
// The texture debug level (texture_debug_messages): 1 logs the textures of
// groups as they are unpacked and flushed, 2 and up every texture.
int TextureGroup_MessageLevel();
void TextureGroup_SetMessageLevel(int level);
// True while texture unpack and flush lines are wanted.
bool TextureGroup_MessagesEnabled();
