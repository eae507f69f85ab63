/*
 * Measures time from Timing_Init on a replaceable clock and waits by sleeping first, then polling
 * while messages are pumped.
 */
#include "base/timing.h"

#include "base/message_pump.h"
#include "host/host_clock.h"

namespace {
TimingState g_timing;

IHostClock& Clock() {
  if (!g_timing.clock) g_timing.clock = &HostClock_System();
  return *g_timing.clock;
}
}  // namespace

// Null brings back the system clock at the next use. The start value is not converted, so
// Timing_Init must follow a change of clock.
void Timing_SetClock(IHostClock* clock) { g_timing.clock = clock; }

void Timing_Init() {
  g_timing.start = Clock().NowMicros();
  g_timing.startCopy = g_timing.start;
}

uint64_t Timing_Time() { return Clock().NowMicros() - g_timing.start; }

uint64_t Timing_StartCount() { return g_timing.startCopy; }

void Timing_SetSleepMargin(int64_t ms) { g_timing.sleepMarginMs = ms < 0 ? 0 : ms; }

int64_t Timing_GetSleepMargin() { return g_timing.sleepMarginMs; }

uint64_t Timing_Wait(int64_t t) {
  if (t <= 0) return 0;
  if (t > 2999999) t = 3000000;
  uint64_t start = Timing_Time();
  // Sleep the coarse part, leaving the margin for the precise spin below.
  int64_t ms = (t - g_timing.sleepMarginMs * 1000) / 1000;
  // With t = 5000 and a margin of 2 ms, this sleeps 3 ms and polls for the rest.
  if (ms > 0) Clock().SleepMicros(uint64_t(ms) * 1000);
  uint64_t end = start + uint64_t(t);
  uint64_t now;
  // Messages are pumped at least once, even when the sleep overran.
  do {
    RunnerProcessMessages();
    now = Timing_Time();
  } while (now < end && now >= start);
  return now;
}

void Timing_Sleep(int64_t micros) { Timing_Wait(micros); }
