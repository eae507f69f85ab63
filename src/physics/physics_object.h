// Physics bodies of instances (the parts instances use).
#pragma once

class CPhysicsObject {
 public:
  ~CPhysicsObject();
};

class CPhysicsWorld {
 public:
  static void DestroyBody(CPhysicsWorld* world, CPhysicsObject* body);
};
