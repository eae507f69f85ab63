// Neutral bodies for calls into parts of this area that are not built yet.
#include "physics/physics_errors.h"
#include "physics/physics_functions.h"
#include "physics/physics_object.h"

// stub: replaced when physics is built
void Physics_InstallErrorHandler() {}

// stub: replaced when physics is built
void InitPhysicsFunctions() {}

// stub: replaced when physics is built
CPhysicsObject::~CPhysicsObject() = default;
// stub: replaced when physics is built
void CPhysicsWorld::DestroyBody(CPhysicsWorld*, CPhysicsObject*) {}
