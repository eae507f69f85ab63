/*
 * Turns tile words into textured quads, for a whole map or a single tile. Tileset_GetTextureInfo
 * first finds where the set's tiles lie on their texture and which path applies: untrimmed sets
 * have their triangles written straight into the vertex batch, trimmed ones go through the
 * background's general draw. On both paths a word is masked and its tile index looked up in the
 * set's frame table; 0 at either step draws nothing. On the batch path the map draw also skips
 * cells outside the visible area and takes its vertices in chunks, giving back what it did not
 * fill.
 */
#include "draw/tilemap_draw.h"

#include <algorithm>

#include "base/game_data.h"
#include "base/saturate.h"
#include "assets/background.h"
#include "gfx/texture_table.h"
#include "gfx/transform_stack.h"
#include "gfx/vertex_batcher.h"
#include "world/room_layers.h"

namespace {

// The image tile shown for a tile and animation frame, 0 for none. Tile
// indices past the set's count and frames outside the set's frames never
// reach the frame table.
int32_t FrameTableEntry(const CBackground* set, uint32_t index, int32_t frame) {
  const int32_t frames = set->m_framesPerTile;
  if (!set->m_frameTable || frames <= 0 || set->m_tileCount <= 0 || index >= uint32_t(set->m_tileCount)) return 0;
  // C++ remainders keep the sign of the frame, so negative frames need the second step: -1 with 4
  // frames gives -1, then 3.
  frame %= frames;
  if (frame < 0) frame += frames;
  // Entries are 4 bytes, with all frames of a tile together: tile 3, frame 2 of 4 is entry 14, at
  // byte 56.
  return GameData_I32(set->m_frameTable + 4 * (size_t(index) * size_t(frames) + size_t(frame)));
}

// The two triangles of one tile into six vertices.
void EmitTile(VertexPosColourTex* v, const TilesetTextureInfo& info, int32_t columns, int32_t t, uint32_t word,
              float x0, float y0, float x1, float y1, float z) {
  // With 8 columns, tile 10 is in column 2 of row 1. The stride includes the borders and the size
  // does not, so the borders stay out of the quad.
  float u0 = float(t % columns) * info.uStride + info.uOffset, u1 = u0 + info.uSize;
  float v0 = float(t / columns) * info.vStride + info.vOffset, v1 = v0 + info.vSize;
  if (word & TILE_MIRROR) std::swap(u0, u1);
  if (word & TILE_FLIP) std::swap(v0, v1);
  float tl[2], tr[2], bl[2], br[2];
  if (word & TILE_ROTATE) {
    // A quarter turn clockwise: the image's bottom left corner lands top left, its top left corner
    // top right.
    tl[0] = u0, tl[1] = v1, tr[0] = u0, tr[1] = v0, bl[0] = u1, bl[1] = v1, br[0] = u1, br[1] = v0;
  } else {
    tl[0] = u0, tl[1] = v0, tr[0] = u1, tr[1] = v0, bl[0] = u0, bl[1] = v1, br[0] = u1, br[1] = v1;
  }
  const uint32_t c = 0xFFFFFFFF;
  v[0] = {tl[0], tl[1], c, x0, y0, z};
  v[1] = {tr[0], tr[1], c, x1, y0, z};
  v[2] = {bl[0], bl[1], c, x0, y1, z};
  v[3] = {bl[0], bl[1], c, x0, y1, z};
  v[4] = {tr[0], tr[1], c, x1, y0, z};
  v[5] = {br[0], br[1], c, x1, y1, z};
}

// One tile through the general texture draw (tile sets trimmed on their page).
void DrawTileGeneral(CBackground* set, const TilesetTextureInfo& info, int32_t t, uint32_t word, float x, float y) {
  const float sx = info.xScale, sy = info.yScale;
  const int32_t columns = set->m_tileColumns > 0 ? set->m_tileColumns : 1;
  const float tw = float(set->m_tileWidth), th = float(set->m_tileHeight);
  const float bx = float(set->m_tileBorderX), by = float(set->m_tileBorderY);
  // Steps over whole bordered tiles, then past the tile's own border, in scaled pixels: width 16,
  // border 2 and scale 0.5 give a step of 10, so column 3 starts at 31.
  const float left = (2 * bx * sx + tw * sx) * float(t % columns) + bx * sx;
  const float top = (2 * by * sy + th * sy) * float(t / columns) + by * sy;
  const bool mirror = word & TILE_MIRROR, flip = word & TILE_FLIP, rotate = word & TILE_ROTATE;
  float dx, dy;
  // A negative scale draws back from the origin, so the origin moves by the tile's size to keep
  // the tile in its cell.
  if (!rotate) {
    dx = mirror ? tw : 0;
    dy = flip ? th : 0;
  } else {
    // After the turn the tile's height runs along x and its width along y, so flip decides dx and
    // mirror dy.
    dx = flip ? 0 : th;
    dy = mirror ? tw : 0;
  }
  // Dividing by the page scale restores the size: a 16 pixel tile kept at 8 is drawn at scale 2.
  set->DrawGeneral(left, top, tw * sx, th * sy, x + dx, y + dy, (mirror ? -1.0f : 1.0f) / sx,
                   (flip ? -1.0f : 1.0f) / sy, rotate ? -90.0f : 0.0f, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                   1.0f);
}

}  // namespace

// True has two forms: with rawQuads the offsets, sizes and strides are filled in; without it only
// the texture and scales are, and the caller must use DrawTileGeneral.
bool Tileset_GetTextureInfo(CBackground* set, TilesetTextureInfo* info) {
  *info = TilesetTextureInfo();
  if (!set) return false;
  TPageEntry* e = set->GetPageEntry();
  const float tw = float(set->m_tileWidth), th = float(set->m_tileHeight);
  const float bx = float(set->m_tileBorderX), by = float(set->m_tileBorderY);
  if (!e) {
    TextureRecord* r = GR_Texture_Get(set->GetTextureId());
    if (!r || set->GetWidth() <= 0 || set->GetHeight() <= 0) return false;
    info->texture = r->texture;
    info->uSize = tw * r->uScale;
    info->vSize = th * r->vScale;
    info->uOffset = bx * r->uScale;
    info->vOffset = by * r->vScale;
    info->uStride = 2 * info->uOffset + info->uSize;
    info->vStride = 2 * info->vOffset + info->vSize;
    info->rawQuads = true;
    return true;
  }
  TextureRecord* r = GR_Texture_Get(e->texture);
  if (!r) return false;
  info->texture = r->texture;
  // The page's scale of the image: its kept part on the page over that
  // part's size in the image. (Over the whole image's size it would count a
  // trimmed margin as shrinking, and trimmed tiles would be cut away.)
  info->xScale = e->targetWidth > 0 ? float(e->sourceWidth) / float(e->targetWidth) : 1.0f;
  info->yScale = e->targetHeight > 0 ? float(e->sourceHeight) / float(e->targetHeight) : 1.0f;
  const bool trimmed =
      e->targetX != 0 || e->targetY != 0 || e->boundWidth != e->targetWidth || e->boundHeight != e->targetHeight;
  if (trimmed) return true;
  const float texW = r->uScale, texH = r->vScale, sx = info->xScale, sy = info->yScale;
  info->uSize = tw * texW * sx;
  info->vSize = th * texH * sy;
  info->uOffset = float(e->sourceX) * texW + bx * texW * sx;
  info->vOffset = float(e->sourceY) * texH + by * texH * sy;
  info->uStride = 2 * bx * texW * sx + info->uSize;
  info->vStride = 2 * by * texH * sy + info->vSize;
  info->rawQuads = true;
  return true;
}

void Tilemap_Draw(const int area[4], CLayer* layer, CLayerTilemapElement* map, float x, float y, float depth) {
  CBackground* set = map ? Background_Data(map->m_tileset) : nullptr;
  TilesetTextureInfo info;
  if (!set || !map->m_pTiles || map->m_width <= 0 || map->m_height <= 0 || !Tileset_GetTextureInfo(set, &info))
    return;
  const int32_t tw = set->m_tileWidth, th = set->m_tileHeight;
  if (tw <= 0 || th <= 0) return;
  if (layer) {
    x = map->m_x + layer->m_x;
    y = map->m_y + layer->m_y;
    depth = GR_3D_GetDepth();
  }
  const uint32_t mask = map->m_mask & g_Layers.tilemapGlobalMask;
  const int32_t frame = Saturate_ToInt32(map->m_frame);
  const int32_t columns = set->m_tileColumns > 0 ? set->m_tileColumns : 1;
  const int32_t w = map->m_width, h = map->m_height;

  if (!info.rawQuads) {
    for (int32_t row = 0; row < h; ++row)
      for (int32_t col = 0; col < w; ++col) {
        const uint32_t word = map->m_pTiles[size_t(row) * size_t(w) + size_t(col)] & mask;
        const int32_t t = FrameTableEntry(set, word & TILE_INDEX_MASK, frame);
        if ((word & TILE_INDEX_MASK) == 0 || t == 0) continue;
        DrawTileGeneral(set, info, t, word, float(int64_t(col) * tw) + x, float(int64_t(row) * th) + y);
      }
    return;
  }

  // The position is any real a script set: the cells on the area are
  // worked out in 64 bits from its saturated integer part.
  const int64_t ix = Saturate_ToInt32(x), iy = Saturate_ToInt32(y);
  // With 16 pixel tiles, a map at 0 and an area from 100 to 200, columns 6 to 12 are drawn: the
  // end, 13, is exclusive. The clamp keeps cell reads inside the map.
  const int32_t firstCol = int32_t(std::clamp<int64_t>((area[0] - ix) / tw, 0, w));
  const int32_t endCol = int32_t(std::clamp<int64_t>((int64_t(area[2]) + tw - ix) / tw, 0, w));
  const int32_t firstRow = int32_t(std::clamp<int64_t>((area[1] - iy) / th, 0, h));
  const int32_t endRow = int32_t(std::clamp<int64_t>((int64_t(area[3]) + th - iy) / th, 0, h));
  if (firstCol >= endCol || firstRow >= endRow) return;
  // Cells still to visit, the current one included, whether empty or not: an upper bound on the
  // tiles left.
  int64_t toVisit = int64_t(endCol - firstCol) * int64_t(endRow - firstRow);
  VertexPosColourTex* v = nullptr;
  int32_t left = 0;  // vertices still free in the chunk taken
  for (int32_t row = firstRow; row < endRow; ++row) {
    const uint32_t* cells = map->m_pTiles + size_t(row) * size_t(w);
    for (int32_t col = firstCol; col < endCol; ++col, --toVisit) {
      const uint32_t word = cells[col] & mask;
      if ((word & TILE_INDEX_MASK) == 0) continue;
      const int32_t t = FrameTableEntry(set, word & TILE_INDEX_MASK, frame);
      if (t == 0) continue;
      if (left == 0) {
        // Sized for the worst case within one batch: 1000 cells and a limit of 600 vertices take
        // 100 tiles at a time.
        const int32_t tiles = int32_t(std::min<int64_t>(toVisit, Graphics_MaxBatchVerts() / 6));
        v = static_cast<VertexPosColourTex*>(
            Graphics_AllocVerts(kPrimTriangleList, info.texture, kFormatPosColourTex, tiles * 6));
        if (!v) return;
        left = tiles * 6;
      }
      // Uses the unrounded x and y, so a map at a fraction of a pixel keeps it; only the culling
      // used integers.
      const float x0 = float(int64_t(col) * tw) + x, y0 = float(int64_t(row) * th) + y;
      EmitTile(v, info, columns, t, word, x0, y0, x0 + float(tw), y0 + float(th), depth);
      v += 6;
      left -= 6;
    }
  }
  // Empty cells can leave the last chunk partly unwritten; the rest goes back, or vertices that
  // were never filled would stay in the batch.
  if (left > 0) Graphics_UnallocVerts(left);
}

void Tilemap_DrawTile(const int[4], CBackground* set, uint32_t word, int32_t frame, float x, float y, float depth) {
  TilesetTextureInfo info;
  if (!set || !Tileset_GetTextureInfo(set, &info)) return;
  word &= g_Layers.tilemapGlobalMask;
  if ((word & TILE_INDEX_MASK) == 0) return;
  const int32_t t = FrameTableEntry(set, word & TILE_INDEX_MASK, frame);
  if (t == 0) return;
  if (!info.rawQuads) {
    DrawTileGeneral(set, info, t, word, x, y);
    return;
  }
  auto* v = static_cast<VertexPosColourTex*>(Graphics_AllocVerts(kPrimTriangleList, info.texture, kFormatPosColourTex, 6));
  if (!v) return;
  const int32_t columns = set->m_tileColumns > 0 ? set->m_tileColumns : 1;
  EmitTile(v, info, columns, t, word, x, y, x + float(set->m_tileWidth), y + float(set->m_tileHeight), depth);
}
