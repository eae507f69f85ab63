// Services of the frame loop used by instances.
#pragma once

#include "game/deferred_lists.h"

class CInstance;

// Marks the room's active lists as needing an update (activation changed).
void Run_MarkActiveListsChanged();
