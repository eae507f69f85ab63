// Physics bodies of instances (the parts instances use).
#pragma once
#include <cstdint>

class CPhysicsObject {
 public:
  ~CPhysicsObject();
};

class CInstance;

// A fixture record: the shape and settings of an instance's body.
class CPhysicsFixture {
 public:
  void SetCircleShape(float radius);
  void SetPolygonShape();
  void AddPoint(float x, float y);

  float m_linearDamping = 0, m_angularDamping = 0;
  bool m_awake = false, m_kinematic = false;
  bool m_sensor = false;
  int16_t m_group = 0;
  float m_density = 0, m_restitution = 0, m_friction = 0;
};
// A new fixture record and its id; releasing the id frees the record.
CPhysicsFixture* PhysicsFixture_Create(int32_t* id);
void PhysicsFixture_Delete(int32_t id);

class CPhysicsWorld {
 public:
  // A room's world with its pixels-to-metres scale and update speed.
  CPhysicsWorld(float pixelsToMetres, int32_t updateSpeed);
  ~CPhysicsWorld();
  // A new, empty world with another world's settings.
  static CPhysicsWorld* Clone(const CPhysicsWorld* other);
  void SetGravity(float x, float y);
  // Makes or extends the instance's body with the fixture.
  void BindFixture(CPhysicsFixture* fixture, CInstance* inst, float offsetX, float offsetY);
  static void DestroyBody(CPhysicsWorld* world, CPhysicsObject* body);

  float m_pixelsToMetres = 0;
  int32_t m_updateSpeed = 0;
};
