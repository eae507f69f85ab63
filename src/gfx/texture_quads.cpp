/*
 * Turns textures, page entries and parts of them into coloured, textured vertices in the batcher.
 * The draws by id or entry look up the texture record and return false when there is none; they
 * then work out four corners, scale page pixels to texture coordinates with uScale and vScale, and
 * pass both to QuadA or QuadB. The tilers write their vertices directly, with counts held down by
 * GR_Texture_TileCount and GR_Texture_BoundTileCells. Depth, and in some draws alpha, is read from
 * the drawing state during the call, so it must be set before.
 */
#include "gfx/texture_quads.h"

#include <algorithm>
#include <cmath>

#include "base/saturate.h"
#include "gfx/camera_manager.h"
#include "gfx/colour_packing.h"
#include "gfx/graphics_core.h"
#include "gfx/primitives.h"
#include "gfx/texture_table.h"
#include "gfx/transform_stack.h"
#include "gfx/vertex_batcher.h"

namespace {

struct Point {
  float x, y;
};

// Offsets from an anchor, turned by angle (radians) unless it is below the
// drawer's threshold.
struct Rotator {
  float ax, ay, s, c;
  bool turn;
  Rotator(float x, float y, float angle, float threshold)
      : ax(x), ay(y), s(std::sin(angle)), c(std::cos(angle)), turn(std::fabs(angle) >= threshold) {}
  // Positive angles turn counter-clockwise on a screen whose y grows downwards: at a quarter turn
  // the offset (10, 0) lands at (ax, ay - 10). Below the threshold the offset is added unchanged,
  // so an unturned picture keeps exact coordinates.
  Point operator()(float dx, float dy) const {
    if (!turn) return {ax + dx, ay + dy};
    return {ax + c * dx + s * dy, ay - s * dx + c * dy};
  }
};

uint32_t SingleColour(uint32_t colour, float alpha) { return GR_ColourWithAlpha(colour, GR_AlphaToByte(alpha)); }

uint32_t RoundedAlphaByte(float alpha) { return (uint32_t)GR_AlphaToByteRounded(alpha); }

VertexPosColourTex V(Point p, float u, float v, uint32_t c) { return VertexPosColourTex{u, v, c, p.x, p.y, GR_3D_GetDepth()}; }

// Order A: top-left, top-right, bottom-right, bottom-right, bottom-left, top-left.
void QuadA(DeviceTexture* t, const Point p[4], float uL, float vT, float uR, float vB, const uint32_t c[4]) {
  // The two triangles share the diagonal from top-left to bottom-right, while those of QuadB share
  // the one from top-right to bottom-left. With different corner colours the split changes how
  // they blend, so the two orders are not interchangeable.
  auto* v = (VertexPosColourTex*)Graphics_AllocVerts(kPrimTriangleList, t, kFormatPosColourTex, 6);
  v[0] = V(p[0], uL, vT, c[0]);
  v[1] = V(p[1], uR, vT, c[1]);
  v[2] = V(p[2], uR, vB, c[2]);
  v[3] = v[2];
  v[4] = V(p[3], uL, vB, c[3]);
  v[5] = v[0];
}

// Order B: top-left, top-right, bottom-left, top-right, bottom-right, bottom-left.
void QuadB(DeviceTexture* t, const Point p[4], float uL, float vT, float uR, float vB, const uint32_t c[4]) {
  auto* v = (VertexPosColourTex*)Graphics_AllocVerts(kPrimTriangleList, t, kFormatPosColourTex, 6);
  v[0] = V(p[0], uL, vT, c[0]);
  v[1] = V(p[1], uR, vT, c[1]);
  v[2] = V(p[3], uL, vB, c[3]);
  v[3] = v[1];
  v[4] = V(p[2], uR, vB, c[2]);
  v[5] = v[2];
}

// Fills the corners in the order in which QuadA and QuadB expect points and colours.
void Corners(const Rotator& r, float left, float top, float right, float bottom, Point p[4]) {
  p[0] = r(left, top);
  p[1] = r(right, top);
  p[2] = r(right, bottom);
  p[3] = r(left, bottom);
}

// A target width or height of 0 becomes 1, stored back into the entry.
void FixTargetSize(TPageEntry* e) {
  if (e->targetWidth == 0) e->targetWidth = 1;
  if (e->targetHeight == 0) e->targetHeight = 1;
}

TextureRecord* PageOf(const TPageEntry* e) { return e ? GR_Texture_Get(e->texture) : nullptr; }

// The cut of an untrimmed part to the trimmed image: the part's left and
// top inside the trimmed image, its shrunk size and the moved anchor.
struct TrimCut {
  float left, top, width, height, ax, ay;
};

// The part is given in untrimmed coordinates, while the stored image starts at targetX, targetY.
// With targetX 4, xscale 2 and angle 0, a part with left 0 and width 10 shrinks to width 6 and its
// anchor moves 8 to the right; with left 6 it begins 2 pixels into the trimmed image and keeps its
// width. The right and bottom edges are not cut here, and a size can come out at or below zero.
TrimCut CutToTrim(const TPageEntry* e, float left, float top, float width, float height, float x, float y,
                  float xscale, float yscale, float angle) {
  float s = std::sin(angle), c = std::cos(angle);
  TrimCut cut{0, 0, width, height, x, y};
  if (e->targetX > left) {
    float d = e->targetX - left;
    cut.width -= d;
    cut.ax = x + std::trunc(d * c * xscale);
    cut.ay = y - std::trunc(d * s * yscale);
  } else {
    cut.left = left - e->targetX;
  }
  if (e->targetY > top) {
    float d = e->targetY - top;
    cut.height -= d;
    cut.ax += std::trunc(d * s * xscale);
    cut.ay += std::trunc(d * c * yscale);
  } else {
    cut.top = top - e->targetY;
  }
  return cut;
}

}  // namespace

void GR_Texture_AddQuad(DeviceTexture* texture, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                        float y4, float uL, float vT, float uR, float vB, uint32_t c1, uint32_t c2, uint32_t c3,
                        uint32_t c4) {
  const Point p[4] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
  const uint32_t c[4] = {c1, c2, c3, c4};
  QuadA(texture, p, uL, vT, uR, vB, c);
}

bool GR_Texture_DrawSimple(int id, float x, float y) {
  TextureRecord* r = GR_Texture_Get(id);
  if (!r) return false;
  const Point p[4] = {{x, y}, {x + r->width, y}, {x + r->width, y + r->height}, {x, y + r->height}};
  QuadA(r->texture, p, 0, 0, r->width * r->uScale, r->height * r->vScale,
        GR_Draw_QuadColours(0xFFFFFF, GR_Draw_GetAlpha()));
  return true;
}

bool GR_Texture_DrawSimpleTPE(TPageEntry* e, float x, float y) {
  TextureRecord* r = PageOf(e);
  if (!r) return false;
  FixTargetSize(e);
  // The target offset puts the trimmed image back at its place in the untrimmed picture. The
  // screen size comes from the target and the texture coordinates from the source, so an image
  // stored smaller on its page is stretched back.
  float x0 = x + e->targetX, y0 = y + e->targetY;
  const Point p[4] = {{x0, y0}, {x0 + e->targetWidth, y0}, {x0 + e->targetWidth, y0 + e->targetHeight},
                      {x0, y0 + e->targetHeight}};
  QuadA(r->texture, p, e->sourceX * r->uScale, e->sourceY * r->vScale, (e->sourceX + e->sourceWidth) * r->uScale,
        (e->sourceY + e->sourceHeight) * r->vScale, GR_Draw_QuadColours(0xFFFFFF, GR_Draw_GetAlpha()));
  return true;
}

bool GR_Texture_DrawExt(int id, float xorigin, float yorigin, float x, float y, float xscale, float yscale, float angle,
                        uint32_t colour, float alpha) {
  TextureRecord* r = GR_Texture_Get(id);
  if (!r) return false;
  if (r->width == 0 || r->height == 0) {
    // An empty record would give a quad without area, so it is made 8 by 8 for good; 0.125 is 1/8,
    // which puts the far texture coordinate at 1.
    r->width = r->height = 8;
    r->uScale = r->vScale = 0.125f;
  }
  // The origin lands on x, y, which is also the pivot. With width 32, xorigin 16 and xscale 2 the
  // edges lie at -32 and 32 from it.
  float left = -(xorigin * xscale), right = r->width * xscale - xorigin * xscale;
  float top = -(yorigin * yscale), bottom = r->height * yscale - yorigin * yscale;
  Point p[4];
  Corners(Rotator(x, y, angle, 0.001f), left, top, right, bottom, p);
  uint32_t c = SingleColour(colour, alpha);
  const uint32_t cs[4] = {c, c, c, c};
  QuadA(r->texture, p, 0, 0, r->width * r->uScale, r->height * r->vScale, cs);
  return true;
}

bool GR_Texture_DrawExtTPE(TPageEntry* e, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                           float angle, uint32_t colour, float alpha) {
  TextureRecord* r = PageOf(e);
  if (!r) return false;
  FixTargetSize(e);
  // The origin counts from the untrimmed picture, so the target offset comes off it: xorigin 16,
  // targetX 4, targetWidth 20 and xscale 2 give edges at -24 and 16.
  float left = -(xorigin - e->targetX) * xscale, right = left + e->targetWidth * xscale;
  float top = -(yorigin - e->targetY) * yscale, bottom = top + e->targetHeight * yscale;
  Point p[4];
  Corners(Rotator(x, y, angle, 0.001f), left, top, right, bottom, p);
  QuadA(r->texture, p, e->sourceX * r->uScale, e->sourceY * r->vScale, (e->sourceX + e->sourceWidth) * r->uScale,
        (e->sourceY + e->sourceHeight) * r->vScale, GR_Draw_QuadColours(colour, alpha));
  return true;
}

bool GR_Texture_DrawPart(int id, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float angle, uint32_t colour, float alpha) {
  TextureRecord* r = GR_Texture_Get(id);
  if (!r) return false;
  Point p[4];
  // Without an origin, the part's top-left corner sits on x, y and is the pivot. The part is not
  // clamped to the texture's size.
  Corners(Rotator(x, y, angle, 0.001f), 0, 0, width * xscale, height * yscale, p);
  uint32_t c = SingleColour(colour, alpha);
  const uint32_t cs[4] = {c, c, c, c};
  QuadA(r->texture, p, left * r->uScale, top * r->vScale, (left + width) * r->uScale, (top + height) * r->vScale, cs);
  return true;
}

bool GR_Texture_DrawPartTPE(TPageEntry* e, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t colour, float alpha) {
  TextureRecord* r = PageOf(e);
  if (!r) return false;
  FixTargetSize(e);
  TrimCut cut = CutToTrim(e, left, top, width, height, x, y, xscale, yscale, angle);
  // Cuts the right and bottom edges: with targetWidth 20, a cut from 15 of width 10 keeps 5.
  if (cut.left + cut.width > e->targetWidth) cut.width = e->targetWidth - cut.left;
  if (cut.top + cut.height > e->targetHeight) cut.height = e->targetHeight - cut.top;
  // The part lies wholly outside the trimmed image; drawing nothing counts as success.
  if (cut.width <= 0 || cut.height <= 0) return true;
  Point p[4];
  Corners(Rotator(cut.ax, cut.ay, angle, 0.001f), 0, 0, cut.width * xscale, cut.height * yscale, p);
  // Page pixels for each target pixel, as the two sizes may differ. With sourceWidth 50 and
  // targetWidth 100, a cut from 20 of width 40 reads page pixels 10 to 30 past sourceX.
  float rx = (float)e->sourceWidth / e->targetWidth, ry = (float)e->sourceHeight / e->targetHeight;
  float uL = (e->sourceX + rx * cut.left) * r->uScale, uR = (e->sourceX + rx * cut.left + rx * cut.width) * r->uScale;
  float vT = (e->sourceY + ry * cut.top) * r->vScale, vB = (e->sourceY + ry * cut.top + ry * cut.height) * r->vScale;
  QuadB(r->texture, p, uL, vT, uR, vB, GR_Draw_QuadColours(colour, alpha));
  return true;
}

bool GR_Texture_DrawGeneral(int id, float left, float top, float width, float height, float x, float y, float xscale,
                            float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
  TextureRecord* r = GR_Texture_Get(id);
  if (!r) return false;
  Point p[4];
  Corners(Rotator(x, y, angle, 0.0001f), 0, 0, width * xscale, height * yscale, p);
  const uint32_t cs[4] = {SingleColour(c1, alpha), SingleColour(c2, alpha), SingleColour(c3, alpha),
                          SingleColour(c4, alpha)};
  QuadA(r->texture, p, left * r->uScale, top * r->vScale, (left + width) * r->uScale, (top + height) * r->vScale, cs);
  return true;
}

bool GR_Texture_DrawGeneralTPE(TPageEntry* e, float left, float top, float width, float height, float x, float y,
                               float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                               uint32_t c4, float alpha) {
  TextureRecord* r = PageOf(e);
  if (!r) return false;
  uint32_t a = RoundedAlphaByte(alpha) << 24;
  uint32_t cs[4] = {(c1 & 0xFFFFFFu) | a, (c2 & 0xFFFFFFu) | a, (c3 & 0xFFFFFFu) | a, (c4 & 0xFFFFFFu) | a};
  // Writes the corner's number into bit 0 (worth 1) and bit 16 (worth 2) of its colour: corner 0
  // has both clear, 1 has bit 0, 2 has bit 16 and 3 has both. These are the lowest bits of their
  // bytes, so the tint changes by one step at most.
  if (GR_Draw_GetCornerId()) {
    cs[0] &= ~0x10001u;
    cs[1] = (cs[1] & ~0x10000u) | 1u;
    cs[2] = (cs[2] & ~1u) | 0x10000u;
    cs[3] |= 0x10001u;
  }
  TrimCut cut = CutToTrim(e, left, top, width, height, x, y, xscale, yscale, angle);
  float w = std::min((float)e->targetWidth, cut.width), h = std::min((float)e->targetHeight, cut.height);
  Point p[4];
  Corners(Rotator(cut.ax, cut.ay, angle, 0.0001f), 0, 0, w * xscale, h * yscale, p);
  float uL = (e->sourceX + cut.left) * r->uScale, uR = (e->sourceX + cut.left + w) * r->uScale;
  float vT = (e->sourceY + cut.top) * r->vScale, vB = (e->sourceY + cut.top + h) * r->vScale;
  QuadA(r->texture, p, uL, vT, uR, vB, cs);
  return true;
}

// The caller's four corners receive the whole source rectangle; the target offset and size play no
// part.
bool GR_Texture_DrawPosTPE(TPageEntry* e, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                           uint32_t colour, float alpha) {
  TextureRecord* r = PageOf(e);
  if (!r) return false;
  const Point p[4] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
  QuadA(r->texture, p, e->sourceX * r->uScale, e->sourceY * r->vScale, (e->sourceX + e->sourceWidth) * r->uScale,
        (e->sourceY + e->sourceHeight) * r->vScale, GR_Draw_QuadColours(colour, alpha));
  return true;
}

// Bounds of the tilers: a cell of one pixel across the largest target per
// axis, and about a million cells in all. Tiny scales, far positions and huge
// views draw at most that many (the first ones, from the top left) instead
// of hanging the frame.
constexpr int64_t kMaxTilesPerAxis = 16384;
constexpr int64_t kMaxTiles = int64_t(1) << 20;

int64_t GR_Texture_TileCount(double count) {
  // The negated test also sends NaN to 0. Saturating comes before the limit because casting a
  // double too large for int64_t is undefined; a count of 20000 ends as 16384.
  if (!(count > 0)) return 0;
  return std::min(Saturate_ToInt64(count), kMaxTilesPerAxis);
}

void GR_Texture_BoundTileCells(int64_t columns, int64_t* rows) {
  // With 16384 columns at most 64 rows remain. Only the rows are cut, so the columns must have
  // passed GR_Texture_TileCount already. Zero columns skip the division.
  if (columns > 0 && *rows > kMaxTiles / columns) *rows = kMaxTiles / columns;
}

namespace {

// One axis of the whole-texture tiler: the first tile is the position rounded
// to the nearest integer; tiling, it moves to the last multiple of the step
// at or before the visible start (the remainder of the position, less a step
// when positive, then whole steps while the visible start lies past the next
// tile). Tiles follow while they start before the visible end; without
// tiling only the first, and only if it does.
struct TileRun {
  double first;
  int64_t count;
};

TileRun TileAxis(float position, double step, bool tile, float visible, float visibleSize) {
  double p = std::nearbyint((double)position);
  const double end = (double)visible + (double)visibleSize;
  // An infinite or NaN position or view gives no tiles, and the draw still returns true.
  if (!std::isfinite(p) || !std::isfinite(end)) return {0, 0};
  if (tile) {
    // Position 70 with step 32 leaves 6, then -26 after the step back. For a view from 100 to 200
    // it moves up three steps to 70, and ceil(130 / 32) = 5 tiles follow, at 70, 102, 134, 166 and
    // 198.
    p = std::fmod(p, step);
    if (p > 0) p -= step;
    if ((double)visible > p + step) p += (std::ceil(((double)visible - p) / step) - 1) * step;
  }
  if (!(p < end)) return {p, 0};
  return {p, tile ? GR_Texture_TileCount(std::ceil((end - p) / step)) : 1};
}

}  // namespace

bool GR_Texture_DrawTiled(int id, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                          bool tileAcross, bool tileDown, float visibleX, float visibleY, float visibleWidth,
                          float visibleHeight, uint32_t colour, float alpha) {
  TextureRecord* r = GR_Texture_Get(id);
  if (!r) return false;
  // Tile steps in whole pixels; none below one pixel (NaN included).
  const double stepX = std::trunc((double)r->width * xscale), stepY = std::trunc((double)r->height * yscale);
  // Steps are truncated but the quads are not: width 33 at scale 1.5 steps by 49 while each tile
  // is 49.5 wide, so neighbours overlap by half a pixel instead of leaving a gap. Negative scales
  // are refused here too.
  if (!(stepX >= 1 && stepY >= 1) || !std::isfinite(stepX) || !std::isfinite(stepY)) return false;
  uint32_t c = RoundedAlphaByte(alpha) << 24 | (colour & 0xFFFFFFu);
  float left = -(xorigin * xscale), right = r->width * xscale + left;
  float top = -(yorigin * yscale), bottom = r->height * yscale + top;
  float uR = r->width * r->uScale, vB = r->height * r->vScale;
  const TileRun across = TileAxis(x, stepX, tileAcross, visibleX, visibleWidth);
  TileRun down = TileAxis(y, stepY, tileDown, visibleY, visibleHeight);
  GR_Texture_BoundTileCells(across.count, &down.count);
  for (int64_t i = 0; i < across.count; ++i) {
    const float X0 = (float)(across.first + (double)i * stepX);
    for (int64_t j = 0; j < down.count; ++j) {
      const float Y0 = (float)(down.first + (double)j * stepY);
      auto* v = (VertexPosColourTex*)Graphics_AllocVerts(kPrimTriangleFan, r->texture, kFormatPosColourTex, 4);
      float z = GR_3D_GetDepth();
      v[0] = VertexPosColourTex{0, 0, c, X0 + left, Y0 + top, z};
      v[1] = VertexPosColourTex{uR, 0, c, X0 + right, Y0 + top, z};
      v[2] = VertexPosColourTex{uR, vB, c, X0 + right, Y0 + bottom, z};
      v[3] = VertexPosColourTex{0, vB, c, X0 + left, Y0 + bottom, z};
    }
  }
  return true;
}

bool GR_Texture_DrawTiledTPE(TPageEntry* e, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                             bool tileAcross, bool tileDown, float, float, float, float, uint32_t colour, float alpha) {
  if (!e || xscale < 0.0001f || yscale < 0.0001f) return false;
  TextureRecord* r = PageOf(e);
  if (!r) return false;
  CCamera* camera = GR_IsLayerMode() ? CCameraManager_GetActive() : nullptr;
  if ((camera && !CCamera_Is2D(camera)) || (!tileAcross && !tileDown))
    return GR_Texture_DrawExtTPE(e, xorigin, yorigin, x, y, xscale, yscale, 0, colour, alpha);
  FixTargetSize(e);
  int b[4];
  GR_D3D_GetViewBounds(b);
  // The step between cells comes from the bound size and the quad from the target size, so trimmed
  // borders remain as spacing between repeats.
  const float cw = e->boundWidth * xscale, ch = e->boundHeight * yscale;
  if (!(cw > 0 && ch > 0) || !std::isfinite(cw) || !std::isfinite(ch)) return false;
  float x0 = x, y0 = y;
  int64_t columns = 1, rows = 1;
  if (tileAcross) {
    // The remainder lies less than one cell either side of 0, so x0 falls less than two cells
    // before the view's left edge, which the 2 added to the count makes up for. With x 10, cells
    // of 64 and a view from 100 to 420, x0 is 10 and 7 columns reach 458.
    x0 = std::fmod(x - (float)b[0], cw) + (float)b[0] - cw;
    columns = GR_Texture_TileCount(std::trunc((float(int64_t(b[2]) - b[0]) + cw - 1) / cw + 2));
  }
  if (tileDown) {
    y0 = std::fmod(y - (float)b[1], ch) + (float)b[1] - ch;
    rows = GR_Texture_TileCount(std::trunc((float(int64_t(b[3]) - b[1]) + ch - 1) / ch + 2));
  }
  GR_Texture_BoundTileCells(columns, &rows);
  const uint32_t* c = GR_Draw_QuadColours(colour, alpha);
  const uint32_t c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3];
  const float uL = e->sourceX * r->uScale, uR = (e->sourceX + e->sourceWidth) * r->uScale;
  const float vT = e->sourceY * r->vScale, vB = (e->sourceY + e->sourceHeight) * r->vScale;
  const float w = e->targetWidth * xscale, h = e->targetHeight * yscale, z = GR_3D_GetDepth();
  int64_t remaining = (int64_t)rows * columns, cell = 0;
  while (remaining > 0) {
    // Cells go out in batches the batcher can take, cut to whole quads so that none is split. At
    // 256 vertices a batch, 100 cells go out as 42, 42 and 16.
    int64_t run = std::min<int64_t>(remaining * 6, Graphics_MaxBatchVerts());
    if (run > 6) run -= run % 6;
    auto* v = (VertexPosColourTex*)Graphics_AllocVerts(kPrimTriangleList, r->texture, kFormatPosColourTex, (int)run);
    for (int64_t i = 0; i < run / 6; ++i, ++cell) {
      // The cell number runs on across batches, row by row: with 10 columns, cell 42 is row 4,
      // column 2.
      const int64_t row = cell / columns, column = cell % columns;
      float top = y0 + e->targetY * yscale + row * e->boundHeight * yscale;
      float left = x0 + e->targetX * xscale + column * e->boundWidth * xscale;
      VertexPosColourTex* q = v + i * 6;
      q[0] = VertexPosColourTex{uL, vB, c0, left, top + h, z};
      q[1] = VertexPosColourTex{uL, vT, c1, left, top, z};
      q[2] = VertexPosColourTex{uR, vT, c2, left + w, top, z};
      q[3] = q[2];
      q[4] = VertexPosColourTex{uR, vB, c3, left + w, top + h, z};
      q[5] = q[0];
    }
    remaining -= run / 6;
  }
  return true;
}
