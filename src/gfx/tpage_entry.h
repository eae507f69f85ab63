// The texture-page entry: where an image lies on a texture page and how it
// was trimmed. Sprites, backgrounds and fonts draw through these.
#pragma once
#include <cstdint>

struct TPageEntry {
  int16_t sourceX, sourceY, sourceWidth, sourceHeight;  // on the page
  int16_t targetX, targetY;                              // trimmed image inside the untrimmed one
  int16_t targetWidth, targetHeight;
  int16_t boundWidth, boundHeight;                       // the untrimmed size
  int16_t texture;                                       // texture id of the page
};
static_assert(sizeof(TPageEntry) == 22);
