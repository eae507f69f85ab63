// The script profiler as the interpreter reaches it. Push and Pop are only
// called while the profiler runs.
#pragma once

class CProfiler {
 public:
  static bool IsRunning();
  // kind 0: a built-in's index; kind 1: a code entry's index.
  static void Push(int kind, int id);
  static void Pop();
  static void SetPaused(bool paused);
};
