// Both sides of a comparison on one processor: the benchmark keeps to the
// processor it started on, and the program it compares with, started from
// it, inherits that, so a processor slowed by load from elsewhere (on a
// virtual machine, a busy neighbour of its processor) falls on both sides
// alike.
#pragma once
#include <sched.h>

inline void KeepToThisProcessor() {
  const int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);  // (unpinned where refused: the figures are only less steady)
}
