#include <cerrno>
#include <ctime>

#include "host/host_clock.h"

namespace {
class PosixClock final : public IHostClock {
 public:
  uint64_t NowMicros() override {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
  }
  void SleepMicros(uint64_t micros) override {
    timespec ts{time_t(micros / 1000000u), long(micros % 1000000u) * 1000};
    // Signals interrupt the sleep; carry on with the time left.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }
};
}  // namespace

IHostClock& HostClock_System() {
  // Never destroyed: threads that outlive main (the collector's) read the
  // clock while the process's statics are being torn down.
  static PosixClock* clock = new PosixClock();
  return *clock;
}
