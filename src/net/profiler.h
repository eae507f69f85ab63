// The script profiler as the process shell reaches it.
#pragma once
#include <cstdint>

// The profiler's module state that callers read inline: whether it runs is
// asked on every script call.
struct ProfilerState {
  bool running = false;  // kept by the profiler: Push, Pop and SetPaused are only called while set
};
extern ProfilerState g_Profiler;

class CProfiler {
 public:
  // At game end: writes the profile dump when "-profiledump" named a file.
  static void Finish();
  // Frees the profiler (shutdown).
  static void Free();
  // Whether the profiler runs; Push, Pop and SetPaused are only called then.
  static bool IsRunning() { return g_Profiler.running; }
  // kind 0: a built-in's index; kind 1: a code entry's index.
  static void Push(int kind, int id);
  static void Pop();
  // The frame and step brackets of Run_Frame.
  static void BeginFrame();
  static void EndFrame();
  static void BeginStep();
  static void EndStep();
  // Run_Start: the "-profiledump" file (null for none) and frame count.
  static void Init(const char* dumpFile, int frames);
  static void SetPaused(bool paused);
};

// True while the profiler runs.
bool Profiler_IsRunning();
// The profiler's own time in the last frame (microseconds), which the frame
// loop leaves out of the frame's measured time.
int64_t Profiler_LastFrameOverhead();
