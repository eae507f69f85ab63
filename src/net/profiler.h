// The script profiler as the process shell reaches it.
#pragma once

class CProfiler {
 public:
  // At game end: writes the profile dump when "-profiledump" named a file.
  static void Finish();
  // Frees the profiler (shutdown).
  static void Free();
  // Whether the profiler runs; Push, Pop and SetPaused are only called then.
  static bool IsRunning();
  // kind 0: a built-in's index; kind 1: a code entry's index.
  static void Push(int kind, int id);
  static void Pop();
  static void SetPaused(bool paused);
};

// True while the profiler runs.
bool Profiler_IsRunning();
