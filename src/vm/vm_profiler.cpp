/*
 * Defines the shared profiler record, whose callbacks must be set before running turns true.
 */
#include "vm/vm_profiler.h"

VMProfiler g_VMProfiler;

void VM_Profiler_Install(void (*push)(int kind, int id), void (*pop)(), void (*setPaused)(bool paused)) {
  g_VMProfiler.push = push;
  g_VMProfiler.pop = pop;
  g_VMProfiler.setPaused = setPaused;
}
