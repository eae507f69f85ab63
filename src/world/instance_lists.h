// The instance lists of the game world as the interpreter walks them: the
// current room's active instance list, each object's list of its own and its
// descendants' instances, and the two lists waiting for the end-of-pass
// update (instances whose object changed, instances whose activation
// changes). Visitors return false to stop the walk.
#pragma once

#include "vm/vm_world.h"  // InstanceVisitor

class CInstance;

// Whether a room is current.
bool World_HasRoom();
// The current room's instances in list order (all of them; callers skip
// destroyed and deactivated ones).
void World_ForEachRoomInstance(InstanceVisitor visit, void* context);
// The object's own and descendant instances in insertion order; false when
// no object has that index.
bool World_ForEachObjectInstance(int objectIndex, InstanceVisitor visit, void* context);
// The pending lists, in that order: object changed, activation changing.
void World_ForEachPendingObjectChange(InstanceVisitor visit, void* context);
void World_ForEachPendingActivation(InstanceVisitor visit, void* context);
// Whether the instance's current object is the index or descends from it.
bool World_InstanceIsObject(CInstance* instance, int objectIndex, bool withAncestors);

// Installs these walks and the object names in the interpreter (start-up).
void InstanceLists_InstallHooks();
