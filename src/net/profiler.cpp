#include "net/profiler.h"

void Profiler_InstallHooks() { VM_Profiler_Install(CProfiler::Push, CProfiler::Pop, CProfiler::SetPaused); }
