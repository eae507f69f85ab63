// What is running now, as error reports name it: the event being performed
// (type -2 while a room's creation code runs, -1 while a shader compiles,
// 100000 while a timeline moment runs), its subtype or time step, the object
// or timeline index, the action index, the current room, and for shaders
// which stage and which shader.
#pragma once
#include <cstdint>

struct EventContext {
  int32_t eventType = 0;
  int32_t eventSubtype = 0;
  int32_t objectIndex = -1;
  int32_t actionIndex = 0;
  int32_t roomIndex = -1;
  bool fragmentShader = false;
  const char* shaderName = nullptr;
  // The event stamp: an event pass takes it and advances it, and instances
  // record the current one when they are made.
  uint64_t eventStamp = 0;
};
extern EventContext g_EventContext;

// The stamp a new instance records.
inline uint64_t Run_CurrentEventStamp() { return g_EventContext.eventStamp; }
// Takes the current stamp and advances the counter.
inline uint64_t Run_NewEventStamp() { return g_EventContext.eventStamp++; }

// The ds_map of the sequence or gesture event data being delivered
// (`event_data`), -1 otherwise.
int32_t Run_EventData();
// Sets it around each gesture or sequence event (-1 afterwards).
void Run_SetEventData(int32_t map);

// An event's display name ("Create Event" for type 0, "<Unknown Event>" for
// unknown types).
const char* Event_GetName(int type, int subtype);
