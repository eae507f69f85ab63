// Activation and deactivation of the current room's instances by target, all
// together or by a region, and the two snapshots of active and deactivated
// instances that these walks share.
//
// The deactivated flag changes at once (queries, iteration and event passes
// skip the instance from that moment); every change is also queued on the
// activation list, and the room moves the instance between its active and
// deactivated lists when the deferred step applies that list. Until then the
// snapshots cover the window: the active snapshot adds the deactivated list's
// live instances, the deactivated snapshot the active list's deactivated
// ones, while the activation list is not empty.
//
// The snapshots are rebuilt only when stale (an instance made, destroyed,
// activated or deactivated, or the room ended), so that repeated whole-room
// calls in one frame do not walk the room each time.
#pragma once
#include <cstdint>

class CInstance;
class KXObjectBase;
struct PendingList;
struct RValue;

using InstanceVisit = void (*)(CInstance* inst, void* context);

// The snapshot, rebuilt first when stale; with a visit it is rebuilt and the
// visit called for each instance put in, in snapshot order.
const PendingList& Game_ActiveInstances(InstanceVisit visit, void* context);
const PendingList& Game_DeactivatedInstances(InstanceVisit visit, void* context);

void Game_InstanceDeactivateAll(CInstance* self, bool notme);
void Game_InstanceDeactivateObject(KXObjectBase* self, KXObjectBase* other, int32_t target);
// The region is left, top, left + width, top + height; inside acts on the
// instances whose boxes touch it, otherwise on those wholly outside it.
void Game_InstanceDeactivateRegion(CInstance* self, float left, float top, float width, float height, bool inside,
                                   bool notme);
// As the region form, but instances the deactivate array names are always
// deactivated and those the keep array names never are (an array names an
// instance by its id, its object or an ancestor of its object).
void Game_InstanceDeactivateRegionSpecial(CInstance* self, float left, float top, float width, float height,
                                          bool inside, bool notme, const RValue* keep, const RValue* deactivate);
void Game_InstanceActivateAll();
void Game_ActivateObject(KXObjectBase* self, KXObjectBase* other, int32_t target);
// Instances without sprite or mask are placed by their position.
void Game_InstanceActivateRegion(float left, float top, float width, float height, bool inside);
