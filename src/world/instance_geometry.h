// Instance geometry: the integer bounding box of an instance, computed from
// its shape sprite (the mask when set, else the sprite), scales, angle and
// position, and the shape tests that decide whether an instance meets a
// point, rectangle, segment, ellipse or another instance.
//
// Boxes are recomputed lazily: setters mark them out of date (flag 0x8) and
// every test recomputes a stale box first. The cheap rejections (box, then
// oriented box) run before any per-pixel work.
#pragma once
#include <cstdint>

class CInstance;
class CSprite;
struct InstanceBBox;

// Recomputes the box and clears the stale flag; with updateTree the
// instance's entry in the collision tree follows the new box.
void Compute_BoundingBox(CInstance* inst, bool updateTree);

// Shape tests; precise asks for the per-pixel stage when the shape has masks.
bool CInstance_CollisionPoint(CInstance* inst, float x, float y, bool precise);
bool CInstance_CollisionRectangle(CInstance* inst, float x1, float y1, float x2, float y2, bool precise);
bool CInstance_CollisionLine(CInstance* inst, float x1, float y1, float x2, float y2, bool precise);
// The ellipse inside the rectangle (x1, y1)-(x2, y2).
bool CInstance_CollisionEllipse(CInstance* inst, float x1, float y1, float x2, float y2, bool precise);
// Whether two instances meet; never for the same instance or a destroyed one.
bool Collision_Instance(CInstance* self, CInstance* other, bool precise, bool refreshBoxes);
bool CInstance_CollisionSkeleton(CInstance* self, CInstance* other, bool precise);

// The instance's shape sprite, null when it has none.
CSprite* CInstance_ShapeSprite(const CInstance* inst);
