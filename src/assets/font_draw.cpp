// Measuring and drawing one line of a font: the line is a zero-terminated
// run of code points. Texture fonts write each glyph's quad straight into
// the vertex batch (six vertices, 24-byte layout); sprite fonts draw each
// glyph as a frame of their sprite. Kerning pairs are never applied.
#include <cmath>

#include "base/colour.h"
#include "base/saturate.h"
#include "assets/font.h"
#include "assets/glyph_cache.h"
#include "assets/sprite.h"
#include "gfx/primitives.h"
#include "gfx/texture_quads.h"
#include "gfx/texture_table.h"

namespace {

constexpr float kDegToRad = 3.1415927f / 180.0f;

// Per-glyph colour fractions along a line of width w.
struct Gradient {
  // Colours of the whole line's corners: c1 top left, c2 top right, c3 bottom right, c4 bottom
  // left. Corners returns a glyph's colours in that same order, which is the order the quads are
  // given in.
  uint32_t c1, c2, c3, c4;
  float width;
  void Corners(float from, float to, uint32_t out[4]) const {
    // A glyph from 20 to 30 on a line of width 100 gets the fractions 0.2 and 0.3. A line of width
    // 0 uses fraction 0 instead of dividing by it.
    const float f0 = width != 0 ? from / width : 0, f1 = width != 0 ? to / width : 0;
    out[0] = Colour_Merge(c1, c2, f0);
    out[1] = Colour_Merge(c1, c2, f1);
    out[2] = Colour_Merge(c4, c3, f1);
    out[3] = Colour_Merge(c4, c3, f0);
  }
};

// The texture rectangle of a glyph quad: the glyph's cell with a pixel
// around it (and the border b when the glyph lies on a page entry).
struct GlyphUV {
  float uL, vT, uR, vB;
  GlyphUV(const TPageEntry* e, const FontGlyph* g, float b, float tw, float th) {
    if (e) {
      // With sourceX 0, x 10, width 8 and border 0.5 the span is 8.5 to 19.5 texels; tw and th
      // turn texels into texture coordinates.
      uL = (float(e->sourceX + g->x) - 1 - b) * tw;
      uR = (float(e->sourceX + g->x) - 1 + float(g->width + 2) + b) * tw;
      vT = (float(e->sourceY + g->y) - 1 - b) * th;
      vB = (float(e->sourceY + g->y) - 1 + float(g->height + 2) + b) * th;
    } else {
      // Cache and own textures have no page origin to add: x 10 and width 8 give 9 to 19 texels.
      uL = float(g->x - 1) * tw;
      uR = float(g->x - 1 + g->width + 2) * tw;
      vT = float(g->y - 1) * th;
      vB = float(g->y - 1 + g->height + 2) * th;
    }
  }
};

}  // namespace

// Null when the id has no texture record. The two scales are then left unset, so callers test the
// result before using them.
struct DeviceTexture* CFontQV::QuadTexture(float* texelW, float* texelH) const {
  const int id = m_pTPE ? m_pTPE->texture : m_pCache ? m_pCache->TextureId() : m_textureId;
  TextureRecord* r = GR_Texture_Get(id);
  if (!r) return nullptr;
  *texelW = r->uScale;
  *texelH = r->vScale;
  return r->texture;
}

// Adds up advances only, scaled by the font's own m_xScale; left bearings do not count. Glyphs are
// fetched through GetGlyph, so measuring can already place TrueType glyphs in the cache.
int CFontQV::TextWidth(const uint32_t* line) {
  int sum = 0;
  for (; *line; ++line) {
    FontGlyph* g = GetGlyph(*line);
    // The sum returns to a saturated integer after each glyph, so a very long line stops at the
    // integer limit instead of overflowing.
    if (g) sum = Saturate_ToInt32(float(sum) + float(g->shift) * m_xScale);
  }
  return sum;
}

// The scales come from the file or a script: measures stop at the integer
// ends, NaN measures 0.
int CFontQV::TextHeight() const { return Saturate_ToInt32(float(m_lineHeight) * m_yScale); }

void CFontQV::Draw(float x, float y, const uint32_t* line, uint32_t colour, float alpha) {
  // Moves the line up by the ascender offset, which only fonts read from the game file can carry.
  y -= float(m_ascenderOffset) * m_yScale;
  if (m_spriteIndex >= 0) {
    CSprite* sprite = Sprite_Data(m_spriteIndex);
    if (!sprite) return;
    for (; *line; ++line) {
      FontGlyph* g = GetGlyph(*line);
      if (!g) continue;
      // A glyph is a frame: no skeleton is posed, no script runs while the
      // font and its sprite are held.
      if (g->ch != ' ')
        SpriteDrawFrame(sprite, g->width, x + float(g->offset) * m_xScale, y, m_xScale, m_yScale, 0, colour, alpha);
      x += float(g->shift) * m_xScale;
    }
    return;
  }
  const uint32_t* c = GR_Draw_QuadColours(colour, alpha);
  // Copied so that the loop does not depend on how long the returned array stays unchanged.
  const uint32_t corners[4] = {c[0], c[1], c[2], c[3]};
  const float b = m_glyphBorder;
  for (; *line; ++line) {
    FontGlyph* g = GetGlyph(*line);
    // A character with neither a glyph nor a fallback is skipped and does not move the pen.
    if (!g) continue;
    // The glyph may have moved in the cache, so the texture is asked each time.
    float tw, th;
    DeviceTexture* t = QuadTexture(&tw, &th);
    if (!t) return;
    // The quad has the same extra pixel and border as GlyphUV, so at scale 1 texels map one to
    // one: x 100, offset 0, width 8 and no border give 99 to 109, ten pixels for ten texels.
    const float x0 = x + float(g->offset) * m_xScale - 1 - b;
    const float x1 = x + float(g->offset) * m_xScale - 1 + b + float(g->width + 2) * m_xScale;
    const float y0 = y - 1 - b, y1 = y - 1 + b + float(g->height + 2) * m_yScale;
    const GlyphUV uv(m_pTPE, g, b, tw, th);
    GR_Texture_AddQuad(t, x0, y0, x1, y0, x1, y1, x0, y1, uv.uL, uv.vT, uv.uR, uv.vB, corners[0], corners[1], corners[2],
                       corners[3]);
    x += float(g->shift) * m_xScale;
  }
}

void CFontQV::DrawColour(float x, float y, const uint32_t* line, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         float alpha) {
  // The line is measured first because each glyph's colours depend on its share of the full width.
  // Width and advances both use m_xScale, so the fractions run from 0 towards 1.
  const Gradient grad{c1, c2, c3, c4, float(TextWidth(line))};
  y -= float(m_ascenderOffset) * m_yScale;
  CSprite* sprite = m_spriteIndex >= 0 ? Sprite_Data(m_spriteIndex) : nullptr;
  // A null sprite also stands for a texture font below, so a sprite font whose sprite is gone has
  // to leave here.
  if (m_spriteIndex >= 0 && !sprite) return;
  float s = 0;
  uint32_t col[4];
  for (; *line; ++line) {
    FontGlyph* g = GetGlyph(*line);
    if (!g) continue;
    const float advance = float(g->shift) * m_xScale;
    // The gradient follows the advance box, not the visible glyph, so the right colours of one
    // glyph match the left colours of the next.
    grad.Corners(s, s + advance, col);
    if (sprite) {
      if (g->ch != ' ')
        sprite->DrawGeneral(g->width, 0, 0, float(sprite->m_width), float(sprite->m_height),
                            x + float(g->offset) * m_xScale, y, m_xScale, m_yScale, 0, col[0], col[1], col[2], col[3],
                            alpha);
    } else if (m_pTPE) {
      GR_Texture_DrawGeneralTPE(m_pTPE, float(g->x - 1), float(g->y - 1), float(g->width + 2), float(g->height + 2),
                                x + float(g->offset) - 1, y - 1, m_xScale, m_yScale, 0, col[0], col[1], col[2],
                                col[3], alpha);
    } else {
      // Read after GetGlyph, which may have placed the glyph and changed the cache's texture.
      const int id = m_pCache ? m_pCache->TextureId() : m_textureId;
      GR_Texture_DrawGeneral(id, float(g->x - 1), float(g->y - 1), float(g->width + 2), float(g->height + 2),
                             x + float(g->offset) - 1, y - 1, 1, 1, 0, col[0], col[1], col[2], col[3], alpha);
    }
    x += advance;
    s += advance;
  }
}

// Uses the scales passed in and not m_xScale or m_yScale. The angle is in degrees and turns
// counterclockwise on a screen whose y grows downwards.
void CFontQV::DrawTransformed(float x, float y, const uint32_t* line, float xscale, float yscale, float angle,
                              uint32_t colour, float alpha) {
  CSprite* sprite = m_spriteIndex >= 0 ? Sprite_Data(m_spriteIndex) : nullptr;
  if (m_spriteIndex >= 0 && !sprite) return;
  const float b = m_glyphBorder;
  // Angles this close to 0 use exact values for sine and cosine and the upright quad below. A full
  // turn of 360 is not caught and takes the turned path.
  const bool turned = std::fabs(angle) >= 0.001f;
  const float a = angle * kDegToRad, s = turned ? std::sin(a) : 0, c = turned ? std::cos(a) : 1;
  // The ascender shift is turned with the line: with an offset of 4, scale 1 and 90 degrees the
  // line moves 4 to the left and hardly at all vertically.
  x -= float(m_ascenderOffset) * yscale * s;
  y -= float(m_ascenderOffset) * yscale * c;
  const uint32_t* qc = GR_Draw_QuadColours(colour, alpha);
  const uint32_t corners[4] = {qc[0], qc[1], qc[2], qc[3]};
  for (; *line; ++line) {
    FontGlyph* g = GetGlyph(*line);
    if (!g) continue;
    if (sprite) {
      if (g->ch != ' ')
        SpriteDrawFrame(sprite, g->width, x + float(g->offset) * xscale * c, y - float(g->offset) * xscale * s, xscale,
                   yscale, angle, colour, alpha);
    } else {
      float tw, th;
      DeviceTexture* t = QuadTexture(&tw, &th);
      if (!t) return;
      const GlyphUV uv(m_pTPE, g, b, tw, th);
      if (!turned) {
        // The extra pixel is scaled here: x 100, offset 0, width 8, xscale 2 and no border give 98
        // to 118.
        const float x0 = x + float(g->offset - 1) * xscale - b, y0 = y - yscale - b;
        const float x1 = x + float(g->offset - 1) * xscale + float(g->width + 2) * xscale + b;
        const float y1 = y - yscale + float(g->height + 2) * yscale + b;
        GR_Texture_AddQuad(t, x0, y0, x1, y0, x1, y1, x0, y1, uv.uL, uv.vT, uv.uR, uv.vB, corners[0], corners[1], corners[2],
                           corners[3]);
      } else {
        // The one-pixel offsets are not turned.
        const float px = x + float(g->offset) * xscale * c - 1, py = y - float(g->offset) * xscale * s + 1;
        // (rx, ry) runs along the top edge and (dx, dy) down the left side. At 90 degrees with
        // scale 1, width 8 and height 10 they are about (0, -10) and (12, 0).
        const float rx = float(g->width + 2) * xscale * c, ry = -float(g->width + 2) * xscale * s;
        const float dx = float(g->height + 2) * yscale * s, dy = float(g->height + 2) * yscale * c;
        // Corners go top left, top right, bottom right, bottom left, matching the colours. The
        // border b is added along the screen axes and is not turned.
        GR_Texture_AddQuad(t, px - b, py - b, px + rx - b, py + ry - b, px + rx + dx + b, py + ry + dy + b,
                           px + dx + b, py + dy + b, uv.uL, uv.vT, uv.uR, uv.vB, corners[0], corners[1], corners[2], corners[3]);
      }
    }
    // The pen follows the turned baseline: at 90 degrees an advance of 10 lowers y by 10 and
    // leaves x almost unchanged.
    x += float(g->shift) * xscale * c;
    y -= float(g->shift) * xscale * s;
  }
}

void CFontQV::DrawTransformedColour(float x, float y, const uint32_t* line, float xscale, float yscale, float angle,
                                    uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
  CSprite* sprite = m_spriteIndex >= 0 ? Sprite_Data(m_spriteIndex) : nullptr;
  if (m_spriteIndex >= 0 && !sprite) return;
  // Line width and each glyph's own share are both measured with m_xScale, so the gradient does
  // not depend on the xscale passed in.
  const Gradient grad{c1, c2, c3, c4, float(TextWidth(line))};
  const float a = angle * kDegToRad, s = std::sin(a), c = std::cos(a);
  x -= float(m_ascenderOffset) * yscale * s;
  y -= float(m_ascenderOffset) * yscale * c;
  float along = 0;
  uint32_t col[4];
  for (; *line; ++line) {
    FontGlyph* g = GetGlyph(*line);
    if (!g) continue;
    const float own = float(g->shift) * m_xScale;
    grad.Corners(along, along + own, col);
    along += own;
    // The two paths take different angle units: the sprite call gets degrees in angle, the texture
    // calls get radians in a.
    if (sprite) {
      if (g->ch != ' ')
        sprite->DrawGeneral(g->width, 0, 0, float(sprite->m_width), float(sprite->m_height),
                            x + float(g->offset) * xscale * c, y - float(g->offset) * xscale * s, xscale, yscale,
                            angle, col[0], col[1], col[2], col[3], alpha);
    } else {
      // The extra column on the left is folded into the offset, so it is scaled and turned along
      // with the line.
      const float gx = x + float(g->offset - 1) * xscale * c, gy = y - float(g->offset - 1) * xscale * s;
      if (m_pTPE)
        GR_Texture_DrawGeneralTPE(m_pTPE, float(g->x - 1), float(g->y - 1), float(g->width + 2),
                                  float(g->height + 2), gx, gy, xscale, yscale, a, col[0], col[1], col[2], col[3],
                                  alpha);
      else
        GR_Texture_DrawGeneral(m_pCache ? m_pCache->TextureId() : m_textureId, float(g->x - 1), float(g->y - 1),
                               float(g->width + 2), float(g->height + 2), gx, gy, xscale, yscale, a, col[0], col[1],
                               col[2], col[3], alpha);
    }
    // Position uses the passed xscale while along uses m_xScale; the two running values must stay
    // separate.
    x += float(g->shift) * xscale * c;
    y -= float(g->shift) * xscale * s;
  }
}
