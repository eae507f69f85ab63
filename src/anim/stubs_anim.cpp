#include "anim/skeleton_instance.h"

// stub: replaced when anim is built
CSkeletonInstance::CSkeletonInstance(void*) {}
// stub: replaced when anim is built
CSkeletonInstance::~CSkeletonInstance() = default;
// stub: replaced when anim is built
int CSkeletonInstance::GetAnimationFrames(CSprite*, int) { return 0; }
