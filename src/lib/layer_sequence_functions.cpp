// Sequence elements from scripts. An element's playback state lives in the
// sequence instance it owns (anim/sequence); the built-ins that steer
// playback answer their default silently when the element is missing, of
// another kind or not yet prepared (its room is not running).
#include "lib/layer_sequence_functions.h"

#include "anim/sequence.h"
#include "base/console.h"
#include "game/sequence_resource_functions.h"
#include "value/arg_readers.h"
#include "value/script_error.h"
#include "world/event_context.h"
#include "world/layer_args.h"
#include "world/object.h"
#include "world/room.h"

namespace {

using Args = RValue*;

// Looked up anew at each call and not kept, because the destroy built-in runs an event that may
// change the room and then asks again.
CRoom* Target() { return Layer_GetTargetRoom(); }

// Argument 0 is the element id. The kind is passed along because callers use the result as a
// CLayerSequenceElement without testing it themselves.
CLayerSequenceElement* ElementArg(Args args) {
  return LayerArgs_ElementOf<CLayerSequenceElement>(Target(), args, 0, LAYER_ELEMENT_SEQUENCE);
}
// Either step can come out empty: the element lookup, or the instance lookup by m_instanceId,
// which layer_sequence_create leaves at -1. Callers must test for null before they touch playback
// state.
CSequenceInstance* InstanceArg(Args args) {
  CLayerSequenceElement* e = ElementArg(args);
  return e ? CSequenceManager::GetInstance(e->m_instanceId) : nullptr;
}

// Stores the default, tests the count; then, with the element's instance,
// runs the body.
template <typename F>
void WithInstance(RValue* result, int argc, Args args, const char* name, int count, double fallback, F body) {
  // Stored before any test, so each early exit leaves a valid result. A body overwrites it just
  // when it has something to report, and setters leave it as it is.
  LayerArgs_SetReal(result, fallback);
  if (!LayerArgs_Count(name, argc, count)) return;
  if (CSequenceInstance* inst = InstanceArg(args)) body(inst);
}

// Head, previous head and the finished flag at a new start: both heads at
// the position, so no keyframe between the old and the new head fires.
void PlaceHead(CSequenceInstance* inst, float position) { inst->headPosition = inst->lastHeadPosition = position; }

}  // namespace

void F_LayerSequenceCreate(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (!LayerArgs_Count("layer_sequence_create", argc, 4)) return;
  CRoom* room;
  // Fills in room as well as returning the layer. Both are needed again at the end, when the new
  // element is added.
  CLayer* layer = LayerArgs_CreatingLayer(
      args, &room, "layer_sequence_create() - could not find specified layer in current room", false);
  if (!layer) return;
  CSequence* s = Resource_GetSequenceArg(&args[3]);
  if (!s) {
    VM_Error("layer_sequence_create() - couldn't find specified sequence\n");
    return;
  }
  // The arguments first: a conversion error must not leave a taken element behind.
  const float x = float(KXGetReal(args, 1)), y = float(KXGetReal(args, 2));
  // From here on nothing returns early: layer and sequence are known and the coordinates are
  // converted, so the element taken here reaches LayerArgs_AddCreated with its fields set.
  CLayerSequenceElement* e = Layer_NewSequenceElement();
  e->m_x = x;
  e->m_y = y;
  e->m_sequence = SlotRef_To(s);
  // No instance exists yet. The playback built-ins find the element but answer their default until
  // an instance id replaces the -1.
  e->m_instanceId = -1;
  LayerArgs_AddCreated(result, room, layer, e);
}

// The result stays -1 after a successful destroy too, so a script can't tell from it whether an
// element was there.
void F_LayerSequenceDestroy(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (!LayerArgs_Count("layer_sequence_destroy", argc, 1)) return;
  if (!Target()) return;
  // Read before the event runs. The deletion at the end needs just this id, not a pointer that the
  // event could have made stale.
  const int32_t id = KXGetInt32Sat(args, 0);
  // The destroy event first, once: a destroy of the same element from inside
  // it frees the element without running it again. The event may free the
  // element or change the room, so both are looked up again after it.
  if (CSequenceInstance* inst = InstanceArg(args); inst && !inst->destroying) {
    // Copied out while inst is known to be alive. The guard needs the slot to ask whether inst
    // still exists, and can't read it from inst by then.
    const int32_t slot = inst->index;
    struct Running {
      CSequenceInstance* inst;
      int32_t slot;
      // Runs when the enclosing block ends, also by an exception, and so before the deletion
      // below. If the event destroyed the same element, the nested call saw destroying set,
      // skipped the event and deleted at once; the slot then no longer yields inst, and the flag
      // of freed memory is left alone.
      ~Running() {
        if (CSequenceManager::GetInstance(slot) == inst) inst->destroying = 0;
      }
    } running{inst, slot};
    inst->destroying = 1;
    CSequenceManager::PerformInstanceEvent(inst, EVENT_DESTROY, 0);
  }
  Layer_DeleteElement(Target(), id, true, false);
}

// Searches the given layer only: a sequence element that sits on another layer of the room gives
// 0, as does an element of another kind on this one.
void F_LayerSequenceExists(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, 0);
  if (!LayerArgs_Count("layer_sequence_exists", argc, 2)) return;
  CLayer* layer = LayerArgs_Layer(Target(), args, 0);
  CLayerElementBase* e = layer ? Layer_FindElementInLayer(layer, KXGetInt32Sat(args, 1)) : nullptr;
  LayerArgs_SetReal(result, e && e->m_type == LAYER_ELEMENT_SEQUENCE ? 1 : 0);
}

namespace {
// The member pointer lets one body serve x and y. It needs the element but no instance, so it
// works before playback is prepared. Unlike the playback setters it reports a missing element on
// the console. The result is -1 in either case.
void SetCoordinate(RValue* result, int argc, Args args, const char* name, float CLayerSequenceElement::*field) {
  LayerArgs_SetReal(result, -1);
  if (!LayerArgs_Count(name, argc, 2)) return;
  CLayerSequenceElement* e = Target() ? ElementArg(args) : nullptr;
  if (!e) {
    ErrorConsole->Output("%s() - invalid sequence element specified", name);
    return;
  }
  e->*field = KXGetFloat(args, 1);
}
// A missing element gives -1 without a message, which looks the same as a coordinate of -1.
void GetCoordinate(RValue* result, int argc, Args args, const char* name, float CLayerSequenceElement::*field) {
  LayerArgs_SetReal(result, -1);
  if (!LayerArgs_Count(name, argc, 1)) return;
  if (CLayerSequenceElement* e = ElementArg(args)) LayerArgs_SetReal(result, e->*field);
}
}  // namespace

void F_LayerSequenceX(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  SetCoordinate(result, argc, args, "layer_sequence_x", &CLayerSequenceElement::m_x);
}
void F_LayerSequenceY(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  SetCoordinate(result, argc, args, "layer_sequence_y", &CLayerSequenceElement::m_y);
}
void F_LayerSequenceGetX(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  GetCoordinate(result, argc, args, "layer_sequence_get_x", &CLayerSequenceElement::m_x);
}
void F_LayerSequenceGetY(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  GetCoordinate(result, argc, args, "layer_sequence_get_y", &CLayerSequenceElement::m_y);
}

// An unfinished sequence goes on from where its head stands. A finished one starts over at the end
// it plays from: with length 60, the head goes to 59 when running backwards and to 0 when running
// forwards.
void F_LayerSequencePlay(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  WithInstance(result, argc, args, "layer_sequence_play", 1, -1, [](CSequenceInstance* inst) {
    inst->Resume();
    if (!inst->finished) return;
    if (inst->headDirection < 0) {
      if (CSequence* s = CSequenceManager::GetSequence(inst->sequenceIndex)) PlaceHead(inst, s->length - 1);
    } else {
      PlaceHead(inst, 0);
    }
    // Cleared after the head has moved. Were it left set, the next play call would send the head
    // back to the start again.
    inst->finished = 0;
  });
}

void F_LayerSequencePause(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  WithInstance(result, argc, args, "layer_sequence_pause", 1, -1, [](CSequenceInstance* inst) { inst->Pause(); });
}

// Limits the position to 0..length: with length 60, -5 becomes 0 and 75 becomes 60. The paused and
// finished flags are not touched.
void F_LayerSequenceHeadpos(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  WithInstance(result, argc, args, "layer_sequence_headpos", 2, -1, [&](CSequenceInstance* inst) {
    float position = KXGetFloat(args, 1);
    // Written as a negated test so that NaN, which fails each comparison, also becomes 0.
    if (!(position > 0)) position = 0;
    if (CSequence* s = CSequenceManager::GetSequence(inst->sequenceIndex))
      if (!(s->length > position)) position = s->length;
    PlaceHead(inst, position);
  });
}

// Only the sign counts: 0.25 gives 1 and -3 gives -1. Zero and NaN pass neither test and keep the
// current direction.
void F_LayerSequenceHeaddir(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  WithInstance(result, argc, args, "layer_sequence_headdir", 2, -1, [&](CSequenceInstance* inst) {
    const float d = KXGetFloat(args, 1);
    if (d > 0) inst->headDirection = 1;
    if (d < 0) inst->headDirection = -1;
  });
}

// The scale is stored as given, with no limit on sign or size.
void F_LayerSequenceSpeedscale(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  WithInstance(result, argc, args, "layer_sequence_speedscale", 2, -1,
               [&](CSequenceInstance* inst) { inst->speedScale = KXGetFloat(args, 1); });
}

void F_LayerSequenceGetHeadpos(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  WithInstance(result, argc, args, "layer_sequence_get_headpos", 1, -1,
               [&](CSequenceInstance* inst) { LayerArgs_SetReal(result, inst->headPosition); });
}
// The default is 1 here, not -1, since -1 is a real answer that means backwards.
void F_LayerSequenceGetHeaddir(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  WithInstance(result, argc, args, "layer_sequence_get_headdir", 1, 1,
               [&](CSequenceInstance* inst) { LayerArgs_SetReal(result, inst->headDirection); });
}
void F_LayerSequenceGetSpeedscale(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  WithInstance(result, argc, args, "layer_sequence_get_speedscale", 1, -1,
               [&](CSequenceInstance* inst) { LayerArgs_SetReal(result, inst->speedScale); });
}
// Gives -1 also when the instance is there but its sequence can no longer be found.
void F_LayerSequenceGetLength(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  WithInstance(result, argc, args, "layer_sequence_get_length", 1, -1, [&](CSequenceInstance* inst) {
    if (CSequence* s = CSequenceManager::GetSequence(inst->sequenceIndex)) LayerArgs_SetReal(result, s->length);
  });
}
// Three answers are possible: 1, 0, or -1 when there is no instance to ask.
void F_LayerSequenceIsPaused(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  WithInstance(result, argc, args, "layer_sequence_is_paused", 1, -1,
               [&](CSequenceInstance* inst) { LayerArgs_SetReal(result, inst->paused ? 1 : 0); });
}
void F_LayerSequenceIsFinished(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  WithInstance(result, argc, args, "layer_sequence_is_finished", 1, -1,
               [&](CSequenceInstance* inst) { LayerArgs_SetReal(result, inst->finished ? 1 : 0); });
}

namespace {
// Writes the fields of the result directly, so whatever it held must be released first. Only the
// pointer is stored; no new object is made.
void SetObjectResult(RValue* result, KXObjectBase* obj) {
  RValue_Free(result);
  result->pObj = obj;
  result->flags = 0;
  result->kind = KIND_OBJECT;
}
}  // namespace

// Hands out the instance itself, not a copy, so the script gets the very object that the playback
// built-ins work on.
void F_LayerSequenceGetInstance(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  WithInstance(result, argc, args, "layer_sequence_get_instance", 1, -1,
               [&](CSequenceInstance* inst) { SetObjectResult(result, inst); });
}
void F_LayerSequenceGetSequence(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  WithInstance(result, argc, args, "layer_sequence_get_sequence", 1, -1, [&](CSequenceInstance* inst) {
    if (CSequence* s = CSequenceManager::GetSequence(inst->sequenceIndex)) SetObjectResult(result, s);
  });
}

// The argument is the index of a sequence, not of an instance. Unlike its neighbours this one
// answers a bool, false by default.
void F_SequenceInstanceExists(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  *result = RValue_Bool(false);
  if (!LayerArgs_Count("sequence_instance_exists", argc, 1)) return;
  const int32_t sequence = KXGetInt32Sat(args, 0);
  CRoom* room = Target();
  if (!room) return;
  for (int32_t i = 0; i < room->m_layers.sequenceCount; ++i) {
    CLayerElementBase* e = Layer_FindElement(room, room->m_layers.sequenceElements[i]);
    // Goes by the sequence stored in the element, so an element whose instance is not yet prepared
    // counts too. The cast has no kind test and relies on sequenceElements listing sequence
    // elements alone.
    CSequence* playing = e ? CSequenceManager::GetSequence(static_cast<CLayerSequenceElement*>(e)->m_sequence) : nullptr;
    if (playing && playing->index == sequence) {
      *result = RValue_Bool(true);
      return;
    }
  }
}
