// Preloaded into a runner, stands in for fsync: the first file the runner
// flushes to the device ends the process with SIGKILL, as a kill -9 or a
// power cut would in the middle of a save (the new file written beside the
// old one, not yet moved over it).
#include <signal.h>
#include <unistd.h>

int fsync(int fd) {
  (void)fd;
  raise(SIGKILL);
  return -1;
}
