// Services of the frame loop used by instances.
#pragma once
#include <cstdint>

class CInstance;

// Takes the instance off the pending lists of deferred creations,
// destructions, activations and depth changes.
void Run_RemoveFromPendingLists(CInstance* inst);
// Marks the room's active lists as needing an update (activation changed).
void Run_MarkActiveListsChanged();
// Queues the instance once on the list of depth changes the end of the pass
// applies (queuing it again is ignored).
void Run_QueueDepthChange(CInstance* inst);
// The number of instances waiting on that list.
int32_t Run_DepthChangeCount();

// Values of the frame loop that scripts read.
// The index of the current room.
int32_t Run_RoomIndex();
// The ds_map of the async event being performed, -1 between events.
int32_t Run_AsyncLoad();
// The ds_map of the sequence or gesture event data being delivered, -1 otherwise.
int32_t Run_EventData();
// Microseconds between the last two steps.
int64_t Run_DeltaTime();
// Frames counted in the last second, and the measured frame rate.
int32_t Run_FPS();
float Run_FPSReal();
