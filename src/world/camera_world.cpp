/*
 * Hands the camera manager a table of callbacks that read the current room, look up instances and
 * swap the event object. CameraWorld_InstallHooks fills the table and passes it over in one call.
 * Nothing is cached here: the callbacks look up the room or object afresh each time they run.
 */
#include "world/camera_world.h"

#include "gfx/camera_manager.h"
#include "value/instance.h"
#include "world/event_context.h"
#include "world/instance_geometry.h"
#include "world/instance_world.h"
#include "world/object.h"
#include "world/room.h"

namespace {

// Writes all eight ids or, without a room, none, so ids may be read only after a true result. The
// room must hold all eight views.
bool RoomViewCameras(int32_t ids[8]) {
  CRoom* room = Room_Current();
  if (!room) return false;
  for (int i = 0; i < 8; ++i) ids[i] = room->m_views[i]->camera;
  return true;
}

bool Live(const CInstance* inst) { return inst && !(inst->m_instFlags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)); }

}  // namespace

CInstance* CameraWorld_FollowTarget(int32_t target) {
  if (target < 0) return nullptr;
  // 99999 is still looked up as an object index, 100000 as an instance id. An id whose instance is
  // not live gives null; there is no second search by object.
  if (target >= 100000) {
    CInstance* inst = CInstance::Find(target);
    return Live(inst) ? inst : nullptr;
  }
  CObject* obj = Object_FindByIndex(target);
  if (!obj) return nullptr;
  // A list node without an instance ends the search.
  for (auto* n = obj->m_instances.First(); n && n->item; n = n->next)
    if (Live(n->item)) return n->item;
  return nullptr;
}

namespace {

void RefreshBox(CInstance* inst) {
  if (inst->m_instFlags & INSTFLAG_BBOX_STALE) Compute_BoundingBox(inst, true);
}

CInstance* NewScriptInstance() {
  CInstance* inst = CInstance_New(0, 0, 0, Object_InternalIndex(), false);
  // Kept in no object's lists: it may outlive the object table.
  inst->UnlinkFromLists();
  return inst;
}

// Returns the old index so that a second call can put it back: with 5 current, swapping in 9
// returns 5, and swapping in 5 ends the change.
int32_t SwapEventObject(int32_t object) {
  const int32_t previous = g_EventContext.objectIndex;
  g_EventContext.objectIndex = object;
  return previous;
}

}  // namespace

void CameraWorld_InstallHooks() {
  CameraWorldHooks hooks;
  hooks.roomSize = Room_CurrentSize;
  hooks.roomViewCameras = RoomViewCameras;
  hooks.followTarget = CameraWorld_FollowTarget;
  hooks.refreshBox = RefreshBox;
  hooks.newScriptInstance = NewScriptInstance;
  hooks.swapEventObject = SwapEventObject;
  CCameraManager_InstallWorldHooks(hooks);
}
