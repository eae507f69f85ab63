// The thin layer over the rigid-body kit: shapes the kit would abort on are
// refused before it sees them, and the 32-bit collision filter rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "physics/physics_kit.h"

namespace {

struct PolygonCase {
  const char* name;
  std::vector<b2Vec2> points;
  // Whether PhysicsKit_SetPolygon should take the points; the shape is inspected further only when
  // this is true.
  bool accepted;
};

TEST(PhysicsKitTest, PolygonsTheKitCannotTakeAreRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Eight points is the kit's default limit for a polygon, so the ninth alone is enough for a
  // refusal. The sliver has three distinct points, but its area is 0.5 x 1 x 1e-7 = 5e-8, below
  // the float epsilon of about 1.2e-7.
  const PolygonCase cases[] = {
      {"triangle", {{0, 0}, {1, 0}, {1, 1}}, true},
      {"eight points", {{0, 0}, {1, 0}, {2, 1}, {2, 2}, {1, 3}, {0, 3}, {-1, 2}, {-1, 1}}, true},
      {"two points", {{0, 0}, {1, 0}}, false},
      {"collinear three", {{0, 0}, {1, 0}, {2, 0}}, false},
      {"collinear four", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, false},
      {"one spot three times", {{1, 1}, {1, 1}, {1, 1}}, false},
      {"points closer than the slop", {{0, 0}, {0.001f, 0}, {0, 0.001f}}, false},
      {"sliver of no area", {{0, 0}, {1, 0}, {0.5f, 1e-7f}}, false},
      {"nine points", {{0, 0}, {1, 0}, {2, 1}, {2, 2}, {1, 3}, {0, 3}, {-1, 2}, {-1, 1}, {0.5f, -0.1f}}, false},
      {"not a number", {{0, 0}, {nan, 0}, {1, 1}}, false},
      {"infinite", {{0, 0}, {INFINITY, 0}, {1, 1}}, false},
  };
  for (const PolygonCase& c : cases) {
    b2PolygonShape shape;
    EXPECT_EQ(PhysicsKit_SetPolygon(&shape, c.points.data(), int32_t(c.points.size())), c.accepted) << c.name;
    // The kit welds near points and keeps only the hull, so the count may end below the number
    // passed in, but never below a triangle's three.
    if (c.accepted) { EXPECT_GE(shape.m_count, 3) << c.name; }
  }
}

TEST(PhysicsKitTest, OtherShapesAreCheckedToo) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  b2PolygonShape box;
  b2CircleShape circle;
  b2EdgeShape edge;
  EXPECT_TRUE(PhysicsKit_SetBox(&box, 1, 2));
  EXPECT_FALSE(PhysicsKit_SetBox(&box, 0, 2));
  EXPECT_FALSE(PhysicsKit_SetBox(&box, -1, 2));
  EXPECT_FALSE(PhysicsKit_SetBox(&box, nan, 2));
  EXPECT_TRUE(PhysicsKit_SetCircle(&circle, 0.5f));
  EXPECT_FALSE(PhysicsKit_SetCircle(&circle, 0));
  EXPECT_FALSE(PhysicsKit_SetCircle(&circle, INFINITY));
  EXPECT_TRUE(PhysicsKit_SetEdge(&edge, {0, 0}, {1, 0}));
  EXPECT_FALSE(PhysicsKit_SetEdge(&edge, {1, 1}, {1, 1}));
  // The first two points differ and make a valid open chain by themselves; points 1 and 2
  // coincide, so taking all four brings in the bad pair.
  const b2Vec2 chain[] = {{0, 0}, {1, 0}, {1, 0}, {2, 2}};
  EXPECT_TRUE(PhysicsKit_ChainIsValid(chain, 2, false));
  EXPECT_FALSE(PhysicsKit_ChainIsValid(chain, 2, true)) << "a loop needs three points";
  EXPECT_FALSE(PhysicsKit_ChainIsValid(chain, 4, false)) << "two neighbours on one spot";
  b2MassData mass{};
  mass.mass = 1;
  mass.I = 1;
  EXPECT_TRUE(PhysicsKit_MassDataIsValid(mass));
  mass.center = {2, 0};
  EXPECT_FALSE(PhysicsKit_MassDataIsValid(mass)) << "inertia about the centre of mass below 0";
  // The centre goes back to the origin so that the mass is the only thing wrong in the last check.
  mass.center = {0, 0};
  mass.mass = nan;
  EXPECT_FALSE(PhysicsKit_MassDataIsValid(mass));
}

// A shared non-zero group decides by its sign alone; otherwise each side's mask must contain a bit
// of the other's category.
TEST(PhysicsKitTest, FilterRuleUsesAll32Bits) {
  const struct {
    const char* name;
    uint32_t categoryA, maskA;
    int16_t groupA;
    uint32_t categoryB, maskB;
    int16_t groupB;
    bool collide;
  } cases[] = {
      {"masks meet both ways", 1, 2, 0, 2, 1, 0, true},
      {"only one way", 1, 2, 0, 2, 0, 0, false},
      {"bit 31", 0x80000000u, 0x80000000u, 0, 0x80000000u, 0x80000000u, 0, true},
      {"bit 16 above the kit's own 16", 0x10000, 0x10000, 0, 0x10000, 0x10000, 0, true},
      {"no category collides with nothing", 0, 0xFFFFFFFF, 0, 1, 0xFFFFFFFF, 0, false},
      {"same positive group always", 1, 0, 3, 1, 0, 3, true},
      {"same negative group never", 1, 1, -3, 1, 1, -3, false},
      {"different groups use the masks", 1, 1, -3, 1, 1, -4, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PhysicsKit_ShouldCollide(c.categoryA, c.maskA, c.groupA, c.categoryB, c.maskB, c.groupB), c.collide)
        << c.name;
    // The rule must be symmetric, since either fixture may come first in a contact.
    EXPECT_EQ(PhysicsKit_ShouldCollide(c.categoryB, c.maskB, c.groupB, c.categoryA, c.maskA, c.groupA), c.collide)
        << c.name << " (swapped)";
  }
  // The filter keeps both words in the fixture.
  b2World world(b2Vec2(0, 0));
  b2BodyDef bd;
  b2Body* body = world.CreateBody(&bd);
  b2CircleShape circle;
  circle.m_radius = 1;
  b2Fixture* f = body->CreateFixture(&circle, 1);
  // The category has bits in both halves and the mask only in the upper one, so a filter cut to 16
  // bits would read back 1 and 0.
  PhysicsKit_SetFilter(f, 0x80000001u, 0xFFFF0000u, -2);
  EXPECT_EQ(PhysicsKit_Category(f), 0x80000001u);
  EXPECT_EQ(PhysicsKit_Mask(f), 0xFFFF0000u);
  EXPECT_EQ(f->GetFilterData().groupIndex, -2);
}

TEST(PhysicsKitTest, SpringFromFrequencyAndRatio) {
  b2World world(b2Vec2(0, 0));
  b2BodyDef bd;
  // Static bodies have no mass, and the expected spring below is built from the masses of both
  // bodies.
  bd.type = b2_dynamicBody;
  b2Body* a = world.CreateBody(&bd);
  b2Body* b = world.CreateBody(&bd);
  b2CircleShape circle;
  circle.m_radius = 1;
  a->CreateFixture(&circle, 1);
  b->CreateFixture(&circle, 1);
  // Starting at -1 shows that the zeros are written by the call and not left over.
  float k = -1, d = -1;
  PhysicsKit_Spring(0, 0.5f, a, b, false, &k, &d);
  EXPECT_EQ(k, 0);
  EXPECT_EQ(d, 0);
  PhysicsKit_Spring(2, 0.5f, a, b, false, &k, &d);
  // Two bodies of mass pi: the reduced mass is pi / 2.
  const float m = b2_pi / 2, w = 2 * b2_pi * 2;
  // With w = 4 pi, about 12.57, k is about 248 and d about 19.7, hence the wider tolerance for k.
  EXPECT_NEAR(k, m * w * w, 1e-2f);
  EXPECT_NEAR(d, 2 * m * 0.5f * w, 1e-3f);
  // k still holds about 248 here, so reading 0 proves that a frequency that is not a number
  // overwrites it.
  PhysicsKit_Spring(NAN, 0.5f, a, b, true, &k, &d);
  EXPECT_EQ(k, 0);
}

}  // namespace
