// Neutral bodies of calls into sequences, animation and particles, which is not built yet. Each is deleted
// when the real function lands (see docs/architecture.md, "Stubs").
#include "anim/particle_system.h"
#include "anim/sequence.h"
#include "anim/timeline.h"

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
