/*
 * Forwards the interpreter's questions about rooms, objects and instances to a table of function
 * pointers that the world installs. Each forwarding function tests its pointer first, so an entry
 * left null gives a neutral answer: false, null, a placeholder name or no visit.
 */
#include "vm/vm_world.h"

namespace {
VMWorld g_world;
}  // namespace

// The table is copied whole: the caller's struct need not outlive the call, and an entry that is
// null in a later install replaces the earlier one.
void VM_World_Install(const VMWorld& world) { g_world = world; }

bool VM_World_HasRoom() { return g_world.hasRoom && g_world.hasRoom(); }

void VM_World_ForEachRoomInstance(InstanceVisitor visit, void* context) {
  if (g_world.forEachRoomInstance) g_world.forEachRoomInstance(visit, context);
}

bool VM_World_ForEachObjectInstance(int objectIndex, InstanceVisitor visit, void* context) {
  return g_world.forEachObjectInstance && g_world.forEachObjectInstance(objectIndex, visit, context);
}

void VM_World_ForEachPendingObjectChange(InstanceVisitor visit, void* context) {
  if (g_world.forEachPendingObjectChange) g_world.forEachPendingObjectChange(visit, context);
}

void VM_World_ForEachPendingActivation(InstanceVisitor visit, void* context) {
  if (g_world.forEachPendingActivation) g_world.forEachPendingActivation(visit, context);
}

bool VM_World_InstanceIsObject(CInstance* instance, int objectIndex, bool withAncestors) {
  return g_world.instanceIsObject && g_world.instanceIsObject(instance, objectIndex, withAncestors);
}

bool VM_World_ObjectExists(int objectIndex) { return g_world.objectExists && g_world.objectExists(objectIndex); }

const char* VM_World_ObjectName(int objectIndex) {
  return g_world.objectName ? g_world.objectName(objectIndex) : "<undefined>";
}

CInstance* VM_World_NewScratchInstance() { return g_world.newScratchInstance ? g_world.newScratchInstance() : nullptr; }

void VM_World_ReleaseScratchInstance(CInstance* instance) {
  if (instance && g_world.releaseScratchInstance) g_world.releaseScratchInstance(instance);
}
