// The particle flags that bond particles or act on their surface, on the
// solver alone in a world without gravity or fixtures, one step of 1/60 s,
// with a diameter of 1 m (grid stride 0.75 m, critical speed 60 m/s). The
// expected velocities are worked out by hand from the rules in
// physics/physics_particle_system.h; the particles are placed where no
// pressure (contact weights below 1) and no damping (nothing approaches)
// adds to them, unless a row says so.
#include <gtest/gtest.h>

#include <cmath>

#include "physics/physics_particle_system.h"

namespace {

constexpr float kDt = 1.0f / 60.0f;

// A group of the flags and strength over a triangle that takes the grid's
// points A (0, 0), B (0.75, 0) and C (0, 0.75), in a system of radius 0.5.
int32_t Triangle(CPhysicsParticleSystem& p, uint32_t flags, float strength = 1.0f) {
  p.SetRadius(0.5f);
  const b2Vec2 corners[3] = {{-0.05f, -0.05f}, {0.85f, -0.05f}, {-0.05f, 0.85f}};
  b2PolygonShape triangle;
  triangle.Set(corners, 3);
  PhysicsParticleGroupDef def;
  def.flags = flags;
  def.strength = strength;
  def.shape = &triangle;
  return p.CreateGroup(def);
}

class ParticleBonds : public ::testing::Test {
 protected:
  void SetUp() override { particles.SetRadius(0.5f); }
  // A group of the flags over the box of half sizes (hw, hh) about centre
  // (the grid's points on (k x 0.75, l x 0.75) inside it).
  int32_t Group(uint32_t flags, float hw, float hh, b2Vec2 centre, uint32_t groupFlags = 0) {
    b2PolygonShape box;
    box.SetAsBox(hw, hh, centre, 0.0f);
    PhysicsParticleGroupDef def;
    def.flags = flags;
    def.groupFlags = groupFlags;
    def.shape = &box;
    return particles.CreateGroup(def);
  }
  void ExpectVelocity(int i, float x, float y) {
    EXPECT_NEAR(particles.m_velocities[size_t(i)].x, x, 1e-4) << "particle " << i;
    EXPECT_NEAR(particles.m_velocities[size_t(i)].y, y, 1e-4) << "particle " << i;
  }

  b2World world{b2Vec2(0.0f, 0.0f)};
  CPhysicsParticleSystem particles;
};

// Two spring particles at (-0.75, 0) and (0, 0) keep 0.75 m. The second
// moves away at 6 m/s: after the step's move they would be 0.85 m apart,
// so each is pulled by 15 x (0.75 - 0.85) / 0.85 x 0.85 = -1.5 m/s along
// the line (15 = a quarter a step at 60 steps a second).
TEST_F(ParticleBonds, ASpringPullsItsPairBackToItsDistance) {
  Group(PARTICLE_SPRING, 0.5f, 0.1f, b2Vec2(-0.375f, 0));
  ASSERT_EQ(particles.Count(), 2);
  ASSERT_FLOAT_EQ(particles.m_positions[0].x, -0.75f);
  particles.m_velocities[1].Set(6.0f, 0.0f);
  particles.Step(&world, kDt);
  ExpectVelocity(0, 1.5f, 0);
  ExpectVelocity(1, 4.5f, 0);
  // Water particles of the same places are not bonded.
  CPhysicsParticleSystem water;
  water.SetRadius(0.5f);
  b2PolygonShape box;
  box.SetAsBox(0.5f, 0.1f, b2Vec2(-0.375f, 0), 0.0f);
  PhysicsParticleGroupDef def;
  def.shape = &box;
  water.CreateGroup(def);
  water.m_velocities[1].Set(6.0f, 0.0f);
  water.Step(&world, kDt);
  EXPECT_FLOAT_EQ(water.m_velocities[1].x, 6.0f);
}

// Three elastic particles A (0, 0), B (0.75, 0), C (0, 0.75) make one triad
// about (0.25, 0.25). Stretched by 1.2 about that middle, it lies over its
// made shape unturned, and each particle gets 15 x (1 - 1.2) = -3 times its
// place about the middle: A -3 (-0.25, -0.25), B -3 (0.5, -0.25), C -3
// (-0.25, 0.5). Turned a quarter about the middle instead, it keeps still:
// the triad turns with it.
TEST_F(ParticleBonds, AnElasticTriadPullsItsShapeBackAndTurnsWithIt) {
  const b2Vec2 middle(0.25f, 0.25f);
  for (bool stretched : {true, false}) {
    SCOPED_TRACE(stretched ? "stretched" : "turned");
    CPhysicsParticleSystem p;
    Triangle(p, PARTICLE_ELASTIC);
    ASSERT_EQ(p.Count(), 3);
    for (b2Vec2& q : p.m_positions) {
      const b2Vec2 o = q - middle;
      q = middle + (stretched ? 1.2f * o : b2Vec2(-o.y, o.x));
    }
    p.Step(&world, kDt);
    const b2Vec2 want[3] = {stretched ? b2Vec2(0.75f, 0.75f) : b2Vec2(0, 0),
                            stretched ? b2Vec2(-1.5f, 0.75f) : b2Vec2(0, 0),
                            stretched ? b2Vec2(0.75f, -1.5f) : b2Vec2(0, 0)};
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(p.m_velocities[size_t(i)].x, want[i].x, 1e-4) << i;
      EXPECT_NEAR(p.m_velocities[size_t(i)].y, want[i].y, 1e-4) << i;
    }
  }
}

// Two tensile particles 0.75 m apart: contact weight w = 0.25 with the
// normal (1, 0); each particle's weight 0.25, together h = 0.5; the surface
// sums are -+(1 - w) w n = -+0.1875, so s = 0.375. The pull is
// min(12 (h - 2) + 12 s, 30) w = -3.375 (12 = 0.2 x 60, 30 = 0.5 x 60):
// A +3.375, B -3.375. Then they approach at 6.75 m/s, so the contact's
// damping max(w, min(6.75 / 60, 0.5)) = 0.25 takes a quarter of that back:
// A 1.6875, B -1.6875.
TEST_F(ParticleBonds, TensileParticlesDrawTogether) {
  Group(PARTICLE_TENSILE, 0.5f, 0.1f, b2Vec2(-0.375f, 0));
  ASSERT_EQ(particles.Count(), 2);
  particles.Step(&world, kDt);
  ExpectVelocity(0, 1.6875f, 0);
  ExpectVelocity(1, -1.6875f, 0);
}

// A barrier pair of wall particles at (-0.75, 0) and (0, 0); a particle of
// no group at (-0.375, -0.95), more than a diameter from both, falls towards
// the middle of the line at 60 m/s. It would cross at t = 0.95 / 60 s
// (within 2.5 steps), half-way along: it is held for the step (stays where
// it is) and gets its velocity back, and so on every step. Without the
// barrier it moves its 1 m.
TEST_F(ParticleBonds, ABarrierHoldsAParticleAboutToPassBetweenItsPair) {
  for (bool barrier : {true, false}) {
    SCOPED_TRACE(barrier ? "barrier" : "wall only");
    CPhysicsParticleSystem p;
    p.SetRadius(0.5f);
    b2PolygonShape box;
    box.SetAsBox(0.5f, 0.1f, b2Vec2(-0.375f, 0), 0.0f);
    PhysicsParticleGroupDef def;
    def.flags = PARTICLE_WALL | (barrier ? PARTICLE_BARRIER : 0u);
    def.shape = &box;
    p.CreateGroup(def);
    ASSERT_EQ(p.Count(), 2);
    const int32_t c = p.CreateParticle(0, b2Vec2(-0.375f, -0.95f), b2Vec2(0.0f, 60.0f), {}, 0);
    p.Step(&world, kDt);
    EXPECT_NEAR(p.m_positions[size_t(c)].y, barrier ? -0.95f : 0.05f, 1e-5);
    EXPECT_NEAR(p.m_velocities[size_t(c)].y, 60.0f, 1e-3);
    if (!barrier) continue;
    for (int step = 0; step < 5; ++step) p.Step(&world, kDt);
    EXPECT_NEAR(p.m_positions[size_t(c)].y, -0.95f, 1e-5);
  }
}

// A barrier pair (spring particles, so that it moves) at (0, -0.75) and
// (0, 0) sweeps right at 50 m/s towards a particle of no group at
// (1.1, -0.375), more than a diameter from both, which it would meet within
// the 2.5 steps: the particle is carried with the line for the step. A
// static box's face lies 0.3 m ahead of it, so that the carried move hits
// the face and stops there. Afterwards the particle has its own velocity
// back, the one it has without the barrier (the box's contact pushes it a
// little to the left), not the stop's velocity less the carry.
TEST_F(ParticleBonds, AParticleHeldByABarrierGetsItsOwnVelocityBackAfterAHit) {
  b2BodyDef bd;
  b2Body* body = world.CreateBody(&bd);
  b2PolygonShape wall;
  wall.SetAsBox(0.5f, 2.0f, b2Vec2(1.9f, 0.0f), 0.0f);
  body->CreateFixture(&wall, 0.0f);
  b2Vec2 own(0.0f, 0.0f);
  for (bool barrier : {false, true}) {
    SCOPED_TRACE(barrier ? "barrier" : "springs only");
    CPhysicsParticleSystem p;
    p.SetRadius(0.5f);
    b2PolygonShape line;
    line.SetAsBox(0.1f, 0.5f, b2Vec2(0.0f, -0.375f), 0.0f);
    PhysicsParticleGroupDef def;
    def.flags = PARTICLE_SPRING | (barrier ? PARTICLE_BARRIER : 0u);
    def.linearVelocity.Set(50.0f, 0.0f);
    def.shape = &line;
    p.CreateGroup(def);
    ASSERT_EQ(p.Count(), 2);
    ASSERT_FLOAT_EQ(p.m_positions[0].y, -0.75f);
    const int32_t c = p.CreateParticle(0, b2Vec2(1.1f, -0.375f), b2Vec2(0.0f, 0.0f), {}, 0);
    p.Step(&world, kDt);
    const b2Vec2 v = p.m_velocities[size_t(c)];
    if (!barrier) {
      own = v;
      EXPECT_LT(own.x, 0.0f) << "the box's contact pushes it away";
      continue;
    }
    EXPECT_NEAR(p.m_positions[size_t(c)].x, 1.4f - b2_linearSlop, 1e-4) << "carried to the box's face";
    EXPECT_NEAR(v.x, own.x, 1e-4);
    EXPECT_NEAR(v.y, own.y, 1e-4);
  }
}

// A bond acts by its particles' flags at each step. A pair made for a
// barrier of elastic particles pulls as a spring once its particles become
// springs; a spring pair whose particles stop being springs (while another
// particle still is one) pulls no more. The second particle moves away at
// 6 m/s, as in the first test: a spring takes 1.5 m/s of that from it and
// gives it to the first.
TEST_F(ParticleBonds, ABondFollowsItsParticlesFlagsOfTheMoment) {
  const struct {
    const char* name;
    uint32_t made, later;
    float first, second;
  } rows[] = {{"becomes a spring", PARTICLE_ELASTIC | PARTICLE_BARRIER, PARTICLE_SPRING, 1.5f, 4.5f},
              {"stops being a spring", PARTICLE_SPRING, PARTICLE_WATER, 0.0f, 6.0f}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CPhysicsParticleSystem p;
    p.SetRadius(0.5f);
    b2PolygonShape box;
    box.SetAsBox(0.5f, 0.1f, b2Vec2(-0.375f, 0), 0.0f);
    PhysicsParticleGroupDef def;
    def.flags = row.made;
    def.shape = &box;
    p.CreateGroup(def);
    ASSERT_EQ(p.Count(), 2);
    p.CreateParticle(PARTICLE_SPRING, b2Vec2(-20.0f, 0.0f), b2Vec2(0.0f, 0.0f), {}, 0);
    p.m_flags[0] = p.m_flags[1] = row.later;
    p.m_velocities[1].Set(6.0f, 0.0f);
    p.Step(&world, kDt);
    EXPECT_NEAR(p.m_velocities[0].x, row.first, 1e-4);
    EXPECT_NEAR(p.m_velocities[1].x, row.second, 1e-4);
  }
}

// A group's strength is a number from 0 to 1 (1, the default, for no
// number), and the bonds pull no particle past the speed limit of a
// diameter a step (60 m/s here): a triangle of spring and elastic particles
// with one of them carried 100 m away is pulled back no faster.
TEST_F(ParticleBonds, StrengthIsBoundedAndBondsKeepTheSpeedLimit) {
  const struct {
    float strength, kept;
  } rows[] = {{NAN, 1.0f},  {INFINITY, 1.0f}, {-INFINITY, 0.0f}, {1e38f, 1.0f},
              {-1e38f, 0.0f}, {2.0f, 1.0f},   {-1.0f, 0.0f},     {0.5f, 0.5f}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.strength);
    CPhysicsParticleSystem p;
    const int32_t id = Triangle(p, PARTICLE_SPRING | PARTICLE_ELASTIC, row.strength);
    ASSERT_EQ(p.Count(), 3);
    EXPECT_EQ(p.FindGroup(id)->strength, row.kept);
    p.m_positions[1].x += 100.0f;
    for (int step = 0; step < 3; ++step) {
      p.Step(&world, kDt);
      for (const b2Vec2& v : p.m_velocities) {
        ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
        EXPECT_LE(v.Length(), 60.0f * (1.0f + 1e-5f));
      }
    }
  }
}

// Bonds follow their particles when others before them go.
TEST_F(ParticleBonds, BondsFollowTheirParticlesWhenEarlierOnesGo) {
  particles.CreateParticle(0, b2Vec2(-10, 0), b2Vec2(0, 0), {}, 0);
  Group(PARTICLE_SPRING, 0.5f, 0.1f, b2Vec2(-0.375f, 0));
  ASSERT_EQ(particles.Count(), 3);
  particles.DestroyParticle(0);
  particles.Step(&world, kDt);
  ASSERT_EQ(particles.Count(), 2);
  particles.m_velocities[1].Set(6.0f, 0.0f);
  particles.Step(&world, kDt);
  ExpectVelocity(0, 1.5f, 0);
  ExpectVelocity(1, 4.5f, 0);
}

}  // namespace
