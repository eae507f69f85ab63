/*
 * Builds ready-made particle effects from a kind, a size and a colour. Effect_Create first has
 * Effect_Init make sure that the two systems and the particle types exist, then turns the size
 * into a table index, asks Effect_SpeedFactor for the time scale and hands over to the function
 * for the kind. That function writes the settings of its type afresh and creates particles of it
 * in the chosen system. The ids these steps share live in g_effects, so Effect_Init has to run
 * before one is read.
 */
#include "anim/particle_effect.h"

#include <cmath>

#include "anim/particle_system.h"
#include "anim/particle_type.h"
#include "base/frame_timer.h"
#include "base/game_header.h"
#include "base/random.h"
#include "base/saturate.h"

namespace {

enum EffectKind : int32_t {
  kExplosion,
  kRing,
  kEllipse,
  kFirework,
  kSmoke,
  kSmokeUp,
  kStar,
  kSpark,
  kFlare,
  kCloud,
  kRain,
  kSnow,
};

// Holds ids, not pointers. The type ids mean something only while typesMade is true.
struct EffectState {
  int32_t below = -1, above = -1;
  bool typesMade = false;
  // In the order they are made: per size a main and a centre explosion type,
  // then three types each of ring, ellipse, firework (the first one used),
  // smoke, rising smoke, star, spark, flare and cloud, then rain and snow.
  int32_t explosionMain[3], explosionCentre[3];
  int32_t ring[3], ellipse[3], firework[3], smoke[3], smokeUp[3], star[3], spark[3], flare[3], cloud[3];
  int32_t rain, snow;
};
EffectState g_effects;

void MakeTypes() {
  EffectState& e = g_effects;
  for (int s = 0; s < 3; ++s) {
    e.explosionMain[s] = ParticleType_Create();
    e.explosionCentre[s] = ParticleType_Create();
  }
  for (int32_t* set : {e.ring, e.ellipse, e.firework, e.smoke, e.smokeUp, e.star, e.spark, e.flare, e.cloud})
    for (int s = 0; s < 3; ++s) set[s] = ParticleType_Create();
  e.rain = ParticleType_Create();
  e.snow = ParticleType_Create();
}

// k / F rounded to the nearest integer, halves to even.
int32_t Life(double k, double f) { return Saturate_ToInt32(std::nearbyint(k / f)); }

// The size index: 0 small, 2 large, any other medium.
int SizeIndex(int32_t size) { return size == 0 ? 0 : size == 2 ? 2 : 1; }

// Makes 20 particles flying out in all directions and one faster growing centre particle in colour
// 0. Rates per step are multiplied by f and lives divided by it: with f at 0.5 a small main
// particle grows 0.025 a step for 20 to 30 steps in place of 0.05 for 10 to 15, and so reaches the
// same size.
void Explosion(int32_t ps, int s, float x, float y, int32_t colour, double f) {
  static constexpr float kMainSize[3] = {0.1f, 0.3f, 0.4f}, kMainIncr[3] = {0.05f, 0.1f, 0.2f};
  static constexpr float kSpeed[3] = {2, 4, 7}, kSpeedIncr[3] = {-0.1f, -0.18f, -0.2f};
  static constexpr double kLifeMin[3] = {10, 12, 15}, kLifeMax[3] = {15, 17, 20};
  static constexpr float kCentreIncr[3] = {0.1f, 0.2f, 0.4f};
  static constexpr double kCentreLife[3] = {15, 17, 20};
  const float F = float(f);
  const int32_t t = g_effects.explosionMain[s];
  ParticleType_Shape(t, 10);
  ParticleType_Size(t, kMainSize[s], kMainSize[s], kMainIncr[s] * F, 0);
  ParticleType_Orientation(t, 0, 360, 0, 0, false);
  ParticleType_Direction(t, 0, 360, 0, 0);
  ParticleType_Speed(t, kSpeed[s] * F, kSpeed[s] * F, kSpeedIncr[s] * F, 0);
  ParticleType_Alpha2(t, 0.6f, 0);
  ParticleType_Life(t, Life(kLifeMin[s], f), Life(kLifeMax[s], f));
  ParticleSystem_CreateParticlesColour(ps, x, y, t, colour, 20);
  const int32_t c = g_effects.explosionCentre[s];
  ParticleType_Shape(c, 10);
  ParticleType_Size(c, kMainSize[s], kMainSize[s], kCentreIncr[s] * F, 0);
  ParticleType_Orientation(c, 0, 360, 0, 0, false);
  ParticleType_Alpha2(c, 0.8f, 0);
  ParticleType_Life(c, Life(kCentreLife[s], f), Life(kCentreLife[s], f));
  ParticleSystem_CreateParticlesColour(ps, x, y, c, 0, 1);
}

// Ring and ellipse: a growing ring that fades out.
void Ring(int32_t ps, int32_t t, int s, const float (&increment)[3], float yscale, float x, float y, int32_t colour,
          double f) {
  static constexpr double kLifeMin[3] = {10, 13, 18}, kLifeMax[3] = {12, 15, 20};
  ParticleType_Shape(t, 6);
  ParticleType_Alpha2(t, 1, 0);
  // Starts at size 0: with f at 1 a small ring gains 0.15 over 10 to 12 steps and ends near 1.5 to
  // 1.8. As f lowers the growth and lengthens the life, the end size hardly depends on it.
  ParticleType_Size(t, 0, 0, increment[s] * float(f), 0);
  ParticleType_Scale(t, 1, yscale);
  ParticleType_Life(t, Life(kLifeMin[s], f), Life(kLifeMax[s], f));
  ParticleSystem_CreateParticlesColour(ps, x, y, t, colour, 1);
}

void Firework(int32_t ps, int s, float x, float y, int32_t colour, double f) {
  static constexpr float kSpeedMax[3] = {3, 6, 8}, kGravity[3] = {0.1f, 0.15f, 0.17f};
  static constexpr double kLifeMin[3] = {15, 20, 30}, kLifeMax[3] = {25, 30, 40};
  static constexpr int32_t kCount[3] = {75, 150, 250};
  const float F = float(f);
  // All three sizes share this one type, so a firework of another size overwrites the settings of
  // the one before it.
  const int32_t t = g_effects.firework[0];
  ParticleType_Shape(t, 8);
  ParticleType_Size(t, 0.1f, 0.2f, 0, 0);
  ParticleType_Speed(t, 0.5f * F, kSpeedMax[s] * F, 0, 0);
  ParticleType_Direction(t, 0, 360, 0, 0);
  ParticleType_Alpha2(t, 1, 0.4f);
  ParticleType_Gravity(t, kGravity[s] * F, 270);
  ParticleType_Life(t, Life(kLifeMin[s], f), Life(kLifeMax[s], f));
  ParticleSystem_CreateParticlesColour(ps, x, y, t, colour, kCount[s]);
}

void Smoke(int32_t ps, bool rising, int s, float x, float y, int32_t colour, double f) {
  static constexpr float kSizeMin[3] = {0.2f, 0.4f, 0.4f}, kSizeMax[3] = {0.4f, 0.7f, 1.0f};
  static constexpr float kSpeedMin[3] = {3, 5, 6}, kSpeedMax[3] = {4, 6, 7};
  static constexpr double kLife[3] = {25, 30, 50};
  static constexpr int32_t kCount[3] = {6, 11, 16}, kScatter[3] = {10, 30, 60};
  const float F = float(f);
  const int32_t t = rising ? g_effects.smokeUp[s] : g_effects.smoke[s];
  ParticleType_Shape(t, 10);
  ParticleType_Size(t, kSizeMin[s], kSizeMax[s], -0.01f * F, 0);
  ParticleType_Alpha2(t, 0.4f, 0);
  ParticleType_Life(t, Life(kLife[s], f), Life(kLife[s], f));
  // Only the rising types are given a speed here, which is why the two kinds of smoke need
  // separate types: with a shared one, plain smoke would inherit the movement.
  if (rising) {
    ParticleType_Speed(t, kSpeedMin[s] * F, kSpeedMax[s] * F, 0, 0);
    ParticleType_Direction(t, 90, 90, 0, 0);
  }
  const int32_t scatter = kScatter[s];
  for (int32_t i = 0; i < kCount[s]; ++i) {
    // Scatters the puffs around (x, y): for the small size the offset is Random_Int(10) minus 5. y
    // is drawn before x, and swapping the two lines would give a seeded game other positions.
    const float py = y - float(scatter / 2) + float(Random_Int(scatter));
    const float px = x - float(scatter / 2) + float(Random_Int(scatter));
    ParticleSystem_CreateParticlesColour(ps, px, py, t, colour, 1);
  }
}

// Star, spark and flare: one shrinking, turned particle.
void Twinkle(int32_t ps, int32_t t, int32_t shape, int s, bool starSize, float x, float y, int32_t colour,
             double f) {
  // Shrinking and life are matched so that a particle reaches nothing as it ends: 0.4 - 0.02 * 20,
  // 0.75 - 0.03 * 25 and 1.2 - 0.04 * 30 all come to 0.
  static constexpr float kSize[3] = {0.4f, 0.75f, 1.2f}, kIncr[3] = {-0.02f, -0.03f, -0.04f};
  static constexpr double kLife[3] = {20, 25, 30};
  ParticleType_Shape(t, shape);
  // The small star's range is written 0.4 to 0.3: it takes its minimum.
  ParticleType_Size(t, kSize[s], starSize && s == 0 ? 0.3f : kSize[s], kIncr[s] * float(f), 0);
  ParticleType_Orientation(t, 0, 360, 0, 0, false);
  ParticleType_Life(t, Life(kLife[s], f), Life(kLife[s], f));
  ParticleSystem_CreateParticlesColour(ps, x, y, t, colour, 1);
}

void Cloud(int32_t ps, int s, float x, float y, int32_t colour, double f) {
  static constexpr float kSize[3] = {2, 4, 8};
  const int32_t t = g_effects.cloud[s];
  ParticleType_Shape(t, 10);
  ParticleType_Size(t, kSize[s], kSize[s], 0, 0);
  ParticleType_Scale(t, 1, 0.5f);
  ParticleType_Alpha3(t, 0, 0.3f, 0);
  ParticleType_Life(t, Life(100, f), Life(100, f));
  ParticleSystem_CreateParticlesColour(ps, x, y, t, colour, 1);
}

// Rain and snow fall over the whole room from just above it.
void Weather(int32_t ps, bool snow, int s, int32_t colour, double f) {
  static constexpr int32_t kRainCount[3] = {2, 5, 9}, kSnowCount[3] = {1, 3, 7};
  int32_t width = 0, height = 0, speed = 0;
  const ParticleRoomHooks& hooks = ParticleSystem_RoomHooks();
  if (!hooks.room || !hooks.room(&width, &height, &speed)) return;
  const float F = float(f);
  const int32_t t = snow ? g_effects.snow : g_effects.rain;
  if (snow) {
    ParticleType_Shape(t, 13);
    ParticleType_Size(t, 0.1f, 0.25f, 0, 0);
    ParticleType_Alpha1(t, 0.6f);
    ParticleType_Orientation(t, 0, 360, 0, 0, false);
    ParticleType_Speed(t, 2.5f * F, 3 * F, 0, 0);
    ParticleType_Direction(t, 240, 300, 0, 20);
    // Long enough to cross the room: at a height of 768 and f at 1 snow lives 384 steps. At its
    // slowest, 2.5 a step towards 240 degrees, it falls about 831 before any wiggle, more than the
    // 798 from its highest start.
    ParticleType_Life(t, Life(height * 0.5, f), Life(height * 0.5, f));
  } else {
    ParticleType_Shape(t, 3);
    ParticleType_Size(t, 0.2f, 0.3f, 0, 0);
    ParticleType_Orientation(t, 0, 0, 0, 0, true);
    ParticleType_Speed(t, 7 * F, 7 * F, 0, 0);
    ParticleType_Direction(t, 260, 260, 0, 0);
    ParticleType_Alpha1(t, 0.4f);
    ParticleType_Life(t, Life(height * 0.2, f), Life(height * 0.2, f));
  }
  const int32_t count = snow ? kSnowCount[s] : kRainCount[s];
  for (int32_t i = 0; i < count; ++i) {
    const float py = float(Random_Real(20) - 30);
    // In a room 1000 wide, rain starts at 0 to 1200 and snow at -60 to 1140. Rain slants to the
    // left at 260 degrees, so drops from beyond the right edge can still reach the room.
    const float px = float(Random_Real(1) * 1.2 * width - (snow ? 60 : 0));
    ParticleSystem_CreateParticlesColour(ps, px, py, t, colour, 1);
  }
}

}  // namespace

double Effect_SpeedFactor() {
  const ParticleRoomHooks& hooks = ParticleSystem_RoomHooks();
  int32_t width = 0, height = 0, speed = 0;
  int32_t rate;
  if (g_GameHeader.newerRuntime)
    rate = Saturate_ToInt32(CFrameTimer_GetFPS());
  else
    rate = hooks.room && hooks.room(&width, &height, &speed) ? speed : 1;
  // A missing hook gives 0, which fails the test below: the factor is then 1, and neither division
  // can meet a zero.
  const int32_t fps = hooks.measuredFps ? hooks.measuredFps() : 0;
  // Goes by the set rate while the measured one keeps up, and by the measured one when it lags. 60
  // set and 58 measured give 30 / 60 = 0.5; 60 set and 40 measured are a ratio of 1.5 and give 30
  // / 40 = 0.75.
  if (rate > 30 && fps > 30) return double(rate) / fps < 1.2 ? 30.0 / rate : 30.0 / fps;
  return 1.0;
}

void Effect_Init() {
  // Tested on every effect because a script may have destroyed the system. It is made persistent,
  // so a room end does not destroy it. A larger depth lies further back, hence the positive values
  // here and the negative ones for the system above.
  if (!ParticleSystem_Exists(g_effects.below)) {
    g_effects.below = ParticleSystem_Create(-1, true);
    ParticleSystem_SetDepth(g_effects.below, g_GameHeader.newerRuntime ? 50 : 100000);
  }
  if (!ParticleSystem_Exists(g_effects.above)) {
    g_effects.above = ParticleSystem_Create(-1, true);
    ParticleSystem_SetDepth(g_effects.above, g_GameHeader.newerRuntime ? -15000 : -100000);
  }
  if (!g_effects.typesMade) {
    g_effects.typesMade = true;
    MakeTypes();
  }
}

void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour) {
  Effect_Init();
  const int32_t ps = below ? g_effects.below : g_effects.above;
  const int s = SizeIndex(size);
  const double f = Effect_SpeedFactor();
  static constexpr float kRingIncrement[3] = {0.15f, 0.25f, 0.4f}, kEllipseIncrement[3] = {0.2f, 0.35f, 0.6f};
  switch (kind) {
    case kExplosion: Explosion(ps, s, x, y, colour, f); break;
    case kRing: Ring(ps, g_effects.ring[s], s, kRingIncrement, 1, x, y, colour, f); break;
    case kEllipse: Ring(ps, g_effects.ellipse[s], s, kEllipseIncrement, 0.5f, x, y, colour, f); break;
    case kFirework: Firework(ps, s, x, y, colour, f); break;
    case kSmoke: Smoke(ps, false, s, x, y, colour, f); break;
    case kSmokeUp: Smoke(ps, true, s, x, y, colour, f); break;
    case kStar: Twinkle(ps, g_effects.star[s], 4, s, true, x, y, colour, f); break;
    case kSpark: Twinkle(ps, g_effects.spark[s], 9, s, false, x, y, colour, f); break;
    case kFlare: Twinkle(ps, g_effects.flare[s], 8, s, false, x, y, colour, f); break;
    case kCloud: Cloud(ps, s, x, y, colour, f); break;
    case kRain: Weather(ps, false, s, colour, f); break;
    case kSnow: Weather(ps, true, s, colour, f); break;
    // An unknown kind makes no particles, though Effect_Init has by then made the systems and
    // types.
    default: break;
  }
}

// Drops the particles but keeps both systems and the types for the next effect.
void Effect_Clear() {
  ParticleSystem_ClearParticles(g_effects.below);
  ParticleSystem_ClearParticles(g_effects.above);
}

// The old ids stay in g_effects but no effect uses them: Effect_Create runs Effect_Init first, and
// MakeTypes overwrites them.
void Effect_ForgetTypes() { g_effects.typesMade = false; }
int32_t Effect_BelowSystem() { return g_effects.below; }
int32_t Effect_AboveSystem() { return g_effects.above; }
