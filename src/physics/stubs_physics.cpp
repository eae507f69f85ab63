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

// stub: replaced when physics is built
void CPhysicsFixture::SetCircleShape(float) {}
// stub: replaced when physics is built
void CPhysicsFixture::SetPolygonShape() {}
// stub: replaced when physics is built
void CPhysicsFixture::AddPoint(float, float) {}
// stub: replaced when physics is built (one scratch record, reset on each call)
CPhysicsFixture* PhysicsFixture_Create(int32_t* id) {
  static CPhysicsFixture scratch;
  scratch = CPhysicsFixture();
  *id = -1;
  return &scratch;
}
// stub: replaced when physics is built
void PhysicsFixture_Delete(int32_t) {}
// stub: replaced when physics is built
CPhysicsWorld::CPhysicsWorld(float pixelsToMetres, int32_t updateSpeed)
    : m_pixelsToMetres(pixelsToMetres), m_updateSpeed(updateSpeed) {}
// stub: replaced when physics is built
CPhysicsWorld::~CPhysicsWorld() = default;
// stub: replaced when physics is built
CPhysicsWorld* CPhysicsWorld::Clone(const CPhysicsWorld* other) {
  return new CPhysicsWorld(other->m_pixelsToMetres, other->m_updateSpeed);
}
// stub: replaced when physics is built
void CPhysicsWorld::SetGravity(float, float) {}
// stub: replaced when physics is built
void CPhysicsWorld::BindFixture(CPhysicsFixture*, CInstance*, float, float) {}
