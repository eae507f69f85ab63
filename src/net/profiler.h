// The script profiler as the process shell reaches it. Whether it runs is
// the interpreter's flag (vm/vm_profiler.h), which the profiler keeps: Push,
// Pop and SetPaused are only called while it is set.
#pragma once
#include <cstdint>

#include "vm/vm_profiler.h"

class CProfiler {
 public:
  // At game end: writes the profile dump when "-profiledump" named a file.
  static void Finish();
  // Frees the profiler (shutdown).
  static void Free();
  // Whether the profiler runs; Push, Pop and SetPaused are only called then.
  static bool IsRunning() { return VM_Profiler_IsRunning(); }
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
// Installs the profiler's sample brackets in the interpreter (start-up).
void Profiler_InstallHooks();
// The profiler's own time in the last frame (microseconds), which the frame
// loop leaves out of the frame's measured time.
int64_t Profiler_LastFrameOverhead();
