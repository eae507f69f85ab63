// The host's clock: a monotonic microsecond reading and a sleep. The timing
// module reads time only through this interface, so tests can drive it.
#pragma once
#include <cstdint>

class IHostClock {
 public:
  virtual ~IHostClock() = default;
  // Microseconds on a clock that never goes back; the origin is arbitrary.
  virtual uint64_t NowMicros() = 0;
  // Blocks the calling thread for about this long.
  virtual void SleepMicros(uint64_t micros) = 0;
};

// The real clock: CLOCK_MONOTONIC and nanosleep.
IHostClock& HostClock_System();
