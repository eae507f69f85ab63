// Starting other programs: always with an argument vector, never through a
// shell, so no text a game passes can change what is run beyond naming it.
#pragma once
#include <cstdint>

struct HostProcess {
  const char* name;
  // Starts argv[0] (looked up in PATH when it holds no "/") with the
  // null-terminated argument vector, in `workingFolder` when given. Returns a
  // handle above 0, or 0 when the program could not be started.
  int64_t (*Start)(const char* const* argv, const char* workingFolder);
  // 1 while the process runs; 0 once it has ended (its exit code through
  // `exitCode`, and the handle is spent); -1 for an unknown handle.
  int (*Poll)(int64_t handle, int* exitCode);
  // Gives up a handle without waiting; the process is reaped when it ends.
  void (*Release)(int64_t handle);
};

const HostProcess* HostProcess_Posix();
const HostProcess* HostProcess_Null();
