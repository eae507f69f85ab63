// Asset tags.
#pragma once
#include <cstddef>
#include <cstdint>

// TAGS reader.
bool TagManager_Load(const uint8_t* body, uint32_t length, uint8_t* base);
