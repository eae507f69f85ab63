// The particle solver at the ends of its values: a cell of the grid is
// kept in 32 bits for each axis, so that points beyond 2^31 diameters from
// the origin, and fixtures of any accepted size, meet the edge cells and
// nothing past them; a damping of any accepted size takes no more than the
// approach speed of a contact.
#include <gtest/gtest.h>

#include <cmath>

#include "physics/physics_particle_system.h"

namespace {

constexpr float kDt = 1.0f / 60.0f;

// Three particles on one spot push one another apart under the pressure of
// their three contacts. Far out, where every cell past the edge is the edge
// cell itself, they push exactly as they do at the origin: the edge cell
// does not meet itself again as its own neighbour.
TEST(ParticleExtremes, ParticlesInTheEdgeCellsMeetOnceAsAtTheOrigin) {
  b2World world(b2Vec2(0.0f, 0.0f));
  auto velocities = [&](b2Vec2 spot) {
    CPhysicsParticleSystem p;
    p.SetRadius(0.5f);
    for (int i = 0; i < 3; ++i) p.CreateParticle(0, spot, b2Vec2(0.0f, 0.0f), {}, 0);
    p.Step(&world, kDt);
    return p.m_velocities;
  };
  const std::vector<b2Vec2> home = velocities(b2Vec2(0.0f, 0.0f));
  ASSERT_GT(home[0].Length(), 0.0f) << "the three push apart";
  const b2Vec2 spots[] = {{1e18f, 1e18f}, {1e18f, 0.0f}, {0.0f, 1e18f}, {-1e18f, 1e18f}, {1e18f, -1e18f}};
  for (const b2Vec2& spot : spots) {
    SCOPED_TRACE(testing::Message() << spot.x << ", " << spot.y);
    const std::vector<b2Vec2> far = velocities(spot);
    for (size_t i = 0; i < home.size(); ++i) {
      EXPECT_FLOAT_EQ(far[i].x, home[i].x) << i;
      EXPECT_FLOAT_EQ(far[i].y, home[i].y) << i;
    }
  }
}

// Particles of the smallest radius beside a box fixture 1e17 m each way, or
// one far off in one direction: the box's cells run past 64 bits of cells
// unless they stop at the tags' edge. The steps end, and every particle
// stays finite.
TEST(ParticleExtremes, HugeFixturesBesideTheSmallestParticlesAreMetWithinTheEdgeCells) {
  const struct {
    const char* name;
    b2Vec2 centre;
    float half;
  } rows[] = {{"around the origin", {0.0f, 0.0f}, 1e17f},
              {"far along y", {0.0f, 5e17f}, 1e17f},
              {"far along -x", {-5e17f, 0.0f}, 1e17f}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    b2World world(b2Vec2(0.0f, 10.0f));
    b2BodyDef bd;
    b2Body* body = world.CreateBody(&bd);
    b2PolygonShape box;
    box.SetAsBox(row.half, row.half, row.centre, 0.0f);
    body->CreateFixture(&box, 0.0f);
    CPhysicsParticleSystem p;
    p.SetRadius(CPhysicsParticleSystem::kMinRadius);
    ASSERT_EQ(p.Radius(), CPhysicsParticleSystem::kMinRadius);
    p.CreateParticle(0, b2Vec2(0.0f, 0.0f), b2Vec2(1.0f, 0.0f), {}, 0);
    p.CreateParticle(0, row.centre, b2Vec2(0.0f, 1.0f), {}, 0);
    p.CreateParticle(0, row.centre + b2Vec2(0.0f, -row.half - 1e-9f), b2Vec2(0.0f, 1.0f), {}, 0);
    for (int step = 0; step < 3; ++step) p.Step(&world, kDt);
    for (const b2Vec2& q : p.m_positions) EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y));
  }
}

// Two particles 0.75 m apart (contact weight 0.25) close at 20 m/s, with
// the largest dampings the system takes: the damping takes at most the whole
// approach speed, and they move no faster than the speed limit (60 m/s)
// instead of being thrown apart ever faster until their velocities are no
// number.
TEST(ParticleExtremes, AHugeDampingTakesNoMoreThanTheApproachSpeed) {
  b2World world(b2Vec2(0.0f, 0.0f));
  for (float damping : {1e18f, 2147483647.0f, 2.0f}) {
    SCOPED_TRACE(damping);
    CPhysicsParticleSystem p;
    p.SetRadius(0.5f);
    p.SetDamping(damping);
    ASSERT_EQ(p.Damping(), damping) << "kept as set";
    p.CreateParticle(0, b2Vec2(0.0f, 0.0f), b2Vec2(10.0f, 0.0f), {}, 0);
    p.CreateParticle(0, b2Vec2(0.75f, 0.0f), b2Vec2(-10.0f, 0.0f), {}, 0);
    for (int step = 0; step < 5; ++step) {
      p.Step(&world, kDt);
      for (const b2Vec2& v : p.m_velocities) {
        ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y)) << "step " << step;
        EXPECT_LE(v.Length(), 60.0f * (1.0f + 1e-5f)) << "step " << step;
      }
    }
    EXPECT_LT(std::fabs(p.m_velocities[0].x), 10.0f) << "the approach is damped";
  }
}

}  // namespace
