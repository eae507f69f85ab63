#include "world/instance_commands.h"

#include "base/console.h"
#include "assets/sprite.h"
#include "world/deferred_lists.h"
#include "value/gc.h"
#include "value/script_exception.h"
#include "world/instance_world.h"
#include "vm/vm_error.h"
#include "world/event_context.h"
#include "world/event_dispatch.h"
#include "world/instance_behaviour.h"
#include "world/instance_geometry.h"
#include "world/instance_iterator.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_layers.h"

namespace {

// A candidate is live unless it is an instance that is destroyed or
// deactivated (the global object is always live).
bool IsLiveTarget(KXObjectBase* obj) {
  CInstance* inst = CInstance_From(obj);
  return !inst || Instance_IsLive(inst);
}

void RunCreationEvents(CInstance* inst) {
  PerformInstanceEvent(inst, inst, EVENT_PRE_CREATE, 0);
  PerformInstanceEvent(inst, inst, EVENT_CREATE, 0);
  inst->m_instFlags |= INSTFLAG_CREATED;
}

CInstance* Created(CInstance* inst, KXObjectBase* owner) {
  if (owner) {
    inst->m_instFlags |= INSTFLAG_SEQUENCE_OWNER | INSTFLAG_SEQUENCE;
    inst->m_pSequenceInstance = owner;
    GC_WriteBarrier(inst, owner);
    GC_WriteBarrier(owner, inst);
  }
  RunCreationEvents(inst);
  Run_MarkActiveListsChanged();
  return inst;
}

bool CheckObject(int32_t objectIndex) {
  if (Object_Exists(objectIndex)) return true;
  VM_Error("Creating instance for non-existing object: %d", objectIndex);
  return false;
}

CInstance* CreateOnLayer(int32_t objectIndex, float x, float y, CLayer* layer, KXObjectBase* owner) {
  CInstance* inst = Room_Current()->AddInstanceOnLayer(x, y, layer, objectIndex);
  return inst ? Created(inst, owner) : nullptr;
}

// What a copy takes from its source's flags: what describes the instance.
// The rest is bookkeeping of the source's own (destroyed, destroy begun,
// created, carried, on a layer, in the collision tree, owned by a sequence,
// waiting for an object change, deactivated, outside the room at the last
// test), which the copy starts without.
constexpr uint32_t kCopiedFlags = INSTFLAG_BBOX_STALE | INSTFLAG_VISIBLE | INSTFLAG_SOLID | INSTFLAG_PERSISTENT |
                                  INSTFLAG_PRECISE | INSTFLAG_TIMELINE_RUNNING | INSTFLAG_TIMELINE_LOOP |
                                  INSTFLAG_PLAIN_DRAW;

// Marks an instance destroyed and counts it for the frame's removal.
void MarkDestroyed(CInstance* inst) {
  inst->m_instFlags |= INSTFLAG_DESTROYED;
  ++Room_DestroyCounter();
  Run_MarkActiveListsChanged();
}

CInstance* AsInstance(KXObjectBase* obj) {
  CInstance* inst = CInstance_From(obj);
  if (!inst) VM_Error("not an instance");
  return inst;
}

}  // namespace

CInstance* Command_InstanceCreate(int32_t objectIndex, float x, float y) {
  CRoom* room = Room_Current();
  if (!room || !CheckObject(objectIndex)) return nullptr;
  return Created(room->AddInstance(x, y, objectIndex), nullptr);
}

CInstance* Command_InstanceCreateMoving(int32_t objectIndex, float x, float y, float speed, float direction) {
  CRoom* room = Room_Current();
  if (!room || !CheckObject(objectIndex)) return nullptr;
  CInstance* inst = room->AddInstance(x, y, objectIndex);
  inst->SetSpeed(speed);
  inst->SetDirection(direction);
  return Created(inst, nullptr);
}

CInstance* Command_InstanceCreateDepth(int32_t objectIndex, float x, float y, int32_t depth, KXObjectBase* owner) {
  CRoom* room = Room_Current();
  if (!room || !CheckObject(objectIndex)) return nullptr;
  return Created(room->AddInstanceAtDepth(x, y, depth, objectIndex), owner);
}

CInstance* Command_InstanceCreateLayer(int32_t objectIndex, float x, float y, int32_t layerId, KXObjectBase* owner) {
  if (!CheckObject(objectIndex)) return nullptr;
  CRoom* room = Room_Current();
  CLayer* layer = room ? Layer_FindById(room, layerId) : nullptr;
  if (!layer) {
    ErrorConsole->Output("Specified layer does not exist\n");
    return nullptr;
  }
  return CreateOnLayer(objectIndex, x, y, layer, owner);
}

CInstance* Command_InstanceCreateLayerName(int32_t objectIndex, float x, float y, const char* layerName,
                                           KXObjectBase* owner) {
  if (!CheckObject(objectIndex)) return nullptr;
  CRoom* room = Room_Current();
  CLayer* layer = room ? Layer_FindByName(room, layerName) : nullptr;
  if (!layer) {
    VM_Error("instance_create_layer :: specified layer \"%s\" does not exist", layerName ? layerName : "");
    return nullptr;
  }
  return CreateOnLayer(objectIndex, x, y, layer, owner);
}

int32_t Command_InstanceCopy(CInstance* self, bool performEvents) {
  CRoom* room = Room_Current();
  if (!room || !self) return -1;
  const int32_t id = Room_NextInstanceId();
  CInstance* copy = CInstance_New(self->i_x, self->i_y, id, self->i_objindex, false);
  CInstance_CopyFrom(copy, self, true);
  copy->i_id = id;
  copy->m_instFlags &= kCopiedFlags;
  room->AddExistingInstance(copy);
  if (performEvents) RunCreationEvents(copy);
  Run_MarkActiveListsChanged();
  return id;
}

void Command_InstanceChange(KXObjectBase* obj, int32_t objectIndex, bool performEvents) {
  if (!Object_Exists(objectIndex)) {
    VM_Error("Asking to change into non-existing object: %d", objectIndex);
    return;
  }
  CInstance* inst = CInstance_From(obj);
  if (inst && inst->i_objindex == objectIndex) return;
  if (!inst) {
    VM_Error("not an instance");
    return;
  }
  // Asked for from the instance's own destroy or clean-up event, the change
  // runs neither again (they would ask for it again, without end).
  if (performEvents && !(inst->m_instFlags & (INSTFLAG_DESTROY_BEGUN | INSTFLAG_ENDING_EVENTS))) {
    const int32_t before = inst->i_objindex;
    PerformInstanceEvent(inst, inst, EVENT_DESTROY, 0);
    PerformInstanceEvent(inst, inst, EVENT_CLEAN_UP, 0);
    // Those events had the last word when they changed the object
    // themselves, destroyed the instance or threw to a handler outside.
    if (inst->i_objindex != before || (inst->m_instFlags & INSTFLAG_DESTROYED) || g_ScriptException.resuming) return;
  }
  CInstance_SetObject(inst, objectIndex);
  if (performEvents) {
    PerformInstanceEvent(inst, inst, EVENT_PRE_CREATE, 0);
    PerformInstanceEvent(inst, inst, EVENT_CREATE, 0);
  }
}

void Command_InstanceDestroy(KXObjectBase* obj) {
  CInstance* inst = AsInstance(obj);
  if (!inst || (inst->m_instFlags & INSTFLAG_DESTROY_BEGUN)) return;
  inst->m_instFlags |= INSTFLAG_DESTROY_BEGUN;
  // From its own destroy or clean-up event (an object change's, or the
  // room's end), the instance is only marked: those events are running.
  if (!(inst->m_instFlags & INSTFLAG_ENDING_EVENTS)) {
    PerformInstanceEvent(inst, inst, EVENT_DESTROY, 0);
    PerformInstanceEvent(inst, inst, EVENT_CLEAN_UP, 0);
  }
  MarkDestroyed(inst);
}

void Game_InstanceDestroy(KXObjectBase* self, KXObjectBase* other, int32_t target, bool performEvents) {
  // Like an event pass, the walk passes over instances made after it began:
  // a destroy event that makes a new instance of the target would otherwise
  // give the walk no end.
  // A destroy event that throws to a handler outside this call stops the
  // walk: the instances after it stay, with their events still to come.
  const uint64_t stamp = Run_NewEventStamp();
  CInstanceIterator it;
  for (it.Init(target, self, other, false); KXObjectBase* obj = it.Current(); it.Next()) {
    if (g_ScriptException.resuming) break;
    if (!IsLiveTarget(obj)) continue;
    if (CInstance* inst = CInstance_From(obj); inst && inst->m_queryStamp > stamp) continue;
    if (performEvents) {
      Command_InstanceDestroy(obj);
    } else if (CInstance* inst = AsInstance(obj)) {
      PerformInstanceEvent(inst, inst, EVENT_CLEAN_UP, 0);
      MarkDestroyed(inst);
    }
  }
}

bool Game_InstanceExists(KXObjectBase* self, KXObjectBase* other, int32_t target) {
  CInstanceIterator it;
  for (it.Init(target, self, other, false); KXObjectBase* obj = it.Current(); it.Next())
    if (IsLiveTarget(obj)) return true;
  return false;
}

int32_t Game_InstanceNumber(KXObjectBase* self, KXObjectBase* other, int32_t target) {
  if (target == -1 || target == -2) {
    CInstance* inst = CInstance_From(target == -1 ? self : other);
    return inst && Instance_IsLive(inst) ? 1 : 0;
  }
  return Command_InstanceNumber(target);
}

int32_t Command_InstanceNumber(int32_t target) {
  CRoom* room = Room_Current();
  if (!room) return 0;
  int32_t n = 0;
  if (target == -3) {
    for (CInstance* inst = room->m_active.head; inst; inst = inst->m_pNextDepth) n += Instance_IsLive(inst);
    return n;
  }
  if (target >= 100000) {
    CInstance* inst = CInstance::Find(target);
    return inst && Instance_IsLive(inst) ? 1 : 0;
  }
  CObject* obj = Object_FindByIndex(target);
  if (!obj) return 0;
  for (auto* node = obj->m_instancesWithDescendants.First(); node; node = node->next) {
    const CInstance* inst = node->item;
    n += !(inst->m_instFlags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED | INSTFLAG_OBJECT_CHANGE));
  }
  const PendingList& changed = Run_PendingObjectChanges();
  for (int32_t i = 0; i < changed.count; ++i)
    n += changed.items[i]->i_objindex == target && Instance_IsLive(changed.items[i]);
  // An instance waiting to come back from the deactivated list is not in its
  // object's lists yet; it counts once however often its activation changed.
  const PendingList& activated = Run_PendingActivationChanges();
  for (int32_t i = 0; i < activated.count; ++i) {
    const CInstance* inst = activated.items[i];
    if (inst->i_objindex != target || !Instance_IsLive(inst) || !(inst->m_instFlags & INSTFLAG_IN_DEACTIVATED_LIST))
      continue;
    bool seen = false;
    for (int32_t k = 0; k < i && !seen; ++k) seen = activated.items[k] == inst;
    n += !seen;
  }
  return n;
}

KXObjectBase* Game_InstanceFind(KXObjectBase* self, KXObjectBase* other, int32_t target, int32_t n) {
  if (n < 0) return nullptr;
  int32_t count = -1;
  CInstanceIterator it;
  for (it.Init(target, self, other, false); KXObjectBase* obj = it.Current(); it.Next()) {
    if (IsLiveTarget(obj) && ++count == n) return obj;
  }
  return nullptr;
}

int32_t Game_InstanceIdGet(int32_t n) {
  CRoom* room = Room_Current();
  if (!room || n < 0 || n >= room->m_active.count) return -4;
  CInstance* inst = room->m_active.head;
  for (int32_t i = 0; i < n && inst; ++i) inst = inst->m_pNextDepth;
  return inst ? inst->i_id : -4;
}

void Command_PositionChange(float x, float y, int32_t objectIndex, bool performEvents) {
  if (!Object_Exists(objectIndex)) {
    VM_Error("Asking to change into non-existing object: %d", objectIndex);
    return;
  }
  CRoom* room = Room_Current();
  if (!room) return;
  // As Game_InstanceDestroy: instances made by the events wait, and an
  // exception bound outside stops the walk.
  const uint64_t stamp = Run_NewEventStamp();
  for (CInstance* inst = room->m_active.head; inst && !g_ScriptException.resuming;) {
    CInstance* next = inst->m_pNextDepth;
    if (Instance_IsLive(inst) && inst->m_queryStamp <= stamp && CInstance_CollisionPoint(inst, x, y, true))
      Command_InstanceChange(inst, objectIndex, performEvents);
    inst = next;
  }
}

void Command_PositionDestroy(float x, float y) {
  CRoom* room = Room_Current();
  if (!room) return;
  const uint64_t stamp = Run_NewEventStamp();
  for (CInstance* inst = room->m_active.head; inst && !g_ScriptException.resuming;) {
    CInstance* next = inst->m_pNextDepth;
    if (Instance_IsLive(inst) && inst->m_queryStamp <= stamp && CInstance_CollisionPoint(inst, x, y, true))
      Command_InstanceDestroy(inst);
    inst = next;
  }
}

void Command_SpriteSet(CInstance* inst, int32_t sprite) {
  if (Sprite_Exists(sprite))
    inst->SetSpriteIndex(sprite);
  else
    VM_Error("Setting instance to non-existing sprite: %d", sprite);
}
