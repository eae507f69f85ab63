/*
 * Computes a reflected CRC-32 register over bytes; the calls for texts and integers end in
 * CRC32_Continue. It takes whole groups of eight bytes through the constant kSlices and the last
 * up to seven through g_crc, so both must stand for the same polynomial. TableEntry fills both at
 * compile time, so hashing already works during static initialisation.
 */
#include "base/crc32.h"

#include <bit>
#include <cstring>

namespace {
constexpr uint32_t kPolynomial = 0xEDB88320u;

// Runs one byte through eight single-bit steps, low bit first. For i = 128 seven plain shifts
// leave 1 and the eighth gives 0 ^ kPolynomial, so entry 128 is the polynomial itself.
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

// Eight bytes a step: row k gives the register change of a byte followed by
// k zero bytes, so the eight bytes of a step are looked up independently.
struct SliceTables {
  uint32_t rows[8][256];
};

constexpr SliceTables BuildSlices() {
  SliceTables t{};
  for (uint32_t i = 0; i < 256; ++i) t.rows[0][i] = TableEntry(i);
  for (int k = 1; k < 8; ++k) {
    // Pushes one more zero byte through the entry of the row before, by the same step as the byte
    // loop in CRC32_Continue.
    for (uint32_t i = 0; i < 256; ++i) t.rows[k][i] = (t.rows[k - 1][i] >> 8) ^ t.rows[0][t.rows[k - 1][i] & 0xFF];
  }
  return t;
}

constexpr SliceTables kSlices = BuildSlices();

uint32_t LoadLittle32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}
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
  const auto& r = kSlices.rows;
  for (; length >= 8; length -= 8, p += 8) {
    // The register overlaps the first four bytes alone. The first byte has seven more to follow
    // and so uses row 7; the last uses row 0.
    const uint32_t lo = crc ^ LoadLittle32(p), hi = LoadLittle32(p + 4);
    crc = r[7][lo & 0xFF] ^ r[6][(lo >> 8) & 0xFF] ^ r[5][(lo >> 16) & 0xFF] ^ r[4][lo >> 24] ^ r[3][hi & 0xFF] ^
          r[2][(hi >> 8) & 0xFF] ^ r[1][(hi >> 16) & 0xFF] ^ r[0][hi >> 24];
  }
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
