// Texture groups.
#pragma once
#include <cstddef>
#include <cstdint>

// TGIN reader.
bool TextureGroup_Load(const uint8_t* body, uint32_t length, uint8_t* base);
// Page numbers of the texture groups become texture ids.
void TextureGroup_ResolvePages();
// True while texture unpack and flush lines are wanted.
bool TextureGroup_MessagesEnabled();

// A texture group: its name and the textures, sprites, fonts and tilesets
// (backgrounds) it holds.
struct TextureGroup {
  const char* name = nullptr;
  int32_t textureCount = 0;
  const int32_t* textures = nullptr;  // texture ids
  int32_t spriteCount = 0;
  const int32_t* sprites = nullptr;
  int32_t fontCount = 0;
  const int32_t* fonts = nullptr;
  int32_t tilesetCount = 0;
  const int32_t* tilesets = nullptr;
};

// The group of that name, or null.
TextureGroup* TextureGroup_Find(const char* name);
// The group that holds the texture id, or null.
TextureGroup* TextureGroup_FindByTexture(int32_t textureId);
