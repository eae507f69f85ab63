// The texture-page entry: where an image lies on a texture page and how it
// was trimmed. Sprites, backgrounds and fonts draw through these. Entries are
// read in place in the game data at any byte offset, so the record is packed.
#pragma once
#include <cstdint>

struct __attribute__((packed)) TPageEntry {
  int16_t sourceX, sourceY, sourceWidth, sourceHeight;  // on the page
  int16_t targetX, targetY;                              // trimmed image inside the untrimmed one
  int16_t targetWidth, targetHeight;
  int16_t boundWidth, boundHeight;                       // the untrimmed size
  int16_t texture;                                       // texture id of the page
};
static_assert(sizeof(TPageEntry) == 22);
