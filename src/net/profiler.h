// The script profiler as the process shell reaches it.
#pragma once

class CProfiler {
 public:
  // At game end: writes the profile dump when "-profiledump" named a file.
  static void Finish();
  // Frees the profiler (shutdown).
  static void Free();
};
