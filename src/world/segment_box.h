// A segment against an integer box: the one narrowing that the line test of
// an instance (CInstance_CollisionLine) and the collision tree's segment
// search share, so that a query through the tree and a walk over every
// instance give the same answers.
//
// The box covers the pixel columns [left, right + 1) and rows
// [top, bottom + 1). With the end points ordered so that x1 <= x2, the test
// clips the segment to the box's columns along two parallel lines of slope
// k = (y2 - y1 + 1) / (x2 - x1 + 1): the left end moves along the line
// through (x1, y1), the right end along the line through (x2, y2). The box is
// met when the clipped ends do not both lie above its rows nor both below.
//
// The cover form answers for a rectangle that holds boxes (an inner node of
// the tree): it is true whenever the box test is true for some box inside the
// rectangle, and whenever the segment itself passes through the rectangle's
// pixels, because it keeps the whole band between the two lines over the
// columns both share.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

// The end points after the narrowing (x1 <= x2).
struct SegmentClip {
  float x1, y1, x2, y2;
};

// The column (row) just past a box's right (bottom) edge, in 64 bits: a
// saturated box reaches INT32_MAX.
inline float Segment_PastEdge(int32_t edge) { return float(int64_t(edge) + 1); }

// Whether the segment's extent meets the box's pixel area.
inline bool Segment_ExtentMeetsBox(float x1, float y1, float x2, float y2, int32_t left, int32_t top, int32_t right,
                                   int32_t bottom) {
  return std::min(x1, x2) < Segment_PastEdge(right) && std::max(x1, x2) >= float(left) &&
         std::min(y1, y2) < Segment_PastEdge(bottom) && std::max(y1, y2) >= float(top);
}

// The box test of a segment: the extent test, then the clip to the box's
// columns; out receives the clipped end points.
inline bool Segment_ClipToBox(float x1, float y1, float x2, float y2, int32_t left, int32_t top, int32_t right,
                              int32_t bottom, SegmentClip* out) {
  if (!Segment_ExtentMeetsBox(x1, y1, x2, y2, left, top, right, bottom)) return false;
  if (x1 > x2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  if (float(left) > x1) {
    y1 += (y2 - y1 + 1) / (x2 - x1 + 1) * (float(left) - x1);
    x1 = float(left);
  }
  if (x2 > Segment_PastEdge(right)) {
    y2 += (y2 - y1 + 1) / (x2 - x1 + 1) * (Segment_PastEdge(right) - x2);
    x2 = Segment_PastEdge(right);
  }
  *out = SegmentClip{x1, y1, x2, y2};
  const float past = Segment_PastEdge(bottom);
  return !((y1 < float(top) && y2 < float(top)) || (y1 >= past && y2 >= past));
}

// The cover test: never false when Segment_ClipToBox is true for a box inside
// the rectangle (float rounding included), nor when the segment passes
// through the rectangle's pixels. Worked in double precision with a margin
// that covers the single-precision steps of the box test.
inline bool Segment_MayMeetCover(float x1, float y1, float x2, float y2, int32_t left, int32_t top, int32_t right,
                                 int32_t bottom) {
  if (!Segment_ExtentMeetsBox(x1, y1, x2, y2, left, top, right, bottom)) return false;
  double ax = x1, ay = y1, bx = x2, by = y2;
  if (ax > bx) {
    std::swap(ax, bx);
    std::swap(ay, by);
  }
  const double k = (by - ay + 1) / (bx - ax + 1);
  const double u = std::max(double(left), ax), v = std::min(double(right) + 1, bx);
  const double first[4] = {ay + k * (u - ax), ay + k * (v - ax), by + k * (u - bx), by + k * (v - bx)};
  double low = first[0], high = first[0];
  for (double y : first) {
    low = std::min(low, y);
    high = std::max(high, y);
  }
  const double slack = 1.0 / 64 + 1e-5 * (std::fabs(ax) + std::fabs(ay) + std::fabs(bx) + std::fabs(by) +
                                           std::fabs(double(left)) + std::fabs(double(right)) + 2);
  return !(high < double(top) - slack || low >= double(bottom) + 1 + slack);
}
