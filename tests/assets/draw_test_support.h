// Shared pieces of the drawing tests: a game image laid out by hand, word by
// word, in which chunk readers read their records.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/game_data.h"
#include "base/game_header.h"
#include "base/memory_manager.h"
#include "game/game_chunks.h"
#include "assets/sprite.h"
#include "gfx/bitmap.h"

// Bytes at fixed offsets: records are placed where a test says, so that the
// offsets in them are written out as numbers.
class HandImage {
 public:
  explicit HandImage(size_t size) : bytes_(size, 0) {}
  void U32(size_t at, uint32_t v) { std::memcpy(&bytes_.at(at + 3) - 3, &v, 4); }
  void I32(size_t at, int32_t v) { U32(at, static_cast<uint32_t>(v)); }
  void F32(size_t at, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(at, bits);
  }
  void U16(size_t at, uint16_t v) { std::memcpy(&bytes_.at(at + 1) - 1, &v, 2); }
  void U8(size_t at, uint8_t v) { bytes_.at(at) = v; }
  void Text(size_t at, const std::string& s) {
    std::memcpy(&bytes_.at(at + s.size()) - s.size(), s.data(), s.size());
    bytes_.at(at + s.size()) = 0;
  }
  // A texture-page entry: source x, y, w, h, target x, y, w, h, bounding w, h, page.
  void Entry(size_t at, std::initializer_list<int16_t> fields) {
    size_t k = 0;
    for (int16_t f : fields) U16(at + 2 * k++, static_cast<uint16_t>(f));
  }
  // Hands the bytes to the loader as the game image; the chunk body starts
  // at `body` and runs `length` bytes.
  void Install() {
    auto* image = static_cast<uint8_t*>(KX_ALLOC(bytes_.size()));
    std::memcpy(image, bytes_.data(), bytes_.size());
    GameData_SetImage(image, bytes_.size());
  }
  uint8_t* At(size_t at) const { return g_GameData.image + at; }

 private:
  std::vector<uint8_t> bytes_;
};

// Resets what a hand-laid image test changed.
struct HandImageScope {
  bool layerMode;
  explicit HandImageScope(bool layer) : layerMode(g_GameHeader.newerRuntime) { g_GameHeader.newerRuntime = layer; }
  ~HandImageScope() {
    g_GameHeader.newerRuntime = layerMode;
    GameData_Free();
  }
};

// A run-time sprite of `frames` frames of w x h, frame f filled with
// colour (f + 1) * 0x20 in red, opaque.
inline CSprite* MakeSprite(int frames, int w, int h, int xorigin, int yorigin) {
  auto* s = new CSprite();
  for (int f = 0; f < frames; ++f) {
    std::vector<uint32_t> px(size_t(w) * size_t(h), 0xFF000000u | uint32_t((f + 1) * 0x20));
    BitmapLoader* loader = BitmapLoader::Create(px.data(), w, h);
    TBitmap* b = loader->GetBitmap(0);
    if (f == 0)
      s->CreateFromBitmap(b, false, false, false, true, xorigin, yorigin, true);
    else
      s->AddFromBitmap(b, false, false, true);
    delete b;
    delete loader;
  }
  s->m_xOrigin = xorigin;
  s->m_yOrigin = yorigin;
  s->ComputeBoundingBox();
  return s;
}
