#include "world/event_dispatch.h"

#include <cstdio>

#include "anim/timeline.h"
#include "base/error_place.h"
#include "gfx/shader_table.h"
#include "world/run_state.h"
#include "vm/code_entry.h"
#include "value/instance.h"
#include "value/script_exception.h"
#include "vm/script.h"
#include "vm/vm_error.h"
#include "world/event_context.h"
#include "world/object.h"
#include "world/room.h"

// The dispatch state: the running event's type, subtype and object live in
// the event context that error reports read.
EventContext g_EventContext;

namespace {
int32_t g_eventData = -1;
}  // namespace
int32_t Run_EventData() { return g_eventData; }
void Run_SetEventData(int32_t map) { g_eventData = map; }

namespace {

struct DispatchState {
  int32_t nesting = 0;
  // Event scopes open now: none while the runner works outside every event
  // (the context then still holds the last event that ran, which an error
  // report must not name).
  int32_t openScopes = 0;
  char displayName[512] = {};
  char keyName[64] = {};
};
DispatchState g_Dispatch;

// Restores the relative flag when the event's code returns or throws.
struct RelativeScope {
  bool saved;
  RelativeScope() : saved(g_Code.argumentRelative) { g_Code.argumentRelative = false; }
  ~RelativeScope() { g_Code.argumentRelative = saved; }
};

struct NestingScope {
  NestingScope() { ++g_Dispatch.nesting; }
  ~NestingScope() { --g_Dispatch.nesting; }
};

}  // namespace

EventScope::EventScope(int32_t newType, int32_t newNumber, int32_t newObject)
    : type(g_EventContext.eventType),
      number(g_EventContext.eventSubtype),
      object(g_EventContext.objectIndex),
      place(ErrorPlace_Swap(nullptr)) {
  g_EventContext.eventType = newType;
  g_EventContext.eventSubtype = newNumber;
  g_EventContext.objectIndex = newObject;
  ++g_Dispatch.openScopes;
}

EventScope::~EventScope() {
  --g_Dispatch.openScopes;
  ErrorPlace_Swap(place);
  g_EventContext.eventType = type;
  g_EventContext.eventSubtype = number;
  g_EventContext.objectIndex = object;
}

int32_t Event_CurrentType() { return g_EventContext.eventType; }
int32_t Event_CurrentNumber() { return g_EventContext.eventSubtype; }
int32_t Event_CurrentObject() { return g_EventContext.objectIndex; }
void Event_SetCurrentObject(int32_t objectIndex) { g_EventContext.objectIndex = objectIndex; }
int32_t Event_NestingCount() { return g_Dispatch.nesting; }

void CEvent::Execute(CEvent* event, CInstance* self, CInstance* other) {
  RelativeScope relative;
  RValue result = RValue_Real(0);
  Code_Execute(self, other, event->m_code, &result);
  RValue_Free(&result);
}

void PerformInstanceEvent(CInstance* self, CInstance* other, int32_t type, int32_t subtype) {
  if (!self) return;
  PerformObjectEvent(self, other, self->i_objindex, type, subtype);
}

void PerformObjectEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype) {
  CRoom* room = Room_Current();
  if (!room) return;
  if (type == EVENT_CLEAN_UP) {
    // (the Destroy event's code, run last, recorded an error)
    if (g_VMError.errorInRun) return;
  } else if (Run_RoomChangeCode() != -1) {
    const bool persistent = (self && (self->m_instFlags & INSTFLAG_PERSISTENT)) || room->m_persistent;
    const bool allowed = type == EVENT_CREATE || type == EVENT_DESTROY || type == EVENT_ALARM ||
                         type == EVENT_OTHER || type == EVENT_PRE_CREATE;
    if (!persistent || !allowed) return;
  }
  PerformEvent(self, other, objectIndex, type, subtype);
}

void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype) {
  // A script exception on its way to a handler in an outer run: no event
  // starts until it has landed there (the native walk that asked for this
  // one stops too).
  if (g_ScriptException.resuming) return;
  CObject* obj = Object_FindByIndex(objectIndex);
  CEvent* event = obj ? obj->FindEvent(type, subtype) : nullptr;
  if (!event) return;
  NestingScope nesting;
  if (g_Dispatch.nesting > kEventNestingLimit) {
    VM_Error("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
    return;
  }
  EventScope scope(type, subtype, event->m_owner);
  // While the innermost event running on an instance is its own destroy or
  // clean-up event, a destroy or an object change it asks for runs neither
  // again (world/instance_commands).
  struct EndingScope {
    CInstance* inst;
    uint32_t was;
    ~EndingScope() {
      if (inst) inst->m_instFlags = (inst->m_instFlags & ~INSTFLAG_ENDING_EVENTS) | was;
    }
  } ending{self, self ? self->m_instFlags & INSTFLAG_ENDING_EVENTS : 0};
  if (self) {
    if (type == EVENT_DESTROY || type == EVENT_CLEAN_UP) self->m_instFlags |= INSTFLAG_ENDING_EVENTS;
    else self->m_instFlags &= ~INSTFLAG_ENDING_EVENTS;
  }
  CEvent::Execute(event, self, other);
}

void PerformEventAll(int32_t type, int32_t subtype) {
  CRoom* room = Room_Current();
  if (!room || Run_RoomChangeCode() != -1) return;
  // Like an event pass: instances made by the walk's own events wait for
  // the next, and a script exception bound for a handler outside the walk
  // stops it.
  const uint64_t stamp = Run_NewEventStamp();
  for (CInstance* inst = room->m_active.head; inst && !g_ScriptException.resuming;) {
    CInstance* next = inst->m_pNextDepth;
    if (!(inst->m_instFlags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)) && inst->m_queryStamp <= stamp)
      PerformObjectEvent(inst, inst, inst->i_objindex, type, subtype);
    inst = next;
  }
}

void PerformTimelineMoment(CInstance* self, CInstance* other, int32_t timeline, int32_t moment) {
  if (Run_RoomChangeCode() != -1) return;
  CTimeLine* line = TimeLine_Find(timeline);
  if (!line) return;
  uintptr_t action = line->GetMomentEvent(moment);
  if (!action) return;
  EventScope scope(kTimelineEventType, line->GetMomentTime(moment), timeline);
  // What the moment deletes (its own timeline even) is freed once it returns.
  struct MomentScope {
    MomentScope() { TimeLine_EnterMoment(); }
    ~MomentScope() { TimeLine_LeaveMoment(); }
  } momentScope;
  if (action & 1) {
    // A script that fails is reported from the moment, as its event's code
    // would be.
    Script_Run(int32_t(action >> 1), self, other);
  } else {
    CEvent::Execute(reinterpret_cast<CEvent*>(action), self, other);
  }
}

// ---- display names -------------------------------------------------------------------

const char* Event_KeyName(int32_t code) {
  static const struct {
    int32_t code;
    const char* name;
  } kNamed[] = {{0, "<no key>"},     {1, "<any key>"},  {8, "<Backspace>"}, {9, "<Tab>"},        {13, "<Enter>"},
                {16, "<Shift>"},     {17, "<Ctrl>"},    {18, "<Alt>"},       {27, "<Escape>"},    {32, "<Space>"},
                {33, "<Page Up>"},   {34, "<Page Down>"}, {35, "<End>"},     {36, "<Home>"},      {37, "<Left>"},
                {38, "<Up>"},        {39, "<Right>"},   {40, "<Down>"},      {45, "<Insert>"},    {46, "<Delete>"},
                {106, "Keypad *"},   {107, "Keypad +"}, {109, "Keypad -"},   {110, "Keypad ."},   {111, "Keypad /"}};
  for (const auto& k : kNamed)
    if (k.code == code) return k.name;
  char* out = g_Dispatch.keyName;
  if ((code >= 48 && code <= 57) || (code >= 65 && code <= 90))
    std::snprintf(out, sizeof g_Dispatch.keyName, "%c-key", char(code));
  else if (code >= 96 && code <= 105)
    std::snprintf(out, sizeof g_Dispatch.keyName, "Keypad-%d", code - 96);
  else if (code >= 112 && code <= 123)
    std::snprintf(out, sizeof g_Dispatch.keyName, "F%d", code - 111);
  else
    return "<unknown>";
  return out;
}

const char* Event_MouseName(int32_t subtype) {
  static const char* const kButtons[] = {"Left Button",   "Right Button",   "Middle Button",  "No Button",
                                         "Left Pressed",  "Right Pressed",  "Middle Pressed", "Left Released",
                                         "Right Released", "Middle Released", "Mouse Enter",  "Mouse Leave"};
  static const char* const kDirections[] = {"Left", "Right", "Up", "Down"};
  static const char* const kGlobal[] = {"Glob Left Button",   "Glob Right Button",   "Glob Middle Button",
                                        "Glob Left Pressed",  "Glob Right Pressed",  "Glob Middle Pressed",
                                        "Glob Left Released", "Glob Right Released", "Glob Middle Released"};
  char* out = g_Dispatch.displayName;
  const size_t n = sizeof g_Dispatch.displayName;
  if (subtype >= 0 && subtype <= 11) return kButtons[subtype];
  for (int pad = 0; pad < 2; ++pad) {
    const int32_t base = pad == 0 ? 16 : 31, buttons = pad == 0 ? 21 : 36;
    if (subtype >= base && subtype < base + 4) {
      std::snprintf(out, n, "Joystick %d %s", pad + 1, kDirections[subtype - base]);
      return out;
    }
    if (subtype >= buttons && subtype < buttons + 8) {
      std::snprintf(out, n, "Joystick %d Button %d", pad + 1, subtype - buttons + 1);
      return out;
    }
  }
  if (subtype >= 50 && subtype <= 58) return kGlobal[subtype - 50];
  if (subtype == 60) return "Mouse Wheel Up";
  if (subtype == 61) return "Mouse Wheel Down";
  return "<unknown>";
}

const char* Event_OtherName(int32_t subtype) {
  static const char* const kFirst[] = {"Outside Room",  "Intersect Boundary", "Game Start",     "Game End",
                                       "Room Start",    "Room End",           "No More Lives",  "Animation End",
                                       "End Of Path",   "No More Health"};
  char* out = g_Dispatch.displayName;
  const size_t n = sizeof g_Dispatch.displayName;
  if (subtype >= 0 && subtype <= 9) return kFirst[subtype];
  if (subtype >= 10 && subtype <= 25) {
    std::snprintf(out, n, "User Defined %d", subtype - 10);
    return out;
  }
  if (subtype == 30) return "Close Button";
  if (subtype >= 40 && subtype <= 47) {
    std::snprintf(out, n, "Outside View %d", subtype - 40);
    return out;
  }
  if (subtype >= 50 && subtype <= 57) {
    std::snprintf(out, n, "Boundary View %d", subtype - 50);
    return out;
  }
  if (subtype == 58) return "Animation Update";
  return "<unknown>";
}

const char* Event_AsyncName(int32_t subtype) {
  static const struct {
    int32_t subtype;
    const char* name;
  } kNames[] = {{60, "Image Loaded"}, {61, "Sound Loaded"},   {62, "HTTP"},       {63, "Dialog"},
                {66, "IAP"},          {67, "Cloud"},          {68, "Networking"}, {69, "Steam"},
                {70, "Social"},       {71, "Push"},           {72, "Save-Load"},  {73, "Audio Recording"},
                {74, "Audio Playback"}, {75, "System Event"}};
  for (const auto& a : kNames)
    if (a.subtype == subtype) return a.name;
  return "<unknown>";
}

const char* Event_GetDisplayName(int32_t type, int32_t subtype) {
  // The part names may use the same shared buffer, so they are copied into a
  // local text first, cut short enough that the longest wording around them
  // still fits whole.
  char part[sizeof g_Dispatch.displayName - 32];
  auto compose = [&](const char* fmt, const char* text) {
    std::snprintf(part, sizeof part, "%s", text);
    std::snprintf(g_Dispatch.displayName, sizeof g_Dispatch.displayName, fmt, part);
    return g_Dispatch.displayName;
  };
  switch (type) {
    case EVENT_CREATE:
      return "Create Event";
    case EVENT_DESTROY:
      return "Destroy Event";
    case EVENT_ALARM:
      std::snprintf(g_Dispatch.displayName, sizeof g_Dispatch.displayName, "Alarm Event for alarm %d", subtype);
      return g_Dispatch.displayName;
    case EVENT_STEP:
      std::snprintf(g_Dispatch.displayName, sizeof g_Dispatch.displayName, " Step Event%d", subtype);
      return g_Dispatch.displayName;
    case EVENT_COLLISION: {
      const char* name = Object_GetName(subtype);
      return compose(" Step Event%s", name ? name : "");
    }
    case EVENT_KEYBOARD:
      return compose("Keyboard Event for %s Key", Event_KeyName(subtype));
    case EVENT_MOUSE:
      return compose("Mouse Event for %s", Event_MouseName(subtype));
    case EVENT_OTHER:
      if (subtype < 60) return compose("Other Event: %s", Event_OtherName(subtype));
      return compose("Async Event: %s", Event_AsyncName(subtype));
    case EVENT_DRAW:
      return "Draw Event";
    case EVENT_KEYPRESS:
      return compose("Key Press Event for %s Key", Event_KeyName(subtype));
    case EVENT_KEYRELEASE:
      return compose("Key Release Event for %s Key", Event_KeyName(subtype));
    case EVENT_PRE_CREATE:
      return "PreCreate Event";
    case EVENT_CLEAN_UP:
      return "CleanUp Event";
    default:
      return "<Unknown Event>";
  }
}

// The error reports' name for the display name.
const char* Event_GetName(int type, int subtype) { return Event_GetDisplayName(type, subtype); }

namespace {
// The heading of a run-time error report: where the running code is (the
// place of a run outside events or of the runner's pass, else the event
// context while an event runs), then the message.
void WriteErrorHeading(char* out, size_t size, const int* sourceAction, const char* message) {
  const EventContext& ev = g_EventContext;
  const int action = sourceAction ? *sourceAction : ev.actionIndex + 1;
  if (const char* place = ErrorPlace_Current()) {
    std::snprintf(out, size, "ERROR in\n%s:\n\n\n%s", place, message);
  } else if (ev.eventType == -1) {
    std::snprintf(out, size, "%s%s\n\n\n%s\n",
                  ev.fragmentShader ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                    : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ",
                  ev.shaderName ? ev.shaderName : "", message);
  } else if (g_Dispatch.openScopes == 0) {
    // Every pass of the runner names itself; this is the runner's work
    // outside all of them.
    std::snprintf(out, size, "ERROR in\nthe runner, outside any event:\n\n\n%s", message);
  } else if (ev.eventType == -2) {
    std::snprintf(out, size, "FATAL ERROR in Room Creation Code for room %s\n\n\n%s\n", Room_GetName(ev.roomIndex),
                  message);
  } else if (ev.eventType == 100000) {
    std::snprintf(out, size, "ERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s", action,
                  ev.eventSubtype, TimeLine_GetName(ev.objectIndex), message);
  } else {
    std::snprintf(out, size, "ERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", action,
                  Event_GetName(ev.eventType, ev.eventSubtype), Object_GetName(ev.objectIndex), message);
  }
}
}  // namespace

namespace {
// A shader's error, reported as raised while that shader compiled; the
// context the report reads is put back afterwards, also when the error
// unwinds.
void RaiseShaderError(bool fragment, const char* shaderName, const char* text) {
  struct Restore {
    EventContext saved = g_EventContext;
    const char* place = ErrorPlace_Swap(nullptr);
    ~Restore() {
      ErrorPlace_Swap(place);
      g_EventContext.eventType = saved.eventType;
      g_EventContext.fragmentShader = saved.fragmentShader;
      g_EventContext.shaderName = saved.shaderName;
    }
  } restore;
  g_EventContext.eventType = -1;
  g_EventContext.fragmentShader = fragment;
  g_EventContext.shaderName = shaderName;
  VM_Error("%s", text);
}
}  // namespace

void EventDispatch_InstallHooks() {
  VM_ErrorHooks().writeHeading = WriteErrorHeading;
  Shader_InstallErrorRaiser(RaiseShaderError);
}
