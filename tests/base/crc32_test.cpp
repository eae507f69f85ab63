/*
 * Checks a CRC-32 that leaves out the final inversion, first against zlib and fixed values, then
 * against itself. The text, continued and word forms must agree with the plain one over the same
 * bytes.
 */
#include "base/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

// zlib's crc32 gives the usual CRC-32, which is the complement of ours.
uint32_t Usual(const void* bytes, size_t n) {
  return uint32_t(crc32(0, static_cast<const Bytef*>(bytes), uInt(n)));
}

TEST(CRC32, MatchesTheComplementOfZlib) {
  CRC32_InitTable();
  EXPECT_TRUE(CRC32_CheckTable());
  EXPECT_EQ(CRC32_Calc("abc", 3), 0xCADBBE3Du);
  EXPECT_EQ(~CRC32_Calc("abc", 3), 0x352441C2u);
  std::vector<uint8_t> bytes(1000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 131 + 7);
  for (size_t n : {size_t(0), size_t(1), size_t(17), size_t(1000)}) {
    EXPECT_EQ(CRC32_Calc(bytes.data(), n), ~Usual(bytes.data(), n)) << n;
  }
}

TEST(CRC32, TextsContinuationsAndWords) {
  // With no bytes the result is the starting value, all ones, and null counts as an empty text.
  EXPECT_EQ(CRC32_CalcString(""), 0xFFFFFFFFu);
  EXPECT_EQ(CRC32_CalcString(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(CRC32_CalcString("abc"), 0xCADBBE3Du);
  const std::string whole = "the quick brown fox";
  // This value is the running state itself, so the second call can carry straight on from it.
  uint32_t part = CRC32_CalcString("the quick");
  EXPECT_EQ(CRC32_ContinueString(part, " brown fox"), CRC32_CalcString(whole.c_str()));
  EXPECT_EQ(CRC32_Continue(part, " brown fox", 10), CRC32_Calc(whole.data(), whole.size()));
  // Lowest byte first: 0x12345678 becomes 78 56 34 12, and the pair's second word follows.
  const uint8_t le[8] = {0x78, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89};
  EXPECT_EQ(CRC32_CalcU32(0x12345678), CRC32_Calc(le, 4));
  EXPECT_EQ(CRC32_CalcU32Pair(0x12345678, 0x89ABCDEF), CRC32_Calc(le, 8));
}

}  // namespace
