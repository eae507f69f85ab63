#include "world/rotated_box.h"

#include <algorithm>
#include <cmath>

#include "assets/sprite.h"
#include "value/instance.h"

namespace {

constexpr double kPi = 3.1415927f;  // the float value of pi, as angles have always used

bool Separated(float loA, float hiA, float loB, float hiB) { return hiA <= loB || hiB <= loA; }

float Project(double x, double y, const BoxAxis& axis) { return static_cast<float>(x * axis.x + y * axis.y); }

bool AxisOf(double dx, double dy, BoxAxis* axis) {
  const float n = static_cast<float>(std::sqrt(dx * dx + dy * dy));
  if (n == 0.0f) return false;
  axis->x = -dy / n;
  axis->y = dx / n;
  return true;
}

// The normals of those of the edges 0-1 and 1-2 that have a length, and
// their count. A box without width or height is a segment; its one normal
// (with the other box's axes) still separates it from what it misses.
int EdgeAxes(const RotatedBox& box, BoxAxis* axes) {
  int n = 0;
  if (AxisOf(box.x[1] - box.x[0], box.y[1] - box.y[0], &axes[n])) ++n;
  if (AxisOf(box.x[2] - box.x[1], box.y[2] - box.y[1], &axes[n])) ++n;
  return n;
}

const CSprite* MaskSprite(const CInstance* inst) {
  return Sprite_Data(inst->i_maskindex >= 0 ? inst->i_maskindex : inst->i_spriteindex);
}

}  // namespace

bool Box_Axes(const RotatedBox& box, BoxAxis axes[2]) {
  return AxisOf(box.x[1] - box.x[0], box.y[1] - box.y[0], &axes[0]) &&
         AxisOf(box.x[2] - box.x[1], box.y[2] - box.y[1], &axes[1]);
}

void Box_Project(const RotatedBox& box, const BoxAxis& axis, float* lo, float* hi) {
  *lo = *hi = Project(box.x[0], box.y[0], axis);
  for (int i = 1; i < 4; ++i) {
    const float p = Project(box.x[i], box.y[i], axis);
    *lo = std::min(*lo, p);
    *hi = std::max(*hi, p);
  }
}

void Segment_Set(BoxSegment* segment, double x1, double y1, double x2, double y2) { *segment = {x1, y1, x2, y2}; }

void Segment_Project(const BoxSegment& segment, const BoxAxis& axis, float* lo, float* hi) {
  const float a = Project(segment.x1, segment.y1, axis), b = Project(segment.x2, segment.y2, axis);
  *lo = std::min(a, b);
  *hi = std::max(a, b);
}

bool Segment_Normal(const BoxSegment& segment, BoxAxis* normal) {
  return AxisOf(segment.x2 - segment.x1, segment.y2 - segment.y1, normal);
}

bool Box_OverlapBox(const RotatedBox& a, const RotatedBox& b) {
  // Only edges with a length give axes; a box reduced to a segment or a
  // point is tested on the axes there are, by the same interval rule (two
  // points are separated on any axis).
  BoxAxis axes[4];
  int count = EdgeAxes(a, axes);
  count += EdgeAxes(b, axes + count);
  if (count == 0) return false;
  for (int i = 0; i < count; ++i) {
    const BoxAxis& axis = axes[i];
    float loA, hiA, loB, hiB;
    Box_Project(a, axis, &loA, &hiA);
    Box_Project(b, axis, &loB, &hiB);
    if (Separated(loA, hiA, loB, hiB)) return false;
  }
  return true;
}

bool Box_OverlapEllipse(const RotatedBox& a, double cx, double cy, double rx, double ry) {
  // Squeezing x by |ry / rx| turns the ellipse into a circle of radius |ry|.
  // An ellipse without width has no area and meets nothing.
  if (rx == 0.0) return false;
  const double k = std::fabs(ry / rx);
  RotatedBox scaled = a;
  for (double& x : scaled.x) x *= k;
  cx *= k;
  const double r = std::fabs(ry);
  BoxAxis axes[2];
  if (!Box_Axes(scaled, axes)) return false;
  for (const BoxAxis& axis : axes) {
    float lo, hi;
    Box_Project(scaled, axis, &lo, &hi);
    const float c = Project(cx, cy, axis);
    if (hi <= static_cast<float>(c - r) || static_cast<float>(c + r) <= lo) return false;
  }
  return true;
}

bool Box_OverlapSegment(const RotatedBox& a, const BoxSegment& segment) {
  BoxAxis axes[3];
  if (!Box_Axes(a, axes)) return false;
  // A segment without length has no normal of its own: it is tested as a point.
  const int count = Segment_Normal(segment, &axes[2]) ? 3 : 2;
  for (int i = 0; i < count; ++i) {
    float loA, hiA, loS, hiS;
    Box_Project(a, axes[i], &loA, &hiA);
    Segment_Project(segment, axes[i], &loS, &hiS);
    if (Separated(loA, hiA, loS, hiS)) return false;
  }
  return true;
}

bool Box_ContainsPoint(const RotatedBox& a, double x, double y) {
  BoxAxis axes[2];
  if (!Box_Axes(a, axes)) return false;
  for (const BoxAxis& axis : axes) {
    float lo, hi;
    Box_Project(a, axis, &lo, &hi);
    const float p = Project(x, y, axis);
    if (!(lo < p && p < hi)) return false;
  }
  return true;
}

bool Ellipse_ContainsPoint(int left, int top, int right, int bottom, int x, int y) {
  // In 64 bits: corners at the ends of the integers do not wrap.
  const int64_t halfW = (int64_t(right) - left) / 2, halfH = (int64_t(bottom) - top) / 2;
  // A rectangle less than two pixels across holds no ellipse.
  if (halfW == 0 || halfH == 0) return false;
  const double u = static_cast<double>(int64_t(x) - (int64_t(left) + right) / 2) / double(halfW);
  const double w = static_cast<double>(int64_t(y) - (int64_t(top) + bottom) / 2) / double(halfH);
  return u * u + w * w <= 1.0;
}

// ---- instances ------------------------------------------------------------

void CInstance::GetRotatedBox(RotatedBox* box) {
  const CSprite* sprite = MaskSprite(this);
  double l = 0, r = 0, t = 0, b = 0;
  if (sprite) {
    const double ox = sprite->m_xOrigin, oy = sprite->m_yOrigin;
    l = (std::min(sprite->m_bboxLeft, sprite->m_bboxRight) - ox) * i_imagescalex;
    r = (std::max(sprite->m_bboxLeft, sprite->m_bboxRight) - ox + 1) * i_imagescalex;
    t = (std::min(sprite->m_bboxTop, sprite->m_bboxBottom) - oy) * i_imagescaley;
    b = (std::max(sprite->m_bboxTop, sprite->m_bboxBottom) - oy + 1) * i_imagescaley;
  }
  const double a = -static_cast<double>(i_imageangle) * kPi / 180.0;
  const double c = std::cos(a), s = std::sin(a);
  const double px = i_x - 0.5, py = i_y - 0.5;
  const double u[4] = {l, r, r, l}, v[4] = {t, t, b, b};
  for (int i = 0; i < 4; ++i) {
    box->x[i] = c * u[i] + px - s * v[i];
    box->y[i] = c * v[i] + py + s * u[i];
  }
}

// An instance without a mask sprite has no box and meets nothing.
bool CInstance::OverlapInstanceRotated(CInstance* other) {
  if (!MaskSprite(this) || !MaskSprite(other)) return false;
  RotatedBox a, b;
  GetRotatedBox(&a);
  other->GetRotatedBox(&b);
  return Box_OverlapBox(a, b);
}

bool CInstance::OverlapRectangleRotated(float x1, float y1, float x2, float y2) {
  if (!MaskSprite(this)) return false;
  RotatedBox a;
  GetRotatedBox(&a);
  const RotatedBox rect = {{x1, x2, x2, x1}, {y1, y1, y2, y2}};
  return Box_OverlapBox(a, rect);
}

bool CInstance::OverlapEllipseRotated(float x1, float y1, float x2, float y2) {
  RotatedBox a;
  GetRotatedBox(&a);
  const double cx = (static_cast<double>(x1) + x2) / 2.0, cy = (static_cast<double>(y1) + y2) / 2.0;
  return Box_OverlapEllipse(a, cx, cy, std::fabs(x2 - static_cast<double>(x1)) / 2.0,
                            std::fabs(y2 - static_cast<double>(y1)) / 2.0);
}

bool CInstance::OverlapLineRotated(float x1, float y1, float x2, float y2) {
  RotatedBox a;
  GetRotatedBox(&a);
  BoxSegment segment;
  Segment_Set(&segment, x1, y1, x2, y2);
  return Box_OverlapSegment(a, segment);
}

bool CInstance::ContainsPointRotated(float x, float y) {
  RotatedBox a;
  GetRotatedBox(&a);
  return Box_ContainsPoint(a, x, y);
}
