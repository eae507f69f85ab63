#include "physics/physics_object.h"

// stub: replaced when physics is built
CPhysicsObject::~CPhysicsObject() = default;
// stub: replaced when physics is built
void CPhysicsWorld::DestroyBody(CPhysicsWorld*, CPhysicsObject*) {}
