#include "base/crc32.h"

#include <cstring>

namespace {
constexpr uint32_t kPolynomial = 0xEDB88320u;

constexpr uint32_t TableEntry(uint32_t i) {
  for (int k = 0; k < 8; ++k) i = (i & 1) ? (i >> 1) ^ kPolynomial : i >> 1;
  return i;
}

struct CrcTable {
  uint32_t entries[256];
  bool built;
};

constexpr CrcTable Build() {
  CrcTable t{};
  for (uint32_t i = 0; i < 256; ++i) t.entries[i] = TableEntry(i);
  t.built = true;
  return t;
}

constinit CrcTable g_crc = Build();
}  // namespace

void CRC32_InitTable() {
  for (uint32_t i = 0; i < 256; ++i) g_crc.entries[i] = TableEntry(i);
  g_crc.built = true;
}

bool CRC32_CheckTable() {
  if (!g_crc.built) return false;
  for (uint32_t i = 0; i < 256; ++i) {
    if (g_crc.entries[i] != TableEntry(i)) return false;
  }
  return true;
}

uint32_t CRC32_Continue(uint32_t crc, const void* bytes, size_t length) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < length; ++i) crc = (crc >> 8) ^ g_crc.entries[(crc ^ p[i]) & 0xFF];
  return crc;
}

uint32_t CRC32_ContinueString(uint32_t crc, const char* text) {
  return text ? CRC32_Continue(crc, text, std::strlen(text)) : crc;
}

uint32_t CRC32_Calc(const void* bytes, size_t length) { return CRC32_Continue(0xFFFFFFFFu, bytes, length); }

uint32_t CRC32_CalcString(const char* text) { return CRC32_ContinueString(0xFFFFFFFFu, text); }

uint32_t CRC32_CalcU32(uint32_t value) { return CRC32_Calc(&value, sizeof value); }

uint32_t CRC32_CalcU32Pair(uint32_t first, uint32_t second) {
  const uint32_t both[2] = {first, second};
  return CRC32_Calc(both, sizeof both);
}
