// Physics bodies of instances (the parts instances and their built-in
// variables use). Body units are the world's: room units times the world's
// scale; angles of the body are radians.
#pragma once
#include <cstdint>

class CInstance;

class CPhysicsObject {
 public:
  ~CPhysicsObject();

  // Setters of the instance variables (each wakes the body as it needs).
  void SetRotation(float degrees);
  void SetAngularVelocity(float degreesPerStep);
  void SetPosition(float x, float y);
  void SetLinearVelocity(float x, float y);

  // The body's state.
  float GetAngle() const;  // radians
  float GetAngularVelocity() const;
  void GetPosition(float* x, float* y) const;
  void GetLinearVelocity(float* x, float* y) const;
  void GetWorldCenter(float* x, float* y) const;
  float GetAngularDamping() const;
  float GetLinearDamping() const;
  void SetAngularDamping(float damping);
  void SetLinearDamping(float damping);
  bool IsBullet() const;
  void SetBullet(bool bullet);
  bool IsFixedRotation() const;
  void SetFixedRotation(bool fixed);
  bool IsActive() const;
  void SetActive(bool active);
  bool IsAwake() const;
  float GetMass() const;
  // Rotational inertia about the centre of mass plus mass x |local centre|^2.
  float GetInertia() const;
  // 0 static, 1 kinematic, 2 dynamic.
  int32_t GetBodyType() const;

  // The position before the last world step, in body units.
  float m_prevX = 0.0f;
  float m_prevY = 0.0f;
};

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
  CPhysicsWorld(const CPhysicsWorld&) = delete;
  CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;
  // A new, empty world with another world's settings.
  static CPhysicsWorld* Clone(const CPhysicsWorld* other);
  void SetGravity(float x, float y);
  // Makes or extends the instance's body with the fixture.
  void BindFixture(CPhysicsFixture* fixture, CInstance* inst, float offsetX, float offsetY);
  static void DestroyBody(CPhysicsWorld* world, CPhysicsObject* body);
  // Room units to body units.
  float GetScale() const;
  // The contact being handled for the instance: its points and normals.
  static int32_t GetCollisionPointCount(CInstance* inst);
  static bool GetCollisionPoint(CInstance* inst, int32_t point, float* x, float* y);
  static bool GetCollisionNormal(CInstance* inst, int32_t point, float* x, float* y);
};

// Steps the room's physics world once at the rate given; anyOnPath tells
// whether some instance follows a path.
void PhysicsWorldUpdate(CPhysicsWorld* world, int32_t rate, bool anyOnPath);
