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

// stub: replaced when physics is built -- no body exists yet, so these are
// never reached through an instance; they answer a body at rest.
void CPhysicsObject::SetRotation(float) {}
void CPhysicsObject::SetAngularVelocity(float) {}
void CPhysicsObject::SetPosition(float, float) {}
void CPhysicsObject::SetLinearVelocity(float, float) {}
float CPhysicsObject::GetAngle() const { return 0.0f; }
float CPhysicsObject::GetAngularVelocity() const { return 0.0f; }
void CPhysicsObject::GetPosition(float* x, float* y) const { *x = *y = 0.0f; }
void CPhysicsObject::GetLinearVelocity(float* x, float* y) const { *x = *y = 0.0f; }
void CPhysicsObject::GetWorldCenter(float* x, float* y) const { *x = *y = 0.0f; }
float CPhysicsObject::GetAngularDamping() const { return 0.0f; }
float CPhysicsObject::GetLinearDamping() const { return 0.0f; }
void CPhysicsObject::SetAngularDamping(float) {}
void CPhysicsObject::SetLinearDamping(float) {}
bool CPhysicsObject::IsBullet() const { return false; }
void CPhysicsObject::SetBullet(bool) {}
bool CPhysicsObject::IsFixedRotation() const { return false; }
void CPhysicsObject::SetFixedRotation(bool) {}
bool CPhysicsObject::IsActive() const { return true; }
void CPhysicsObject::SetActive(bool) {}
bool CPhysicsObject::IsAwake() const { return false; }
float CPhysicsObject::GetMass() const { return 0.0f; }
float CPhysicsObject::GetInertia() const { return 0.0f; }
int32_t CPhysicsObject::GetBodyType() const { return 0; }
// stub: replaced when physics is built
float CPhysicsWorld::GetScale() const { return 1.0f; }
int32_t CPhysicsWorld::GetCollisionPointCount(CInstance*) { return 0; }
bool CPhysicsWorld::GetCollisionPoint(CInstance*, int32_t, float*, float*) { return false; }
bool CPhysicsWorld::GetCollisionNormal(CInstance*, int32_t, float*, float*) { return false; }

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
CPhysicsWorld::CPhysicsWorld(float, int32_t) {}
// stub: replaced when physics is built
CPhysicsWorld::~CPhysicsWorld() = default;
// stub: replaced when physics is built
CPhysicsWorld* CPhysicsWorld::Clone(const CPhysicsWorld*) { return new CPhysicsWorld(0.0f, 0); }
// stub: replaced when physics is built
void CPhysicsWorld::SetGravity(float, float) {}
// stub: replaced when physics is built
void CPhysicsWorld::BindFixture(CPhysicsFixture*, CInstance*, float, float) {}

// stub: replaced when physics is built
void PhysicsWorldUpdate(CPhysicsWorld*, int32_t, bool) {}
