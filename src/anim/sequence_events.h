// Sequence events: the event members of a sequence ("event_create" and the
// rest) called with a sequence instance as self; moment keyframes, whose
// key's "event" member is called when a head crosses them; and message
// keyframes, whose texts are broadcast as the broadcast-message event (other
// event 76) with an `async_load` map, first to the room's sequences and then
// to every instance that has the event.
//
// Crossings are collected while the room's elements are updated and
// delivered after all of them: messages first, then moments, each in the
// order collected. The pending lists hold keyframes and instances only
// within one update (collections run at the start of a step, never between
// the collecting and the delivering).
#pragma once
#include <cstdint>

class CSequence;
class CSequenceInstance;
class Keyframe;
class KXObjectBase;

enum : int32_t {
  EVENT_SEQUENCE_ASYNC_SYSTEM = 75,
  EVENT_SEQUENCE_BROADCAST = 76,
};

void SequenceEvents_QueueMessage(Keyframe* keyframe, int32_t elementId);
void SequenceEvents_QueueMoment(Keyframe* keyframe, CSequenceInstance* instance);
// The counts go back to 0 (each update starts so).
void SequenceEvents_ClearPending();
int32_t SequenceEvents_PendingMessageCount();
int32_t SequenceEvents_PendingMomentCount();

// Queue the message or moment keyframes the instance's head crossed this
// frame (its last head to its head).
void SequenceEvents_CollectMessages(CSequenceInstance* instance, CSequence* sequence, int32_t elementId, double fps);
void SequenceEvents_CollectMoments(CSequenceInstance* instance, CSequence* sequence, int32_t elementId, double fps);
void SequenceEvents_DispatchMessages();
void SequenceEvents_DispatchMoments();

// Calls the sequence's member of that name when it holds a method: the
// method is unbound (its bound self becomes the real 0) and runs with the
// instance as self. False when the method threw to a try outside: the walk
// that called it stops, as an event pass does.
[[nodiscard]] bool SequenceEvents_CallMember(KXObjectBase* holder, const char* member, CSequenceInstance* self);
