// Sprite drawing: one frame of a sprite on the current render target,
// culled against the visible area and handed to the textured-quad drawers.
// The hot path allocates nothing: index arithmetic, four comparisons and one
// quad into the open batch.
#include <cmath>

#include "base/console.h"
#include "base/saturate.h"
#include "assets/sprite.h"
#include "gfx/camera_manager.h"
#include "gfx/graphics_core.h"
#include "gfx/texture_quads.h"
#include "gfx/transform_stack.h"
#include "vm/vm_profiler.h"
#include "value/instance.h"

namespace {

struct DrawState {
  CInstance* drawing = nullptr;  // the instance being drawn
};
// One slot for the whole file. Nested draws share it, so a change has to be put back afterwards,
// as DrawingInstanceScope does.
DrawState g_draw;

// The quad drawers below are given radians, while DrawVector and the skeleton hook are handed the
// angle unconverted.
constexpr float kDegToRad = 3.1415927f / 180.0f;

// The colour the simple forms hand to vector drawing: every bit set.
constexpr uint32_t kSimpleColour = 0xFFFFFFFF;

constexpr int kMarkerSpriteDraw = 15;
constexpr int kMarkerSpriteDrawSimple = 16;

// The C++ remainder takes the sign of the dividend, so a negative result is lifted by one count:
// with 4 frames, 5 gives 1 and -1 gives -1, then 3. The count must be above zero; the callers test
// m_numFrames first.
inline int WrapIndex(int frame, int count) {
  int i = frame % count;
  return i < 0 ? i + count : i;
}

// Whether a square of half-size `reach` around (x, y) touches the visible
// area; off-screen sprites still draw under a camera that is not plain 2D.
bool Visible(float x, float y, float reach) {
  // The bounds are refreshed before they are read, since the camera or view may have changed since
  // the last draw.
  GR_D3D_UpdateViewBounds();
  int b[4];
  GR_D3D_GetCullBounds(b);
  // Each term is an edge test rearranged, for example y + reach >= b[1] for the top edge. Equality
  // counts as touching, so a sprite that just meets the border is still drawn.
  if (reach >= float(b[1]) - y && reach >= y - float(b[3]) && reach >= float(b[0]) - x && reach >= x - float(b[2]))
    return true;
  // Outside layer mode the four comparisons decide alone. In layer mode an active camera that is
  // not 2D overrides them, because flat bounds say little about what such a camera sees.
  if (!GR_IsLayerMode()) return false;
  CCamera* camera = CCameraManager_GetActive();
  return camera && !CCamera_Is2D(camera);
}

// Reached when a quad drawer returns false. Sprites that are empty or culled leave their draw
// method earlier and log nothing.
void ReportFailure(const CSprite* s) { ErrorConsole->Output("Error attempting to draw sprite %s\n", s->GetName()); }

}  // namespace

struct SpriteDrawAccess {
  // A full frame through the page entry or the texture.
  static void Full(CSprite* s, int index, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                   float alpha) {
    const float a = angle * kDegToRad;
    bool ok;
    // A sprite with page entries is drawn through the entry for this frame, any other through a
    // texture id. The arguments are otherwise the same, so both branches must be changed together.
    if (s->m_pageEntries)
      ok = GR_Texture_DrawExtTPE(s->GetPageEntry(index), float(s->m_xOrigin), float(s->m_yOrigin), x, y, xscale,
                                 yscale, a, colour, alpha);
    else
      ok = GR_Texture_DrawExt(s->GetTextureId(index), float(s->m_xOrigin), float(s->m_yOrigin), x, y, xscale, yscale,
                              a, colour, alpha);
    if (!ok) ReportFailure(s);
  }
  // With no scale or rotation the origin is just an offset, so it is subtracted here instead of
  // being passed on: x 100 with an origin of 16 puts the left edge at 84.
  static void Simple(CSprite* s, int index, float x, float y) {
    bool ok;
    if (s->m_pageEntries)
      ok = GR_Texture_DrawSimpleTPE(s->GetPageEntry(index), x - float(s->m_xOrigin), y - float(s->m_yOrigin));
    else
      ok = GR_Texture_DrawSimple(s->GetTextureId(index), x - float(s->m_xOrigin), y - float(s->m_yOrigin));
    if (!ok) ReportFailure(s);
  }
};

void Sprite_SetDrawingInstance(CInstance* inst) { g_draw.drawing = inst; }
CInstance* Sprite_GetDrawingInstance() { return g_draw.drawing; }

namespace {

// The instance being drawn, set for the skeleton drawer of an instance form.
struct DrawingInstanceScope {
  CInstance* saved;
  // The previous instance is read in the initialiser, before the body overwrites the slot. The
  // other order would save the new instance and lose the old one.
  explicit DrawingInstanceScope(CInstance* inst) : saved(Sprite_GetDrawingInstance()) { Sprite_SetDrawingInstance(inst); }
  // Putting back the saved value, not null, lets a draw nested inside another return the outer
  // instance to its place.
  ~DrawingInstanceScope() { Sprite_SetDrawingInstance(saved); }
  // A copy would run the destructor a second time and could write an outdated instance into the
  // slot, so copying is ruled out.
  DrawingInstanceScope(const DrawingInstanceScope&) = delete;
  DrawingInstanceScope& operator=(const DrawingInstanceScope&) = delete;
};

// Runs the Animation Update of the instance being drawn when it shows this
// skeleton (its callers hold nothing across it that a script may free).
void DrawSkeleton(CSprite* s, float frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                  float alpha) {
  const SpriteSkeletonHooks& hooks = Sprite_SkeletonHooks();
  // With no draw hook installed a skeletal sprite draws nothing, and no failure is reported.
  if (hooks.draw) hooks.draw(s, frame, x, y, xscale, yscale, angle, colour, alpha);
}

}  // namespace

// Floor rounds towards minus infinity, so negative values wrap upwards: -1 with range 4 gives
// floor(-0.25) = -1, and -1 + 4 = 3. A range of zero or less returns the value unchanged, which
// also avoids the division by zero.
float WrapFloat(float value, float range) {
  if (range <= 0.0f) return value;
  return value - std::floor(value / range) * range;
}

namespace {

// A frame of a bitmap or vector sprite; nothing for a skeletal sprite.
void DrawFrame(CSprite* s, float frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
               float alpha) {
  const int count = s->m_numFrames;
  if (count <= 0) return;
  // For a sprite with a sequence a negative frame means nothing to draw, so this test has to come
  // before the wrap below turns it into a valid index.
  if (s->m_hasSequence && frame < 0.0f) return;
  if (s->m_type == SPRITE_TYPE_SKELETON) return;
  // Floor comes before the conversion so that fractions below zero go down: with 4 frames, -0.5
  // becomes -1 and then index 3, and 2.7 becomes 2.
  int index = Saturate_ToInt32(std::floor(frame)) % count % count;
  if (index < 0) index += count;
  // The bounds test is made when neither the 2D projection nor the 3D mode is in force; in either
  // of those states the sprite goes straight to the drawers.
  if (!GR_3D_Is2DProjection() && !GR_D3D_Get3DMode()) {
    const float r = float(s->GetCullRadius());
    // The larger scale is taken so the square covers the sprite at any angle, and the absolute
    // values keep a mirrored sprite's reach positive: radius 20 with scales -3 and 1 gives 60.
    if (!Visible(x, y, std::fmax(std::fabs(r * xscale), std::fabs(r * yscale)))) return;
  }
  if (s->m_type == SPRITE_TYPE_BITMAP) SpriteDrawAccess::Full(s, index, x, y, xscale, yscale, angle, colour, alpha);
  if (s->m_type == SPRITE_TYPE_VECTOR)
    s->DrawVector(index, float(s->m_xOrigin), float(s->m_yOrigin), x, y, xscale, yscale, angle, colour, alpha);
}

}  // namespace

// Splits by type: bitmap and vector sprites go through DrawFrame and its culling, while skeletal
// ones go to the hook without a visibility test.
void SpriteDraw(CSprite* s, float frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                float alpha) {
  ProfilerRunnerScope scope(kMarkerSpriteDraw);
  if (s->m_type != SPRITE_TYPE_SKELETON) {
    DrawFrame(s, frame, x, y, xscale, yscale, angle, colour, alpha);
    return;
  }
  // DrawFrame makes these two checks for the other types, so they are repeated for the path that
  // bypasses it. The hook then receives the frame as given, neither floored nor wrapped.
  if (s->m_numFrames <= 0 || (s->m_hasSequence && frame < 0.0f)) return;
  DrawSkeleton(s, frame, x, y, xscale, yscale, angle, colour, alpha);
}

// Differs from SpriteDraw in one point: a skeletal sprite draws nothing here, because DrawFrame
// returns for that type and no hook is called. Both are profiled under the same marker.
void SpriteDrawFrame(CSprite* s, float frame, float x, float y, float xscale, float yscale, float angle,
                     uint32_t colour, float alpha) {
  ProfilerRunnerScope scope(kMarkerSpriteDraw);
  DrawFrame(s, frame, x, y, xscale, yscale, angle, colour, alpha);
}

void SpriteDrawSimple(CSprite* s, int frame, float x, float y) {
  ProfilerRunnerScope scope(kMarkerSpriteDrawSimple);
  const int count = s->m_numFrames;
  if (count <= 0) return;
  if (s->m_hasSequence && frame < 0) return;
  const int index = WrapIndex(frame, count);
  // The scale is fixed at 1, so the cull radius is the reach as it stands. Unlike in DrawFrame,
  // the 3D mode is not consulted; the 2D projection alone switches the test off.
  if (s->m_type != SPRITE_TYPE_SKELETON && !GR_3D_Is2DProjection() && !Visible(x, y, float(s->GetCullRadius())))
    return;
  if (s->m_type == SPRITE_TYPE_BITMAP) SpriteDrawAccess::Simple(s, index, x, y);
  if (s->m_type == SPRITE_TYPE_VECTOR)
    s->DrawVector(index, float(s->m_xOrigin), float(s->m_yOrigin), x, y, 1, 1, 0, kSimpleColour, 1);
  // The skeleton gets the caller's frame, not the wrapped index. This branch stays last because
  // the hook may run scripts, and the sprite is not touched after it returns.
  if (s->m_type == SPRITE_TYPE_SKELETON) DrawSkeleton(s, float(frame), x, y, 1, 1, 0, kSimpleColour, 1);
}

// Draws the sprite with the instance's own position, scale, angle, blend and alpha, repeating
// DrawFrame's cull and type choice on those fields.
void CSprite::DrawInstance(CInstance* inst) {
  ProfilerRunnerScope scope(kMarkerSpriteDraw);
  if (m_numFrames <= 0) return;
  const int index = WrapIndex(Saturate_ToInt32(inst->i_imageindex), m_numFrames);
  const float x = inst->i_x, y = inst->i_y, xs = inst->i_imagescalex, ys = inst->i_imagescaley;
  if (m_type != SPRITE_TYPE_SKELETON && !GR_3D_Is2DProjection() && !GR_D3D_Get3DMode()) {
    const float r = float(m_cullRadius);
    if (!Visible(x, y, std::fmax(std::fabs(r * xs), std::fabs(r * ys)))) return;
  }
  if (m_type == SPRITE_TYPE_BITMAP)
    SpriteDrawAccess::Full(this, index, x, y, xs, ys, inst->i_imageangle, inst->i_imageblend, inst->i_imagealpha);
  if (m_type == SPRITE_TYPE_VECTOR)
    DrawVector(index, float(m_xOrigin), float(m_yOrigin), x, y, xs, ys, inst->i_imageangle, inst->i_imageblend,
               inst->i_imagealpha);
  if (m_type == SPRITE_TYPE_SKELETON) {
    // The instance must be in the slot before the hook runs, as the hook is not passed it. On
    // leaving the block the scope writes back the saved pointer without reading inst, so a script
    // that frees the instance during the draw does no harm here.
    DrawingInstanceScope scope(inst);
    DrawSkeleton(this, inst->i_imageindex, x, y, xs, ys, inst->i_imageangle, inst->i_imageblend, inst->i_imagealpha);
  }
}

// Takes position and image index from the instance and ignores its scale, angle, blend and alpha,
// which are replaced by 1, 0, every colour bit set and 1.
void CSprite::DrawInstanceSimple(CInstance* inst) {
  ProfilerRunnerScope scope(kMarkerSpriteDrawSimple);
  if (m_numFrames <= 0) return;
  const int index = WrapIndex(Saturate_ToInt32(inst->i_imageindex), m_numFrames);
  if (m_type != SPRITE_TYPE_SKELETON && !GR_3D_Is2DProjection() && !Visible(inst->i_x, inst->i_y, float(m_cullRadius)))
    return;
  if (m_type == SPRITE_TYPE_BITMAP) SpriteDrawAccess::Simple(this, index, inst->i_x, inst->i_y);
  if (m_type == SPRITE_TYPE_VECTOR)
    DrawVector(index, float(m_xOrigin), float(m_yOrigin), inst->i_x, inst->i_y, 1, 1, 0, kSimpleColour, 1);
  if (m_type == SPRITE_TYPE_SKELETON) {
    DrawingInstanceScope scope(inst);
    DrawSkeleton(this, inst->i_imageindex, inst->i_x, inst->i_y, 1, 1, 0, kSimpleColour, 1);
  }
}

void CSprite::DrawGeneral(int frame, float left, float top, float width, float height, float x, float y, float xscale,
                          float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
  if (m_numFrames <= 0 || (m_hasSequence && frame < 0) || m_type != SPRITE_TYPE_BITMAP) return;
  const int index = WrapIndex(frame, m_numFrames);
  if (!GR_3D_Is2DProjection()) {
    const float a = angle * kDegToRad, c = std::cos(a), s = std::sin(a);
    const float m = std::fmax(xscale, yscale);
    // (x, y) is the corner the part turns about, so its centre is found by rotating the half-size,
    // with y growing downwards. At angle 0 that is x + width / 2, y + height / 2; at 90 degrees it
    // is x + height / 2, y - width / 2.
    const float cx = x + (c * width / 2 + s * height / 2) * m, cy = y - (s * width / 2 - c * height / 2) * m;
    // Half the diagonal reaches every corner whatever the angle: a 30 by 40 part at scale 1 has a
    // diagonal of 50 and a reach of 25.
    if (!Visible(cx, cy, std::sqrt(width * width + height * height) * m * 0.5f)) return;
  }
  const float a = angle * kDegToRad;
  bool ok = m_pageEntries ? GR_Texture_DrawGeneralTPE(GetPageEntry(index), left, top, width, height, x, y, xscale,
                                                      yscale, a, c1, c2, c3, c4, alpha)
                          : GR_Texture_DrawGeneral(GetTextureId(index), left, top, width, height, x, y, xscale, yscale,
                                                   a, c1, c2, c3, c4, alpha);
  if (!ok) ReportFailure(this);
}

// Draws an unrotated piece of one bitmap frame. No bounds test is made and the origin is not
// applied, so x and y are passed on as given.
void CSprite::DrawPart(int frame, float left, float top, float width, float height, float x, float y, float xscale,
                       float yscale, uint32_t colour, float alpha) {
  if (m_numFrames <= 0 || (m_hasSequence && frame < 0) || m_type != SPRITE_TYPE_BITMAP) return;
  const int index = WrapIndex(frame, m_numFrames);
  bool ok = m_pageEntries ? GR_Texture_DrawPartTPE(GetPageEntry(index), left, top, width, height, x, y, xscale, yscale,
                                                   0, colour, alpha)
                          : GR_Texture_DrawPart(GetTextureId(index), left, top, width, height, x, y, xscale, yscale, 0,
                                                colour, alpha);
  if (!ok) ReportFailure(this);
}

void CSprite::DrawPos(int frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      uint32_t colour, float alpha) {
  // The four-corner quad is drawn through page entries alone, so a bitmap sprite without them
  // draws nothing and reports nothing.
  if (m_numFrames <= 0 || (m_hasSequence && frame < 0) || m_type != SPRITE_TYPE_BITMAP || !m_pageEntries) return;
  if (!GR_Texture_DrawPosTPE(GetPageEntry(WrapIndex(frame, m_numFrames)), x1, y1, x2, y2, x3, y3, x4, y4, colour,
                             alpha))
    ReportFailure(this);
}

void CSprite::DrawStretched(int frame, float x, float y, float width, float height, uint32_t colour, float alpha) {
  if (m_numFrames <= 0 || (m_hasSequence && frame < 0)) return;
  // The sprite's own size is a divisor two lines down, so zero has to be turned away here. A
  // target size of zero or less draws nothing, so this form cannot mirror.
  if (width <= 0 || height <= 0 || m_width <= 0 || m_height <= 0) return;
  const int index = WrapIndex(frame, m_numFrames);
  // The wanted size is turned into scales: a sprite 64 wide stretched to 96 gets 1.5. Passing an
  // origin of 0, 0 makes x and y the top left corner whatever the sprite's own origin is.
  const float xs = width / float(m_width), ys = height / float(m_height);
  if (m_type == SPRITE_TYPE_VECTOR) return DrawVector(index, 0, 0, x, y, xs, ys, 0, colour, alpha);
  if (m_type != SPRITE_TYPE_BITMAP) return;
  bool ok = m_pageEntries ? GR_Texture_DrawExtTPE(GetPageEntry(index), 0, 0, x, y, xs, ys, 0, colour, alpha)
                          : GR_Texture_DrawExt(GetTextureId(index), 0, 0, x, y, xs, ys, 0, colour, alpha);
  if (!ok) ReportFailure(this);
}

// Picks the frame and leaves the repetition to the tiled drawers, which receive the area and the
// two direction flags. There is no cull on x and y, since copies may fall in the area even when
// the first one does not.
void CSprite::DrawTiled(int frame, float x, float y, float xscale, float yscale, bool tileAcross, bool tileDown,
                        float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha) {
  if (m_numFrames <= 0 || (m_hasSequence && frame < 0)) return;
  const int index = WrapIndex(frame, m_numFrames);
  if (m_type == SPRITE_TYPE_VECTOR)
    return DrawVectorTiled(index, x, y, xscale, yscale, tileAcross, tileDown, areaLeft, areaTop, areaWidth,
                           areaHeight, colour, alpha);
  if (m_type != SPRITE_TYPE_BITMAP) return;
  const float ox = float(m_xOrigin), oy = float(m_yOrigin);
  bool ok = m_pageEntries
                ? GR_Texture_DrawTiledTPE(GetPageEntry(index), ox, oy, x, y, xscale, yscale, tileAcross, tileDown,
                                          areaLeft, areaTop, areaWidth, areaHeight, colour, alpha)
                : GR_Texture_DrawTiled(GetTextureId(index), ox, oy, x, y, xscale, yscale, tileAcross, tileDown,
                                       areaLeft, areaTop, areaWidth, areaHeight, colour, alpha);
  if (!ok) ReportFailure(this);
}
