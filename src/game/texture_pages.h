// The texture-page chunks: TXTR holds the pages (encoded images), TPAG the
// texture-page entries (one rectangle on one page per drawable image).
// TXTR_Load creates a texture per page and rewrites every stored entry so it
// names the texture id instead of the page number. TPAG must come first.
#pragma once
#include <cstdint>

// Byte offsets of the 22-byte texture-page entry's 16-bit fields; entries are
// used in place inside the image and may be unaligned, so read them with
// GameData_U16.
enum TPageEntryField : uint32_t {
  kTPageSourceX = 0,
  kTPageSourceY = 2,
  kTPageSourceWidth = 4,
  kTPageSourceHeight = 6,
  kTPageTargetX = 8,
  kTPageTargetY = 10,
  kTPageTargetWidth = 12,
  kTPageTargetHeight = 14,
  kTPageBoundingWidth = 16,
  kTPageBoundingHeight = 18,
  kTPageTexture = 20,  // page number in the file, texture id after loading
  kTPageEntrySize = 22,
};

// The page table: one texture id per TXTR page, kept until the process ends.
struct TexturePagesState {
  int32_t count = 0;
  int32_t* textureIds = nullptr;
};
extern TexturePagesState g_TexturePages;

void TXTR_Load(const uint8_t* body, uint32_t length);
void TXTR_Free();
