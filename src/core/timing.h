// The microsecond clock and sleeps.
#pragma once
#include <cstdint>

// Microseconds since the clock started.
uint64_t Timing_Time();
// Sleeps the calling thread for the given number of microseconds.
void Timing_Sleep(int64_t microseconds);
