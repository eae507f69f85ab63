// Joints: the bodies of two instances joined by one of nine kinds of kit
// joint, addressed by a joint id from the process's joint table (ids count
// from 1 and are never reused). A record lives until PhysicsJoint_Destroy:
// from physics_joint_delete, from the destruction of either body, and from
// the destruction of its world; a record never outlives its kit joint, and
// a gear joint never outlives the two joints it couples.
//
// Box2D 2.4 keeps springs as stiffness and damping: the record keeps the
// frequency and damping ratio the script gave and derives them. A rope is a
// distance joint with a minimum length of 0. Revolute limits are kept as
// given and handed to the kit in order, so that setting the lower limit
// above the upper one for a moment does not trip the kit.
#pragma once
#include <cstdint>

class b2Joint;
class CPhysicsWorld;

enum PhysicsJointKind : int32_t {
  PHYSICS_JOINT_REVOLUTE = 1,
  PHYSICS_JOINT_PRISMATIC = 2,
  PHYSICS_JOINT_DISTANCE = 3,
  PHYSICS_JOINT_PULLEY = 4,
  PHYSICS_JOINT_GEAR = 6,
  PHYSICS_JOINT_WHEEL = 7,
  PHYSICS_JOINT_WELD = 8,
  PHYSICS_JOINT_FRICTION = 9,
  PHYSICS_JOINT_ROPE = 10,
};

struct PhysicsJoint {
  CPhysicsWorld* world = nullptr;
  b2Joint* joint = nullptr;
  int32_t id = 0;
  PhysicsJointKind kind = PHYSICS_JOINT_REVOLUTE;
  float frequency = 0.0f;
  float dampingRatio = 0.0f;
  float lowerLimit = 0.0f, upperLimit = 0.0f;  // revolute, radians, as given

  void EnableMotor(bool on);
  // Joint values by index (phy_joint_* and 19 to 24); 0 for kinds an index
  // does not apply to, whose setters do nothing.
  float GetValue(int32_t index) const;
  void SetValue(int32_t index, float value);
};

// Stores a record for the kit joint; its id.
PhysicsJoint* PhysicsJoint_Create(CPhysicsWorld* world, b2Joint* joint, PhysicsJointKind kind);
// False when the id names no record; else the gear joints over it go first,
// then it.
bool PhysicsJoint_Destroy(CPhysicsWorld* world, int32_t id);
PhysicsJoint* PhysicsJoint_Find(int32_t id);
PhysicsJoint* PhysicsJoint_FindByJoint(const b2Joint* joint);
// The records of every joint still in the world go (the world is going).
void PhysicsJoint_DestroyWorldJoints(CPhysicsWorld* world);
