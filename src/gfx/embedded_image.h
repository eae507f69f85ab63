// Embedded images.
#pragma once
#include <cstddef>
#include <cstdint>

// EMBI reader.
bool EmbeddedImage_Load(const uint8_t* body, uint32_t length, uint8_t* base);
