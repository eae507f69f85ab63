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

class CPhysicsWorld {
 public:
  static void DestroyBody(CPhysicsWorld* world, CPhysicsObject* body);
  // Room units to body units.
  float GetScale() const;
  // The contact being handled for the instance: its points and normals.
  static int32_t GetCollisionPointCount(CInstance* inst);
  static bool GetCollisionPoint(CInstance* inst, int32_t point, float* x, float* y);
  static bool GetCollisionNormal(CInstance* inst, int32_t point, float* x, float* y);
};
