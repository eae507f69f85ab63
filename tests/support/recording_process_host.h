// A process host that starts nothing: it records the argument vector of
// every start (which then succeeds) in g_startedPrograms.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/process.h"

inline std::vector<std::vector<std::string>> g_startedPrograms;

inline int64_t RecordingProcess_Start(const char* const* argv, const char*) {
  std::vector<std::string> words;
  for (; *argv; ++argv) words.push_back(*argv);
  g_startedPrograms.push_back(words);
  return 1;
}
inline int RecordingProcess_Poll(int64_t, int*) { return 0; }
inline void RecordingProcess_Release(int64_t) {}
inline const HostProcess kRecordingProcessHost = {"recorder", RecordingProcess_Start, RecordingProcess_Poll,
                                                  RecordingProcess_Release};
