// The glyph cache of a TrueType font: one square texture cut into a grid of
// cells, each big enough for any glyph of the face, handed out least
// recently used. A glyph is rasterised only when first drawn; a cell already
// used in the current frame flushes the vertex batch before it is reused, so
// a frame that needs more glyphs than there are cells still draws right.
#pragma once
#include <cstdint>

struct FontGlyph;
struct FT_FaceRec_;

class GlyphCache {
 public:
  struct Cell {
    Cell* next;  // towards the least recently used
    Cell* prev;
    FontGlyph* glyph;  // none when free
    int x, y;
    uint64_t lastUsed;  // the frame stamp of the last lookup
  };

  ~GlyphCache();
  // A cache page of pageSize square for a face whose cells are cellWidth x
  // cellHeight pixels; at most `cells` cells. Null when no texture could be
  // made. The cache owns the face from then on.
  static GlyphCache* Create(int pageSize, int cellWidth, int cellHeight, int cells, int glyphCount,
                            FT_FaceRec_* face);
  // Gives glyph number `index` of the font a cell (the least recently used
  // one) and renders it there; the cell becomes the most recently used.
  Cell* Place(FontGlyph* glyph, int index, uint64_t frame, int antialias);
  // The cell last given to glyph number `index` (null when none), and a
  // lookup of it at this frame.
  Cell* CellOf(int index) const { return index >= 0 && index < m_glyphCount ? m_cellOfGlyph[index] : nullptr; }
  void Touch(Cell* cell, uint64_t frame);

  int TextureId() const { return m_textureId; }
  int CellCount() const { return m_cellCount; }
  int PageSize() const { return m_pageSize; }
  int CellWidth() const { return m_cellWidth; }
  int CellHeight() const { return m_cellHeight; }

 private:
  GlyphCache() = default;
  void MoveToFront(Cell* cell);
  void FillCell(const Cell* cell, uint32_t pixel);

  Cell* m_head = nullptr;  // most recently used
  Cell* m_tail = nullptr;  // least recently used
  Cell* m_cells = nullptr;
  int m_cellCount = 0;
  int m_textureId = -1;
  int m_pageSize = 0;
  int m_cellWidth = 0, m_cellHeight = 0;
  Cell** m_cellOfGlyph = nullptr;
  int m_glyphCount = 0;
  FT_FaceRec_* m_face = nullptr;
};
