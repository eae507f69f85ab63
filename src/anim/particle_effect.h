// The effect built-ins' ready-made effects (explosion, ring, ellipse,
// firework, smoke, rising smoke, star, spark, flare, cloud, rain, snow) in
// three sizes: two particle systems (below and above the instances) and 35
// particle types made on first use and set up again by every call, then
// stepped and drawn as any other particles.
#pragma once
#include <cstdint>

// Runs effect `kind` (ef_explosion 0 to ef_snow 11; others make nothing) of
// `size` (0 small, 2 large, any other medium) at (x, y) in the system below
// the instances or above them.
void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour);
// Makes the two systems and the 35 types when they are missing.
void Effect_Init();
// Removes every effect particle (effect_clear, and every room start).
void Effect_Clear();
// The factor that keeps the effects' durations in seconds at frame rates
// above 30: 1 up to 30 frames per second.
double Effect_SpeedFactor();
// The types are gone (every type was destroyed): they are made again on
// the next effect.
void Effect_ForgetTypes();
// The two systems, -1 before the first effect.
int32_t Effect_BelowSystem();
int32_t Effect_AboveSystem();
