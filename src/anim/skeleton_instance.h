// Skeletal-animation state of an instance (the parts instances use).
#pragma once

class CSprite;

class CSkeletonInstance {
 public:
  explicit CSkeletonInstance(void* skeletonData);
  ~CSkeletonInstance();
  // The frame count of the given animation of the current skeleton.
  int GetAnimationFrames(CSprite* sprite, int animation);

  int m_frame = 0;  // current frame
};
