// Neutral bodies of calls into physics, which is not built yet. Each is deleted
// when the real function lands (see docs/architecture.md, "Stubs").
#include "physics/physics_functions.h"

// stub: replaced when physics is built
void InitPhysicsFunctions() {}

// stub: replaced when physics is built
void Physics_InstallErrorHandler() {}
