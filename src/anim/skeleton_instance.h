// Skeletal-animation state of an instance (the parts instances use).
#pragma once
#include <cstdint>

class CInstance;
class CSprite;

class CSkeletonInstance {
 public:
  explicit CSkeletonInstance(void* skeletonData);
  ~CSkeletonInstance();
  // The frame count of the given animation of the current skeleton.
  int GetAnimationFrames(CSprite* sprite, int animation);
  // Poses the skeleton for the instance (image index, position, scales,
  // angle) and writes its bounds {left, top, right, bottom}; false when the
  // skeleton has no bounding boxes. The instance is the skeleton code's
  // current instance for the call.
  bool ComputeBoundingBox(CInstance* inst, int32_t box[4]);
  // Per-attachment tests of the posed skeleton against a point, rectangle,
  // segment, ellipse rectangle, another posed skeleton or a placed sprite.
  bool CollisionPoint(CInstance* inst, float x, float y);
  bool CollisionRectangle(CInstance* inst, float x1, float y1, float x2, float y2);
  bool CollisionLine(CInstance* inst, float x1, float y1, float x2, float y2);
  bool CollisionEllipse(CInstance* inst, float x1, float y1, float x2, float y2);
  bool CollisionSkeleton(CInstance* inst, CInstance* other);
  bool CollisionSprite(CInstance* inst, CInstance* other);

  int m_frame = 0;  // current frame
};
