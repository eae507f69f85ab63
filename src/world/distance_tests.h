// Distance and shape tests: how far the caller's bounding box lies from a
// point or from other instances, which instance stands nearest or furthest
// from a point, and the pure tests of points and rectangles against
// rectangles, circles and triangles. Nothing here moves anything.
//
// The rectangle tests answer 0 (apart), 1 (the first rectangle lies wholly
// inside the second shape) or 2 (they overlap otherwise).
#pragma once
#include <cstdint>

class CInstance;
class KXObjectBase;

// The distance used when there is nothing to measure.
constexpr float kNoDistance = 1000000.0f;

// The gap between an instance's box and the caller's, 1000000 when the
// instance is none, the caller, destroyed or deactivated.
float Game_InstanceDistance(CInstance* inst, CInstance* caller);
// From the caller's box to the point (0 inside it).
double Game_DistanceToPoint(CInstance* self, double x, double y);
// The smallest box gap to a live instance of the target, 1000000 for none.
float Game_DistanceToObject(KXObjectBase* self, KXObjectBase* other, int32_t target);
// The instance of the object (or of all, -3) whose position is nearest to,
// or furthest from, the point; on ties the earlier one of the walk. Null
// for none, an instance id, -1 and -2.
CInstance* Game_InstanceNearest(float x, float y, int32_t target, bool furthest);

// Barycentric: the two edges that meet at the first vertex count as inside,
// the one opposite it does not; a degenerate triangle holds nothing.
bool Game_PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3);
bool Game_PointInRectangle(float px, float py, float x1, float y1, float x2, float y2);
bool Game_PointInCircle(float px, float py, float cx, float cy, float r);
int32_t Game_RectangleInRectangle(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2,
                                  float dy2);
int32_t Game_RectangleInCircle(float sx1, float sy1, float sx2, float sy2, float cx, float cy, float r);
int32_t Game_RectangleInTriangle(float sx1, float sy1, float sx2, float sy2, float x1, float y1, float x2, float y2,
                                 float x3, float y3);
