// The async pass: work that finishes outside the frame (HTTP requests,
// dialogs, buffer saves and loads, networking, platform services, audio
// groups, game pads) reaches the game as async "other" events (type 7,
// subtypes 60 to 75) whose ds_map is in the script variable `async_load`
// while the event runs. All of it arrives through the request list; once per
// step the pass turns every finished record into one event on the room's
// sequences and every instance that has it.
#pragma once
#include <cstdint>

// `async_load` is Run_AsyncLoad (game/run.h); the pass keeps it in
// g_AsyncPass (data/async_requests.h).

// Once per step, after the other-event pass.
void HandleAsync();
// Performs async event (7, subtype) on the current room's sequences, then on
// every live instance of the objects that have it; subtypes other than 60 to
// 64 and 66 to 75 perform nothing.
void HandleAsyncEvent(int32_t subtype);
