/*
 * Forwards the physics code's questions about the game world to a table of function pointers that
 * Physics_InstallHooks copies whole. The wrappers test their pointer before the call, so a hook
 * that is not set gives null, 0, -1 or no action. A second install replaces the entire table, and
 * a hook left null in it becomes unset.
 */
#include "physics/physics_hooks.h"

namespace {
PhysicsHooks g_PhysicsHooks;
}  // namespace

void Physics_InstallHooks(const PhysicsHooks& hooks) { g_PhysicsHooks = hooks; }

CPhysicsWorld** Physics_CurrentWorldSlot() {
  return g_PhysicsHooks.currentWorldSlot ? g_PhysicsHooks.currentWorldSlot() : nullptr;
}

CPhysicsWorld* Physics_CurrentWorld() {
  CPhysicsWorld** slot = Physics_CurrentWorldSlot();
  return slot ? *slot : nullptr;
}

void Physics_PerformEvent(CInstance* self, CInstance* other, int32_t type, int32_t subtype) {
  if (g_PhysicsHooks.performEvent) g_PhysicsHooks.performEvent(self, other, type, subtype);
}

int32_t Physics_CollisionPairCount() {
  return g_PhysicsHooks.collisionPairCount ? g_PhysicsHooks.collisionPairCount() : 0;
}

void Physics_CollisionPair(int32_t i, int32_t* a, int32_t* b) {
  *a = *b = -1;
  // Both outputs already hold -1 here, which is what the caller reads when no hook is set.
  if (g_PhysicsHooks.collisionPair) g_PhysicsHooks.collisionPair(i, a, b);
}

int32_t Physics_ObjectParent(int32_t objectIndex) {
  return g_PhysicsHooks.objectParent ? g_PhysicsHooks.objectParent(objectIndex) : -1;
}

CInstance* Physics_FirstObjectInstance(int32_t objectIndex) {
  return g_PhysicsHooks.firstObjectInstance ? g_PhysicsHooks.firstObjectInstance(objectIndex) : nullptr;
}

void Physics_ForEachTarget(int32_t target, CInstance* self, PhysicsInstanceVisitor visit, void* context) {
  if (g_PhysicsHooks.forEachTarget) g_PhysicsHooks.forEachTarget(target, self, visit, context);
}
