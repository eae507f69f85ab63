// Particle types, systems, emitters and stepping, outside any room (the
// older mode): slot reuse, the defaults and what clearing keeps, the
// emitters' shapes and chances, ageing with death and step spawning, motion
// with gravity and wiggles, colours and alphas over a life, and the cap on a
// system's particles.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "anim/particle_system.h"
#include "anim/particle_type.h"
#include "base/colour.h"
#include "base/game_header.h"
#include "base/random.h"
#include "support/captured_console.h"
#include "value/script_error.h"
#include "vm/vm_error.h"

namespace {

// The tests make particles from a type, step their system with ParticleSystem_Update and read the
// particles back through P and Count. The fixture supplies one system and one type in freshly
// reset tables, and a console that collects the error text for comparison. Tables, mode flag,
// random seed and console are global, so SetUp puts them into a known state before it makes
// anything, and TearDown empties the tables and gives the console back. Many expectations count
// steps exactly: a particle's age rises by one in an update, and it is removed in the update where
// its age reaches its life.
class ParticleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_GameHeader.newerRuntime = false;
    Particle_ResetTables();
    // A fixed seed makes the tests of chances and distributions draw the same numbers on every
    // run.
    Random_SetSeed(1234);
    saved = ErrorConsole;
    ErrorConsole = &errors;
    ps = ParticleSystem_Create(-1, true);
    type = ParticleType_Create();
  }
  void TearDown() override {
    Particle_ResetTables();
    ErrorConsole = saved;
  }
  // Looks the system up anew on each call and does not check i, so a test should be sure of
  // Count() before it reads a particle.
  const CParticle& P(int i) { return ParticleSystem_Get(ps)->particles[i]; }
  int Count() { return ParticleSystem_ParticleCount(ps); }

  CapturedConsole errors;
  tagIConsole* saved = nullptr;
  int32_t ps = -1, type = -1;
};

TEST_F(ParticleTest, FreedSlotsOfTypesSystemsAndEmittersAreTakenAgainLowestFirst) {
  ParticleType_Destroy(type);
  EXPECT_EQ(ParticleType_Create(), type);
  // These take ps + 1 and ps + 2. Once b is destroyed, the next system fills the gap at ps + 1,
  // and the one after it finds no gap and gets ps + 3.
  const int32_t b = ParticleSystem_Create(-1, true), c = ParticleSystem_Create(-1, true);
  EXPECT_EQ(b, ps + 1);
  ParticleSystem_Destroy(b);
  EXPECT_EQ(ParticleSystem_Count(), 2);
  EXPECT_EQ(ParticleSystem_Create(-1, true), b);
  EXPECT_EQ(ParticleSystem_Create(-1, true), c + 1);

  const int32_t e0 = ParticleEmitter_Create(ps), e1 = ParticleEmitter_Create(ps);
  ParticleEmitter_Create(ps);
  // The total counts living emitters, not slots: it drops to 2 when e0 goes, although e1 keeps its
  // index.
  EXPECT_EQ(ParticleEmitter_Total(), 3);
  ParticleEmitter_Destroy(ps, e0);
  EXPECT_FALSE(ParticleEmitter_Exists(ps, e0));
  EXPECT_EQ(ParticleEmitter_Total(), 2);
  EXPECT_EQ(ParticleEmitter_Create(ps), e0);
  EXPECT_TRUE(ParticleEmitter_Exists(ps, e1));
  // Clearing the system takes its three emitters out of the total.
  ParticleSystem_Clear(ps);
  EXPECT_EQ(ParticleEmitter_Total(), 0);
  // Clearing also empties the emitter slots, so numbering starts again at 0.
  EXPECT_EQ(ParticleEmitter_Create(ps), 0);
  // Operations on indices that name nothing do nothing.
  ParticleEmitter_Destroy(ps, 7);
  ParticleEmitter_Destroy(99, 0);
  ParticleType_Shape(-3, 2);
  EXPECT_EQ(ParticleSystem_ParticleCount(99), 0);
  EXPECT_EQ(ParticleSystem_SetDepth(99, 4), 0);
}

TEST_F(ParticleTest, ANewTypeMakesWhiteOpaquePixelsThatStandStillForAHundredSteps) {
  ParticleSystem_CreateParticles(ps, 10, 20, type, 3);
  ASSERT_EQ(Count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(P(i).life, 100);
    EXPECT_EQ(P(i).colour, 0xFFFFFF);
    EXPECT_EQ(P(i).alpha, 1.0f);
    EXPECT_EQ(P(i).size, 1.0f);
    EXPECT_LT(P(i).seed, 100000);
  }
  // After 99 updates the age is 99 of a life of 100, so all three are still there; the next update
  // removes them together.
  for (int step = 0; step < 99; ++step) ParticleSystem_Update(ps);
  ASSERT_EQ(Count(), 3);
  EXPECT_EQ(P(0).x, 10.0f);
  EXPECT_EQ(P(0).y, 20.0f);
  EXPECT_EQ(P(0).alpha, 1.0f);
  ParticleSystem_Update(ps);
  EXPECT_EQ(Count(), 0);
}

TEST_F(ParticleTest, SettersStoreAndClearingKeepsAdditiveAndTheLastRanges) {
  // The two-value form fills in the middle alpha as the mean of the ends: (1 + 0) / 2 = 0.5.
  ParticleType_Alpha2(type, 1, 0);
  // The pointer is read again after later setters and after the clearing, so those must change the
  // type in place rather than replace it.
  const CParticleType* t = ParticleType_Get(type);
  EXPECT_EQ(t->alpha1, 1.0f);
  EXPECT_EQ(t->alpha2, 0.5f);
  EXPECT_EQ(t->alpha3, 0.0f);
  ParticleType_Sprite(type, 5, false, true, true);
  // Order matters between these two setters: a shape set after a sprite drops the sprite to -1,
  // while a sprite set after a shape leaves the shape stored.
  ParticleType_Shape(type, 4);
  EXPECT_EQ(t->sprite, -1);
  ParticleType_Shape(type, 6);
  ParticleType_Sprite(type, 5, true, false, false);
  EXPECT_EQ(t->shape, 6);
  EXPECT_EQ(t->sprite, 5);
  // The six numbers land in range1 to range6 in order, so range4 is 4 and range6 is 6, and
  // clearing leaves them there although the colour mode returns to 0.
  ParticleType_ColourRGB(type, 1, 2, 3, 4, 5, 6);
  ParticleType_Blend(type, true);
  ParticleType_Life(type, 7, 9);
  ParticleType_Clear(type);
  EXPECT_EQ(t->additive, 1);
  EXPECT_EQ(t->range4, 4);
  EXPECT_EQ(t->range6, 6);
  EXPECT_EQ(t->colour1, 0xFFFFFF);
  EXPECT_EQ(t->colourMode, 0);
  EXPECT_EQ(t->lifeMin, 100);
  EXPECT_EQ(t->sprite, -1);
  EXPECT_EQ(t->gravityDirection, 270.0f);
}

TEST_F(ParticleTest, LivesAreDrawnInTheirRangeAndAReversedRangeTakesItsMinimum) {
  struct Case {
    int32_t min, max;
    std::set<int32_t> allowed;
  };
  for (const Case& c : {Case{10, 10, {10}}, Case{20, 10, {20}}, Case{3, 5, {3, 4, 5}}}) {
    ParticleType_Life(type, c.min, c.max);
    ParticleSystem_ClearParticles(ps);
    ParticleSystem_CreateParticles(ps, 0, 0, type, 200);
    std::set<int32_t> seen;
    for (int i = 0; i < Count(); ++i) seen.insert(P(i).life);
    for (int32_t life : seen) EXPECT_TRUE(c.allowed.count(life)) << c.min << "-" << c.max << ": " << life;
    // Asks for one value fewer than the range holds, at least 2 different lives for 3 to 5. The
    // guard is needed because 10 - 20 turned into size_t would be a huge number.
    if (c.min <= c.max) { EXPECT_GE(seen.size(), size_t(c.max - c.min)); }
  }
}

TEST_F(ParticleTest, AParticleOfLifeOneDiesInItsFirstStepAndSpawnsWhereItWasMade) {
  const int32_t ember = ParticleType_Create();
  // With a life of 1 the first update takes the particle to its end. Its speed of 5 must not show
  // in the embers' x, which stays 30, so the spawning uses the place before any movement.
  ParticleType_Life(type, 1, 1);
  ParticleType_Speed(type, 5, 5, 0, 0);
  ParticleType_Death(type, 2, ember);
  ParticleSystem_CreateParticles(ps, 30, 40, type, 1);
  ParticleSystem_Update(ps);
  ASSERT_EQ(Count(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(P(i).type, ember);
    EXPECT_EQ(P(i).x, 30.0f);  // made at the dead one's spot, aged once, not moved (speed 0)
    EXPECT_EQ(P(i).age, 1);
  }
}

TEST_F(ParticleTest, NegativeNumbersSpawnOrBurstOneParticleWithChanceOneInK) {
  // Bursts of -4: about a quarter of them make one particle; 0 makes none.
  const int32_t em = ParticleEmitter_Create(ps);
  // The expected count is 4000 / 4 = 1000 with a standard deviation of about 27, so a tolerance of
  // 120 leaves more than four deviations. No update runs in the loop, so nothing ages away.
  for (int i = 0; i < 4000; ++i) ParticleEmitter_Burst(ps, em, type, -4);
  EXPECT_NEAR(Count(), 1000, 120);
  ParticleSystem_ClearParticles(ps);
  ParticleEmitter_Burst(ps, em, type, 0);
  EXPECT_EQ(Count(), 0);
  // The most negative number (a script's -2147483648, or -inf saturated)
  // is a chance of one in 2^31 - 1, by a burst and by a stream.
  ParticleEmitter_Burst(ps, em, type, INT32_MIN);
  // This number has no positive counterpart in int32_t, whose largest value is 2147483647, so a
  // plain negation would overflow.
  ParticleEmitter_Stream(ps, em, type, INT32_MIN);
  ParticleSystem_Update(ps);
  // A stream count of 0 switches the emitter's stream off again, so the next update below counts
  // only what the deaths spawn.
  ParticleEmitter_Stream(ps, em, type, 0);
  EXPECT_EQ(Count(), 0);
  // Death number -3: about a third of the deaths spawn one.
  const int32_t spark = ParticleType_Create();
  ParticleType_Life(type, 1, 1);
  ParticleType_Death(type, -3, spark);
  // The sparks live long enough to outlast the update that makes them; all 3000 parents die in it,
  // so the count is of sparks alone.
  ParticleType_Life(spark, 1000, 1000);
  ParticleSystem_CreateParticles(ps, 0, 0, type, 3000);
  ParticleSystem_Update(ps);
  EXPECT_NEAR(Count(), 1000, 120);
}

TEST_F(ParticleTest, AStepTypeOfTheSameTypeRaisesTheErrorAndTheParticlesStillAge) {
  ParticleType_Life(type, 5, 5);
  ParticleType_Step(type, 1, type);
  ParticleSystem_CreateParticles(ps, 0, 0, type, 2);
  std::string raised;
  // The exception is caught here so that the state it leaves behind can be looked at: both
  // particles remain and have aged by one.
  try {
    ParticleSystem_Update(ps);
  } catch (const KXQVLException& e) {
    raised = KXQVLException_Message(e);
  }
  EXPECT_NE(raised.find("Error: a particle cannot spawn another of the same type"), std::string::npos) << raised;
  EXPECT_EQ(Count(), 2);
  EXPECT_EQ(P(0).age, 1);
  // Quiet errors let the step go on: nothing spawns, everything ages and dies.
  g_VMError.quietErrors = true;
  // The particles start this loop at age 1 of 5, so the fourth update already removes them and the
  // fifth runs on an empty system.
  for (int i = 0; i < 5; ++i) ParticleSystem_Update(ps);
  g_VMError.quietErrors = false;
  // Both flags are global and outlive the test, so the one that the quiet error may have set is
  // put back as well.
  g_VMError.errorSeen = false;
  EXPECT_EQ(Count(), 0);
  // The same type as death type is allowed.
  ParticleType_Step(type, 0, 0);
  ParticleType_Death(type, 1, type);
  ParticleSystem_CreateParticles(ps, 0, 0, type, 1);
  // The fifth update ends the first particle's life and spawns its successor, which keeps the
  // count at 1.
  for (int i = 0; i < 5; ++i) ParticleSystem_Update(ps);
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(P(0).age, 1);  // the newborn was aged in the same pass
}

TEST_F(ParticleTest, AnErrorInTheAgeingPassStillRemovesTheDead) {
  // The first particle dies; the second raises the spawning error.
  const int32_t looping = ParticleType_Create();
  ParticleType_Life(type, 1, 1);
  ParticleType_Step(looping, 1, looping);
  // The order of creation matters: the dying particle sits before the looping one, so its death
  // has been dealt with when the error cuts the pass short.
  ParticleSystem_CreateParticles(ps, 0, 0, type, 1);
  ParticleSystem_CreateParticles(ps, 0, 0, looping, 1);
  EXPECT_THROW(ParticleSystem_Update(ps), KXQVLException);
  ASSERT_EQ(Count(), 1);
  // The survivor has moved from index 1 to index 0, which shows that the removal ran although the
  // update threw.
  EXPECT_EQ(P(0).type, looping);
}

TEST_F(ParticleTest, GravityTurnsAStillParticleDownwards) {
  // From rest, a pull of 0.5 towards 270 degrees gives speed 0.5 pointing down. The position moves
  // in the same update, and y grows downwards, so y becomes 0.5 and not -0.5.
  ParticleType_Gravity(type, 0.5f, 270);
  ParticleSystem_CreateParticles(ps, 0, 0, type, 1);
  ParticleSystem_Update(ps);
  EXPECT_NEAR(P(0).direction, 270, 1e-4);
  EXPECT_NEAR(P(0).speed, 0.5, 1e-6);
  EXPECT_NEAR(P(0).y, 0.5, 1e-5);
  EXPECT_NEAR(P(0).x, 0, 1e-5);
}

TEST_F(ParticleTest, WigglesSwingTheDisplacementWithTheirPeriodsAndLeaveTheStoredMotion) {
  struct Case {
    float speedWiggle, directionWiggle;
    int period;
  };
  // The first case swings the speed by 2 around 3, so the steps run from 1 to 5; the second swings
  // the direction by 90 around 0, so from -90 to 90. The last number is the period in updates.
  for (const Case& c : {Case{2, 0, 20}, Case{0, 90, 24}}) {
    ParticleSystem_ClearParticles(ps);
    ParticleType_Speed(type, 3, 3, 0, c.speedWiggle);
    ParticleType_Direction(type, 0, 0, 0, c.directionWiggle);
    ParticleType_Life(type, 1000, 1000);
    ParticleSystem_CreateParticles(ps, 0, 0, type, 1);
    std::vector<std::pair<float, float>> steps;
    float lo = 1e9f, hi = -1e9f;
    // Runs two whole periods, so that every step of the first can be compared with the step one
    // period later. The life of 1000 keeps the particle alive through all 48 updates of the longer
    // case.
    for (int i = 0; i < 2 * c.period; ++i) {
      ParticleSystem_Update(ps);
      const float dx = P(0).x - P(0).xprevious, dy = P(0).y - P(0).yprevious;
      steps.push_back({dx, dy});
      // The sign of dy is turned because y grows downwards while angles grow anticlockwise; the
      // factor turns radians into degrees.
      const float measure = c.speedWiggle != 0 ? dx : std::atan2(-dy, dx) * 57.29578f;
      lo = std::min(lo, measure);
      hi = std::max(hi, measure);
    }
    for (int i = 0; i < c.period; ++i) {
      EXPECT_NEAR(steps[size_t(i)].first, steps[size_t(i + c.period)].first, 1e-3) << i;
      EXPECT_NEAR(steps[size_t(i)].second, steps[size_t(i + c.period)].second, 1e-3) << i;
    }
    if (c.speedWiggle != 0) {
      EXPECT_NEAR(lo, 1, 1e-3);
      EXPECT_NEAR(hi, 5, 1e-3);
    } else {
      EXPECT_NEAR(lo, -90, 1e-2);
      EXPECT_NEAR(hi, 90, 1e-2);
    }
    EXPECT_EQ(P(0).speed, 3.0f);
    EXPECT_EQ(P(0).direction, 0.0f);
  }
}

TEST_F(ParticleTest, ColoursAndAlphasFollowTheLife) {
  // A life of 8 puts the checks on exact fractions: two updates are a quarter of it, where alpha
  // is midway between 1 and 0.5.
  ParticleType_Life(type, 8, 8);
  ParticleType_Colour3(type, 0x0000FF, 0x00FF00, 0xFF0000);
  ParticleType_Alpha3(type, 1, 0.5f, 0);
  ParticleSystem_CreateParticles(ps, 0, 0, type, 1);
  EXPECT_EQ(P(0).colour, 0x0000FF);
  ParticleSystem_Update(ps);
  ParticleSystem_Update(ps);
  EXPECT_NEAR(P(0).alpha, 0.75f, 1e-6);  // a quarter of the life
  ParticleSystem_Update(ps);
  ParticleSystem_Update(ps);
  EXPECT_EQ(P(0).colour, 0x00FF00);  // half-way: the second colour
  EXPECT_NEAR(P(0).alpha, 0.5f, 1e-6);
  for (int i = 0; i < 3; ++i) ParticleSystem_Update(ps);
  EXPECT_EQ(P(0).age, 7);
  // Age 7 of 8 is 0.875 of the life. The second half runs from 0.5 to 1, so this is (0.875 - 0.5)
  // * 2 = 0.75 of the way from the second colour to the third.
  EXPECT_EQ(P(0).colour, int32_t(Colour_Merge(0x00FF00, 0xFF0000, 0.75)));

  // A mix keeps the blend drawn at birth; a given colour stays in mode 0.
  ParticleSystem_ClearParticles(ps);
  ParticleType_ColourMix(type, 0x000000, 0xFFFFFF);
  ParticleSystem_CreateParticles(ps, 0, 0, type, 1);
  const int32_t born = P(0).colour;
  ParticleSystem_Update(ps);
  EXPECT_EQ(P(0).colour, born);
  // Back in the single-colour mode, an update leaves the colour of a particle alone, so the green
  // given at creation is kept instead of the type's own colour. It is P(1), as the mixed particle
  // is still alive.
  ParticleType_Colour1(type, 0x123456);
  ParticleSystem_CreateParticlesColour(ps, 0, 0, type, 0x00FF00, 1);
  ParticleSystem_Update(ps);
  EXPECT_EQ(P(1).colour, 0x00FF00);
}

TEST_F(ParticleTest, RangeColoursAreDrawnPerChannelAndKeepOnlyTheLowByte) {
  ParticleType_ColourRGB(type, 10, 10, 300, 300, 0, 0);
  ParticleSystem_CreateParticles(ps, 0, 0, type, 1);
  // 300 & 0xFF is 44, and green sits in the second byte, so the colour is 10 + 44 * 256 = 11274.
  EXPECT_EQ(P(0).colour, 10 | (300 & 0xFF) << 8);
  // HSV values behave differently from the RGB ones: keeping the low byte of 400 would give 144, a
  // grey, but clamping gives full brightness.
  ParticleType_ColourHSV(type, 0, 0, 0, 0, 400, 400);  // value clamped to 255: white
  ParticleSystem_CreateParticles(ps, 0, 0, type, 1);
  EXPECT_EQ(P(1).colour, 0xFFFFFF);
}

TEST_F(ParticleTest, ClearingOrDestroyingATypeTakesOverItsLivingParticles) {
  ParticleType_Speed(type, 2, 2, 0, 0);
  ParticleType_Life(type, 50, 50);
  ParticleSystem_CreateParticles(ps, 0, 0, type, 1);
  ParticleSystem_Update(ps);
  EXPECT_EQ(P(0).x, 2.0f);
  ParticleType_Clear(type);  // back to the defaults: speed 0 from the next step
  ParticleSystem_Update(ps);
  EXPECT_EQ(P(0).x, 4.0f);  // the stored speed is kept; the increment is 0
  ParticleType_Destroy(type);
  // 200 updates outlast both the life of 50 drawn at birth and the default of 100, so the particle
  // must be gone whichever of them counts.
  for (int i = 0; i < 200; ++i) ParticleSystem_Update(ps);
  EXPECT_EQ(Count(), 0);  // it still aged and died
}

TEST_F(ParticleTest, EmitterShapesKeepTheirParticlesInsideTheRegion) {
  const int32_t em = ParticleEmitter_Create(ps);
  struct Case {
    int32_t shape, distribution;
  };
  // Shapes 3, 1 and 2 get the line, ellipse and diamond checks below; 0 and 9 only have to stay
  // inside the rectangle, so a number outside the named shapes must still give valid places.
  for (const Case& c : {Case{3, 0}, Case{1, 0}, Case{1, 1}, Case{2, 2}, Case{0, 2}, Case{9, 1}}) {
    ParticleSystem_ClearParticles(ps);
    ParticleEmitter_Region(ps, em, 100, 200, 50, 250, c.shape, c.distribution);
    ParticleEmitter_Burst(ps, em, type, 500);
    ASSERT_EQ(Count(), 500) << c.shape;
    for (int i = 0; i < Count(); ++i) {
      // Maps the region onto the unit square: x from 100 to 200 becomes u and y from 50 to 250
      // becomes v, so the point (150, 150) is (0.5, 0.5), the centre.
      const float u = (P(i).x - 100) / 100, v = (P(i).y - 50) / 200;
      ASSERT_TRUE(u >= 0 && u <= 1 && v >= 0 && v <= 1) << c.shape << " " << u << " " << v;
      const float du = u - 0.5f, dv = v - 0.5f;
      // The line runs from corner to corner, so u equals v. The ellipse becomes a circle of radius
      // 0.5, hence 0.25 for the square, and the diamond bounds the sum of the two distances; the
      // small extra allows for float rounding.
      if (c.shape == 3) { ASSERT_NEAR(u, v, 1e-5) << "line"; }
      if (c.shape == 1) { ASSERT_LE(du * du + dv * dv, 0.25f + 1e-5f) << "ellipse"; }
      if (c.shape == 2) { ASSERT_LE(std::fabs(du) + std::fabs(dv), 0.5f + 1e-5f) << "diamond"; }
    }
  }
}

TEST_F(ParticleTest, DistributionsGatherInTheMiddleOrAtTheEnds) {
  double middle[3] = {};
  for (int d = 0; d < 3; ++d)
    for (int i = 0; i < 3000; ++i) {
      const float r = Particle_RandomInRange(10, 20, d);
      ASSERT_TRUE(r >= 10 && r < 20);
      // The window is 3 wide in a range of 10, so an even distribution puts 0.3 of the draws in
      // it. Distribution 1 must put clearly more there and 2 clearly less.
      if (r >= 13.5f && r < 16.5f) ++middle[d];
    }
  EXPECT_NEAR(middle[0] / 3000, 0.3, 0.05);
  EXPECT_GT(middle[1] / 3000, 0.55);
  EXPECT_LT(middle[2] / 3000, 0.1);
  // An empty or reversed range gives its first bound, whatever the distribution.
  EXPECT_EQ(Particle_RandomInRange(5, 5, 1), 5.0f);
  EXPECT_EQ(Particle_RandomInRange(5, 1, 0), 5.0f);
}

TEST_F(ParticleTest, StreamsBurstEveryStepAndAStreamOnADestroyedEmitterOnlyStoresItsValues) {
  const int32_t em = ParticleEmitter_Create(ps);
  ParticleEmitter_Stream(ps, em, type, 3);
  ParticleSystem_Update(ps);
  EXPECT_EQ(Count(), 3);
  ParticleSystem_Update(ps);
  EXPECT_EQ(Count(), 6);
  // Only the first three have aged, by the second update; the three made in that update are still
  // at age 0. Particles spawned by a death differ, as they are aged in the pass that makes them.
  EXPECT_EQ(P(0).age, 1);  // streamed particles are first aged in the next step
  ParticleEmitter_Destroy(ps, em);
  ParticleEmitter_Stream(ps, em, type, 5);
  // The slot still holds the emitter's data after the destruction, so the values can be read back,
  // but the next update makes nothing from them.
  EXPECT_EQ(ParticleSystem_Get(ps)->emitters[em]->streamCount, 5);
  ParticleSystem_Update(ps);
  EXPECT_EQ(Count(), 6);
  EXPECT_EQ(errors.text, "");
  // Each of these four calls fails and adds one line, in this order. The console was empty just
  // before, so the whole text can be compared.
  ParticleEmitter_Stream(77, 0, type, 1);
  ParticleEmitter_Stream(ps, 4, type, 1);
  ParticleSystem_CreateParticles(77, 0, 0, type, 1);
  ParticleSystem_CreateParticles(ps, 0, 0, 99, 1);
  EXPECT_EQ(errors.text,
            "part_emitter_stream :: particle system does not exist!\n"
            "part_emitter_stream :: specified emitter does not exist\n"
            "part_particles_create :: particle system does not exist!\n"
            "part_particles_create :: particle type does not exist!\n");
}

TEST_F(ParticleTest, AMillionParticlesAStepStayWithinTheCapAndAreReportedOnce) {
  const int32_t em = ParticleEmitter_Create(ps);
  ParticleEmitter_Stream(ps, em, type, 1000000);
  ParticleSystem_Update(ps);
  ParticleSystem_Update(ps);
  EXPECT_EQ(Count(), kParticleSystemCap);
  // The largest int32_t added to the particles already there would not fit in 32 bits, so the room
  // left has to be worked out without that sum.
  ParticleSystem_CreateParticles(ps, 0, 0, type, 2147483647);
  EXPECT_EQ(Count(), kParticleSystemCap);
  size_t lines = 0;
  // Counts line ends: three requests ran into the cap, yet only one message may have been written.
  for (char ch : errors.text) lines += ch == '\n';
  EXPECT_EQ(lines, 1u) << errors.text;
  EXPECT_NE(errors.text.find("the most it can"), std::string::npos);
}

TEST_F(ParticleTest, SystemDepthsAreFoundForTheDepthMerge) {
  EXPECT_EQ(ParticleSystem_GetMaxDepth(), 0.0f);
  // A system that is not drawn automatically is passed over, so with none left the answer is the
  // no-depth value and not 0.
  ParticleSystem_SetAutoDraw(ps, false);
  EXPECT_EQ(ParticleSystem_GetMaxDepth(), kParticleNoDepth);
  const int32_t a = ParticleSystem_Create(-1, true), b = ParticleSystem_Create(-1, true);
  ParticleSystem_SetDepth(a, 10.004f);
  ParticleSystem_SetDepth(b, -3);
  EXPECT_EQ(ParticleSystem_SetDepth(a, 10.006f), 0);  // queued once
  // The new depth is seen before the queued changes are flushed, and the later of the two depths
  // set for a counts.
  EXPECT_FLOAT_EQ(ParticleSystem_GetMaxDepth(), 10.006f);
  // The search is strictly below the given depth: from 10.006 it finds -3, and from -3 it finds
  // nothing rather than the same system again.
  EXPECT_EQ(ParticleSystem_GetNextDepthBelow(10.006f), -3.0f);
  EXPECT_EQ(ParticleSystem_GetNextDepthBelow(-3), kParticleNoDepth);
  // Empties the queue of depth changes, which would otherwise still name systems that the teardown
  // removes.
  ParticleSystem_FlushDepthChanges();
}

}  // namespace
