// Animation curves.
#pragma once
#include <cstddef>
#include <cstdint>

// ACRV reader.
bool AnimCurve_Load(const uint8_t* body, uint32_t length, uint8_t* base);
// The animation curve with exactly that name, or -1.
int32_t AnimCurve_Find(const char* name);
// The name of an animation curve, null when the index names none.
const char* AnimCurve_GetName(int32_t index);
