// The script profiler as the process shell reaches it.
#pragma once

class CProfiler {
 public:
  // At game end: writes the profile dump when "-profiledump" named a file.
  static void Finish();
  // Frees the profiler (shutdown).
  static void Free();
  // Opens and closes a sample (kind, id) while the profiler runs.
  static void Push(int kind, int id);
  static void Pop();
};

// True while the profiler runs.
bool Profiler_IsRunning();
