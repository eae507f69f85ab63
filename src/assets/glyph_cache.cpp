// TrueType fonts: the file is read whole and opened with FreeType; every
// character of the face's Unicode map gets a glyph record at once, but its
// picture is rendered only when first drawn, into a cell of the font's glyph
// cache.
#include "assets/glyph_cache.h"

#include <algorithm>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "base/console.h"
#include "base/load_save.h"
#include "base/memory_manager.h"
#include "base/saturate.h"
#include "assets/font.h"
#include "gfx/device_texture.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"

namespace {

// Glyph pixels keep this same white and vary only in alpha, so a cleared cell and the empty parts
// of a picture hold the same value.
constexpr uint32_t kClearPixel = 0x00FFFFFF;  // white, transparent
constexpr int kGap = 2;
constexpr int kLargestPage = 16384;

// Rounds a 26.6 fixed-point length up to whole pixels: 64 gives (64 + 63) >> 6 = 1, and 65 gives
// 2.
int CeilPixels(FT_Pos v) { return int((v + 63) >> 6); }

// Coverage of pixel x of a bitmap row, 0 to 255 (full coverage is 255 in
// every pixel mode).
uint8_t Coverage(const FT_Bitmap& b, const uint8_t* row, int x) {
  switch (b.pixel_mode) {
    case FT_PIXEL_MODE_MONO: return (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
    case FT_PIXEL_MODE_GRAY2: return uint8_t(((row[x >> 2] >> (6 - 2 * (x & 3))) & 3) * 85);
    case FT_PIXEL_MODE_GRAY4: return uint8_t(((row[x >> 1] >> (4 - 4 * (x & 1))) & 15) * 17);
    case FT_PIXEL_MODE_GRAY:
    case FT_PIXEL_MODE_LCD:
    case FT_PIXEL_MODE_LCD_V: return row[x];
    default: return 0;
  }
}

// Place tests this before it copies, so a glyph in a mode that Coverage cannot read, such as a
// colour bitmap, leaves its cell clear.
bool KnownPixelMode(unsigned char mode) {
  return mode == FT_PIXEL_MODE_MONO || mode == FT_PIXEL_MODE_GRAY2 || mode == FT_PIXEL_MODE_GRAY4 ||
         mode == FT_PIXEL_MODE_GRAY || mode == FT_PIXEL_MODE_LCD || mode == FT_PIXEL_MODE_LCD_V;
}

// A file in the save area hides a bundled one of the same name. When neither exists the result is
// null and `size` is not written.
uint8_t* ReadFontFile(const char* name, int32_t* size) {
  if (LoadSave_SaveFileExists(name)) return LoadSave_ReadSaveFile(name, size);
  if (LoadSave_BundleFileExists(name)) return LoadSave_ReadBundleFile(name, size);
  return nullptr;
}

}  // namespace

// ---- the cache ----------------------------------------------------------------

GlyphCache::~GlyphCache() {
  if (m_textureId >= 0) GR_Texture_Free(m_textureId);
  if (m_cells) KX_FREE(m_cells);
  if (m_cellOfGlyph) KX_FREE(m_cellOfGlyph);
  // FreeType reads a memory face from the buffer it was opened on, so the font's file data must
  // outlive this call.
  if (m_face) FT_Done_Face(m_face);
}

GlyphCache* GlyphCache::Create(int pageSize, int cellWidth, int cellHeight, int cells, int glyphCount,
                               FT_FaceRec_* face) {
  cellWidth = std::max(cellWidth, 1);
  cellHeight = std::max(cellHeight, 1);
  // The page holds at least one cell with its gaps, and is never larger than
  // the largest page: a cell that does not fit that makes no cache.
  const int largestSide = std::max(cellWidth, cellHeight);
  if (largestSide > kLargestPage - 2 * kGap) return nullptr;
  // The test above keeps the lower bound at or below kLargestPage, as std::clamp requires. Raising
  // a small page to the cell's larger side plus 4 leaves room for at least one row and one column.
  pageSize = std::clamp(pageSize, largestSide + 2 * kGap, kLargestPage);
  // A 256-pixel page with cells of 20 x 30 gives 252 / 32 = 7 rows and 252 / 22 = 11 columns, room
  // for 77 cells.
  const int rows = (pageSize - 4) / (cellHeight + kGap), columns = (pageSize - 4) / (cellWidth + kGap);
  const int count = std::max(1, int(std::min<int64_t>(cells, int64_t(rows) * columns)));

  auto* pixels = static_cast<uint32_t*>(KX_ALLOC(size_t(pageSize) * size_t(pageSize) * 4));
  std::fill(pixels, pixels + size_t(pageSize) * size_t(pageSize), kClearPixel);
  const int id = GR_Texture_Create(pageSize, pageSize, pixels, pageSize * pageSize * 4);
  KX_FREE(pixels);
  // The face is not taken over until the cache exists, so after a null result the caller must
  // still release it.
  if (id < 0) return nullptr;

  auto* c = new GlyphCache();
  c->m_face = face;
  c->m_textureId = id;
  c->m_pageSize = pageSize;
  c->m_cellWidth = cellWidth;
  c->m_cellHeight = cellHeight;
  c->m_cellCount = count;
  c->m_glyphCount = std::max(glyphCount, 0);
  c->m_cellOfGlyph = static_cast<Cell**>(KX_ALLOC(sizeof(Cell*) * std::max<size_t>(size_t(c->m_glyphCount), 1)));
  std::fill(c->m_cellOfGlyph, c->m_cellOfGlyph + c->m_glyphCount, nullptr);
  c->m_cells = static_cast<Cell*>(KX_ALLOC(sizeof(Cell) * size_t(count)));
  int x = kGap, y = kGap;
  for (int i = 0; i < count; ++i) {
    Cell& cell = c->m_cells[i];
    // Cells start linked in page order with the last one as tail, so the first glyph placed goes
    // to the last cell. The all-ones stamp is replaced by Place before it is compared, since only
    // an occupied cell's stamp is looked at.
    cell = Cell{i + 1 < count ? &c->m_cells[i + 1] : nullptr, i > 0 ? &c->m_cells[i - 1] : nullptr, nullptr, x, y,
                ~uint64_t(0)};
    x += cellWidth + kGap;
    if (x > pageSize - cellWidth) {
      x = kGap;
      y += cellHeight + kGap;
    }
  }
  c->m_head = &c->m_cells[0];
  c->m_tail = &c->m_cells[count - 1];
  return c;
}

// Past the head test the cell has a `prev`. Its neighbours are joined before its own links change,
// and the tail moves back when the last cell is taken, which is what Place does whenever there is
// more than one cell.
void GlyphCache::MoveToFront(Cell* cell) {
  if (cell == m_head) return;
  cell->prev->next = cell->next;
  if (cell->next)
    cell->next->prev = cell->prev;
  else
    m_tail = cell->prev;
  cell->prev = nullptr;
  cell->next = m_head;
  m_head->prev = cell;
  m_head = cell;
}

// The stamp matters as much as the order: Place flushes the batch only if the evicted cell was
// stamped in the current frame, so a cell drawn without this call could be overwritten under
// pending vertices.
void GlyphCache::Touch(Cell* cell, uint64_t frame) {
  MoveToFront(cell);
  cell->lastUsed = frame;
}

void GlyphCache::FillCell(const Cell* cell, uint32_t pixel) {
  DeviceTexture* t = GR_Texture_GetDeviceTexture(m_textureId);
  if (!t || !t->cpu) return;
  for (int y = 0; y < m_cellHeight && cell->y + y < t->height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(t->cpu + (size_t(cell->y + y) * size_t(t->width) + size_t(cell->x)) * 4);
    std::fill(row, row + std::min(m_cellWidth, t->width - cell->x), pixel);
  }
}

GlyphCache::Cell* GlyphCache::Place(FontGlyph* glyph, int index, uint64_t frame, int antialias) {
  Cell* cell = m_tail;
  MoveToFront(cell);
  if (cell->glyph) {
    // Vertices of this frame may still read the old picture.
    if (cell->lastUsed == frame) Graphics_Flush();
    cell->glyph->x = cell->glyph->y = -1;
  }
  // A stale cell-of-glyph entry is told by the cell's glyph (CFontQV::GetGlyph).
  cell->glyph = glyph;
  cell->lastUsed = frame;
  if (index >= 0 && index < m_glyphCount) m_cellOfGlyph[index] = cell;
  glyph->x = int16_t(cell->x);
  glyph->y = int16_t(cell->y);
  FillCell(cell, kClearPixel);

  DeviceTexture* t = GR_Texture_GetDeviceTexture(m_textureId);
  FT_Face face = m_face;
  const FT_UInt glyphIndex = FT_Get_Char_Index(face, glyph->ch);
  if (t && t->cpu && !FT_Load_Glyph(face, glyphIndex, FT_LOAD_DEFAULT) &&
      !FT_Render_Glyph(face->glyph, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) &&
      KnownPixelMode(face->glyph->bitmap.pixel_mode)) {
    const FT_Bitmap& b = face->glyph->bitmap;
    // Sets the picture down from the line's ascender so that glyphs share one baseline: ascender
    // 1152 and bearing 704 give 448 / 64 = 7 rows. A glyph that rises above the ascender starts at
    // row 0.
    const int top = std::max(0, CeilPixels(face->size->metrics.ascender - face->glyph->metrics.horiBearingY));
    const int rows = std::min<int>(int(b.rows), m_cellHeight - top);
    const int columns = std::min<int>(int(b.width), m_cellWidth);
    for (int y = 0; y < rows; ++y) {
      // A negative pitch means that the rows are stored bottom up: with 10 rows and a pitch of -4,
      // picture row 0 is at byte 36.
      const uint8_t* src = b.buffer + (b.pitch >= 0 ? ptrdiff_t(y) * b.pitch
                                                     : ptrdiff_t(int(b.rows) - 1 - y) * -ptrdiff_t(b.pitch));
      auto* dst = reinterpret_cast<uint32_t*>(t->cpu + (size_t(cell->y + top + y) * size_t(t->width) + size_t(cell->x)) * 4);
      for (int x = 0; x < columns; ++x) dst[x] = uint32_t(Coverage(b, src, x)) << 24 | 0xFFFFFFu;
    }
  }
  // (A texture with pixels of its own always takes them.)
  if (t && t->cpu) (void)Graphics_UpdateTextureRegion(t, cell->x, cell->y, m_cellWidth, m_cellHeight);
  return cell;
}

// ---- loading ------------------------------------------------------------------

bool CFontQV::LoadFreeType() {
  auto fail = [this]() {
    m_valid = false;
    return false;
  };
  const char* file = GetName();
  int32_t size = 0;
  uint8_t* data = ReadFontFile(file, &size);
  if (!data) {
    ErrorConsole->Output("FreeType :: unable to find font file %s\n", file);
    return fail();
  }
  m_pFileData = data;
  m_fileSize = size;
  auto* library = static_cast<FT_Library>(Font_FreeTypeLibrary());
  FT_Face face = nullptr;
  FT_Error e = library ? FT_New_Memory_Face(library, m_pFileData, m_fileSize, 0, &face) : FT_Err_Invalid_Library_Handle;
  if (e) {
    ErrorConsole->Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", unsigned(e), int(e), file);
    return fail();
  }
  // From here the face is released with the cache, or here on failure.
  auto doneFace = [&]() {
    FT_Done_Face(face);
    return fail();
  };
  // The size is in 64ths of a point at 96 dpi: size 12 gives 768, which is 12 * 96 / 72 = 16
  // pixels. A width of 0 means the same as the height.
  if ((e = FT_Set_Char_Size(face, 0, Saturate_ToInt<FT_F26Dot6>(double(m_size) * 64), 96, 96))) {
    ErrorConsole->Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", unsigned(e), int(e));
    return doneFace();
  }
  if ((e = FT_Select_Charmap(face, FT_ENCODING_UNICODE))) {
    ErrorConsole->Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n",
                         unsigned(e), int(e));
    return doneFace();
  }
  // Counts first, so that the records can be allocated in one block; their addresses must not
  // move, because m_ppGlyphs and later the cells point to them. FreeType gives index 0 at the
  // map's end.
  FT_UInt index = 0;
  int below = 0, all = 0;
  for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0; code = FT_Get_Next_Char(face, code, &index)) {
    ++all;
    if (code < 0x10000) ++below;
  }
  // Record 0 is a space made even when the map has none; characters from 0x10000 up do not fit the
  // 16-bit code and get no record.
  const int count = below + 1;
  m_pOwnGlyphs = static_cast<FontGlyph*>(KX_ALLOC(sizeof(FontGlyph) * size_t(count)));
  m_ppGlyphs = static_cast<FontGlyph**>(KX_ALLOC(sizeof(FontGlyph*) * size_t(count)));
  FontGlyph& space = m_pOwnGlyphs[0];
  space = FontGlyph{' ', 0, 0, 0, 0, 0, 0, 0};
  if (!FT_Load_Char(face, ' ', FT_LOAD_DEFAULT)) space.shift = int16_t(CeilPixels(face->glyph->metrics.horiAdvance));
  m_ppGlyphs[0] = &space;
  const FT_Pos ascender = face->size->metrics.ascender;
  int n = 1;
  for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0 && n < count;
       code = FT_Get_Next_Char(face, code, &index)) {
    if (code >= 0x10000) continue;
    FontGlyph& g = m_pOwnGlyphs[n];
    g = FontGlyph{uint16_t(code), -1, -1, 0, 0, 0, 0, 0};
    if (!FT_Load_Glyph(face, index, FT_LOAD_DEFAULT)) {
      const FT_Glyph_Metrics& m = face->glyph->metrics;
      g.width = int16_t(CeilPixels(m.width));
      // The height runs from the ascender line to the glyph's bottom edge, matching the rows that
      // Place leaves above the picture.
      g.height = int16_t(CeilPixels(m.height + ascender - m.horiBearingY));
      g.shift = int16_t(CeilPixels(m.horiAdvance));
      g.offset = int16_t(CeilPixels(m.horiBearingX));
    }
    m_ppGlyphs[n++] = &g;
  }
  m_numGlyphs = n;
  SortGlyphs();
  m_lineHeight = CeilPixels(face->size->metrics.height);

  const int maxAdvance = CeilPixels(face->size->metrics.max_advance);
  const int64_t cellEstimate = int64_t(maxAdvance + 4) * int64_t(m_lineHeight + 4);
  const int64_t wanted = 1 + int64_t(all);
  // Halves the page while it has room for more than four times the wanted cells. With an estimate
  // of 672 pixels and 100 wanted, 1024 gives 1560 and is halved; 512 gives 390 and stays.
  int64_t page = std::clamp<int64_t>(Font_GetTexturePageSize(), 1, kLargestPage);
  while (page > 1 && page * page / std::max<int64_t>(cellEstimate, 1) > 4 * wanted) page /= 2;
  m_pCache = GlyphCache::Create(int(page), maxAdvance, m_lineHeight, int(std::min<int64_t>(wanted, INT32_MAX)),
                                m_numGlyphs, face);
  if (!m_pCache) {
    ErrorConsole->Output("FreeType :: unable to make the glyph cache of %s\n", file);
    return doneFace();
  }
  return true;
}
