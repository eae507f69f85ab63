// A FONT chunk laid out by hand, word by word, from the entry layout: one
// font over a 64 x 16 page whose glyph rectangles are opaque white and
// everything else clear, so drawn text shows exactly where each glyph lands.
#pragma once
#include <cstdint>
#include <vector>

#include "assets/font.h"
#include "assets/draw_test_support.h"
#include "gfx/texture_table.h"

struct HandGlyph {
  uint16_t ch;
  int16_t x, y, width, height, shift, offset;
};

// A (5 wide, advance 6), B (4 wide from x + 1, advance 5), space (advance 3),
// e-acute and the euro sign (two- and three-byte UTF-8), and U+25AF, the
// stand-in for missing characters. Seven pixels high, so the line height is 7.
inline const std::vector<HandGlyph>& HandGlyphs() {
  static const std::vector<HandGlyph> glyphs = {
      {'B', 9, 1, 4, 7, 5, 1},      {'A', 1, 1, 5, 7, 6, 0},      {' ', 15, 1, 0, 7, 3, 0},
      {0x25AF, 18, 1, 3, 7, 4, 0},  {0xE9, 23, 1, 5, 7, 6, 0},    {0x20AC, 30, 1, 6, 7, 8, 0},
  };
  return glyphs;
}

// The page texture: glyph rectangles opaque white.
inline int HandFontTexture() {
  std::vector<uint32_t> page(64 * 16, 0x00FFFFFFu);
  for (const HandGlyph& g : HandGlyphs())
    for (int y = g.y; y < g.y + g.height; ++y)
      for (int x = g.x; x < g.x + g.width; ++x) page[size_t(y) * 64 + size_t(x)] = 0xFFFFFFFFu;
  return GR_Texture_Create(64, 16, page.data(), int(page.size() * 4));
}

// Lays out the chunk (entry format of header version `version`: the float
// size and the ascender word from 17 on) and installs the image. The chunk
// body starts at 16 and holds two slots, the second empty; the entry is at
// 64, the page entry at 800, the glyphs from 300 (B carries two kerning
// pairs), the names at 900 and 920.
inline void LayHandFont(HandImage& m, int version, int texture, uint32_t sizeWord, uint32_t firstWord) {
  m.U32(16, 2);
  m.U32(20, 64);
  m.U32(24, 0);
  m.Text(900, "fnt_hand");
  m.Text(920, "Hand Sans");
  size_t w = 64;
  auto word = [&](uint32_t v) {
    m.U32(w, v);
    w += 4;
  };
  word(900);
  word(920);
  word(sizeWord);
  word(1);  // bold
  word(0);  // italic
  word(firstWord);
  word(0x20AC);  // last
  word(800);
  m.F32(w, 1), w += 4;
  m.F32(w, 1), w += 4;
  if (version >= 17) word(0);  // ascender offset
  word(uint32_t(HandGlyphs().size()));
  size_t at = 300;
  for (const HandGlyph& g : HandGlyphs()) {
    word(uint32_t(at));
    m.U16(at, g.ch);
    const int16_t fields[] = {g.x, g.y, g.width, g.height, g.shift, g.offset};
    for (int k = 0; k < 6; ++k) m.U16(at + 2 + 2 * size_t(k), uint16_t(fields[k]));
    const uint16_t pairs = g.ch == 'B' ? 2 : 0;
    m.U16(at + 14, pairs);
    for (uint16_t p = 0; p < pairs; ++p) {
      m.U16(at + 16 + 4 * p, 'A');
      m.U16(at + 18 + 4 * p, uint16_t(-1));
    }
    at += 16 + 4 * size_t(pairs);
  }
  m.Entry(800, {0, 0, 64, 16, 0, 0, 64, 16, 64, 16, int16_t(texture)});
  m.Install();
}
