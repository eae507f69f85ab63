/*
 * Keeps the table of particle types and writes their settings; no particle is made, moved or drawn
 * here. Creating a type fills a record with defaults and returns its slot index, and the setters
 * look the record up by that index and overwrite one group of fields. Particle code reads the
 * result through ParticleType_Get. The three colour fields are shared by all the colour modes, so
 * each colour setter writes the mode together with the values that mode reads.
 */
#include "anim/particle_type.h"

#include "anim/particle_effect.h"
#include "anim/particle_table.h"

namespace {

// Owns the records. Growing the table moves only the array of pointers, so a record keeps its
// address until it is destroyed.
ParticleSlotTable<CParticleType> g_types;

// Gives the defaults for both a new type and a cleared one, so a default changed here changes
// both.
void ClearRecord(CParticleType* t) {
  // Additive and the last three range fields keep their values.
  t->sprite = -1;
  t->animate = 1;
  t->stretch = 0;
  t->randomFrame = 0;
  t->shape = 0;
  t->sizeMin = t->sizeMax = 1;
  t->sizeIncrement = t->sizeWiggle = 0;
  t->xscale = t->yscale = 1;
  // Equal ends make the life fixed: 100 steps for every particle.
  t->lifeMin = t->lifeMax = 100;
  t->deathType = t->deathNumber = 0;
  t->stepType = t->stepNumber = 0;
  t->speedMin = t->speedMax = t->speedIncrement = t->speedWiggle = 0;
  t->directionMin = t->directionMax = t->directionIncrement = t->directionWiggle = 0;
  t->gravityAmount = 0;
  // Straight down the screen, since angles run counter-clockwise; it has no effect while the
  // amount is 0.
  t->gravityDirection = 270;
  t->orientationMin = t->orientationMax = t->orientationIncrement = t->orientationWiggle = 0;
  t->orientationRelative = 0;
  t->colourMode = 0;
  t->colour1 = t->colour2 = t->colour3 = 0xFFFFFF;
  t->alpha1 = t->alpha2 = t->alpha3 = 1;
}

}  // namespace

int32_t ParticleType_Create() {
  auto* t = static_cast<CParticleType*>(KX_ALLOC(sizeof(CParticleType)));
  ClearRecord(t);
  return g_types.Put(t);
}

CParticleType* ParticleType_Get(int32_t type) { return g_types.At(type); }
bool ParticleType_Exists(int32_t type) { return g_types.At(type) != nullptr; }

void ParticleType_Destroy(int32_t type) {
  CParticleType* t = g_types.At(type);
  if (!t) return;
  ClearRecord(t);
  KX_FREE(t);
  // The table does not shrink, so other indices stay valid and this one is free for reuse. With
  // types 0, 1 and 2, destroying 1 makes the next create return 1 again, and particles still
  // holding index 1 then follow the new type.
  g_types.slots[type] = nullptr;
}

// The record stays in its slot, so the index and pointers to it remain good and living particles
// carry on with the defaults.
void ParticleType_Clear(int32_t type) {
  if (CParticleType* t = g_types.At(type)) ClearRecord(t);
}

void ParticleType_Shape(int32_t type, int32_t shape) {
  if (CParticleType* t = g_types.At(type)) {
    t->shape = shape;
    // A sprite takes precedence over the shape, so one set earlier would keep the new shape from
    // showing.
    t->sprite = -1;
  }
}

// The shape is left as it was and is used again whenever the index names no sprite.
void ParticleType_Sprite(int32_t type, int32_t sprite, bool animate, bool stretch, bool random) {
  if (CParticleType* t = g_types.At(type)) {
    t->sprite = sprite;
    t->animate = animate;
    t->stretch = stretch;
    t->randomFrame = random;
  }
}

void ParticleType_Size(int32_t type, float min, float max, float increment, float wiggle) {
  if (CParticleType* t = g_types.At(type)) {
    t->sizeMin = min;
    t->sizeMax = max;
    t->sizeIncrement = increment;
    t->sizeWiggle = wiggle;
  }
}

void ParticleType_Scale(int32_t type, float xscale, float yscale) {
  if (CParticleType* t = g_types.At(type)) {
    t->xscale = xscale;
    t->yscale = yscale;
  }
}

void ParticleType_Life(int32_t type, int32_t min, int32_t max) {
  if (CParticleType* t = g_types.At(type)) {
    t->lifeMin = min;
    t->lifeMax = max;
  }
}

// The number comes before the type here and in ParticleType_Death. Both are plain integers, so
// swapped arguments compile unnoticed.
void ParticleType_Step(int32_t type, int32_t number, int32_t stepType) {
  if (CParticleType* t = g_types.At(type)) {
    t->stepNumber = number;
    t->stepType = stepType;
  }
}

void ParticleType_Death(int32_t type, int32_t number, int32_t deathType) {
  if (CParticleType* t = g_types.At(type)) {
    t->deathNumber = number;
    t->deathType = deathType;
  }
}

void ParticleType_Speed(int32_t type, float min, float max, float increment, float wiggle) {
  if (CParticleType* t = g_types.At(type)) {
    t->speedMin = min;
    t->speedMax = max;
    t->speedIncrement = increment;
    t->speedWiggle = wiggle;
  }
}

void ParticleType_Direction(int32_t type, float min, float max, float increment, float wiggle) {
  if (CParticleType* t = g_types.At(type)) {
    t->directionMin = min;
    t->directionMax = max;
    t->directionIncrement = increment;
    t->directionWiggle = wiggle;
  }
}

void ParticleType_Orientation(int32_t type, float min, float max, float increment, float wiggle, bool relative) {
  if (CParticleType* t = g_types.At(type)) {
    t->orientationMin = min;
    t->orientationMax = max;
    t->orientationIncrement = increment;
    t->orientationWiggle = wiggle;
    t->orientationRelative = relative;
  }
}

void ParticleType_Gravity(int32_t type, float amount, float direction) {
  if (CParticleType* t = g_types.At(type)) {
    t->gravityAmount = amount;
    t->gravityDirection = direction;
  }
}

// The second and third colours keep their old values, which mode 0 does not read.
void ParticleType_Colour1(int32_t type, int32_t c1) {
  if (CParticleType* t = g_types.At(type)) {
    t->colourMode = 0;
    t->colour1 = c1;
  }
}

void ParticleType_Colour2(int32_t type, int32_t c1, int32_t c2) {
  if (CParticleType* t = g_types.At(type)) {
    t->colourMode = 1;
    t->colour1 = c1;
    t->colour2 = c2;
  }
}

void ParticleType_Colour3(int32_t type, int32_t c1, int32_t c2, int32_t c3) {
  if (CParticleType* t = g_types.At(type)) {
    t->colourMode = 2;
    t->colour1 = c1;
    t->colour2 = c2;
    t->colour3 = c3;
  }
}

// Stores the same fields as ParticleType_Colour2; only the mode tells a random mix from a
// two-colour type.
void ParticleType_ColourMix(int32_t type, int32_t c1, int32_t c2) {
  if (CParticleType* t = g_types.At(type)) {
    t->colourMode = 5;
    t->colour1 = c1;
    t->colour2 = c2;
  }
}

namespace {
// The first three bounds overwrite the colours, so going back to a colour mode needs its colours
// set again.
void SetRanges(int32_t type, int32_t mode, const int32_t (&r)[6]) {
  if (CParticleType* t = g_types.At(type)) {
    t->colourMode = mode;
    t->colour1 = r[0];
    t->colour2 = r[1];
    t->colour3 = r[2];
    t->range4 = r[3];
    t->range5 = r[4];
    t->range6 = r[5];
  }
}
}  // namespace

void ParticleType_ColourRGB(int32_t type, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax, int32_t bmin,
                            int32_t bmax) {
  SetRanges(type, 3, {rmin, rmax, gmin, gmax, bmin, bmax});
}

void ParticleType_ColourHSV(int32_t type, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax, int32_t vmin,
                            int32_t vmax) {
  SetRanges(type, 4, {hmin, hmax, smin, smax, vmin, vmax});
}

void ParticleType_Alpha1(int32_t type, float a) { ParticleType_Alpha3(type, a, a, a); }
// The half-way value is the mean, which makes the fade even: 1 and 0 store 1, 0.5 and 0.
void ParticleType_Alpha2(int32_t type, float a1, float a2) { ParticleType_Alpha3(type, a1, (a1 + a2) / 2, a2); }

void ParticleType_Alpha3(int32_t type, float a1, float a2, float a3) {
  if (CParticleType* t = g_types.At(type)) {
    t->alpha1 = a1;
    t->alpha2 = a2;
    t->alpha3 = a3;
  }
}

void ParticleType_Blend(int32_t type, bool additive) {
  if (CParticleType* t = g_types.At(type)) t->additive = additive;
}

void ParticleType_DestroyAll() {
  for (int32_t i = 0; i < g_types.count; ++i) KX_FREE(g_types.slots[i]);
  g_types.Release();
  // Indices start again from 0 after the release, so an effect type index remembered from before
  // could name an unrelated new type.
  Effect_ForgetTypes();
}

// Counts used slots and is no upper bound for indices: with three types made and type 0 destroyed
// it gives 2, while index 2 is still valid.
int32_t ParticleType_Count() { return g_types.Used(); }
