// What the particle systems and skeletons of anim/ need of the rooms,
// layers, events and frame loop that stand above them, filled in at
// start-up.
#include "game/anim_world.h"

#include "anim/particle_system.h"
#include "anim/skeleton_sprite.h"
#include "value/instance.h"
#include "world/event_context.h"
#include "world/event_dispatch.h"
#include "game/run.h"
#include "world/layer_args.h"
#include "world/room.h"
#include "world/room_layers.h"

namespace {

// Each hook looks its room up again when it is called, so no room or layer pointer outlives a call
// and what goes back is an id, a code, a number or a name. Without a room the hooks answer with a
// failure value or do nothing. FindTargetLayer and ResolveLayer start from the target room, which
// can differ from the current room that the other layer hooks use. AnimWorld_InstallHooks hands
// everything over in two sets, one for particles and one for skeletons.
bool CurrentRoom(int32_t* width, int32_t* height, int32_t* speed) {
  CRoom* room = Room_Current();
  if (!room) return false;
  *width = room->m_width;
  *height = room->m_height;
  *speed = room->m_speed;
  return true;
}

int32_t RoomSpeed() {
  CRoom* room = Room_Current();
  return room ? room->m_speed : 0;
}

// A null, destroyed or deactivated instance is skipped silently. Otherwise the same instance fills
// both instance arguments of the event.
void PerformSkeletonEvent(CInstance* inst, int32_t type, int32_t subtype) {
  if (inst && !(inst->m_instFlags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)))
    PerformInstanceEvent(inst, inst, type, subtype);
}

CLayerParticleElement* NewElement(int32_t system) {
  CLayerParticleElement* e = Layer_NewParticleSystemElement();
  e->m_systemIndex = system;
  return e;
}

int32_t AddAtDepth(int32_t system, int32_t depth) {
  CRoom* room = Room_Current();
  if (!room) return -1;
  // The element is made only after the room test, so the early return leaves no element behind
  // without a layer.
  return Layer_AddElementAtDepth(room, depth, NewElement(system), true, true);
}

// Writes `depth` only when it answers kParticleCurrentRoom. A missing layer is reported before the
// rooms are compared, so kParticleOtherRoom means that the layer does exist in the other room.
int32_t FindTargetLayer(int32_t layerId, int32_t* depth) {
  CRoom* target = Layer_GetTargetRoom();
  if (!target) return kParticleNoRoom;
  CLayer* layer = Layer_FindById(target, layerId);
  if (!layer) return kParticleNoLayer;
  if (target != Room_Current()) return kParticleOtherRoom;
  *depth = layer->m_depth;
  return kParticleCurrentRoom;
}

int32_t AddToLayer(int32_t system, int32_t layerId) {
  CRoom* room = Room_Current();
  CLayer* layer = room ? Layer_FindById(room, layerId) : nullptr;
  if (!layer) return -1;
  return Layer_AddElement(room, layer, NewElement(system), true);
}

int32_t AddToNamedLayer(int32_t system, const char* name, int32_t depth) {
  CRoom* room = Room_Current();
  if (!room) return -1;
  CLayer* layer = Layer_FindByName(room, name);
  // Layer_Create answers an id, hence the second lookup. `depth` counts only here: a layer that
  // already has the name keeps its own.
  if (!layer) layer = Layer_FindById(room, Layer_Create(room, depth, name));
  if (!layer) return -1;
  return Layer_AddElement(room, layer, NewElement(system), true);
}

void DeleteElement(int32_t elementId) {
  if (CRoom* room = Room_Current()) Layer_DeleteElement(room, elementId, true, false);
}

int32_t ElementLayer(int32_t elementId) {
  CRoom* room = Room_Current();
  CLayer* layer = nullptr;
  if (!room || !Layer_FindElement(room, elementId, &layer) || !layer) return -1;
  return layer->m_id;
}

const char* ElementLayerName(int32_t elementId) {
  CRoom* room = Room_Current();
  CLayer* layer = nullptr;
  // A dynamic layer counts as nameless here, although ElementLayer still answers its id.
  if (!room || !Layer_FindElement(room, elementId, &layer) || !layer || layer->m_dynamic) return nullptr;
  return layer->m_pName;
}

int32_t ResolveLayer(const RValue* arg) {
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = room ? LayerArgs_Layer(room, const_cast<RValue*>(arg), 0) : nullptr;
  return layer ? layer->m_id : -1;
}

}  // namespace

void AnimWorld_InstallHooks() {
  // The hooks are matched by position. AddAtDepth and AddToLayer have the same signature, so
  // swapping them would still compile.
  ParticleSystem_InstallRoomHooks({CurrentRoom, Run_FPS, AddAtDepth, FindTargetLayer, AddToLayer, AddToNamedLayer,
                                   DeleteElement, ElementLayer, ElementLayerName, ResolveLayer});
  SkeletonWorldHooks skeletons;
  skeletons.roomSpeed = RoomSpeed;
  skeletons.performEvent = PerformSkeletonEvent;
  skeletons.setEventData = Run_SetEventData;
  Skeleton_SetWorldHooks(skeletons);
  // The sprites' reach into the skeleton runtime.
  Skeleton_InstallHooks();
}
