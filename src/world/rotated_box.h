// Rotated rectangles and the separating-axis tests the collision queries use
// for instances whose image is rotated. Answers are overlap or not; no
// contact points. Touching counts as separated.
#pragma once

// Corners (x[i], y[i]) in cyclic order around the rectangle.
struct RotatedBox {
  double x[4];
  double y[4];
};

// A unit vector.
struct BoxAxis {
  double x, y;
};

// A segment (x1, y1)-(x2, y2).
struct BoxSegment {
  double x1, y1, x2, y2;
};

// The unit normals of edges 0-1 and 1-2; false when an edge has no length
// (the ellipse, segment and point tests then answer no overlap).
bool Box_Axes(const RotatedBox& box, BoxAxis axes[2]);
// Minimum and maximum projection on an axis, in float precision.
void Box_Project(const RotatedBox& box, const BoxAxis& axis, float* lo, float* hi);
void Segment_Project(const BoxSegment& segment, const BoxAxis& axis, float* lo, float* hi);
void Segment_Set(BoxSegment* segment, double x1, double y1, double x2, double y2);
// The segment's unit normal; false for a segment without length.
bool Segment_Normal(const BoxSegment& segment, BoxAxis* normal);

// Separating axes: the normals of both boxes' edges. A box without width or
// height (a segment, or a point) meets what its remaining axes do not
// separate from it, touching excepted.
bool Box_OverlapBox(const RotatedBox& a, const RotatedBox& b);
// The ellipse of centre (cx, cy) and radii rx, ry.
bool Box_OverlapEllipse(const RotatedBox& a, double cx, double cy, double rx, double ry);
bool Box_OverlapSegment(const RotatedBox& a, const BoxSegment& segment);
bool Box_ContainsPoint(const RotatedBox& a, double x, double y);
// Whether the point lies in the ellipse inscribed in the integer rectangle.
bool Ellipse_ContainsPoint(int left, int top, int right, int bottom, int x, int y);
