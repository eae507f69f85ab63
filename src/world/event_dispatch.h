// Event dispatch: every event reaches an instance through these functions.
// They find the event of the instance's object (inheritance is already folded
// into the object's event table), check whether the event may run now, guard
// the nesting depth, publish which event runs (event_type, event_number,
// event_object) and run its code. After an event, the three values are those
// of the event around it again.
//
// Event numbering: types 0 to 14 (world/object.h) and a subtype; while a
// timeline moment runs the current event type reads 100000.
#pragma once
#include <cstdint>

class CInstance;

constexpr int32_t kEventNestingLimit = 32;
constexpr int32_t kTimelineEventType = 100000;

// Nothing for a null self; else PerformObjectEvent with self's object.
void PerformInstanceEvent(CInstance* self, CInstance* other, int32_t type, int32_t subtype);
// Refuses events without a current room and, while a room change is
// pending, every event but create, destroy, alarm, other and pre-create of
// persistent instances or in persistent rooms; clean-up runs whatever the
// room-change code says, but not while a script error is being reported.
void PerformObjectEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype);
// Runs the object's event (type, subtype) on self with other.
void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype);
// The event on every live instance of the current room, in list order.
void PerformEventAll(int32_t type, int32_t subtype);
// A timeline moment: a CEvent or a script (low bit set).
void PerformTimelineMoment(CInstance* self, CInstance* other, int32_t timeline, int32_t moment);

// The running event's type, subtype and defining object (the ancestor for an
// inherited event).
int32_t Event_CurrentType();
int32_t Event_CurrentNumber();
int32_t Event_CurrentObject();
// Sets the current event object (room entry sets it for each placed instance).
void Event_SetCurrentObject(int32_t objectIndex);
// Saves the three values and sets them; Restore puts the saved ones back.
struct EventScope {
  int32_t type, number, object;
  const char* place;  // the place of the run around it (none while the event runs)
  EventScope(int32_t newType, int32_t newNumber, int32_t newObject);
  ~EventScope();
  EventScope(const EventScope&) = delete;
  EventScope& operator=(const EventScope&) = delete;
};
// The depth of nested PerformEvent calls now running.
int32_t Event_NestingCount();

// Display names for run-time error reports; the texts live in shared
// buffers that the next call overwrites.
const char* Event_GetDisplayName(int32_t type, int32_t subtype);
const char* Event_KeyName(int32_t code);
const char* Event_MouseName(int32_t subtype);
const char* Event_OtherName(int32_t subtype);
const char* Event_AsyncName(int32_t subtype);

// Installs the heading of run-time error reports in the interpreter
// (start-up).
void EventDispatch_InstallHooks();
