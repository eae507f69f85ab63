// CPhysicsObject: an instance's body in its room's physics world, the
// offset at which the body was bound, its collision category and its kit
// fixtures by a small per-body fixture id (counting from 0, never reused).
// The instance holds it in m_pPhysicsObject; the body's user data is the
// instance.
//
// Positions, points and lengths are in metres (the callers multiply by the
// world's scale); forces, impulses, torques and masses in the kit's units.
// Values that are not finite are refused: the kit would take them into
// positions it cannot recover from.
#pragma once
#include <cstdint>

#include "base/hash_table.h"

class b2Body;
class b2Fixture;
class CPhysicsWorld;

// One per-body fixture id: the kit fixtures made by one binding (a chain
// makes one per segment), `count` of them from `head` along the body's list.
struct PhysicsBodyFixture {
  b2Fixture* head = nullptr;
  int32_t count = 0;
};

class CPhysicsObject {
 public:
  CPhysicsObject(CPhysicsWorld* world, b2Body* body, int32_t category, float offsetX, float offsetY);
  // Destroys the body's joints, then the body, in its world.
  ~CPhysicsObject();
  CPhysicsObject(const CPhysicsObject&) = delete;
  CPhysicsObject& operator=(const CPhysicsObject&) = delete;

  // Takes the next per-body id for the kit fixtures of one binding.
  int32_t AddFixture(b2Fixture* head, int32_t count);
  // False when the id names none; else forgets them in the contact records,
  // destroys them and forgets the id.
  bool RemoveFixture(int32_t id);
  float GetDensity(int32_t id) const;
  float GetFriction(int32_t id) const;
  float GetRestitution(int32_t id) const;
  void SetDensity(int32_t id, float value);
  void SetFriction(int32_t id, float value);
  void SetRestitution(int32_t id, float value);

  // Forces and impulses act on dynamic bodies only, and wake them.
  void ApplyForce(float x, float y, float forceX, float forceY);
  void ApplyImpulse(float x, float y, float impulseX, float impulseY);
  void ApplyLocalForce(float x, float y, float forceX, float forceY);
  void ApplyLocalImpulse(float x, float y, float impulseX, float impulseY);
  void ApplyTorque(float torque);
  void ApplyAngularImpulse(float impulse);
  // False (nothing set) for mass data the kit refuses.
  bool SetMassData(float mass, float centreX, float centreY, float inertia);

  // Setters of the instance variables; each wakes the body.
  void SetRotation(float degrees);
  void SetAngularVelocity(float degreesPerSecond);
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

  // The body's shapes, then its joints, in the current draw colour, kit
  // coordinates times factor.
  void DrawDebug(float factor) const;

  b2Body* GetBody() const { return m_body; }
  CPhysicsWorld* GetWorld() const { return m_world; }
  // The world took the body away (destroyed it, or is itself going).
  void ForgetBody() {
    m_body = nullptr;
    m_world = nullptr;
  }

  // Fields, in order.
  b2Body* m_body;
  float m_offsetX, m_offsetY;  // pixels
  // The position before the last world step, in metres.
  float m_prevX = 0.0f;
  float m_prevY = 0.0f;
  int32_t m_category;
  int32_t m_nextFixtureId = 0;
  CHash<PhysicsBodyFixture> m_fixtures{16};

 private:
  // The world of the body, through which every call that changes what the
  // kit's broad phase lists goes; null exactly when there is no body.
  CPhysicsWorld* m_world;
};
