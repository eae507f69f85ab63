// The life of one particle: made from its type, then every step aged (dying
// and spawning), moved, and given its size, colour and alpha; and the
// per-step driver of all systems. The order of the random draws below is
// part of the behaviour: a seeded game replays the same particles.
#include <cmath>
#include <cstring>

#include "anim/particle_system.h"
#include "anim/particle_type.h"
#include "base/colour.h"
#include "base/console.h"
#include "base/memory_manager.h"
#include "base/random.h"
#include "base/saturate.h"
#include "value/script_error.h"
#include "vm/vm_profiler.h"

namespace {

constexpr double kDegToRad = 3.14159265358979323846 / 180.0;
constexpr int kMarkerParticleUpdate = 11;

// A value drawn in [a, b]: a itself for an empty range (no draw is made).
double DrawIn(double a, double b) { return b - a > 0 ? a + Random_Real(1) * (b - a) : a; }

// One with chance 1/k for a number -k; the number itself otherwise.
int32_t SpawnCount(int32_t n) {
  if (n >= 0) return n;
  const double r = Random_Real(1);
  return r * -double(n) < 1.0 ? 1 : 0;
}

// (q > 2 ? 4 - q : q) - 1: a triangle wave in [-1, 1] over q in [0, 4).
float Triangle(float q) { return (q > 2 ? 4 - q : q) - 1; }

// Room for one more particle; false (reported once per system) at the cap.
bool MakeRoom(CParticleSystem* s, int32_t ps) {
  if (s->particleCount >= kParticleSystemCap) {
    if (!s->capReported) {
      s->capReported = 1;
      ErrorConsole->Output("part_particles_create :: particle system %d holds %d particles, the most it can: no more "
                           "are made\n",
                           ps, kParticleSystemCap);
    }
    return false;
  }
  if (s->particleCount < s->particleCapacity) return true;
  int64_t capacity = int64_t(s->particleCount) + 100;
  if (capacity < int64_t(s->particleCapacity) * 3 / 2) capacity = int64_t(s->particleCapacity) * 3 / 2;
  if (capacity > kParticleSystemCap) capacity = kParticleSystemCap;
  s->particles = static_cast<CParticle*>(KX_REALLOC(s->particles, sizeof(CParticle) * size_t(capacity)));
  s->particleCapacity = int32_t(capacity);
  return true;
}

void Create(int32_t ps, float x, float y, int32_t type, int32_t number, const int32_t* colour) {
  CParticleSystem* s = ParticleSystem_Get(ps);
  if (!s) {
    ErrorConsole->Output("part_particles_create :: particle system does not exist!\n");
    return;
  }
  if (!ParticleType_Exists(type)) {
    ErrorConsole->Output("part_particles_create :: particle type does not exist!\n");
    return;
  }
  for (int32_t i = 0; i < number; ++i) {
    if (!MakeRoom(s, ps)) return;
    CParticle* p = &s->particles[s->particleCount++];
    std::memset(p, 0, sizeof *p);
    Particle_InitFromType(x, y, type, p);
    if (colour) p->colour = *colour;
  }
}

// Squeezes the dead out, keeping the order, on every way out of the ageing
// pass (a spawning error leaves it by an exception).
struct Compaction {
  CParticleSystem* s;
  ~Compaction() {
    int32_t kept = 0;
    for (int32_t i = 0; i < s->particleCount; ++i) {
      if (!s->particles[i].alive) continue;
      if (kept != i) s->particles[kept] = s->particles[i];
      ++kept;
    }
    s->particleCount = kept;
  }
};

void AgeParticles(int32_t ps, CParticleSystem* s) {
  Compaction compaction{s};
  // The count is read again every turn: particles spawned here are appended
  // and aged in this same pass. Spawning may move the array.
  for (int32_t i = 0; i < s->particleCount; ++i) {
    CParticle* p = &s->particles[i];
    const CParticleType* t = ParticleType_Get(p->type);
    ++p->age;
    if (p->age >= p->life) {
      p->alive = 0;
      if (!t) continue;
      // Death spawning has no rule against a type spawning itself.
      const int32_t n = SpawnCount(t->deathNumber);
      if (n > 0) ParticleSystem_CreateParticles(ps, p->x, p->y, t->deathType, n);
      continue;
    }
    if (!t) continue;
    const int32_t n = SpawnCount(t->stepNumber);
    if (n <= 0) continue;
    if (t->stepType == p->type) {
      VM_Error("Error: a particle cannot spawn another of the same type");
      continue;
    }
    ParticleSystem_CreateParticles(ps, p->x, p->y, t->stepType, n);
  }
}

void MoveParticles(CParticleSystem* s) {
  for (int32_t i = 0; i < s->particleCount; ++i) {
    CParticle* p = &s->particles[i];
    const CParticleType* t = ParticleType_Get(p->type);
    if (!t) continue;
    p->xprevious = p->x;
    p->yprevious = p->y;
    p->speed += t->speedIncrement;
    if (p->speed < 0) p->speed = 0;
    p->direction += t->directionIncrement;
    p->orientation += t->orientationIncrement;
    if (t->gravityAmount != 0) {
      const double d = double(p->direction) * kDegToRad, g = double(t->gravityDirection) * kDegToRad;
      const double vx = std::cos(d) * p->speed + std::cos(g) * t->gravityAmount;
      const double vy = -std::sin(d) * p->speed - std::sin(g) * t->gravityAmount;
      Particle_VectorToDirection(float(vx), float(vy), &p->direction, &p->speed);
    }
    // The wiggles change only this step's displacement.
    const int64_t age = p->age < 0 ? 0 : p->age, seed = p->seed < 0 ? 0 : p->seed;
    const float a = float((age + 3 * seed) % 24) / 6, b = float((age + 4 * seed) % 20) / 5;
    const double angle = (double(t->directionWiggle) * Triangle(a) + p->direction) * kDegToRad;
    const double length = double(t->speedWiggle) * Triangle(b) + p->speed;
    p->x = float(p->x + std::cos(angle) * length);
    p->y = float(p->y - std::sin(angle) * length);
  }
}

void UpdateLook(CParticleSystem* s) {
  for (int32_t i = 0; i < s->particleCount; ++i) {
    CParticle* p = &s->particles[i];
    const CParticleType* t = ParticleType_Get(p->type);
    if (!t) continue;
    p->size += t->sizeIncrement;
    if (p->size < 0) p->size = 0;
    Particle_ComputeColour(p);
    const float m = p->life >= 1 ? float(p->age) * 2 / float(p->life) : 1.0f;
    p->alpha = m < 1 ? (1 - m) * t->alpha1 + m * t->alpha2 : (2 - m) * t->alpha2 + (m - 1) * t->alpha3;
  }
}

void Stream(int32_t ps, CParticleSystem* s) {
  // A burst adds particles, never emitters: the emitter array stays put.
  for (int32_t em = 0; em < s->emitterCount; ++em) {
    const CParticleEmitter* e = s->emitters[em];
    if (e->exists && e->streamCount != 0) ParticleEmitter_Burst(ps, em, e->streamType, e->streamCount);
  }
}

// A range value of colour modes 3 and 4 drawn and truncated: the six values
// are unsigned 32-bit numbers.
int64_t DrawChannel(int32_t low, int32_t high) {
  return Saturate_ToInt64(DrawIn(double(uint32_t(low)), double(uint32_t(high))));
}

}  // namespace

void ParticleSystem_CreateParticles(int32_t ps, float x, float y, int32_t type, int32_t number) {
  Create(ps, x, y, type, number, nullptr);
}

void ParticleSystem_CreateParticlesColour(int32_t ps, float x, float y, int32_t type, int32_t colour,
                                          int32_t number) {
  Create(ps, x, y, type, number, &colour);
}

void Particle_InitFromType(float x, float y, int32_t type, CParticle* p) {
  const CParticleType* t = ParticleType_Get(type);
  if (!t) return;
  p->alive = 1;
  p->type = type;
  p->x = p->xprevious = x;
  p->y = p->yprevious = y;
  p->speed = float(DrawIn(t->speedMin, t->speedMax));
  p->direction = float(DrawIn(t->directionMin, t->directionMax));
  p->orientation = float(DrawIn(t->orientationMin, t->orientationMax));
  p->life = Saturate_ToInt32(DrawIn(double(t->lifeMin), double(t->lifeMax)));
  p->age = 0;
  Particle_ComputeColour(p);
  p->alpha = t->alpha1;
  p->size = float(DrawIn(t->sizeMin, t->sizeMax));
  p->frameOffset = t->randomFrame ? Random_Int(10000) : 0;
  p->seed = Random_Int(100000);
}

void Particle_ComputeColour(CParticle* p) {
  const CParticleType* t = ParticleType_Get(p->type);
  if (!t) return;
  if (p->age < 1 || p->life < 1) {
    switch (t->colourMode) {
      case 0:
      case 1:
      case 2: p->colour = t->colour1; break;
      case 3: {
        const int64_t r = DrawChannel(t->colour1, t->colour2), g = DrawChannel(t->colour3, t->range4),
                      b = DrawChannel(t->range5, t->range6);
        p->colour = int32_t(Colour_FromRGB(Colour_MakeRGB(uint8_t(r & 0xFF), uint8_t(g & 0xFF), uint8_t(b & 0xFF))));
        break;
      }
      case 4: {
        const int64_t h = DrawChannel(t->colour1, t->colour2), sat = DrawChannel(t->colour3, t->range4),
                      v = DrawChannel(t->range5, t->range6);
        p->colour = int32_t(Colour_FromHSV(Colour_MakeHSV(float(h), float(sat), float(v))));
        break;
      }
      case 5: p->colour = int32_t(Colour_Merge(uint32_t(t->colour1), uint32_t(t->colour2), Random_Real(1))); break;
      default: break;
    }
    return;
  }
  if (t->colourMode == 1) {
    const float f = float(p->age) / float(p->life);
    p->colour = int32_t(Colour_Merge(uint32_t(t->colour1), uint32_t(t->colour2), f < 1 ? f : 1));
  } else if (t->colourMode == 2) {
    float f = 2 * float(p->age) / float(p->life);
    if (f > 2) f = 2;
    p->colour = f < 1 ? int32_t(Colour_Merge(uint32_t(t->colour1), uint32_t(t->colour2), f))
                      : int32_t(Colour_Merge(uint32_t(t->colour2), uint32_t(t->colour3), f - 1));
  }
}

void Particle_VectorToDirection(float vx, float vy, float* direction, float* speed) {
  float d = *direction;
  if (vx != 0) {
    const double c = std::atan2(double(vy), double(vx)) * (180.0 / 3.14159265358979323846);
    d = float(c <= 0 ? -c : 360 - c);
  } else if (vy > 0) {
    d = 270;
  } else if (vy < 0) {
    d = 90;
  }
  d = float(double(d) - std::floor(double(d) / 360) * 360);
  *direction = d;
  *speed = float(std::sqrt(double(vx) * vx + double(vy) * vy));
}

void ParticleSystem_Update(int32_t ps) {
  CParticleSystem* s = ParticleSystem_Get(ps);
  if (!s) return;
  // The spawning error of the ageing pass is the one call here that leaves
  // for the error report; the record outlives whatever that does.
  ParticleSystemWalk walk(s);
  AgeParticles(ps, s);
  if (s->destroyed) return;
  MoveParticles(s);
  UpdateLook(s);
  Stream(ps, s);
}

void ParticleSystem_UpdateAll() {
  ProfilerRunnerScope scope(kMarkerParticleUpdate);
  // The table's size and each slot are read again every turn.
  for (int32_t ps = 0; ps < ParticleSystem_TableSize(); ++ps) {
    CParticleSystem* s = ParticleSystem_Get(ps);
    if (s && s->autoUpdate == 1) ParticleSystem_Update(ps);
  }
}
