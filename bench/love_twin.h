// Runs a LÖVE 11.4 twin of a benchmark (bench/NAME, a folder with main.lua)
// and reads the figure it prints after `key` and a space. The twin ends
// itself after its seconds; one that hangs is stopped after a minute.
#pragma once
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "median.h"

extern char** environ;

// The figure, or -1 when love is missing or prints none.
inline double LoveTwin_Run(const std::string& benchDir, const char* folder, const std::string& key) {
  const std::string dir = benchDir + "/" + folder;
  if (access((dir + "/main.lua").c_str(), R_OK) != 0) return -1;
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* argv[] = {const_cast<char*>("love"), const_cast<char*>(dir.c_str()), nullptr};
  pid_t pid = 0;
  const bool started = posix_spawnp(&pid, "love", &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (started && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 500) <= 0) continue;
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, size_t(n));
  }
  close(out[0]);
  if (!started) return -1;
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  const size_t at = text.find(key + " ");
  return at == std::string::npos ? -1 : std::atof(text.c_str() + at + key.size() + 1);
}

// Runs ours and the twin by turns, three times each, so that a burst of load
// from elsewhere on the machine falls on both, and prints the medians as
// "LABEL ours= love= ratio=" (the ratio is the median of the three
// side-by-side ratios ours / love). `runOurs` answers -1 when no OpenGL
// context can be made (the benchmark is then skipped). With `runLimit` (the
// same work at the device's ceiling) taking its turn as a third side, the
// line is "LABEL ours= love= limit= ratio= ratio_limit=".
inline int LoveTwin_Compare(const char* label, double (*runOurs)(), const std::string& benchDir, const char* folder,
                            const std::string& key, double (*runLimit)() = nullptr) {
  double ours[3], love[3], ratio[3], limit[3], ratioLimit[3];
  for (int i = 0; i < 3; ++i) {
    ours[i] = runOurs();
    if (ours[i] < 0) {
      std::printf("bench_%s: no OpenGL context can be made here; skipped\n", label);
      return 0;
    }
    love[i] = LoveTwin_Run(benchDir, folder, key);
    ratio[i] = love[i] > 0 ? ours[i] / love[i] : -1;
    limit[i] = runLimit ? runLimit() : -1;
    ratioLimit[i] = limit[i] > 0 ? ours[i] / limit[i] : -1;
  }
  const double oursMedian = MedianOfThree(ours[0], ours[1], ours[2]);
  char limitText[64] = "", limitRatio[64] = "";
  if (runLimit) {
    std::snprintf(limitText, sizeof limitText, " limit=%.0f", MedianOfThree(limit[0], limit[1], limit[2]));
    std::snprintf(limitRatio, sizeof limitRatio, " ratio_limit=%.2f",
                  MedianOfThree(ratioLimit[0], ratioLimit[1], ratioLimit[2]));
  }
  if (love[0] <= 0 || love[1] <= 0 || love[2] <= 0) {
    std::printf("%s ours=%.0f love=-%s ratio=-%s (love 11.4 is not installed or printed nothing)\n", label, oursMedian,
                limitText, limitRatio);
    return 0;
  }
  std::printf("%s ours=%.0f love=%.0f%s ratio=%.2f%s\n", label, oursMedian, MedianOfThree(love[0], love[1], love[2]),
              limitText, MedianOfThree(ratio[0], ratio[1], ratio[2]), limitRatio);
  return 0;
}
