/*
 * Turns pictures into the texture pages, sprites and fonts of a game. Sprites and fonts hand their
 * pictures to a PagePacker, whose Add only picks a place and reserves an entry in the GameBuilder.
 * Finish then draws the pages, encodes them as PNG and fills those entries, so it must run after
 * the last Add and before the entries are read. Pixels are four bytes each, RGBA, rows top to
 * bottom without padding, and any alpha above zero counts as solid in masks and bounding boxes.
 */
#include "gamebuild/image_pages.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "base/memory_manager.h"
#include "gfx/embedded_images.h"
#include "gfx/image_decode.h"

namespace gamebuild {

// The four bytes are read as one native integer, so on a little-endian machine alpha is the top
// byte, which the `>> 24` tests below rely on. x and y must lie inside the picture.
uint32_t Picture::At(int x, int y) const {
  uint32_t v;
  std::memcpy(&v, &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4], 4);
  return v;
}

// Copies row by row, since the rows of the cut are not adjacent in the source. The rectangle must
// lie wholly inside this picture.
Picture Picture::Cut(int x, int y, int w, int h) const {
  Picture p;
  p.width = w;
  p.height = h;
  p.rgba.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
  for (int r = 0; r < h; ++r)
    std::memcpy(&p.rgba[static_cast<size_t>(r) * static_cast<size_t>(w) * 4],
                &rgba[((static_cast<size_t>(y + r)) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4],
                static_cast<size_t>(w) * 4);
  return p;
}

bool DecodePicture(const std::vector<uint8_t>& bytes, Picture* out) {
  // The decoder takes an int length, so the size is capped at the largest int before the cast.
  const int size = static_cast<int>(std::min<size_t>(bytes.size(), 0x7FFFFFFF));
  int w = 0, h = 0;
  uint8_t* pixels = Image_DecodeByContent(bytes.data(), size, &w, &h);
  if (!pixels) return false;
  out->width = w;
  out->height = h;
  out->rgba.assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  // The decoder's buffer belongs to the caller and is released once its pixels are copied.
  KX_FREE(pixels);
  return w > 0 && h > 0;
}

namespace {
// Appends one PNG chunk: the length counts the data alone, while the checksum covers tag and data,
// hence `start` is taken after the length is written.
void Chunk(std::vector<uint8_t>& out, const char* tag, const std::vector<uint8_t>& data) {
  auto u32 = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
  };
  u32(static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), tag, tag + 4);
  out.insert(out.end(), data.begin(), data.end());
  u32(static_cast<uint32_t>(crc32(0, &out[start], static_cast<uInt>(out.size() - start))));
}
}  // namespace

std::vector<uint8_t> EncodePNG(const Picture& p) {
  std::vector<uint8_t> raw;
  raw.reserve((static_cast<size_t>(p.width) * 4 + 1) * static_cast<size_t>(p.height));
  for (int y = 0; y < p.height; ++y) {
    // Each PNG row begins with a filter byte; 0 means the row is stored unfiltered.
    raw.push_back(0);
    const uint8_t* row = &p.rgba[static_cast<size_t>(y) * static_cast<size_t>(p.width) * 4];
    raw.insert(raw.end(), row, row + static_cast<size_t>(p.width) * 4);
  }
  // compressBound gives the worst case for the buffer; compress2 then replaces packedSize with the
  // real length, to which the buffer is cut.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
    throw std::runtime_error("PNG compression failed");
  packed.resize(packedSize);
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header(13, 0);
  // PNG numbers are big-endian: a width of 300 is written as 0, 0, 1, 44.
  for (int i = 0; i < 4; ++i) {
    header[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(p.width) >> (24 - 8 * i));
    header[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(static_cast<uint32_t>(p.height) >> (24 - 8 * i));
  }
  header[8] = 8;  // bits per channel
  header[9] = 6;  // RGBA
  Chunk(out, "IHDR", header);
  Chunk(out, "IDAT", packed);
  Chunk(out, "IEND", {});
  return out;
}

// One bit per pixel, leftmost in the high bit, each row padded to a whole byte. A picture 10 wide
// takes 2 bytes a row, and x = 9 sets 0x40 in the second.
std::vector<uint8_t> PackMask(const Picture& p) {
  const int rowBytes = (p.width + 7) / 8;
  std::vector<uint8_t> out(static_cast<size_t>(rowBytes) * static_cast<size_t>(p.height), 0);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (p.At(x, y) >> 24)
        out[static_cast<size_t>(y) * static_cast<size_t>(rowBytes) + static_cast<size_t>(x / 8)] |=
            static_cast<uint8_t>(0x80 >> (x % 8));
  return out;
}

// Returns the index of an entry that stays blank until Finish. Only the last page is tried;
// earlier pages are not revisited.
int32_t PagePacker::Add(GameBuilder& game, const Picture& picture) {
  const int w = picture.width, h = picture.height;
  const int32_t entry = static_cast<int32_t>(game.texturePageEntries.size());
  game.texturePageEntries.emplace_back();  // filled by Finish
  Page* page = pages_.empty() ? nullptr : &pages_.back();
  // Tries the open shelf, then a new one below it. In the second case it moves the page's cursor
  // itself, so the position must be read after this call; a refusal leaves the page unchanged.
  auto fits = [&](Page& pg) {
    if (pg.cursorX + w <= pageSize_ && pg.shelfY + h <= pageSize_) return true;
    if (pg.shelfY + pg.shelfHeight + 1 + h <= pageSize_ && w <= pageSize_) {
      pg.shelfY += pg.shelfHeight + 1;
      pg.shelfHeight = 0;
      pg.cursorX = 0;
      return true;
    }
    return false;
  };
  if (!page || !fits(*page)) {
    pages_.emplace_back();
    page = &pages_.back();
  }
  Placed at{pages_.size() - 1, page->cursorX, page->shelfY, entry};
  // One clear pixel is kept between neighbours, as between shelves. The page's width and height
  // below leave it out, so a page is only as large as its pictures need.
  page->cursorX += w + 1;
  page->shelfHeight = std::max(page->shelfHeight, h);
  page->width = std::max(page->width, at.x + w);
  page->height = std::max(page->height, at.y + h);
  page->items.emplace_back(at, picture);
  return entry;
}

// Pages are appended after those the game already has, so numbering starts at the present count.
// Clearing pages_ at the end keeps a later Finish from adding them again.
void PagePacker::Finish(GameBuilder& game) {
  const int16_t firstPage = static_cast<int16_t>(game.texturePages.size());
  for (size_t i = 0; i < pages_.size(); ++i) {
    const Page& pg = pages_[i];
    Picture whole;
    whole.width = std::max(pg.width, 1);
    whole.height = std::max(pg.height, 1);
    whole.rgba.assign(static_cast<size_t>(whole.width) * static_cast<size_t>(whole.height) * 4, 0);
    for (const auto& [at, pic] : pg.items) {
      for (int r = 0; r < pic.height; ++r)
        std::memcpy(&whole.rgba[(static_cast<size_t>(at.y + r) * static_cast<size_t>(whole.width) +
                                 static_cast<size_t>(at.x)) * 4],
                    &pic.rgba[static_cast<size_t>(r) * static_cast<size_t>(pic.width) * 4],
                    static_cast<size_t>(pic.width) * 4);
      TexturePageEntry& e = game.texturePageEntries[static_cast<size_t>(at.entry)];
      e.sourceX = static_cast<uint16_t>(at.x);
      e.sourceY = static_cast<uint16_t>(at.y);
      // The three sizes are equal and the target offset is zero, because pictures are packed
      // untrimmed and unscaled.
      e.sourceWidth = e.targetWidth = e.boundingWidth = static_cast<uint16_t>(pic.width);
      e.sourceHeight = e.targetHeight = e.boundingHeight = static_cast<uint16_t>(pic.height);
      e.targetX = e.targetY = 0;
      e.page = static_cast<int16_t>(firstPage + static_cast<int16_t>(i));
    }
    TexturePage page;
    page.data = EncodePNG(whole);
    game.texturePages.push_back(std::move(page));
  }
  pages_.clear();
}

// Cuts the strip into equal frames side by side; a strip 100 wide with 3 frames gives 33 each and
// leaves the last column unused. One bounding box covers the solid pixels of all frames together.
Sprite MakeSprite(GameBuilder& game, PagePacker& packer, const std::string& name, const Picture& strip, int frames) {
  if (frames < 1 || strip.width < frames) throw std::invalid_argument("sprite '" + name + "': bad frame count");
  Sprite s;
  s.name = name;
  s.width = strip.width / frames;
  s.height = strip.height;
  // The box starts inside out, so the first solid pixel sets all four sides.
  int left = s.width, top = s.height, right = -1, bottom = -1;
  for (int f = 0; f < frames; ++f) {
    Picture frame = strip.Cut(f * s.width, 0, s.width, s.height);
    for (int y = 0; y < frame.height; ++y)
      for (int x = 0; x < frame.width; ++x)
        if (frame.At(x, y) >> 24) {
          left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
        }
    s.masks.push_back(PackMask(frame));
    s.frames.push_back(packer.Add(game, frame));
  }
  // right is still -1 when no frame has a solid pixel; the box is then the whole frame.
  if (right < 0) left = top = 0, right = s.width - 1, bottom = s.height - 1;
  s.bboxLeft = left, s.bboxTop = top, s.bboxRight = right, s.bboxBottom = bottom;
  return s;
}

// Counts the characters MakeBitmapFont would include: those with a width in the table, within 0 to
// 255. An empty range gives 0.
int BitmapFontGlyphCount(int first, int last) {
  const DebugFontGlyph* table = EmbeddedImage_DebugFontGlyphs();
  int count = 0;
  for (int ch = std::max(first, 0); ch <= std::min(last, 255); ++ch) count += table[ch].width > 0;
  return count;
}

Font MakeBitmapFont(GameBuilder& game, PagePacker& packer, const std::string& name, int first, int last) {
  // The dot font the runner's debug overlay draws with: a 256 x 128 raw
  // picture (16 header bytes) and where each character lies on it.
  constexpr int kSheet = 256, kSheetHeight = 128, kGap = 2;
  int size = 0;
  const uint8_t* sheet = EmbeddedImage_ProgramImage(15, &size);
  if (!sheet || size < 16 + kSheet * kSheetHeight * 4)
    throw std::invalid_argument("font '" + name + "': the builder's font picture is missing");
  const DebugFontGlyph* table = EmbeddedImage_DebugFontGlyphs();
  Font f;
  f.name = name;
  // The range is clamped to the table's indices; characters without a width are skipped, and a
  // range with none left throws.
  f.first = std::max(first, 0);
  f.last = std::min(last, 255);
  std::vector<int> chars;
  int height = 0;
  for (int ch = f.first; ch <= f.last; ++ch)
    if (table[ch].width > 0) chars.push_back(ch), height = std::max<int>(height, table[ch].height);
  if (chars.empty()) throw std::invalid_argument("font '" + name + "': no character in its range");
  // The glyphs side by side with a clear gap, since a glyph quad reads one
  // pixel around its rectangle.
  Picture page;
  // Widths 5 and 7 give 7 + 9 + 2 = 18 pixels, with the glyphs at x = 2 and x = 9.
  for (int ch : chars) page.width += table[ch].width + kGap;
  page.width += kGap;
  page.height = height + 2 * kGap;
  page.rgba.assign(size_t(page.width) * size_t(page.height) * 4, 0);
  int x = kGap;
  for (int ch : chars) {
    const DebugFontGlyph& d = table[ch];
    for (int r = 0; r < d.height; ++r)
      std::memcpy(&page.rgba[(size_t(kGap + r) * size_t(page.width) + size_t(x)) * 4],
                  sheet + 16 + (size_t(d.y + r) * kSheet + d.x) * 4, size_t(d.width) * 4);
    FontGlyph g;
    g.ch = uint16_t(ch);
    // Glyph positions are relative to the font's own picture, not the texture page; the entry from
    // Add tells where that picture lies.
    g.x = int16_t(x);
    g.y = int16_t(kGap);
    g.width = int16_t(d.width);
    g.height = int16_t(d.height);
    g.shift = int16_t(d.width);
    f.glyphs.push_back(std::move(g));
    x += d.width + kGap;
  }
  f.entry = packer.Add(game, page);
  return f;
}

}  // namespace gamebuild
