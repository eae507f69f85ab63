// Collision masks: the packed masks of the game image expanded to one byte
// per pixel on first use, masks built from frame pictures and shapes, and the
// per-pixel tests the game world runs after its box tests found an overlap.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "base/memory_manager.h"
#include "base/saturate.h"
#include "assets/sprite.h"
#include "gfx/bitmap32.h"
#include "vm/vm_profiler.h"
#include "value/instance.h"

namespace {

constexpr float kPi = 3.1415927f;

// The array has room for at least one mask even when count is 0, and a mask of zero bytes gets a
// null pointer. FreeMasks gives both levels back, so the pixels and the array must both come from
// KX_ALLOC.
SpriteMask* NewMasks(int count, int bytes) {
  auto* masks = static_cast<SpriteMask*>(KX_ALLOC(sizeof(SpriteMask) * size_t(std::max(count, 1))));
  for (int i = 0; i < count; ++i) {
    masks[i].size = bytes;
    masks[i].pixels = bytes > 0 ? static_cast<uint8_t*>(KX_ALLOC(size_t(bytes))) : nullptr;
  }
  return masks;
}

}  // namespace

// Prepares the way back from a tested position to a frame pixel. Moving the sprite half a pixel up
// and left makes an integer position sample the middle of a pixel: at px equal to the sprite's x
// the distance is 0.5, which floors to the origin column. The angle is negated because y grows
// downwards.
SpriteShapeMapper::SpriteShapeMapper(const CSprite& sp, const uint8_t* m, int px, int py, float sx, float sy,
                                     float angle, bool rotate)
    : x(float(px) - 0.5f), y(float(py) - 0.5f), xscale(sx), yscale(sy), ox(float(sp.m_xOrigin)),
      oy(float(sp.m_yOrigin)), width(sp.m_width), height(sp.m_height), mask(m) {
  const float t = angle * -kPi / 180.0f;
  c = rotate ? std::cos(t) : 1.0f;
  s = rotate ? std::sin(t) : 0.0f;
}

// Undoes the placement in reverse order: rotation, then scale, then origin. With x 100, origin 16
// and scale 2, px 105 is 5.5 away, giving 2.75 + 16 = 18.75 and column 18. Floor keeps -0.3 out of
// column 0. Positions outside the frame are empty, and a null mask makes the whole frame solid.
bool SpriteShapeMapper::Solid(float px, float py) const {
  const float dx = px - x, dy = py - y;
  const int col = Saturate_ToInt32(std::floor((dx * c + dy * s) / xscale + ox));
  const int row = Saturate_ToInt32(std::floor((dy * c - dx * s) / yscale + oy));
  return col >= 0 && col < width && row >= 0 && row < height &&
         (!mask || mask[size_t(row) * size_t(width) + size_t(col)] != 0);
}

int64_t Sprite_MaskBytes(int64_t width, int64_t height) {
  // Dividing the limit avoids forming a product that is too large: for 50000 by 50000 the limit is
  // 2147483647 / 50000 = 42949, so the answer is -1. Any other result fits an int, which the
  // callers' casts rely on.
  if (width < 0 || height < 0 || (height > 0 && width > INT32_MAX / height)) return -1;
  return width * height;
}

void CSprite::FreeMasks() {
  // The pixel blocks go first, because their pointers live in the array freed next.
  for (int32_t i = 0; i < m_maskCount; ++i) KX_FREE(m_masks[i].pixels);
  KX_FREE(m_masks);
  m_masks = nullptr;
  m_maskCount = 0;
  // Clearing the flag lets ExpandMasks run again, so a sprite that still has stored masks gets
  // those back at its next collision test.
  m_masksExpanded = false;
}

// Unpacks all stored masks in one go, whatever frame is asked for. The flag makes repeated calls
// cheap, so each collision test can call this first.
void CSprite::ExpandMasks(int) {
  if (m_masksExpanded || m_storedMaskCount == 0 || !m_storedMasks) return;
  // The loader bounded the sizes against the image; these are its products.
  const int64_t bytes = Sprite_MaskBytes(m_width, m_height);
  if (bytes < 0) return;
  m_separateMasks = m_storedMaskCount == m_numFrames;
  // Packed rows are padded to whole bytes: a width of 10 takes 2 bytes. The stride of the expanded
  // mask is the plain width.
  const size_t rowBytes = (size_t(m_width) + 7) / 8;
  m_masks = NewMasks(m_storedMaskCount, int(bytes));
  m_maskCount = m_storedMaskCount;
  for (int i = 0; i < m_storedMaskCount; ++i) {
    const uint8_t* packed = m_storedMasks + size_t(i) * rowBytes * size_t(m_height);
    uint8_t* out = m_masks[i].pixels;
    // The leftmost pixel is the highest bit. Column 10 is in byte 1 at shift 7 - 2 = 5.
    for (int r = 0; r < m_height; ++r)
      for (int c = 0; c < m_width; ++c)
        out[size_t(r) * size_t(m_width) + size_t(c)] = (packed[size_t(r) * rowBytes + size_t(c / 8)] >> (7 - c % 8)) & 1;
  }
  m_masksExpanded = true;
}

// Wrapping by the number of masks, not frames, lets a single mask serve the whole sprite: frame 7
// with one mask gives 0. Before expansion the result is null, so callers expand first.
const uint8_t* CSprite::MaskOf(int frame) const {
  if (!m_masksExpanded || m_maskCount <= 0) return nullptr;
  int i = frame % m_maskCount;
  if (i < 0) i += m_maskCount;
  return m_masks[i].pixels;
}

void CSprite::BuildMasks() {
  // The old masks go before any check, so each early return below leaves the sprite without
  // expanded masks.
  FreeMasks();
  if (!m_precise || !m_transparent) return;
  if (m_numFrames <= 0 || m_type != SPRITE_TYPE_BITMAP || (m_pageEntries && !m_ownsPageEntries)) return;
  const int64_t bytes = Sprite_MaskBytes(m_width, m_height);
  if (bytes < 0) return;
  m_masks = NewMasks(m_numFrames, int(bytes));
  m_maskCount = m_numFrames;
  for (int32_t f = 0; f < m_numFrames; ++f) {
    const CBitmap32* p = GetPicture(f);
    uint8_t* out = m_masks[f].pixels;
    if (!p || !out) continue;
    const uint32_t* px = p->GetPixels();
    // The picture may differ in size from the sprite, so the common area is copied, and each side
    // is indexed with its own row width.
    const int w = std::min(m_width, p->GetWidth()), h = std::min(m_height, p->GetHeight());
    // Alpha is the top byte, so a pixel above 0xFFFFFF has some alpha: 0x01000000 is solid, while
    // 0x00FFFFFF, full colour with no alpha, is empty.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        out[size_t(y) * size_t(m_width) + size_t(x)] = px[size_t(y) * size_t(p->GetWidth()) + size_t(x)] > 0xFFFFFFu;
  }
  m_masksExpanded = true;
}

void CSprite::SetPrecise(bool precise) {
  // An unchanged setting must stop here, because BuildMasks would discard masks made by
  // SetCollisionMask.
  if (precise == m_precise) return;
  m_precise = precise;
  if (m_type == SPRITE_TYPE_BITMAP) BuildMasks();
}

// Fills one mask: kind 0 from the picture's alpha, 1 the whole bounding box, 2 an ellipse in it
// and 3 a diamond. Pixels of the merge mask are then added on top. The shapes read the sprite's
// box, so that must be settled before the call.
void CSprite::BuildFrameMask(const SpriteMask* merge, SpriteMask* target, const CBitmap32* picture, int kind,
                             uint32_t tolerance) {
  if (!target || !target->pixels) return;
  uint8_t* out = target->pixels;
  const int w = m_width, h = m_height;
  if (kind == 0) {
    if (picture) {
      const uint32_t* px = picture->GetPixels();
      const int pw = std::min(w, picture->GetWidth()), ph = std::min(h, picture->GetHeight());
      std::memset(out, 0, size_t(target->size));
      // Alpha stays in the top byte for the comparison, so tolerance is on that scale too: with
      // 0x80000000 an alpha of 128 is empty and 129 is solid, and with 0 any alpha above zero
      // counts.
      for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x)
          out[size_t(y) * size_t(w) + size_t(x)] =
              ((px[size_t(y) * size_t(picture->GetWidth()) + size_t(x)] >> 24) << 24) > tolerance;
    }
  } else if (kind >= 1 && kind <= 3) {
    std::memset(out, 0, size_t(target->size));
    // The loop is clipped to the mask to keep writes inside it, while the centre and radii below
    // come from the unclipped box. A box hanging over the edge therefore gives a cut shape, not a
    // squeezed one.
    const int l = std::max(0, m_bboxLeft), t = std::max(0, m_bboxTop);
    const int r = std::min(w - 1, m_bboxRight), b = std::min(h - 1, m_bboxBottom);
    // The box edges may lie anywhere in 32 bits: the centre is taken in 64.
    const int64_t cx = (int64_t(m_bboxLeft) + m_bboxRight) / 2, cy = (int64_t(m_bboxTop) + m_bboxBottom) / 2;
    // The extra half reaches the outer edge of the border pixels and keeps a one-pixel box from
    // having radius zero. A box from 0 to 10 has centre 5 and radius 5.5, so column 0 lies at
    // -0.91 and is inside on the middle row.
    const float rx = float(cx - m_bboxLeft) + 0.5f, ry = float(cy - m_bboxTop) + 0.5f;
    for (int i = t; i <= b; ++i)
      for (int j = l; j <= r; ++j) {
        bool solid = true;
        if (kind == 2) {
          const float dx = float(j - cx) / rx, dy = float(i - cy) / ry;
          solid = rx > 0 && ry > 0 && dx * dx + dy * dy < 1.0f;
        } else if (kind == 3) {
          // A diamond is where the two relative distances add up to less than 1. In the 0 to 10
          // box a corner gives 0.91 + 0.91 and stays empty.
          solid = rx > 0 && ry > 0 && std::fabs(float(i - cy) / ry) + std::fabs(float(j - cx) / rx) < 1.0f;
        }
        out[size_t(i) * size_t(w) + size_t(j)] = solid;
      }
  }
  // Solid pixels are added and none are cleared; the smaller size bounds the loop so neither block
  // is overrun.
  if (merge && merge->pixels)
    for (int32_t k = 0; k < std::min(merge->size, target->size); ++k)
      if (merge->pixels[k]) out[k] = 1;
}

// Sets the bounding box first and then builds the masks from it. Mode 0 fits the box to the
// pixels, 1 takes the whole frame, 2 takes the given box, and any other value keeps the current
// one. Box edges are inclusive, so a width of 32 ends at 31.
void CSprite::SetCollisionMask(bool separate, int mode, const int box[4], int kind, uint32_t tolerance) {
  if (m_type != SPRITE_TYPE_BITMAP) return;
  FreeMasks();
  if (m_pageEntries && !m_ownsPageEntries) return;
  const int64_t bytes = Sprite_MaskBytes(m_width, m_height);
  if (m_numFrames <= 0 || bytes < 0) return;
  m_masks = NewMasks(m_numFrames, int(bytes));
  m_maskCount = m_numFrames;
  if (mode == 1) {
    m_bboxLeft = 0, m_bboxTop = 0, m_bboxRight = m_width - 1, m_bboxBottom = m_height - 1;
  } else if (mode == 2) {
    // Each edge is clamped by itself: for a width of 32, -5 becomes 0 and 40 becomes 31.
    auto clampTo = [](int v, int most) { return v < 0 ? 0 : v > most ? most : v; };
    m_bboxLeft = clampTo(box[0], m_width - 1);
    m_bboxTop = clampTo(box[1], m_height - 1);
    m_bboxRight = clampTo(box[2], m_width - 1);
    m_bboxBottom = clampTo(box[3], m_height - 1);
  } else if (mode == 0) {
    // Starting with the edges crossed over makes the first pixel found set all four, and leaves r
    // below l when none is found, which is tested after the loop.
    int l = INT_MAX, t = INT_MAX, r = INT_MIN, b = INT_MIN;
    for (int32_t f = 0; f < m_numFrames; ++f) {
      const CBitmap32* p = GetPicture(f);
      if (!p) continue;
      const uint32_t* px = p->GetPixels();
      // A second set of extents for this frame alone. It counts any alpha above zero, so trimming
      // keeps faint pixels that the tolerance leaves out of the collision box.
      int fl = INT_MAX, ft = INT_MAX, fr = INT_MIN, fb = INT_MIN;
      for (int y = 0; y < p->GetHeight(); ++y)
        for (int x = 0; x < p->GetWidth(); ++x) {
          const uint32_t a = px[size_t(y) * size_t(p->GetWidth()) + size_t(x)] >> 24;
          if ((a << 24) > tolerance) l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
          if (a != 0) fl = std::min(fl, x), ft = std::min(ft, y), fr = std::max(fr, x), fb = std::max(fb, y);
        }
      // A sprite with its own entries trims each one to the frame's pixels.
      if (m_ownsPageEntries) {
        if (TPageEntry* e = GetPageEntry(f)) {
          if (fr >= fl && fb >= ft) {
            // The source start moves in by the trimmed margin and the target offset takes the same
            // amount, so the picture stays where it was. Columns 3 to 10 give an offset of 3 and a
            // width of 10 - 3 + 1 = 8.
            e->sourceX = int16_t(e->sourceX + fl);
            e->sourceY = int16_t(e->sourceY + ft);
            e->targetX = int16_t(fl);
            e->targetY = int16_t(ft);
            e->sourceWidth = e->targetWidth = int16_t(fr - fl + 1);
            e->sourceHeight = e->targetHeight = int16_t(fb - ft + 1);
          } else {
            e->targetX = e->targetY = 0;
            e->targetWidth = e->targetHeight = 1;
          }
        }
      }
    }
    // With no pixel above the tolerance the box shrinks to the single pixel 0, 0, as the edges are
    // inclusive.
    if (r < l || b < t)
      m_bboxLeft = m_bboxTop = m_bboxRight = m_bboxBottom = 0;
    else
      m_bboxLeft = l, m_bboxTop = t, m_bboxRight = r, m_bboxBottom = b;
  }
  if (separate) {
    for (int32_t f = 0; f < m_numFrames; ++f) BuildFrameMask(nullptr, &m_masks[f], GetPicture(f), kind, tolerance);
  } else {
    // Mask 0 must be finished first, because each later mask adds its pixels to those of its own
    // frame.
    BuildFrameMask(nullptr, &m_masks[0], GetPicture(0), kind, tolerance);
    for (int32_t f = 1; f < m_numFrames; ++f) BuildFrameMask(&m_masks[0], &m_masks[f], GetPicture(f), kind, tolerance);
  }
  m_masksExpanded = true;
}

// ---- frame against frame ----------------------------------------------------------

namespace {

// One placed frame, mapped by the rule the pair chose.
struct Placed {
  const CSprite* sprite;
  // Borrowed from the sprite, so it must not outlive the sprite's masks. Null makes every pixel
  // inside the frame solid.
  const uint8_t* mask;
  float x, y, rx, ry, c, s;  // moved position, reciprocal scales, rotation
  int ix, iy;                 // integer position for the plain rule
  // Maps a room pixel into the frame, and the rule says how much work that takes: 0 is a plain
  // offset, 1 adds scaling and 2 adds rotation. Both frames of a pair are tested under the same
  // rule.
  bool Solid(int rule, int px, int py) const {
    const int w = sprite->m_width, h = sprite->m_height;
    int64_t col, row;
    if (rule == 0) {
      // Widened before subtracting, so positions far apart cannot overflow an int.
      col = int64_t(px) - ix + sprite->m_xOrigin;
      row = int64_t(py) - iy + sprite->m_yOrigin;
    } else if (rule == 1) {
      col = Saturate_ToInt32((float(px) - x) * rx + float(sprite->m_xOrigin));
      row = Saturate_ToInt32((float(py) - y) * ry + float(sprite->m_yOrigin));
    } else {
      const float dx = float(px) - x, dy = float(py) - y;
      const float fc = (dx * c + dy * s) * rx + float(sprite->m_xOrigin);
      const float fr = (dy * c - dx * s) * ry + float(sprite->m_yOrigin);
      // The range is checked while the values are still floats: a cast would turn -0.5 into 0, and
      // one too large for an int is undefined. Written as a negation, the test also rejects NaN.
      if (!(fc >= 0.0f && fc < float(w) && fr >= 0.0f && fr < float(h))) return false;
      return !mask || mask[size_t(int(fr)) * size_t(w) + size_t(int(fc))] != 0;
    }
    if (col < 0 || col >= w || row < 0 || row >= h) return false;
    return !mask || mask[size_t(row) * size_t(w) + size_t(col)] != 0;
  }
};

// Does the costly work once per frame, so the pixel loop multiplies by reciprocals instead of
// dividing. Scales must not be zero, and the masks must already be expanded or MaskOf gives null.
Placed Place(const CSprite* sp, int frame, int x, int y, float xscale, float yscale, float angle) {
  Placed p;
  p.sprite = sp;
  p.mask = sp->MaskOf(frame);
  p.rx = 1.0f / xscale;
  p.ry = 1.0f / yscale;
  p.ix = x;
  p.iy = y;
  // A mirrored frame extends to the other side of its position, so it is moved by one pixel: at x
  // 100 and scale -1, pixel 99 shows the origin column and 98 the next one.
  p.x = p.rx < 0.0f ? float(x) - 1.0f : float(x);
  p.y = p.ry < 0.0f ? float(y) - 1.0f : float(y);
  const float t = angle * -kPi / 180.0f;
  p.s = std::sin(t);
  p.c = std::cos(t);
  return p;
}

}  // namespace

bool PreciseCollision(CSprite* a, int frameA, const InstanceBBox& boxA, int xA, int yA, float xscaleA,
                      float yscaleA, float angleA, CSprite* b, int frameB, const InstanceBBox& boxB, int xB, int yB,
                      float xscaleB, float yscaleB, float angleB) {
  if (!a || !b || a->m_numFrames <= 0 || b->m_numFrames <= 0) return false;
  // A zero scale covers no area and would be divided by in Place.
  if (xscaleA == 0.0f || yscaleA == 0.0f || xscaleB == 0.0f || yscaleB == 0.0f) return false;
  ProfilerRunnerScope scope(3);  // "PreciseCollision"
  a->ExpandMasks(frameA);
  b->ExpandMasks(frameB);
  // A shared pixel must lie in both boxes, so the scan is limited to their overlap: 0 to 31
  // against 20 to 50 leaves 20 to 31.
  const int left = std::max(boxA.left, boxB.left), right = std::min(boxA.right, boxB.right);
  const int top = std::max(boxA.top, boxB.top), bottom = std::min(boxA.bottom, boxB.bottom);
  if (left > right || top > bottom) return false;
  const Placed pa = Place(a, frameA, xA, yA, xscaleA, yscaleA, angleA);
  const Placed pb = Place(b, frameB, xB, yB, xscaleB, yscaleB, angleB);
  // Starts from the general rule and drops to a cheaper one when neither frame is rotated, and to
  // whole-pixel offsets when all four scales are 1 as well.
  int rule = 2;
  if (angleA == 0.0f && angleB == 0.0f)
    rule = pa.rx == 1.0f && pa.ry == 1.0f && pb.rx == 1.0f && pb.ry == 1.0f ? 0 : 1;
  for (int i = left; i <= right; ++i)
    for (int j = top; j <= bottom; ++j)
      if (pa.Solid(rule, i, j) && pb.Solid(rule, i, j)) return true;
  return false;
}

// ---- frame against shapes ---------------------------------------------------------

bool CSprite::CollisionPoint(int frame, const InstanceBBox&, int x, int y, float xscale, float yscale, float angle,
                             int px, int py) {
  ExpandMasks(frame);
  // With no masks to consult the answer is true, so the box overlap found earlier stands as the
  // collision. The other shape tests do the same.
  if (!m_masksExpanded) return true;
  if (m_numFrames <= 0) return false;
  const SpriteShapeMapper m(*this, MaskOf(frame), x, y, xscale, yscale, angle, std::fabs(angle) >= 0.0001f);
  return m.Solid(float(px), float(py));
}

bool CSprite::CollisionRectangle(int frame, const InstanceBBox& box, int x, int y, float xscale, float yscale,
                                 float angle, int left, int top, int right, int bottom) {
  ExpandMasks(frame);
  if (!m_masksExpanded) return true;
  if (m_numFrames <= 0) return false;
  const uint8_t* mask = MaskOf(frame);
  const int l = std::max(box.left, left), r = std::min(box.right, right);
  const int t = std::max(box.top, top), b = std::min(box.bottom, bottom);
  // An unscaled, unrotated sprite skips the mapper but keeps its half-pixel shift: i 105 with x
  // 100 and origin 16 gives 21.5, column 21.
  if (xscale == 1.0f && yscale == 1.0f && std::fabs(angle) < 0.0001f) {
    for (int i = l; i <= r; ++i)
      for (int j = t; j <= b; ++j) {
        const int col = Saturate_ToInt32(float(i) - (float(x) - 0.5f) + float(m_xOrigin));
        const int row = Saturate_ToInt32(float(j) - (float(y) - 0.5f) + float(m_yOrigin));
        if (col >= 0 && col < m_width && row >= 0 && row < m_height && mask[size_t(row) * size_t(m_width) + size_t(col)])
          return true;
      }
    return false;
  }
  const SpriteShapeMapper m(*this, mask, x, y, xscale, yscale, angle, true);
  for (int i = l; i <= r; ++i)
    for (int j = t; j <= b; ++j)
      if (m.Solid(float(i), float(j))) return true;
  return false;
}

bool CSprite::CollisionEllipse(int frame, const InstanceBBox& box, int x, int y, float xscale, float yscale,
                               float angle, int left, int top, int right, int bottom) {
  ExpandMasks(frame);
  if (!m_masksExpanded) return true;
  if (m_numFrames <= 0) return false;
  const uint8_t* mask = MaskOf(frame);
  const int l = std::max(box.left, left), r = std::min(box.right, right);
  const int t = std::max(box.top, top), b = std::min(box.bottom, bottom);
  // Corners anywhere in int32: centre, half-sizes and offsets in 64 bits.
  const int64_t cx = (int64_t(left) + right) / 2, cy = (int64_t(top) + bottom) / 2;
  // The halves are whole numbers, so an ellipse less than two pixels across has a radius of 0. At
  // its centre 0 / 0 is NaN, which is not above 1, so the centre column or row is still tested;
  // other columns divide to infinity and are skipped.
  const int64_t rx = (int64_t(right) - left) / 2, ry = (int64_t(bottom) - top) / 2;
  const bool plain = xscale == 1.0f && yscale == 1.0f && std::fabs(angle) < 0.0001f;
  const SpriteShapeMapper m(*this, mask, x, y, xscale, yscale, angle, true);
  for (int i = l; i <= r; ++i)
    for (int j = t; j <= b; ++j) {
      const float dx = float(i - cx) / float(rx), dy = float(j - cy) / float(ry);
      if (dx * dx + dy * dy > 1.0f) continue;
      // Whole-number offsets replace the mapper here, in 64 bits for the same reason as the
      // centre.
      if (plain) {
        const int64_t col = m_xOrigin + (int64_t(i) - x), row = int64_t(j) - y + m_yOrigin;
        if (col >= 0 && col < m_width && row >= 0 && row < m_height && mask[size_t(row) * size_t(m_width) + size_t(col)])
          return true;
      } else if (m.Solid(float(i), float(j))) {
        return true;
      }
    }
  return false;
}

bool CSprite::CollisionLine(int frame, const InstanceBBox& box, int x, int y, float xscale, float yscale, float angle,
                            int x1, int y1, int x2, int y2) {
  // An axis-parallel line is a rectangle one pixel thick. Handling it here also keeps both slope
  // divisions below away from zero. The y ends are put in order but the x ends are not, so x1 must
  // not exceed x2.
  if (x1 == x2 || y1 == y2)
    return CollisionRectangle(frame, box, x, y, xscale, yscale, angle, x1, std::min(y1, y2), x2, std::max(y1, y2));
  ExpandMasks(frame);
  if (!m_masksExpanded) return true;
  if (m_numFrames <= 0) return false;
  const SpriteShapeMapper m(*this, MaskOf(frame), x, y, xscale, yscale, angle, true);
  // Walking along the longer axis moves the other coordinate by at most one pixel a step, so the
  // line has no gaps. From (0, 0) to (10, 5) the slope is 0.5, and column 4 is tested at y 2.
  if (std::abs(x2 - x1) >= std::abs(y2 - y1)) {
    const float k = float(y2 - y1) / float(x2 - x1);
    for (int i = std::max(x1, box.left); i <= std::min(x2, box.right); ++i)
      if (m.Solid(float(i), float(y1) + float(i - x1) * k)) return true;
    return false;
  }
  // Whole end points are swapped, not just the y values, so the line stays the same while the loop
  // can count upwards.
  if (y2 < y1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const float k = float(x2 - x1) / float(y2 - y1);
  for (int j = std::max(y1, box.top); j <= std::min(y2, box.bottom); ++j)
    if (m.Solid(float(x1) + float(j - y1) * k, float(j))) return true;
  return false;
}
