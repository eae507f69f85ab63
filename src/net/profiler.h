// The runner's profiler samples.
#pragma once

// True while the profiler runs.
bool Profiler_IsRunning();

class CProfiler {
 public:
  static void Push(int kind, int id);
  static void Pop();
};
