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
