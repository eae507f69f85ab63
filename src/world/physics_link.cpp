/*
 * Fills a PhysicsHooks table with functions that look up the current room, objects, instances and
 * collision pairs when they are called, then passes it to Physics_InstallHooks in one step.
 */
#include "world/physics_link.h"

#include "physics/physics_hooks.h"
#include "value/instance.h"
#include "world/event_dispatch.h"
#include "world/instance_iterator.h"
#include "world/object.h"
#include "world/object_lists.h"
#include "world/room.h"

void PhysicsLink_InstallHooks() {
  PhysicsHooks hooks;
  hooks.currentWorldSlot = []() -> CPhysicsWorld** {
    CRoom* room = Room_Current();
    // The address of the room's slot, not the world in it, so the caller can also change which
    // world the room holds.
    return room ? &room->m_pPhysicsWorld : nullptr;
  };
  hooks.performEvent = PerformInstanceEvent;
  hooks.collisionPairCount = Object_CollisionPairCount;
  hooks.collisionPair = [](int32_t i, int32_t* a, int32_t* b) {
    // An index out of range leaves *a and *b as the caller set them.
    if (i < 0 || i >= Object_CollisionPairCount()) return;
    *a = Object_CollisionPairs()[i].a;
    *b = Object_CollisionPairs()[i].b;
  };
  hooks.objectParent = [](int32_t objectIndex) {
    const CObject* o = Object_FindByIndex(objectIndex);
    return o ? o->m_parentIndex : -1;
  };
  hooks.firstObjectInstance = [](int32_t objectIndex) -> CInstance* {
    const CObject* o = Object_FindByIndex(objectIndex);
    return o && o->m_instances.First() ? o->m_instances.First()->item : nullptr;
  };
  hooks.forEachTarget = [](int32_t target, CInstance* self, PhysicsInstanceVisitor visit, void* context) {
    CInstanceIterator it;
    for (it.Init(target, self, self, false); KXObjectBase* o = it.Current(); it.Next()) {
      // Entries that yield no instance are skipped; a visitor returning false ends the walk.
      CInstance* inst = CInstance_From(o);
      if (inst && !visit(inst, context)) return;
    }
  };
  Physics_InstallHooks(hooks);
}
