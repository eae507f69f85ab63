// The script profiler as the interpreter reaches it. The profiler keeps the
// running flag, which the interpreter reads inline on every script and
// built-in call, and installs its sample brackets at start-up; they are only
// called while the flag is set.
#pragma once

struct VMProfiler {
  bool running = false;
  void (*push)(int kind, int id) = nullptr;  // kind 0: a built-in's index; 1: a code entry's index
  void (*pop)() = nullptr;
  void (*setPaused)(bool paused) = nullptr;
};
extern VMProfiler g_VMProfiler;

// Installs the sample brackets (the running flag stays as it is).
void VM_Profiler_Install(void (*push)(int kind, int id), void (*pop)(), void (*setPaused)(bool paused));

inline bool VM_Profiler_IsRunning() { return g_VMProfiler.running; }
// Only while running.
inline void VM_Profiler_Push(int kind, int id) { g_VMProfiler.push(kind, id); }
inline void VM_Profiler_Pop() { g_VMProfiler.pop(); }
inline void VM_Profiler_SetPaused(bool paused) { g_VMProfiler.setPaused(paused); }

// A runner-phase sample (kind 6) around a scope while the profiler runs,
// closed on every way out, an escaping script exception included.
class ProfilerRunnerScope {
 public:
  explicit ProfilerRunnerScope(int marker) : open_(VM_Profiler_IsRunning()) {
    if (open_) VM_Profiler_Push(6, marker);
  }
  ~ProfilerRunnerScope() {
    if (open_) VM_Profiler_Pop();
  }
  ProfilerRunnerScope(const ProfilerRunnerScope&) = delete;
  ProfilerRunnerScope& operator=(const ProfilerRunnerScope&) = delete;

 private:
  bool open_;
};
