// Provisional bodies of platform services that other areas call before the
// platform layer provides them.
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/crc32.h"
#include "core/timing.h"

// stub: replaced when core is built
uint32_t CRC32_Calc(const void* bytes, size_t length) {
  return ~static_cast<uint32_t>(crc32(0L, static_cast<const Bytef*>(bytes), static_cast<uInt>(length)));
}

// stub: replaced when core is built
uint32_t CRC32_CalcString(const char* text) { return text ? CRC32_Calc(text, std::strlen(text)) : 0xFFFFFFFFu; }

// stub: replaced when core is built
uint64_t Timing_Time() {
  static const auto start = std::chrono::steady_clock::now();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
}

// stub: replaced when core is built
void Timing_Sleep(int64_t microseconds) {
  if (microseconds > 0) std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}
