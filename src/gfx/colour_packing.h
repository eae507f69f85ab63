// Turning script colours (0xBBGGRR) and alphas into vertex colour words
// (0xAABBGGRR: red in the low byte, alpha on top).
#pragma once
#include <cstdint>

// alpha clamped to 0..1, times 255, truncated; NaN gives 0.
int GR_AlphaToByte(float alpha);
// alpha times 255 clamped to 0..255, rounded to nearest (ties to even); NaN
// gives 0.
int GR_AlphaToByteRounded(float alpha);
// The colour's low three bytes with the alpha byte on top.
uint32_t GR_ColourWithAlpha(uint32_t colour, int alphaByte);
uint32_t GR_PackColourBytes(int p, int q, int r, int s);
// Channel-by-channel mix rounded to nearest (ties to even), each channel cut
// to its low 8 bits (t outside 0..1 extrapolates and wraps; a channel that is
// NaN or infinite gives 0); top byte 0.
uint32_t GR_MergeColour(uint32_t a, uint32_t b, float t);
