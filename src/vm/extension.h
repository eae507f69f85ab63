// Extension packages.
#pragma once
#include <cstddef>
#include <cstdint>

// EXTN reader.
bool Extension_Load(const uint8_t* body, uint32_t length, uint8_t* base);
bool Extension_Prepare();
