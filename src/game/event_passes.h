// The event passes of the main step: one pass per kind of event. Each pass
// walks the per-event object lists (the objects whose event table holds the
// event, own or inherited), and for each of them its own instances, and
// performs the event on every instance that is neither destroyed nor
// deactivated and not newer than the pass: a pass takes the event stamp and
// advances it before walking, and skips instances whose creation stamp is
// greater than the one it took, so it never visits instances that its own
// events created.
#pragma once
#include <cstdint>

#include "value/instance.h"
#include "world/event_context.h"
#include "world/object.h"
#include "world/object_lists.h"

struct EventPassState {
  bool joystickChecked = false;  // whether any object has a joystick event was found out
  bool joystickEventsExist = false;
  bool joystickPollRequested = true;
  uint32_t joystickPresent = 0;  // bit j: joystick j answered the last poll
};

extern EventPassState g_EventPasses;

// Live and not created after the pass's stamp.
inline bool Run_EventEligible(const CInstance* inst, uint64_t stamp) {
  return !(inst->m_instFlags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)) && inst->m_queryStamp <= stamp;
}

// Calls visit for every eligible own instance of every object that has the
// event. The next node is taken before the visit: the visit's events may
// create instances (appended at the tail, and too new for the stamp) but
// never unlink others until the flush after the pass.
template <typename Visit>
void Run_ForEachEligible(int32_t type, int32_t subtype, uint64_t stamp, Visit&& visit) {
  const ObjectEventList& list = Object_EventList(type, subtype);
  for (int32_t i = 0; i < list.count; ++i) {
    CObject* obj = Object_FindByIndex(list.indices[i]);
    if (!obj) continue;
    for (auto* node = obj->m_instances.First(); node;) {
      auto* next = node->next;
      CInstance* inst = node->item;
      if (inst && Run_EventEligible(inst, stamp)) visit(inst);
      node = next;
    }
  }
}

// Step events (3, kind): 0 normal, 1 begin, 2 end.
void HandleStep(int32_t kind);
// Counts every running alarm of instances whose object has its event down
// and performs the alarms that reach 0.
void HandleAlarm();
// Performs the timeline moments passed by every running timeline.
void HandleTimelines();
void HandleKeyboard();
void HandleJoystick();
// Probes joysticks 0 and 1 and keeps their presence bits (the joystick pass
// on its first step, and every device change).
void Run_PollJoysticks();
void HandleMouse();
// Outside room, boundary, outside view and view boundary events.
void HandleOther();

// The moments one step of a timeline performs: indices from `first` up to
// (not including) `end` in steps of `step`; `advanced` is the position after
// the step unless a moment moved it. Moment times are whole steps in rising
// order; timeAt(m) gives the time of moment m. Speed 0 performs the moments a
// script jumped over (from the previous position to the current one); a
// negative speed runs backwards over (position + speed, position].
struct TimelineStep {
  int32_t first = 0, end = 0, step = 1;
  float advanced = 0.0f;
  // Whether moment m lies in the range (a script that moved the position
  // back leaves a standing timeline an empty range with first past end).
  bool Covers(int32_t m) const { return step > 0 ? m < end : m > end; }
};
template <typename TimeAt>
TimelineStep Run_TimelineStep(TimeAt&& timeAt, int32_t momentCount, float position, float previous, float speed) {
  // The first moment whose time is at least t (the count when none).
  const auto firstAtOrAfter = [&](float t) {
    int32_t lo = 0, hi = momentCount;
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      if (float(timeAt(mid)) < t) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  // The last moment whose time is at most t (-1 when none).
  const auto lastAtOrBefore = [&](float t) {
    int32_t lo = 0, hi = momentCount;
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      if (float(timeAt(mid)) <= t) lo = mid + 1;
      else hi = mid;
    }
    return lo - 1;
  };
  TimelineStep s;
  s.advanced = position + speed;
  if (speed == 0.0f) {
    s.first = firstAtOrAfter(previous);
    s.end = firstAtOrAfter(position);
  } else if (speed > 0.0f) {
    s.first = firstAtOrAfter(position);
    s.end = firstAtOrAfter(position + speed);
  } else {
    s.first = lastAtOrBefore(position);
    s.end = lastAtOrBefore(position + speed);
    s.step = -1;
  }
  return s;
}
// A looping timeline: forwards (or standing) past its last moment it starts
// again at 0; backwards below 0 it goes to its last moment.
float Run_TimelineLoop(float position, float speed, float lastMomentTime);

// The passes' members over one event list.
void Run_KeyboardEvent(int32_t key);
void Run_KeyPressEvent(int32_t key);
void Run_KeyReleaseEvent(int32_t key);
void Run_JoystickEvent(int32_t subtype);
void Run_GlobalMouseEvent(int32_t subtype);
// Only on instances under the mouse position (precise).
void Run_MouseEvent(int32_t subtype);
