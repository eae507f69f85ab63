#include "game/async_pass.h"

#include "anim/sequence.h"
#include "data/async_requests.h"
#include "game/event_passes.h"
#include "game/run.h"
#include "services/other_platforms.h"
#include "services/script_callbacks.h"
#include "value/instance.h"
#include "world/event_dispatch.h"
#include "world/room.h"

int32_t Run_AsyncLoad() { return g_AsyncPass.asyncLoad; }

namespace {

// One async event: the map is in `async_load` only while the event runs.
void RunAsyncEvent(int32_t subtype, int32_t mapIndex) {
  g_AsyncPass.asyncLoad = mapIndex;
  HandleAsyncEvent(subtype);
  g_AsyncPass.asyncLoad = -1;
}

}  // namespace

void HandleAsync() {
  Push_ProcessEvents();
  Orbo_RunScriptCallbacks();
  g_AsyncPass.asyncLoad = -1;
  // The list's own walk holds "HttpMutex" and then "DsMutex" throughout, so
  // the events' scripts run with both (re-entrant) locks held.
  LoadSave_HandleAsyncRequests(RunAsyncEvent);
  g_AsyncPass.asyncLoad = -1;
}

void HandleAsyncEvent(int32_t subtype) {
  if (subtype < 60 || subtype > 75 || subtype == 65) return;
  CSequenceManager::PerformRoomEvent(Room_Current(), EVENT_OTHER, subtype);
  // Performed directly: async results reach the game even while a room
  // change is pending.
  Run_ForEachEligible(EVENT_OTHER, subtype, Run_NewEventStamp(), [subtype](CInstance* inst) {
    PerformEvent(inst, inst, inst->i_objindex, EVENT_OTHER, subtype);
  });
}
