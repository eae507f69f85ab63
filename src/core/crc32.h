// CRC-32 with the reflected polynomial 0xEDB88320; the register starts at
// 0xFFFFFFFF and is returned without the final inversion.
#pragma once
#include <cstddef>
#include <cstdint>

uint32_t CRC32_Calc(const void* bytes, size_t length);
// Over the text up to its NUL; a null text gives 0xFFFFFFFF.
uint32_t CRC32_CalcString(const char* text);
