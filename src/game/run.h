// Values of the frame loop that scripts read.
#pragma once
#include <cstdint>

#include "world/deferred_lists.h"

class CInstance;

// The index of the current room.
int32_t Run_RoomIndex();
// The ds_map of the async event being performed, -1 between events.
int32_t Run_AsyncLoad();
// The event data of gesture and sequence events: Run_EventData
// (world/event_context.h).
// Microseconds between the last two steps.
int64_t Run_DeltaTime();
// Frames counted in the last second, and the measured frame rate.
int32_t Run_FPS();
float Run_FPSReal();
