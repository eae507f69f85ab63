// The game world as the sequence manager reaches it. Sequences stand below
// the world (its rooms and instances hold them), yet playing them walks the
// room's sequence elements, creates, destroys and moves game instances and
// delivers broadcast messages to instances: the world fills these hooks at
// start-up (SequenceWorld_InstallHooks, game/). Until then there is no room
// and nothing is created.
#pragma once
#include <cstdint>
#include <vector>

#include "anim/slot_ref.h"

class CInstance;
class CRoom;
class KXObjectBase;

// What the update reads of a sequence layer element.
struct SequenceElementInfo {
  int32_t id = -1;
  int32_t instanceSlot = -1;  // the element's sequence instance
  float x = 0, y = 0;
  uint32_t blend = 0xFFFFFF;  // low 24 bits 0xBBGGRR
  float alpha = 1;
  int32_t layerId = -1;
  float layerX = 0, layerY = 0;  // the layer's offsets
};

struct SequenceWorld {
  CRoom* (*currentRoom)() = nullptr;
  // The ids of the room's sequence elements (null and 0 without any); the
  // list may change while the events it leads to run.
  const int32_t* (*elementIds)(CRoom* room, int32_t* count) = nullptr;
  // The sequence element with that id; false when there is none.
  bool (*findElement)(CRoom* room, int32_t id, SequenceElementInfo* out) = nullptr;
  // A new instance of the object in the current room, owned by the sequence
  // instance, at (0, 0) and depth 0 (layer id -1) or on the layer; its
  // creation events have run. Null when none could be made.
  CInstance* (*createInstance)(int32_t object, int32_t layerId, KXObjectBase* owner) = nullptr;
  void (*destroyInstance)(CInstance* instance) = nullptr;
  // Sets `async_load` (-1: none).
  void (*setAsyncLoad)(int32_t map) = nullptr;
  // Performs the event on every instance whose object has it, in a new
  // event pass (destroyed, deactivated and newer instances are passed over).
  void (*performInstancesEvent)(int32_t type, int32_t subtype) = nullptr;
  // Makes a layer named "Sequence" at depth 0 in the room (the highest
  // loaded layer id covers it) and returns its id.
  int32_t (*createSequenceLayer)(CRoom* room) = nullptr;
  // Adds a sequence element of the sequence to the layer, not prepared.
  void (*addSequenceElement)(CRoom* room, int32_t layerId, SlotRef sequence) = nullptr;
};
void SequenceWorld_Install(const SequenceWorld& world);
const SequenceWorld& SequenceWorld_Get();
// The ids of the room's sequence elements as they stand now. Scripts run for
// one element (events, moments, messages, the creation of its instances)
// may add or free others and reorder the room's list: the passes over the
// elements walk this copy and look each element up again.
std::vector<int32_t> SequenceWorld_ElementIds(CRoom* room);
