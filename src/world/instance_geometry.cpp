/*
 * Keeps each instance's collision box up to date and tests its shape against points, rectangles,
 * segments, ellipses and other instances. The tests run from cheap to costly: box first, then the
 * sprite's frames, then the rotated box, and last the pixels or the skeleton when a precise answer
 * is asked for. A mask sprite takes the place of the instance's own, and a skeleton counts only
 * without a mask. Boxes are in whole numbers with inclusive edges, and a stale flag marks those to
 * be rebuilt before use.
 */
#include "world/instance_geometry.h"

#include <algorithm>
#include <cmath>

#include "anim/skeleton_instance.h"
#include "assets/sprite.h"
#include "base/saturate.h"
#include "vm/vm_profiler.h"
#include "value/instance.h"
#include "world/rotated_box.h"
#include "world/segment_box.h"
#include "world/instance_tree.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr int kMarkerBoundingBox = 2;
constexpr int kMarkerCollisionInstance = 1;

// A real of the box as an integer, truncated toward zero. Positions come
// from scripts and saves as any float: NaN reads as 0, and far values stop
// one short of int32's ends, so that the inclusive edges (right - 1,
// right + 1) never leave the type.
constexpr double kBoxEnd = 2147483646.0;
inline int32_t BoxInt(double v) { return Saturate_ToInt32(std::clamp(v, -kBoxEnd, kBoxEnd)); }
// Rounds under the current rounding mode (to nearest, ties to even).
inline int32_t Nearest(float v) { return BoxInt(std::nearbyint(double(v))); }
// The frame handed to the sprite's tests (NaN as frame 0).
inline int Frame(const CInstance* inst) { return Saturate_ToInt32(inst->i_imageindex); }

enum class ShapeKind { Box, Precise, Rotated };
ShapeKind KindOf(const CSprite* s) {
  // Precise wins when a sprite has both settings.
  if (s->m_precise) return ShapeKind::Precise;
  return s->m_rotatedBox ? ShapeKind::Rotated : ShapeKind::Box;
}

// An instance with a skeleton collides by its bounding boxes unless a mask
// sprite stands in for it.
// The skeleton state an instance collides by (of the skeleton its sprite
// holds now), null when a mask or a sprite gives its shape.
CSkeletonInstance* BySkeleton(CInstance* inst) {
  // Index 0 is a valid mask, so only a negative one lets the skeleton decide.
  return inst->i_maskindex < 0 ? inst->GetSkeletonAnimation() : nullptr;
}

// Poses a skeleton instance and takes its bounds as the box; false (the
// box as it is) when it does not collide by its skeleton or the skeleton
// has no bounding boxes.
bool RefreshSkeletonBox(CInstance* inst) {
  CSkeletonInstance* skeleton = BySkeleton(inst);
  int32_t box[4];
  if (!skeleton || !skeleton->ComputeBoundingBox(inst, box)) return false;
  // The four numbers have to arrive in the order of InstanceBBox's fields.
  inst->i_bbox = InstanceBBox{box[0], box[1], box[2], box[3]};
  inst->m_instFlags &= ~INSTFLAG_BBOX_STALE;
  // Lets the rectangle, line and ellipse tests go on to the skeleton, as they look at this flag
  // before their precise step.
  inst->m_instFlags |= INSTFLAG_PRECISE;
  return true;
}

void RefreshBox(CInstance* inst) {
  if (inst->m_instFlags & INSTFLAG_BBOX_STALE) Compute_BoundingBox(inst, true);
}

bool SpriteHasFrames(const CSprite* s) { return s && s->m_numFrames > 0; }

}  // namespace

CSprite* CInstance_ShapeSprite(const CInstance* inst) {
  // A mask index without a sprite gives null; there is no falling back to the instance's own
  // sprite.
  int index = inst->i_maskindex >= 0 ? inst->i_maskindex : inst->i_spriteindex;
  return Sprite_Exists(index) ? Sprite_Data(index) : nullptr;
}

// ---- bounding box -------------------------------------------------------------------

void Compute_BoundingBox(CInstance* inst, bool updateTree) {
  // Kept because the tree update at the end is given the box from before the change.
  const InstanceBBox old = inst->i_bbox;
  ProfilerRunnerScope scope(kMarkerBoundingBox);
  if (RefreshSkeletonBox(inst)) {
    if (updateTree) InstanceTree_UpdateEntry(inst, old);
    return;
  }
  const CSprite* s = CInstance_ShapeSprite(inst);
  InstanceBBox& box = inst->i_bbox;
  if (!s) {
    // Without a sprite the box shrinks to one whole position, truncated and not rounded: x = 10.7
    // gives 10 for both left and right.
    box.left = box.right = BoxInt(inst->i_x);
    box.top = box.bottom = BoxInt(inst->i_y);
    inst->m_instFlags &= ~(INSTFLAG_PRECISE | INSTFLAG_BBOX_STALE);
    return;
  }
  const float x = inst->i_x, y = inst->i_y, xs = inst->i_imagescalex, ys = inst->i_imagescaley;
  // Edges and origin may lie anywhere in 32 bits (set by scripts or read
  // from the file): their differences are taken in 64.
  const int64_t L = s->m_bboxLeft, T = s->m_bboxTop, R = s->m_bboxRight, B = s->m_bboxBottom;
  const int64_t ox = s->m_xOrigin, oy = s->m_yOrigin;
  if (inst->i_imageangle == 0.0f) {
    // Example: edges 0 to 15, origin 8, scale 2, x = 100. Left is -16 + 100 = 84, right is 32 + 84
    // = 116, and the final step back makes it 115. With scale -2 left comes out as 116 and right
    // as 84, and the swap leads to the same box.
    const int64_t w = R - L + 1, h = B - T + 1;
    box.left = Nearest(float(L - ox) * xs + x);
    // Measured from the rounded left edge, so a fraction in x is not rounded into the width a
    // second time.
    box.right = Nearest(float(w) * xs + float(box.left));
    if (box.left > box.right) std::swap(box.left, box.right);
    box.top = Nearest(float(T - oy) * ys + y);
    box.bottom = Nearest(float(h) * ys + float(box.top));
    if (box.top > box.bottom) std::swap(box.top, box.bottom);
    // Taken off only after the swap: until here right and bottom lie one past the last column and
    // row.
    box.right -= 1;
    box.bottom -= 1;
  } else {
    // Edges relative to the origin, sorted by min and max so that swapped sprite edges do no harm;
    // the + 1 puts the far edge one past the last pixel. A negative scale may still put xl above
    // xr, which the min and max below absorb.
    const float xl = float(std::min(L, R) - ox) * xs, xr = float(std::max(L, R) - ox + 1) * xs;
    const float yt = float(std::min(T, B) - oy) * ys, yb = float(std::max(T, B) - oy + 1) * ys;
    const float a = inst->i_imageangle * kPi / 180.0f;
    const float c = float(std::cos(double(a))), sn = float(std::sin(double(a)));
    // With y pointing down, a corner turns to (c*x + sn*y, c*y - sn*x). Each term has its own
    // extreme, so the corners need not be worked out one by one. At 90 degrees, with x and y at
    // 100, xl = 0, xr = 16, yt = 0 and yb = 4, the box is 100 to 103 across and 84 to 99 down.
    box.left = Nearest(x + std::min(c * xl, c * xr) + std::min(sn * yt, sn * yb));
    box.right = Nearest(x + std::max(c * xl, c * xr) + std::max(sn * yt, sn * yb)) - 1;
    box.top = Nearest(std::min(c * yt, c * yb) + y - std::max(sn * xl, sn * xr));
    box.bottom = Nearest(std::max(c * yt, c * yb) + y - std::min(sn * xl, sn * xr)) - 1;
  }
  // The flag caches the shape sprite's kind for the tests that read it without asking the sprite.
  if (KindOf(s) == ShapeKind::Precise)
    inst->m_instFlags |= INSTFLAG_PRECISE;
  else
    inst->m_instFlags &= ~INSTFLAG_PRECISE;
  inst->m_instFlags &= ~INSTFLAG_BBOX_STALE;
  if (updateTree) InstanceTree_UpdateEntry(inst, old);
}

// ---- shape tests ------------------------------------------------------------------------

bool CInstance_CollisionPoint(CInstance* inst, float x, float y, bool precise) {
  // A skeleton is posed anew for each test, stale flag or not. That clears the flag, so RefreshBox
  // has work only where no skeleton box was found.
  RefreshSkeletonBox(inst);
  RefreshBox(inst);
  if (inst->m_instFlags & INSTFLAG_DESTROYED) return false;
  const InstanceBBox& b = inst->i_bbox;
  // The inclusive edges become a half-open range for real coordinates: a box from 84 to 115 holds
  // 115.9 but not 116.
  if (!(float(b.left) <= x && x < float(b.right + 1) && float(b.top) <= y && y < float(b.bottom + 1))) return false;
  CSprite* s = CInstance_ShapeSprite(inst);
  if (!SpriteHasFrames(s)) return false;
  // Checked whether or not a precise answer is wanted, since for this kind the upright box is only
  // the outer bound of the shape.
  if (KindOf(s) == ShapeKind::Rotated && !inst->ContainsPointRotated(x, y)) return false;
  if (!precise || KindOf(s) != ShapeKind::Precise) return true;
  if (CSkeletonInstance* skeleton = BySkeleton(inst)) return skeleton->CollisionPoint(inst, x, y);
  return s->CollisionPoint(Frame(inst), b, Nearest(inst->i_x), Nearest(inst->i_y), inst->i_imagescalex,
                           inst->i_imagescaley, inst->i_imageangle, Nearest(x), Nearest(y));
}

namespace {

// Steps 1-3 of the shape tests for a shape's extent.
bool ExtentMeetsBox(CInstance* inst, float x1, float y1, float x2, float y2) {
  // Refreshing comes first because the comparison reads i_bbox.
  RefreshSkeletonBox(inst);
  RefreshBox(inst);
  if (inst->m_instFlags & INSTFLAG_DESTROYED) return false;
  const InstanceBBox& b = inst->i_bbox;
  return Segment_ExtentMeetsBox(x1, y1, x2, y2, b.left, b.top, b.right, b.bottom);
}

}  // namespace

bool CInstance_CollisionRectangle(CInstance* inst, float x1, float y1, float x2, float y2, bool precise) {
  if (!ExtentMeetsBox(inst, x1, y1, x2, y2)) return false;
  CSprite* s = CInstance_ShapeSprite(inst);
  if (!SpriteHasFrames(s)) return false;
  if (KindOf(s) == ShapeKind::Rotated && !inst->OverlapRectangleRotated(x1, y1, x2, y2)) return false;
  // Asks the instance's flag and not the sprite's kind, because a skeleton sets the flag whatever
  // its sprite says.
  if (!precise || !(inst->m_instFlags & INSTFLAG_PRECISE)) return true;
  if (CSkeletonInstance* skeleton = BySkeleton(inst)) return skeleton->CollisionRectangle(inst, x1, y1, x2, y2);
  // The sprite's test gets the corners sorted into left, top, right and bottom, even if the caller
  // gave them the other way round.
  return s->CollisionRectangle(Frame(inst), inst->i_bbox, Nearest(inst->i_x), Nearest(inst->i_y),
                               inst->i_imagescalex, inst->i_imagescaley, inst->i_imageangle,
                               Nearest(std::min(x1, x2)), Nearest(std::min(y1, y2)), Nearest(std::max(x1, x2)),
                               Nearest(std::max(y1, y2)));
}

bool CInstance_CollisionLine(CInstance* inst, float x1, float y1, float x2, float y2, bool precise) {
  RefreshSkeletonBox(inst);
  RefreshBox(inst);
  if (inst->m_instFlags & INSTFLAG_DESTROYED) return false;
  const InstanceBBox& b = inst->i_bbox;
  SegmentClip clip;
  if (!Segment_ClipToBox(x1, y1, x2, y2, b.left, b.top, b.right, b.bottom, &clip)) return false;
  // From here on only the stretch inside the box is tested, so a long line costs no more than its
  // part across the instance.
  x1 = clip.x1, y1 = clip.y1, x2 = clip.x2, y2 = clip.y2;
  CSprite* s = CInstance_ShapeSprite(inst);
  if (!SpriteHasFrames(s)) return false;
  if (KindOf(s) == ShapeKind::Rotated && !inst->OverlapLineRotated(x1, y1, x2, y2)) return false;
  if (!precise || !(inst->m_instFlags & INSTFLAG_PRECISE)) return true;
  if (CSkeletonInstance* skeleton = BySkeleton(inst)) return skeleton->CollisionLine(inst, x1, y1, x2, y2);
  return s->CollisionLine(Frame(inst), b, Nearest(inst->i_x), Nearest(inst->i_y), inst->i_imagescalex,
                          inst->i_imagescaley, inst->i_imageangle, Nearest(x1), Nearest(y1), Nearest(x2), Nearest(y2));
}

bool CInstance_CollisionEllipse(CInstance* inst, float x1, float y1, float x2, float y2, bool precise) {
  // An ellipse whose sides round to the same number has no area and is tested as a rectangle: x1 =
  // 9.8 and x2 = 10.2 both give 10.
  if (Nearest(x1) == Nearest(x2) || Nearest(y1) == Nearest(y2))
    return CInstance_CollisionRectangle(inst, x1, y1, x2, y2, precise);
  if (!ExtentMeetsBox(inst, x1, y1, x2, y2)) return false;
  const InstanceBBox& b = inst->i_bbox;
  const int32_t rect[4] = {Nearest(std::min(x1, x2)), Nearest(std::min(y1, y2)), Nearest(std::max(x1, x2)),
                           Nearest(std::max(y1, y2))};
  auto inEllipse = [&](int32_t px, int32_t py) {
    return Ellipse_ContainsPoint(rect[0], rect[1], rect[2], rect[3], px, py);
  };
  const float cx = (x1 + x2) * 0.5f, cy = (y1 + y2) * 0.5f;
  const bool centreAligned =
      (float(b.left) <= cx && cx <= float(b.right)) || (float(b.top) <= cy && cy <= float(b.bottom));
  // If the centre lies within the box's span on either axis, meeting extents are enough. Otherwise
  // the box sits off to one corner and can only be reached through one of its own corners. For an
  // ellipse from 0 to 100 both ways and a box from 90 to 99, the nearest corner (90, 90) is
  // outside, so there is no hit.
  if (!centreAligned && !inEllipse(b.left, b.top) && !inEllipse(b.left, b.bottom) && !inEllipse(b.right, b.top) &&
      !inEllipse(b.right, b.bottom))
    return false;
  CSprite* s = CInstance_ShapeSprite(inst);
  if (!SpriteHasFrames(s)) return false;
  if (KindOf(s) == ShapeKind::Rotated && !inst->OverlapEllipseRotated(x1, y1, x2, y2)) return false;
  if (!precise || !(inst->m_instFlags & INSTFLAG_PRECISE)) return true;
  if (CSkeletonInstance* skeleton = BySkeleton(inst)) return skeleton->CollisionEllipse(inst, x1, y1, x2, y2);
  return s->CollisionEllipse(Frame(inst), b, Nearest(inst->i_x), Nearest(inst->i_y), inst->i_imagescalex,
                             inst->i_imagescaley, inst->i_imageangle, rect[0], rect[1], rect[2], rect[3]);
}

namespace {

bool BoxesOverlap(const InstanceBBox& a, const InstanceBBox& b) {
  // Edges are inclusive, so boxes sharing one column overlap: with a.right = 10, b.left = 10 meets
  // it and 11 does not.
  return b.left < a.right + 1 && b.right >= a.left && b.top < a.bottom + 1 && b.bottom >= a.top;
}

}  // namespace

bool Collision_Instance(CInstance* self, CInstance* other, bool precise, bool refreshBoxes) {
  ProfilerRunnerScope scope(kMarkerCollisionInstance);
  if (self == other || (self->m_instFlags & INSTFLAG_DESTROYED) || (other->m_instFlags & INSTFLAG_DESTROYED))
    return false;
  // The instance with the skeleton is passed first, which may swap the two. refreshBoxes plays no
  // part on this path, as the callee refreshes both boxes itself.
  if (BySkeleton(self)) return CInstance_CollisionSkeleton(self, other, precise);
  if (BySkeleton(other)) return CInstance_CollisionSkeleton(other, self, precise);
  // A caller passing false answers for both boxes being current.
  if (refreshBoxes) {
    RefreshBox(self);
    RefreshBox(other);
  }
  if (!BoxesOverlap(self->i_bbox, other->i_bbox)) return false;
  CSprite* a = CInstance_ShapeSprite(self);
  CSprite* b = CInstance_ShapeSprite(other);
  if (!SpriteHasFrames(a) || !SpriteHasFrames(b)) return false;
  const bool anyPrecise = KindOf(a) == ShapeKind::Precise || KindOf(b) == ShapeKind::Precise;
  const bool anyRotated = KindOf(a) == ShapeKind::Rotated || KindOf(b) == ShapeKind::Rotated;
  // Also run for precise pairs, where it spares the pixel comparison if the turned boxes are
  // apart.
  if ((anyRotated || (precise && anyPrecise)) && !self->OverlapInstanceRotated(other)) return false;
  if (!(precise && anyPrecise)) return true;
  return PreciseCollision(a, Frame(self), self->i_bbox, Nearest(self->i_x), Nearest(self->i_y),
                          self->i_imagescalex, self->i_imagescaley, self->i_imageangle, b, Frame(other),
                          other->i_bbox, Nearest(other->i_x), Nearest(other->i_y), other->i_imagescalex,
                          other->i_imagescaley, other->i_imageangle);
}

bool CInstance_CollisionSkeleton(CInstance* self, CInstance* other, bool precise) {
  RefreshSkeletonBox(self);
  RefreshSkeletonBox(other);
  RefreshBox(self);
  RefreshBox(other);
  if (!BoxesOverlap(self->i_bbox, other->i_bbox)) return false;
  // Only the other side needs a sprite with frames; a missing sprite on self merely counts as not
  // precise.
  CSprite* b = CInstance_ShapeSprite(other);
  if (!SpriteHasFrames(b)) return false;
  CSprite* a = Sprite_Exists(self->i_spriteindex) ? Sprite_Data(self->i_spriteindex) : nullptr;
  const bool anyPrecise = (a && KindOf(a) == ShapeKind::Precise) || KindOf(b) == ShapeKind::Precise;
  // Unless one of the sprites is precise, overlapping boxes settle it and the skeleton's shapes
  // are not consulted.
  if (!precise || !anyPrecise) return true;
  CSkeletonInstance* skeleton = BySkeleton(self);
  // Reached when self has a mask or no skeleton, which Collision_Instance rules out before
  // calling.
  if (!skeleton) return false;
  if (BySkeleton(other)) return skeleton->CollisionSkeleton(self, other);
  return skeleton->CollisionSprite(self, b, Frame(other), other->i_bbox, Nearest(other->i_x), Nearest(other->i_y),
                                   other->i_imagescalex, other->i_imagescaley, other->i_imageangle);
}

