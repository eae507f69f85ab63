// Neutral bodies for calls into parts of this area that are not built yet.
#include "anim/anim_curve.h"
#include "anim/particle_system.h"
#include "anim/sequence.h"
#include "anim/timeline.h"
#include "anim/skeleton_instance.h"

// stub: replaced when anim is built
bool AnimCurve_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when anim is built
void Particle_InitShapes() {}
// stub: replaced when anim is built
bool Sequence_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when anim is built
bool Sequence_Prepare() { return true; }
// stub: replaced when anim is built
void TimeLine_Reset() {}
// stub: replaced when anim is built
bool TimeLine_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when anim is built
bool TimeLine_Prepare() { return true; }

// stub: replaced when sequences, animation and particles is built
void Particle_ClearAll() {}

// stub: replaced when sequences, animation and particles is built
void Particle_Init() {}

// stub: replaced when sequences, animation and particles is built
void Particle_Shutdown() {}

// stub: replaced when sequences, animation and particles is built
void InitParticleFunctions() {}

// stub: replaced when sequences, animation and particles is built
void Sequence_Shutdown() {}

// stub: replaced when sequences, animation and particles is built
void TimeLine_FreeAll() {}

// stub: replaced when anim is built
CSkeletonInstance::CSkeletonInstance(void*) {}
// stub: replaced when anim is built
CSkeletonInstance::~CSkeletonInstance() = default;
// stub: replaced when anim is built
int CSkeletonInstance::GetAnimationFrames(CSprite*, int) { return 0; }
// stub: replaced when anim is built
const char* TimeLine_GetName(int) { return "<undefined>"; }
