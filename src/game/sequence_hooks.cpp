/*
 * Builds two sets of callbacks, one for the sequence manager and one for timelines, and hands both
 * over in a single install call. The helpers in front of it turn plain ids into the room's layers,
 * elements and instances and back, so the animation side works with numbers and small records.
 * They keep no state: those that need a room take it as a parameter.
 */
#include "game/sequence_hooks.h"

#include "anim/sequence_world.h"
#include "anim/timeline.h"
#include "vm/code_entry.h"
#include "world/object.h"
#include "data/async_requests.h"
#include "game/event_passes.h"
#include "world/event_context.h"
#include "world/event_dispatch.h"
#include "world/instance_commands.h"
#include "world/room.h"
#include "world/room_layers.h"

namespace {

const int32_t* ElementIds(CRoom* room, int32_t* count) {
  *count = room->m_layers.sequenceCount;
  return room->m_layers.sequenceElements;
}

bool FindElement(CRoom* room, int32_t id, SequenceElementInfo* out) {
  // An id that belongs to another type of element counts as not found, and out is then left
  // unwritten, so read it only after true.
  CLayer* layer = nullptr;
  CLayerElementBase* e = Layer_FindElement(room, id, &layer);
  if (!e || e->m_type != LAYER_ELEMENT_SEQUENCE) return false;
  const auto* s = static_cast<const CLayerSequenceElement*>(e);
  out->id = s->m_id;
  out->instanceSlot = s->m_instanceId;
  out->x = s->m_x;
  out->y = s->m_y;
  // Keeps the low 24 bits, so 0xFF336699 is reported as 0x336699; alpha travels in its own field.
  out->blend = s->m_blend & 0xFFFFFF;
  out->alpha = s->m_alpha;
  out->layerId = layer ? layer->m_id : -1;
  out->layerX = layer ? layer->m_x : 0;
  out->layerY = layer ? layer->m_y : 0;
  return true;
}

CInstance* CreateInstance(int32_t object, int32_t layerId, KXObjectBase* owner) {
  // A layer id of -1 means no layer, and the instance is made at depth 0 instead.
  if (layerId == -1) return Command_InstanceCreateDepth(object, 0, 0, 0, owner);
  return Command_InstanceCreateLayer(object, 0, 0, layerId, owner);
}

void PerformInstancesEvent(int32_t type, int32_t subtype) {
  Run_ForEachEligible(type, subtype, Run_NewEventStamp(),
                      [&](CInstance* inst) { PerformInstanceEvent(inst, inst, type, subtype); });
}

int32_t CreateSequenceLayer(CRoom* room) {
  const int32_t id = Layer_Create(room, 0, "Sequence");
  Layer_SetHighestLoadedId(id);
  return id;
}

void AddSequenceElement(CRoom* room, int32_t layerId, SlotRef sequence) {
  CLayer* layer = room ? Layer_FindById(room, layerId) : nullptr;
  if (!layer) return;
  CLayerSequenceElement* e = Layer_NewSequenceElement();
  e->m_sequence = sequence;
  e->m_instanceId = -1;
  (void)Layer_AddElement(room, layer, e, false);  // (never refused: the room and the layer were found above)
}

}  // namespace

void SequenceWorld_InstallHooks() {
  SequenceWorld world;
  world.currentRoom = Room_Current;
  world.elementIds = ElementIds;
  world.findElement = FindElement;
  world.createInstance = CreateInstance;
  world.destroyInstance = [](CInstance* inst) { Command_InstanceDestroy(inst); };
  world.setAsyncLoad = [](int32_t map) { g_AsyncPass.asyncLoad = map; };
  world.performInstancesEvent = PerformInstancesEvent;
  world.createSequenceLayer = CreateSequenceLayer;
  world.addSequenceElement = AddSequenceElement;
  SequenceWorld_Install(world);

  // Timeline moments read from the game file are events of the world.
  TimelineEventHooks timelines;
  timelines.load = [](uint32_t record) -> void* {
    auto* event = new CEvent();
    event->Load(record);
    return event;
  };
  timelines.destroy = [](void* p) {
    auto* event = static_cast<CEvent*>(p);
    // The code goes first, because both the flag and the pointer to it live in the event. The cast
    // above matters too: deleting through void* would run no destructor.
    if (event->m_ownsCode) delete event->m_code;
    delete event;
  };
  TimeLine_InstallEventHooks(timelines);
}
