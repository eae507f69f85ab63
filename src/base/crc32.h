// Table-driven CRC-32 (reflected polynomial 0xEDB88320), used as a checksum
// and as a string hash. Every result is the register without the final
// inversion: "abc" gives 0xCADBBE3D, the complement of the usual 0x352441C2;
// callers that need the usual value invert it themselves.
#pragma once
#include <cstddef>
#include <cstdint>

// Builds the table; rebuilding is harmless. The table is also ready before
// the first call.
void CRC32_InitTable();
// Whether the table matches the polynomial.
bool CRC32_CheckTable();
// The register over the bytes, starting from 0xFFFFFFFF.
uint32_t CRC32_Calc(const void* bytes, size_t length);
// The same over a text up to its terminating zero; null gives 0xFFFFFFFF.
uint32_t CRC32_CalcString(const char* text);
// Continue a register over more bytes or text.
uint32_t CRC32_Continue(uint32_t crc, const void* bytes, size_t length);
uint32_t CRC32_ContinueString(uint32_t crc, const char* text);
// The register over the four bytes (in memory order) of one or two values.
uint32_t CRC32_CalcU32(uint32_t value);
uint32_t CRC32_CalcU32Pair(uint32_t first, uint32_t second);
