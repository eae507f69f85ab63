// The process-wide pseudo-random generator behind every random decision that
// scripts can observe: WELL512, seeded through a linear congruential step, so
// a game that sets a seed gets the same sequence on every run. It starts
// seeded with 0.
#pragma once
#include <cstdint>

struct RandomState {
  uint32_t state[16];
  uint32_t index;
  int32_t seed;   // the last seed given
  uint32_t mask;  // 0xDA442D24, or 0xDA442D20 for the old version
};

void Random_SetSeed(int32_t seed);
int32_t Random_GetSeed();
// true selects the old version's mask.
void Random_UseOldVersion(bool old);
uint32_t Random_Next();
// Random_Next with bit 31 cleared.
uint32_t Random_Next31();
// In 0 .. |n| - 1; 0 for n = 0.
int32_t Random_Int(int32_t n);
// In [0, x) for positive x.
double Random_Real(double x);
