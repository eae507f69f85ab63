// Neutral bodies for calls into parts of this area that are not built yet.
#include "anim/particle_system.h"
#include "anim/skeleton_instance.h"



// stub: replaced when anim is built
CSkeletonInstance::CSkeletonInstance(void*) {}
// stub: replaced when anim is built
CSkeletonInstance::~CSkeletonInstance() = default;
// stub: replaced when anim is built
int CSkeletonInstance::GetAnimationFrames(CSprite*, int) { return 0; }
// stub: replaced when anim is built
bool CSkeletonInstance::ComputeBoundingBox(CInstance*, int32_t*) { return false; }
// stub: replaced when anim is built
bool CSkeletonInstance::CollisionPoint(CInstance*, float, float) { return false; }
// stub: replaced when anim is built
bool CSkeletonInstance::CollisionRectangle(CInstance*, float, float, float, float) { return false; }
// stub: replaced when anim is built
bool CSkeletonInstance::CollisionLine(CInstance*, float, float, float, float) { return false; }
// stub: replaced when anim is built
bool CSkeletonInstance::CollisionEllipse(CInstance*, float, float, float, float) { return false; }
// stub: replaced when anim is built
bool CSkeletonInstance::CollisionSkeleton(CInstance*, CInstance*) { return false; }
// stub: replaced when anim is built
bool CSkeletonInstance::CollisionSprite(CInstance*, CInstance*) { return false; }
