#include "gfx/colour_packing.h"

#include <cmath>

namespace {

// The low 8 bits of the integer nearest to c (ties to even), for any real:
// the remainder modulo 256 of a finite value, 0 for NaN and the infinities.
uint32_t LowByteOfNearest(float c) {
  if (!std::isfinite(c)) return 0;
  float r = std::fmod(std::nearbyintf(c), 256.0f);
  if (r < 0) r += 256.0f;
  return (uint32_t)r;
}

}  // namespace

// NaN counts as 0 (no alpha): the clamps are written so that it falls to 0
// before any cast.
int GR_AlphaToByte(float alpha) {
  if (alpha > 1.0f) alpha = 1.0f;
  if (!(alpha >= 0.0f)) alpha = 0.0f;
  return (int)(alpha * 255.0f);
}

int GR_AlphaToByteRounded(float alpha) {
  float a = alpha * 255.0f;
  if (a > 255.0f) a = 255.0f;
  if (!(a >= 0.0f)) a = 0.0f;
  return (int)std::nearbyintf(a);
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
    out |= LowByteOfNearest(c) << shift;
  }
  return out;
}
