#include "game/async_pass.h"

#include "core/async_requests.h"
#include "game/run.h"
#include "net/platform_services.h"

constinit AsyncPassState g_AsyncPass;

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
  PlatformCallbacks_Run();
  g_AsyncPass.asyncLoad = -1;
  // The list's own walk holds "HttpMutex" and then "DsMutex" throughout, so
  // the events' scripts run with both (re-entrant) locks held.
  LoadSave_HandleAsyncRequests(RunAsyncEvent);
  g_AsyncPass.asyncLoad = -1;
}
