// Pictures for the game builder: PNG files read into pixels, frames packed
// onto texture pages (written as PNG pages into TXTR with one TPAG entry per
// frame) and the packed 1-bit collision masks of SPRT.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gamebuild/game_builder.h"

namespace gamebuild {

// Pixels as bytes red, green, blue, alpha, rows top first.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  uint32_t At(int x, int y) const;
  // The part at (x, y) of the given size.
  Picture Cut(int x, int y, int w, int h) const;
};

// Decodes a PNG (or JPEG, GIF) file's bytes; false when they hold no image.
[[nodiscard]] bool DecodePicture(const std::vector<uint8_t>& bytes, Picture* out);
// An RGBA PNG of the picture.
std::vector<uint8_t> EncodePNG(const Picture& picture);
// One packed mask: rows of (width + 7) / 8 bytes, the highest bit the
// leftmost pixel, set where alpha is above 0.
std::vector<uint8_t> PackMask(const Picture& picture);

// Shelf-packs pictures onto pages of at most `pageSize` square (a picture
// larger than that gets a page of its own) with a pixel of space between
// them; Finish appends the pages and entries to the game.
class PagePacker {
 public:
  explicit PagePacker(int pageSize = 1024) : pageSize_(pageSize) {}
  // The TPAG entry index the picture will have once finished.
  int32_t Add(GameBuilder& game, const Picture& picture);
  void Finish(GameBuilder& game);

 private:
  struct Placed {
    size_t page;
    int x, y;
    int32_t entry;
  };
  struct Page {
    int width = 0, height = 0;  // used extent
    int shelfY = 0, shelfHeight = 0, cursorX = 0;
    std::vector<std::pair<Placed, Picture>> items;
  };
  int pageSize_;
  std::vector<Page> pages_;
};

// A sprite of `frames` pictures cut from a strip (frames side by side),
// packed with the packer; precise sprites get one mask per frame. The box is
// the union of the frames' opaque pixels (the whole frame for none).
Sprite MakeSprite(GameBuilder& game, PagePacker& packer, const std::string& name, const Picture& strip, int frames);

// A font of the builder's own dot font (5 x 7 dots 2 wide, 2 high but the last row 1, 11 x 13
// pixels a character, the advance taking the spacing): the characters from
// first to last that it has (32 to 126), their picture packed with the packer.
Font MakeBitmapFont(GameBuilder& game, PagePacker& packer, const std::string& name, int first, int last);

// How many of the characters from first to last the builder's dot font has.
int BitmapFontGlyphCount(int first, int last);

}  // namespace gamebuild
