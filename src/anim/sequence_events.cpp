#include "anim/sequence_events.h"

#include <cstring>

#include "anim/sequence.h"
#include "anim/sequence_world.h"
#include "base/error_place.h"
#include "base/memory_manager.h"
#include "data/ds_tables.h"
#include "value/code_variable.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/script_ref.h"

namespace {

struct PendingMessage {
  Keyframe* keyframe;
  int32_t elementId;
};
struct PendingMoment {
  Keyframe* keyframe;
  CSequenceInstance* instance;
};

// A growable list (capacity doubling from 1) of pending pairs.
template <typename T>
struct PendingList {
  T* items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  void Add(const T& item) {
    if (count >= capacity) {
      const int32_t grown = capacity ? capacity * 2 : 1;
      items = static_cast<T*>(KX_REALLOC(items, sizeof(T) * size_t(grown)));
      capacity = grown;
    }
    items[count++] = item;
  }
};

// Module state: the crossings of the current update.
struct SequenceEventsState {
  PendingList<PendingMessage> messages;
  PendingList<PendingMoment> moments;
};
SequenceEventsState g_events;

// The event member of an event, null for combinations that have none.
const char* InstanceEventMember(int32_t type, int32_t subtype) {
  switch (type) {
    case 0: return "event_create";
    case 1: return "event_destroy";
    case 12: return "event_clean_up";
    case 3:
      if (subtype == 0) return "event_step";
      if (subtype == 1) return "event_step_begin";
      if (subtype == 2) return "event_step_end";
      return nullptr;
    default: return nullptr;
  }
}

const char* RoomEventMember(int32_t type, int32_t subtype) {
  if (type == 3) return InstanceEventMember(type, subtype);
  if (type == 7 && subtype == EVENT_SEQUENCE_ASYNC_SYSTEM) return "event_async_system";
  if (type == 7 && subtype == EVENT_SEQUENCE_BROADCAST) return "event_broadcast_message";
  return nullptr;
}

// Queues the crossings of one store (both ranges, each from first to last).
template <typename Queue>
void Collect(CSequenceInstance* instance, CSequence* sequence, CKeyFrameStore* store, double fps, Queue&& queue) {
  if (!instance || !sequence || !store || store->count == 0) return;
  float v = sequence->playbackSpeed;
  if (sequence->playbackSpeedType == 0) v = float(double(v) / fps);
  if (instance->speedScale != 0) v *= instance->speedScale;
  float d = instance->headDirection;
  if (v < 0) {
    d = -d;
    v = -v;
  }
  int32_t first[2], last[2];
  if (!store->GetKeyframesInRange(sequence->loopmode, 1.0f / v, sequence->length, instance->lastHeadPosition,
                                  instance->headPosition, d, first, last, true))
    return;
  for (int k = 0; k < 2; ++k) {
    if (first[k] == -1) continue;
    const int32_t step = first[k] <= last[k] ? 1 : -1;
    for (int32_t i = first[k];; i += step) {
      queue(store->keyframes[i]);
      if (i == last[k]) break;
    }
  }
}

}  // namespace

void SequenceEvents_QueueMessage(Keyframe* keyframe, int32_t elementId) { g_events.messages.Add({keyframe, elementId}); }

void SequenceEvents_QueueMoment(Keyframe* keyframe, CSequenceInstance* instance) {
  g_events.moments.Add({keyframe, instance});
}

void SequenceEvents_ClearPending() {
  g_events.messages.count = 0;
  g_events.moments.count = 0;
}

int32_t SequenceEvents_PendingMessageCount() { return g_events.messages.count; }
int32_t SequenceEvents_PendingMomentCount() { return g_events.moments.count; }

void SequenceEvents_CollectMessages(CSequenceInstance* instance, CSequence* sequence, int32_t elementId, double fps) {
  Collect(instance, sequence, sequence ? sequence->messageEventKeyframes : nullptr, fps,
          [&](Keyframe* k) { SequenceEvents_QueueMessage(k, elementId); });
}

void SequenceEvents_CollectMoments(CSequenceInstance* instance, CSequence* sequence, int32_t, double fps) {
  Collect(instance, sequence, sequence ? sequence->momentKeyframes : nullptr, fps,
          [&](Keyframe* k) { SequenceEvents_QueueMoment(k, instance); });
}

bool SequenceEvents_CallMember(KXObjectBase* holder, const char* member, CSequenceInstance* self) {
  if (!holder || !member) return true;
  const int id = Code_Variable_Find(member);
  const RValue* cell = id >= 0 ? holder->PeekSlot(id) : nullptr;
  if (!cell || cell->Kind() != KIND_OBJECT || !cell->pObj || cell->pObj->m_objectKind != OBJKIND_SCRIPTREF)
    return true;
  // The call may change the holder's members: it runs on its own copy of
  // the method (an object value holds no count).
  RValue method = *cell;
  auto* ref = static_cast<CScriptRef*>(method.pObj);
  RValue_Free(&ref->m_boundSelf);
  ref->m_boundSelf = RValue_Real(0);
  // An error report raised in the call names the function and the sequence.
  const char* sequence = self ? Sequence_GetName(self->sequenceIndex) : nullptr;
  if (!sequence) sequence = "<undefined>";
  const ErrorPlaceScope place("the %s function of sequence %s", std::strcmp(member, "event") == 0 ? "moment" : member,
                              sequence);
  RValue result;
  const int rc = JS_CallValue(self, &result, &method);
  RValue_Free(&result);
  return rc != RESULT_THROWING;
}

void SequenceEvents_DispatchMessages() {
  const SequenceWorld& world = SequenceWorld_Get();
  // A listener may destroy the element whose messages are being delivered:
  // a destroyed element sends nothing more.
  auto elementLeft = [&](int32_t id) {
    SequenceElementInfo element;
    CRoom* room = world.currentRoom ? world.currentRoom() : nullptr;
    return !room || (world.findElement && !world.findElement(room, id, &element));
  };
  for (int32_t i = 0; i < g_events.messages.count; ++i) {
    const PendingMessage pending = g_events.messages.items[i];
    CTrackKeyBase* key = pending.keyframe ? pending.keyframe->GetFirstChannel() : nullptr;
    if (!key || key->keyKind != KEY_MESSAGE) continue;
    auto* messages = static_cast<CMessageEventKey*>(key);
    for (int32_t m = 0; m < messages->messageCount && !elementLeft(pending.elementId); ++m) {
      const int32_t map = DS_MapCreateFromPairs(3, "event_type", 0.0, static_cast<const char*>("sequence event"), "element_id",
                                                double(pending.elementId), static_cast<const char*>(nullptr),
                                                "message", 0.0,
                                                static_cast<const char*>(messages->messages[m]));
      // The listeners may destroy the map and make their own under its
      // index: only the map made here goes.
      const DSMadeMap made = DS_MapMade(map);
      if (world.setAsyncLoad) world.setAsyncLoad(map);
      CSequenceManager::PerformRoomEvent(world.currentRoom ? world.currentRoom() : nullptr, 7,
                                         EVENT_SEQUENCE_BROADCAST);
      if (world.performInstancesEvent) world.performInstancesEvent(7, EVENT_SEQUENCE_BROADCAST);
      DS_MapDestroyMade(made);
      if (world.setAsyncLoad) world.setAsyncLoad(-1);
    }
  }
}

void SequenceEvents_DispatchMoments() {
  for (int32_t i = 0; i < g_events.moments.count; ++i) {
    const PendingMoment pending = g_events.moments.items[i];
    // An earlier moment may have destroyed the element, and its instance:
    // a destroyed instance calls no more moments.
    if (!pending.keyframe || !pending.instance || CSequenceManager::GetInstance(pending.instance->index) != pending.instance)
      continue;
    CTrackKeyBase* key = pending.keyframe->GetFirstChannel();
    if (!key || key->keyKind != KEY_MOMENT) continue;
    if (!SequenceEvents_CallMember(key, "event", pending.instance)) return;
  }
}

void CSequenceManager::PerformInstanceEvent(CSequenceInstance* instance, int32_t type, int32_t subtype) {
  const char* member = InstanceEventMember(type, subtype);
  if (!instance || !member) return;
  // (a throw to a try outside: nothing follows here)
  (void)SequenceEvents_CallMember(GetSequence(instance->sequenceIndex), member, instance);
}

void CSequenceManager::PerformRoomEvent(CRoom* room, int32_t type, int32_t subtype) {
  const char* member = RoomEventMember(type, subtype);
  const SequenceWorld& world = SequenceWorld_Get();
  if (!room || !member || !world.elementIds || !world.findElement) return;
  // The list may change under the events: a copy is walked and each
  // element looked up again.
  for (int32_t id : SequenceWorld_ElementIds(room)) {
    SequenceElementInfo element;
    if (!world.findElement(room, id, &element)) continue;
    CSequenceInstance* instance = GetInstance(element.instanceSlot);
    if (!instance || instance->paused || instance->finished) continue;
    if (!SequenceEvents_CallMember(GetSequence(instance->sequenceIndex), member, instance)) return;
  }
}
