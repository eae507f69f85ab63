// The microsecond clock of the runner and the frame loop's precise wait.
// Time is counted from Timing_Init, which the start-up calls once; it runs for
// the life of the process.
#pragma once
#include <cstdint>

class IHostClock;

struct TimingState {
  IHostClock* clock = nullptr;  // the system clock unless a test substitutes one
  uint64_t start = 0;           // clock reading at Timing_Init
  uint64_t startCopy = 0;       // kept for the built-ins that report the start
  // The last part of every wait, in milliseconds, that is spent pumping
  // messages and reading the clock instead of sleeping ("-sleepmargin",
  // "options.ini" or the options chunk).
  int64_t sleepMarginMs = 10;
};

void Timing_Init();
// Microseconds since Timing_Init.
uint64_t Timing_Time();
// Waits t microseconds (at most 3 seconds): sleeps all but the sleep margin,
// then pumps window messages until the time is reached. Returns the clock
// reading when the wait ended, or 0 when t is not positive.
uint64_t Timing_Wait(int64_t micros);
// The same wait, for callers that do not need the reading.
void Timing_Sleep(int64_t micros);
// A negative margin counts as 0: the coarse sleep must never pass the target.
void Timing_SetSleepMargin(int64_t ms);
int64_t Timing_GetSleepMargin();
// The start reading kept at Timing_Init, in the clock's own microseconds.
uint64_t Timing_StartCount();
// Substitutes the clock (tests); null restores the system clock. Call
// Timing_Init afterwards.
void Timing_SetClock(IHostClock* clock);
