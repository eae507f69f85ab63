// Services of the frame loop used by instances.
#pragma once

class CInstance;

// Takes the instance off the pending lists of deferred creations,
// destructions, activations and depth changes.
void Run_RemoveFromPendingLists(CInstance* inst);
// Marks the room's active lists as needing an update (activation changed).
void Run_MarkActiveListsChanged();
