// The script profiler: a call tree of timed samples (runner phases, built-ins
// and code entries) measured frame by frame on the main thread. The debugger
// link switches it on and off and fetches the totals; "-profiledump FILE N"
// writes them to a file every N seconds and at game end. Whether it measures
// is the interpreter's flag (vm/vm_profiler.h), which the profiler keeps:
// the measured functions test it before Push and Pop.
#pragma once
#include <cstdint>

#include "vm/vm_profiler.h"

class IBuffer;

// One node of the call tree: one key under one parent.
struct CProfileNode {
  uint32_t key;  // kind << 28 | id
  uint64_t calls;
  uint64_t total;  // microseconds
  int32_t firstChild;
  int32_t nextSibling;
  uint32_t frameTime;  // microseconds this frame (read and cleared by the frame stream)
};

class CProfiler {
 public:
  // Run_Start: the "-profiledump" file (null for none) and its period in
  // whole seconds.
  static void Init(const char* dumpFile, int periodSeconds);
  // At game end: writes the profile dump when "-profiledump" named a file.
  static void Finish();
  // Frees the profiler (shutdown).
  static void Free();
  // Whether the profiler measures; Push, Pop and SetPaused are only called then.
  static bool IsRunning() { return VM_Profiler_IsRunning(); }
  // Switching on takes effect at the next frame start; off (or paused) stops
  // measuring at once.
  static void SetEnabled(bool on);
  static void SetPaused(bool paused);
  // kind 0: a built-in's index; 1: a code entry's index; 6: a runner phase.
  static void Push(int kind, int id);
  // Closes the innermost open sample (none open: nothing happens).
  static void Pop();
  // Adds one call of `micros` to the node (kind, id) under the current one
  // without opening a sample (only while measuring).
  static void AddTime(int kind, int id, uint32_t micros);
  // The frame and step brackets of Run_Frame.
  static void BeginFrame();
  static void EndFrame();
  static void BeginStep();
  static void EndStep();
  // Appends the accumulated profile to a debugger reply and resets the totals
  // (a single s32 0 while a frame is in progress or before any was measured).
  static void WriteToBuffer(IBuffer* buffer);
  // Writes the dump file now.
  static void Dump();
  // Clears the tree and the totals.
  static void Reset();
};

// True while the profiler measures.
bool Profiler_IsRunning();
// Installs the profiler's sample brackets in the interpreter (start-up).
void Profiler_InstallHooks();
// The profiler's own time in the last measured frame (microseconds), which
// the frame loop leaves out of the frame's measured time.
int64_t Profiler_LastFrameOverhead();
// The name of a runner-phase marker (kind 6), null outside the table.
const char* Profiler_MarkerName(int id);
