// The EMBI table: images the runner itself needs from the texture pages
// (the particle shapes), each a name and a texture-page entry.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gfx/tpage_entry.h"

struct EmbeddedImage {
  const char* name;
  TPageEntry* image;
};

// EMBI reader: offsets count from the start of the game file; a damaged
// table is reported through the loader's checks. False for a version other
// than 1.
[[nodiscard]] bool EmbeddedImage_Load(const uint8_t* body, uint32_t length, uint8_t* base);
// With partial the first entry whose name contains name, else the first
// whose name equals it; null for a null name.
const EmbeddedImage* EmbeddedImage_Find(const char* name, bool partial);
void EmbeddedImage_Free();
