#include "gfx/colour_packing.h"

#include <cmath>

int GR_AlphaToByte(float alpha) {
  if (alpha > 1.0f) alpha = 1.0f;
  if (alpha < 0.0f) alpha = 0.0f;
  return (int)(alpha * 255.0f);
}

uint32_t GR_ColourWithAlpha(uint32_t colour, int alphaByte) { return (uint32_t)alphaByte << 24 | (colour & 0xFFFFFFu); }

uint32_t GR_PackColourBytes(int p, int q, int r, int s) {
  return (uint32_t)s << 24 | (uint32_t)(p & 0xFF) << 16 | (uint32_t)(q & 0xFF) << 8 | (uint32_t)(r & 0xFF);
}

uint32_t GR_MergeColour(uint32_t a, uint32_t b, float t) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    float ca = (float)((a >> shift) & 0xFF), cb = (float)((b >> shift) & 0xFF);
    float c = ca * (1.0f - t) + cb * t;
    out |= ((uint32_t)(int64_t)std::nearbyintf(c) & 0xFF) << shift;
  }
  return out;
}
