// The game world as the interpreter reaches it: the instance lists that
// with-statements walk (the current room's active list, each object's list of
// its own and its descendants' instances, and the two lists waiting for the
// end-of-pass update), the object names of error messages, and the scratch
// instances that the extensions' init and final functions run with. The
// world installs it at start-up; until then there are no instances and no
// object has a name. Visitors return false to stop a walk.
#pragma once

class CInstance;

using InstanceVisitor = bool (*)(CInstance* instance, void* context);

struct VMWorld {
  bool (*hasRoom)() = nullptr;
  void (*forEachRoomInstance)(InstanceVisitor visit, void* context) = nullptr;
  bool (*forEachObjectInstance)(int objectIndex, InstanceVisitor visit, void* context) = nullptr;
  void (*forEachPendingObjectChange)(InstanceVisitor visit, void* context) = nullptr;
  void (*forEachPendingActivation)(InstanceVisitor visit, void* context) = nullptr;
  bool (*instanceIsObject)(CInstance* instance, int objectIndex, bool withAncestors) = nullptr;
  bool (*objectExists)(int objectIndex) = nullptr;
  const char* (*objectName)(int objectIndex) = nullptr;
  CInstance* (*newScratchInstance)() = nullptr;
  void (*releaseScratchInstance)(CInstance* instance) = nullptr;
};
void VM_World_Install(const VMWorld& world);

// Whether there is a current room.
bool VM_World_HasRoom();
// The current room's instances in list order (all of them; callers skip
// destroyed and deactivated ones).
void VM_World_ForEachRoomInstance(InstanceVisitor visit, void* context);
// The object's own and descendant instances in insertion order; false when
// no object has that index.
bool VM_World_ForEachObjectInstance(int objectIndex, InstanceVisitor visit, void* context);
// The pending lists: object changed, activation changing.
void VM_World_ForEachPendingObjectChange(InstanceVisitor visit, void* context);
void VM_World_ForEachPendingActivation(InstanceVisitor visit, void* context);
// Whether the instance's current object is the index or descends from it.
bool VM_World_InstanceIsObject(CInstance* instance, int objectIndex, bool withAncestors);
// Whether an object has that index.
bool VM_World_ObjectExists(int objectIndex);
// An object's name; "<undefined>" for an index without an object.
const char* VM_World_ObjectName(int objectIndex);
// A new instance of object 0 at (0, 0) with id 0 in no object's list,
// rooted (null until the world is installed), and its release: it leaves the
// world (no object or list links) and the roots, and the collector frees it
// once nothing holds it (null: nothing).
CInstance* VM_World_NewScratchInstance();
void VM_World_ReleaseScratchInstance(CInstance* instance);
