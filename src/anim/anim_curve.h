// Animation curves.
#pragma once
#include <cstddef>
#include <cstdint>

// ACRV reader.
bool AnimCurve_Load(const uint8_t* body, uint32_t length, uint8_t* base);
