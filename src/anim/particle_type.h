// Particle types: the recipe every particle made from a type follows (its
// look, the ranges its starting values are drawn from, the per-step
// increments and wiggles, gravity, colour and alpha over its life, additive
// blending, and the types it spawns). Scripts address types by index;
// particles keep only the index and read their type every step, so a change
// to a type changes its living particles from the next step on.
//
// The table is a growable array of records; a null slot is free and the
// lowest free slot is taken first. Every operation but create checks the
// index and does nothing (without a message) for one that names no type.
// No setter checks its values.
#pragma once
#include <cstdint>

// Built-in shapes, pt_shape_pixel (0) to pt_shape_snow (13).
constexpr int32_t kParticleShapeCount = 14;

struct CParticleType {
  int32_t sprite;  // used instead of the shape while it names a sprite
  uint8_t animate, stretch, randomFrame;
  int32_t shape;
  float sizeMin, sizeMax, sizeIncrement, sizeWiggle;
  float xscale, yscale;
  int32_t lifeMin, lifeMax;
  int32_t deathType, deathNumber;  // a negative number -k: one with chance 1/k
  int32_t stepType, stepNumber;
  float speedMin, speedMax, speedIncrement, speedWiggle;
  float directionMin, directionMax, directionIncrement, directionWiggle;
  float gravityAmount, gravityDirection;
  float orientationMin, orientationMax, orientationIncrement, orientationWiggle;
  uint8_t orientationRelative;
  // 0 one colour, 1 two, 2 three, 3 RGB ranges, 4 HSV ranges, 5 random mix.
  int32_t colourMode;
  // Modes 0-2 and 5: the colours; mode 3: red min, red max, green min;
  // mode 4: hue min, hue max, saturation min.
  int32_t colour1, colour2, colour3;
  // Mode 3: green max, blue min, blue max; mode 4: saturation max, value min,
  // value max. Clearing keeps them.
  int32_t range4, range5, range6;
  float alpha1, alpha2, alpha3;  // at birth, half-way, at the end
  uint8_t additive;              // clearing keeps it
};

int32_t ParticleType_Create();
void ParticleType_Destroy(int32_t type);
bool ParticleType_Exists(int32_t type);
// The record, null when the index names no type.
CParticleType* ParticleType_Get(int32_t type);
void ParticleType_Clear(int32_t type);
void ParticleType_Shape(int32_t type, int32_t shape);
void ParticleType_Sprite(int32_t type, int32_t sprite, bool animate, bool stretch, bool random);
void ParticleType_Size(int32_t type, float min, float max, float increment, float wiggle);
void ParticleType_Scale(int32_t type, float xscale, float yscale);
void ParticleType_Life(int32_t type, int32_t min, int32_t max);
void ParticleType_Step(int32_t type, int32_t number, int32_t stepType);
void ParticleType_Death(int32_t type, int32_t number, int32_t deathType);
void ParticleType_Speed(int32_t type, float min, float max, float increment, float wiggle);
void ParticleType_Direction(int32_t type, float min, float max, float increment, float wiggle);
void ParticleType_Orientation(int32_t type, float min, float max, float increment, float wiggle, bool relative);
void ParticleType_Gravity(int32_t type, float amount, float direction);
void ParticleType_Colour1(int32_t type, int32_t c1);
void ParticleType_Colour2(int32_t type, int32_t c1, int32_t c2);
void ParticleType_Colour3(int32_t type, int32_t c1, int32_t c2, int32_t c3);
void ParticleType_ColourMix(int32_t type, int32_t c1, int32_t c2);
void ParticleType_ColourRGB(int32_t type, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax, int32_t bmin,
                            int32_t bmax);
void ParticleType_ColourHSV(int32_t type, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax, int32_t vmin,
                            int32_t vmax);
void ParticleType_Alpha1(int32_t type, float a);
void ParticleType_Alpha2(int32_t type, float a1, float a2);
void ParticleType_Alpha3(int32_t type, float a1, float a2, float a3);
void ParticleType_Blend(int32_t type, bool additive);
// Frees every type and the table, and has the effect types made again on
// their next use.
void ParticleType_DestroyAll();
int32_t ParticleType_Count();
