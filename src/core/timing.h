// The microsecond clock and sleeping.
#pragma once
#include <cstdint>

// Microseconds since start-up.
uint64_t Timing_Time();
// Sleeps about that many microseconds; 0 or less returns at once.
void Timing_Sleep(int64_t microseconds);
