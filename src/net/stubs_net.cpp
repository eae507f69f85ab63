// Stand-ins for profiler services the graphics subsystem calls.
#include "net/profiler.h"

// stub: replaced when net is built
bool Profiler_IsRunning() { return false; }
// stub: replaced when net is built
void CProfiler::Push(int, int) {}
// stub: replaced when net is built
void CProfiler::Pop() {}
