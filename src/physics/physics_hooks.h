// What the physics world needs of the game world above it: the current
// room's world, the events it performs on instances (collisions, the end
// of a path), the collision-pair table its categories come from, object
// parents and instances, and the instances a target names. The world
// installs it at start-up (RoomPhysics_InstallHooks); until then there is
// no room, no pair and no event. Object names, existence and the room's
// instance walk come from vm/vm_world.
#pragma once
#include <cstdint>

class CInstance;
class CPhysicsWorld;

using PhysicsInstanceVisitor = bool (*)(CInstance* instance, void* context);

struct PhysicsHooks {
  // The current room's world slot: null without a room; the world it holds
  // is null when the room has no physics. A world stored there belongs to
  // the room.
  CPhysicsWorld** (*currentWorldSlot)() = nullptr;
  void (*performEvent)(CInstance* self, CInstance* other, int32_t type, int32_t subtype) = nullptr;
  int32_t (*collisionPairCount)() = nullptr;
  // The object indices of pair i (0 <= i < count).
  void (*collisionPair)(int32_t i, int32_t* a, int32_t* b) = nullptr;
  // The parent's object index, -1 for none.
  int32_t (*objectParent)(int32_t objectIndex) = nullptr;
  // The first instance of the object's own instance list, null for none.
  CInstance* (*firstObjectInstance)(int32_t objectIndex) = nullptr;
  // The instances a target names with self as self and other, deactivated
  // ones left out; the visitor returns false to stop.
  void (*forEachTarget)(int32_t target, CInstance* self, PhysicsInstanceVisitor visit, void* context) = nullptr;
};
void Physics_InstallHooks(const PhysicsHooks& hooks);

// The current room's world, null without a room or without physics.
CPhysicsWorld* Physics_CurrentWorld();
// Null without a room.
CPhysicsWorld** Physics_CurrentWorldSlot();
void Physics_PerformEvent(CInstance* self, CInstance* other, int32_t type, int32_t subtype);
int32_t Physics_CollisionPairCount();
void Physics_CollisionPair(int32_t i, int32_t* a, int32_t* b);
int32_t Physics_ObjectParent(int32_t objectIndex);
CInstance* Physics_FirstObjectInstance(int32_t objectIndex);
void Physics_ForEachTarget(int32_t target, CInstance* self, PhysicsInstanceVisitor visit, void* context);
