// The byte substitution with which stored script texts are scrambled by the
// game builder and unscrambled by the runner. Both sides include this header,
// so the permutation, its constants and the script-text seed can only change
// together (a change makes old game files unreadable).
//
// The permutation starts as the identity; then kScrambleSwapCount swaps of
// neighbouring entries are made at positions that step through the table by
// a stride, starting at a position; stride and start come from the seed.
#pragma once
#include <cstdint>

// Seed with which the builder scrambles, and the runner's script-text loader
// unscrambles, stored script texts.
inline constexpr uint32_t kScriptTextScrambleSeed = 0x51C0DE5Du;

inline constexpr int kScrambleSwapCount = 1021;

// Stride: always odd, so the walk visits every position of the 256 entries.
inline constexpr uint32_t Scramble_Stride(uint32_t seed) { return ((seed >> 8) % 127u) * 2u + 1u; }
inline constexpr uint32_t Scramble_Start(uint32_t seed) { return (seed ^ (seed >> 16)) & 0xFFu; }

// Fills `perm` with the forward permutation of a seed: a byte b is stored as
// perm[b], and read back through the inverse table.
inline void Scramble_BuildPermutation(uint32_t seed, uint8_t perm[256]) {
  for (int i = 0; i < 256; ++i) perm[i] = uint8_t(i);
  const uint32_t stride = Scramble_Stride(seed);
  uint32_t pos = Scramble_Start(seed);
  for (int n = 0; n < kScrambleSwapCount; ++n) {
    uint32_t a = pos & 0xFFu, b = (pos + 1u) & 0xFFu;
    uint8_t t = perm[a];
    perm[a] = perm[b];
    perm[b] = t;
    pos += stride;
  }
}
