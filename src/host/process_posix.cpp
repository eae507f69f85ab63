/*
 * Starts programs with posix_spawnp, the child's process id serving as the handle. An ended child
 * stays a zombie until it is waited for: PosixPoll does that without blocking, PosixRelease on a
 * detached thread. Once either has collected the child, the system may reuse the id, so the handle
 * must not be used again.
 */
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "host/process.h"

extern char** environ;

namespace {

int64_t PosixStart(const char* const* argv, const char* workingFolder) {
  if (!argv || !argv[0] || !*argv[0]) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A program that cannot be started in its folder is not started elsewhere.
  if (workingFolder && *workingFolder && posix_spawn_file_actions_addchdir_np(&actions, workingFolder) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return 0;
  }
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // glibc reports a program that cannot be executed here, not through the
  // child.
  if (rc != 0) return 0;
  return pid;
}

int PosixPoll(int64_t handle, int* exitCode) {
  if (handle <= 0) return -1;
  int status = 0;
  pid_t done = waitpid(pid_t(handle), &status, WNOHANG);
  if (done == 0) return 1;
  if (done < 0) return -1;
  // A child ended by a signal has no exit code and reports -1.
  if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return 0;
}

void PosixRelease(int64_t handle) {
  if (handle <= 0) return;
  std::thread([pid = pid_t(handle)] {
    int status;
    // A wait interrupted by a signal is repeated, or the child would stay unreaped.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

const HostProcess kPosix = {"posix", PosixStart, PosixPoll, PosixRelease};

}  // namespace

const HostProcess* HostProcess_Posix() { return &kPosix; }
