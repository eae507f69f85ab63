// Neutral forms of debugger-link and profiler services used before the
// networking subsystem exists.
#include "net/debug_link.h"
#include "net/profiler.h"

// stub: replaced when net is built
bool Debug_IsConnected() { return false; }
// stub: replaced when net is built
void Debug_Tick() {}
// stub: replaced when net is built
void Debug_WaitWhilePaused() {}
// stub: replaced when net is built
void Debug_EvaluateCode(RValue*, VMBuffer*) {}
// stub: replaced when net is built
bool CProfiler::IsRunning() { return false; }
// stub: replaced when net is built
void CProfiler::Push(int, int) {}
// stub: replaced when net is built
void CProfiler::Pop() {}
// stub: replaced when net is built
void CProfiler::SetPaused(bool) {}
#include "net/platform_services.h"
// stub: replaced when net is built
void InitOrboConstants() {}
