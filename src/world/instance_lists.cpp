/*
 * Presents the world's instance lists to the interpreter as walks that call a visitor, and hands
 * them over in one table of hooks. The room and object walks read the successor before each visit,
 * while the pending walks go by index and read the count again at each step.
 */
#include "world/instance_lists.h"

#include "world/deferred_lists.h"
#include "value/instance.h"
#include "world/instance_world.h"
#include "world/object.h"
#include "world/room.h"

bool World_HasRoom() { return Room_Current() != nullptr; }

void World_ForEachRoomInstance(InstanceVisitor visit, void* context) {
  CRoom* room = Room_Current();
  if (!room) return;
  // The successor is taken first: a visit may unlink the instance it is given.
  for (CInstance* inst = room->m_active.head; inst;) {
    CInstance* next = inst->m_pNextDepth;
    if (!visit(inst, context)) return;
    inst = next;
  }
}

// The result only says whether the object exists: a visitor that stops the walk early still gives
// true, and so does an empty list.
bool World_ForEachObjectInstance(int objectIndex, InstanceVisitor visit, void* context) {
  CObject* obj = Object_FindByIndex(objectIndex);
  if (!obj) return false;
  for (auto* n = obj->m_instancesWithDescendants.First(); n;) {
    auto* next = n->next;
    if (n->item && !visit(n->item, context)) break;
    n = next;
  }
  return true;
}

namespace {
void ForEachPending(const PendingList& list, InstanceVisitor visit, void* context) {
  for (int32_t i = 0; i < list.count; ++i)
    if (!visit(list.items[i], context)) return;
}
}  // namespace

void World_ForEachPendingObjectChange(InstanceVisitor visit, void* context) {
  ForEachPending(Run_PendingObjectChanges(), visit, context);
}

void World_ForEachPendingActivation(InstanceVisitor visit, void* context) {
  ForEachPending(Run_PendingActivationChanges(), visit, context);
}

bool World_InstanceIsObject(CInstance* instance, int objectIndex, bool withAncestors) {
  if (instance->i_objindex == objectIndex) return true;
  // An instance without an object can match by its index alone.
  return withAncestors && instance->m_pObject && instance->m_pObject->IsDescendantOf(objectIndex);
}

void InstanceLists_InstallHooks() {
  VMWorld world;
  world.hasRoom = World_HasRoom;
  world.forEachRoomInstance = World_ForEachRoomInstance;
  world.forEachObjectInstance = World_ForEachObjectInstance;
  world.forEachPendingObjectChange = World_ForEachPendingObjectChange;
  world.forEachPendingActivation = World_ForEachPendingActivation;
  world.instanceIsObject = World_InstanceIsObject;
  world.objectExists = [](int objectIndex) { return Object_FindByIndex(objectIndex) != nullptr; };
  world.objectName = Object_GetName;
  // The scratch instance is registered as a collector root, which keeps it alive while the
  // interpreter uses it. Each one needs its matching release call, or it stays rooted.
  world.newScratchInstance = [] {
    CInstance* instance = CInstance_New(0, 0, 0, 0, false);
    GCRoots_Add(instance);
    return instance;
  };
  // Release unlinks the instance and drops the root, but does not delete it here.
  world.releaseScratchInstance = [](CInstance* instance) {
    instance->UnlinkFromLists();
    GCRoots_Remove(instance);
  };
  VM_World_Install(world);
}
