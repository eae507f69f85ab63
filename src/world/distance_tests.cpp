/*
 * Measures the gaps between instance boxes, picks the nearest or furthest instance of a target,
 * and tests points and rectangles against simple shapes. Game_DistanceToObject keeps the least
 * result of Game_InstanceDistance over a target; both work on cached boxes, recomputed first when
 * flagged stale. Game_InstanceNearest compares positions instead and needs no box. The shape tests
 * depend on their arguments alone, and the rectangle ones answer 0 for apart, 1 for wholly inside
 * and 2 for a partial overlap.
 */
#include "world/distance_tests.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "value/instance.h"
#include "world/instance_geometry.h"
#include "world/instance_iterator.h"
#include "world/object.h"
#include "world/room.h"

namespace {

void RefreshBox(CInstance* inst) {
  if (inst->m_instFlags & INSTFLAG_BBOX_STALE) Compute_BoundingBox(inst, true);
}

// The gap between two boxes, from integers, in single precision.
float BoxGap(const InstanceBBox& a, const InstanceBBox& b) {
  // Stays 0 on an axis where the boxes overlap or touch. Boxes 3 apart across and 4 apart down
  // give 5. The 64-bit type keeps the difference of two distant edges from overflowing.
  int64_t h = 0, v = 0;
  if (a.left > b.right)
    h = int64_t(a.left) - b.right;
  else if (a.right < b.left)
    h = int64_t(b.left) - a.right;
  if (a.top > b.bottom)
    v = int64_t(a.top) - b.bottom;
  else if (a.bottom < b.top)
    v = int64_t(b.top) - a.bottom;
  return float(std::sqrt(double(h * h + v * v)));
}

struct Vec2 {
  float x, y;
};

// The normal (-dy, dx) of the edge from a to b.
Vec2 Game_EdgeNormal(Vec2 a, Vec2 b) { return {-(b.y - a.y), b.x - a.x}; }

// The smallest and largest projection of the points on the axis.
void Game_ProjectPoints(const Vec2* points, int count, Vec2 axis, float* low, float* high) {
  *low = *high = points[0].x * axis.x + points[0].y * axis.y;
  // Point 0 has already set both bounds, so count must be at least 1.
  for (int i = 1; i < count; ++i) {
    const float p = points[i].x * axis.x + points[i].y * axis.y;
    *low = std::min(*low, p);
    *high = std::max(*high, p);
  }
}

// All four edges count as inside. A box with x1 > x2 or y1 > y2 holds no point, so corners must
// come in ascending order.
bool InBox(float x, float y, float x1, float y1, float x2, float y2) {
  return x >= x1 && x <= x2 && y >= y1 && y <= y2;
}

}  // namespace

float Game_InstanceDistance(CInstance* inst, CInstance* caller) {
  if (!inst || inst == caller || !Instance_IsLive(inst) || !caller) return kNoDistance;
  RefreshBox(inst);
  RefreshBox(caller);
  return BoxGap(inst->i_bbox, caller->i_bbox);
}

double Game_DistanceToPoint(CInstance* self, double x, double y) {
  if (!self) return 0;
  RefreshBox(self);
  const InstanceBBox& b = self->i_bbox;
  // Both stay 0 for a point in the box or on its edge. For a box from 0 to 10 on both axes, the
  // point (-6, 18) gives dx -6 and dy 8, hence 10; squaring drops the sign.
  double dx = 0, dy = 0;
  if (x > b.right)
    dx = x - b.right;
  else if (x < b.left)
    dx = x - b.left;
  if (y > b.bottom)
    dy = y - b.bottom;
  else if (y < b.top)
    dy = y - b.top;
  return std::sqrt(dx * dx + dy * dy);
}

float Game_DistanceToObject(KXObjectBase* self, KXObjectBase* other, int32_t target) {
  CInstance* caller = CInstance_From(self);
  // This is also the answer when the target yields no live instance, or only the caller itself.
  float result = kNoDistance;
  CInstanceIterator it;
  for (it.Init(target, self, other, false); KXObjectBase* o = it.Current(); it.Next()) {
    CInstance* inst = CInstance_From(o);
    if (!inst || !Instance_IsLive(inst)) continue;
    const float d = inst == caller ? kNoDistance : Game_InstanceDistance(inst, caller);
    if (d <= result) result = Game_InstanceDistance(inst, caller);
  }
  return result;
}

CInstance* Game_InstanceNearest(float x, float y, int32_t target, bool furthest) {
  CRoom* room = Room_Current();
  // Leaves -3 and object indexes from 0 to 99999; instance ids and the other negative targets give
  // null.
  if (!room || target >= 100000 || (target < 0 && target != -3)) return nullptr;
  CInstance* best = nullptr;
  // Both starting values lose to an ordinary first candidate: a squared distance is at least 0, so
  // even an instance exactly at (x, y) beats -1 as the furthest.
  float bestDistance = furthest ? -1.0f : FLT_MAX;
  auto consider = [&](CInstance* inst) {
    if (!Instance_IsLive(inst)) return;
    const float dx = inst->i_x - x, dy = inst->i_y - y;
    const float d = dx * dx + dy * dy;
    // Strict comparisons keep the earlier instance in list order on a tie. Squared distances of
    // 25, 9 and 9 make the second instance the nearest and the first the furthest.
    if (furthest ? d > bestDistance : d < bestDistance) {
      best = inst;
      bestDistance = d;
    }
  };
  if (target == -3) {
    for (CInstance* inst = room->m_active.head; inst; inst = inst->m_pNextDepth) consider(inst);
  } else if (const CObject* obj = Object_FindByIndex(target)) {
    for (auto* n = obj->m_instancesWithDescendants.First(); n; n = n->next)
      if (n->item) consider(n->item);
  }
  return best;
}

bool Game_PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3) {
  const double ax = double(x2) - x1, ay = double(y2) - y1, bx = double(x3) - x1, by = double(y3) - y1;
  const double wx = double(px) - x1, wy = double(py) - y1;
  const double aa = ax * ax + ay * ay, ab = ax * bx + ay * by, bb = bx * bx + by * by;
  const double wa = wx * ax + wy * ay, wb = wx * bx + wy * by;
  const double d = aa * bb - ab * ab;
  // The determinant is 0 when the corners lie on one line, and the divisions below need it
  // nonzero; an overflowed or NaN value is turned away as well.
  if (d == 0 || !std::isfinite(d)) return false;
  const double u = (aa * wb - wa * ab) / d, t = (bb * wa - wb * ab) / d;
  // The point is corner 1 plus t times the edge to corner 2 plus u times the edge to corner 3. The
  // edge between corners 2 and 3 is excluded, the other two count up to those corners. For (0,0),
  // (4,0), (0,4), the point (1,1) gives u = t = 0.25 and is inside, while (2,2) gives 0.5 each and
  // is not.
  return u >= 0 && t >= 0 && u + t < 1;
}

bool Game_PointInRectangle(float px, float py, float x1, float y1, float x2, float y2) {
  return InBox(px, py, x1, y1, x2, y2);
}

bool Game_PointInCircle(float px, float py, float cx, float cy, float r) {
  const double dx = double(px) - cx, dy = double(py) - cy;
  // The rim counts as inside: an offset of (3, 4) is within radius 5.
  return std::sqrt(dx * dx + dy * dy) <= r;
}

int32_t Game_RectangleInRectangle(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2,
                                  float dy2) {
  // InBox needs ascending corners, so either rectangle may be given from any pair of opposite
  // corners.
  if (sx1 > sx2) std::swap(sx1, sx2);
  if (sy1 > sy2) std::swap(sy1, sy2);
  if (dx1 > dx2) std::swap(dx1, dx2);
  if (dy1 > dy2) std::swap(dy1, dy2);
  const float sxs[2] = {sx1, sx2}, sys[2] = {sy1, sy2}, dxs[2] = {dx1, dx2}, dys[2] = {dy1, dy2};
  int inside = 0;
  for (float x : sxs)
    for (float y : sys) inside += InBox(x, y, dx1, dy1, dx2, dy2);
  if (inside == 4) return 1;
  if (inside > 0) return 2;
  // With no source corner inside, the rectangles can still cross or the source can enclose the
  // other. Source (0,4)-(10,6) and destination (4,0)-(6,10) form a cross, found at (4,4), where a
  // vertical edge of one meets a horizontal edge of the other.
  auto inBoth = [&](float x, float y) { return InBox(x, y, dx1, dy1, dx2, dy2) && InBox(x, y, sx1, sy1, sx2, sy2); };
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      if (inBoth(dxs[i], dys[j]) || inBoth(dxs[i], sys[j]) || inBoth(sxs[i], dys[j])) return 2;
    }
  }
  return 0;
}

int32_t Game_RectangleInCircle(float sx1, float sy1, float sx2, float sy2, float cx, float cy, float r) {
  const double r2 = double(r) * r;
  auto far = [&](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) > r2; };
  // Clamping the centre to the rectangle gives its nearest point, provided sx1 <= sx2 and sy1 <=
  // sy2. For x from 0 to 10 and a centre level with it at x = 13, that point is 3 away, so radius
  // 2 answers 0.
  const double nx = std::min(double(sx2), std::max(double(sx1), double(cx)));
  const double ny = std::min(double(sy2), std::max(double(sy1), double(cy)));
  if (far(nx, ny)) return 0;
  // A circle is convex, so four corners within it put the whole rectangle within it.
  if (!far(sx1, sy1) && !far(sx2, sy1) && !far(sx1, sy2) && !far(sx2, sy2)) return 1;
  return 2;
}

int32_t Game_RectangleInTriangle(float sx1, float sy1, float sx2, float sy2, float x1, float y1, float x2, float y2,
                                 float x3, float y3) {
  const Vec2 rect[4] = {{sx1, sy1}, {sx2, sy1}, {sx2, sy2}, {sx1, sy2}};
  const Vec2 tri[3] = {{x1, y1}, {x2, y2}, {x3, y3}};
  int inside = 0;
  for (const Vec2& p : rect) inside += Game_PointInTriangle(p.x, p.y, x1, y1, x2, y2, x3, y3);
  if (inside == 4) return 1;
  if (inside > 0) return 2;
  // Two convex shapes are apart exactly when their projections separate on the normal of some
  // side. Two axes serve the rectangle's sides and three the triangle's.
  const Vec2 axes[5] = {{0, 1}, {1, 0}, Game_EdgeNormal(tri[0], tri[1]), Game_EdgeNormal(tri[1], tri[2]),
                        Game_EdgeNormal(tri[2], tri[0])};
  for (const Vec2& axis : axes) {
    float tLow, tHigh, rLow, rHigh;
    Game_ProjectPoints(tri, 3, axis, &tLow, &tHigh);
    Game_ProjectPoints(rect, 4, axis, &rLow, &rHigh);
    // Ranges that only touch count as separate here. Two equal triangle corners give a zero axis,
    // on which everything projects to 0, so that case also answers 0.
    if (tLow >= rHigh || rLow >= tHigh) return 0;
  }
  // Reached when the shapes overlap with no rectangle corner inside, for instance when the
  // rectangle encloses the triangle.
  return 2;
}
