// Fills the sequence manager's reach into the world (anim/sequence_world.h):
// the room's sequence elements, instances made, destroyed and given events
// by sequences, `async_load` for broadcast messages, and the "Sequence"
// layer of rooms that list sequences; and the events of timeline moments.
#pragma once

void SequenceWorld_InstallHooks();
