// Distances from the caller's box, the nearest and furthest instances, and
// the point and rectangle shape tests.
#include "world/distance_tests.h"

#include "world_fixture.h"

namespace {

// Objects 0 and 1 share one sprite, so a distance differs only by position and by which object is
// asked for.
class DistanceTest : public WorldTest {
 protected:
  CRoom* room_ = nullptr;
  void SetUp() override {
    WorldTest::SetUp();
    const int square = MakeSprite(0, 0, 9, 9);
    MakeObject(0, square);
    MakeObject(1, square);
    MakeObject(2);  // no sprite
    room_ = MakeRoom();
  }
};

TEST_F(DistanceTest, DistancesFromTheCallersBox) {
  CInstance* me = room_->AddInstance(0, 0, 0);  // box 0..9
  EXPECT_EQ(Game_DistanceToPoint(me, 5, 5), 0) << "inside";
  // The box ends at 9 on both axes, so the gaps are 12 - 9 = 3 and 13 - 9 = 4, giving 5.
  EXPECT_EQ(Game_DistanceToPoint(me, 12, 13), 5);
  EXPECT_EQ(Game_DistanceToPoint(me, -3, 5), 3);
  // Both checks must come before the other instances are added, while the caller is the only one
  // in the room.
  EXPECT_EQ(Game_DistanceToObject(me, me, 1), kNoDistance) << "no instance of the object";
  EXPECT_EQ(Game_DistanceToObject(me, me, 0), kNoDistance) << "alone with its own object";
  CInstance* twin = room_->AddInstance(0, 20, 0);
  room_->AddInstance(30, 40, 1);  // gaps 21 and 31
  // The twin's box starts at y = 20 and overlaps the caller's in x, so only the vertical gap
  // counts: 20 - 9 = 11.
  EXPECT_EQ(Game_DistanceToObject(me, me, 0), 11) << "the nearest other instance of its own object";
  EXPECT_EQ(Game_DistanceToObject(me, me, 1), float(std::sqrt(21.0 * 21 + 31 * 31)));
  // No UpdateActiveLists follows, so the twin must drop out of the search before any flush of the
  // deferred lists.
  twin->SetDeactivated(true);
  EXPECT_EQ(Game_DistanceToObject(me, me, 0), kNoDistance);
  // An instance measured against itself gives kNoDistance, not the 0 that its overlapping box
  // would suggest.
  EXPECT_EQ(Game_InstanceDistance(me, me), kNoDistance);
}

TEST_F(DistanceTest, NearestAndFurthestByPosition) {
  CInstance* a = room_->AddInstance(10, 0, 0);
  CInstance* b = room_->AddInstance(-10, 0, 1);  // as near as a, made later
  CInstance* c = room_->AddInstance(50, 0, 0);
  // -3 searches across objects: a and b are both 10 away, and a was added first.
  EXPECT_EQ(Game_InstanceNearest(0, 0, -3, false), a) << "on ties the earlier one";
  EXPECT_EQ(Game_InstanceNearest(0, 0, 1, false), b);
  EXPECT_EQ(Game_InstanceNearest(0, 0, -3, true), c);
  EXPECT_EQ(Game_InstanceNearest(0, 0, a->i_id, false), nullptr) << "an instance id finds nothing";
  EXPECT_EQ(Game_InstanceNearest(0, 0, -1, false), nullptr);
  EXPECT_EQ(Game_InstanceNearest(0, 0, 7, false), nullptr);
  // Only the flag is set and the instance is not removed, so the search itself must skip a (10
  // away) and settle on c (50 away).
  a->m_instFlags |= INSTFLAG_DESTROYED;
  EXPECT_EQ(Game_InstanceNearest(0, 0, 0, false), c);
}

TEST_F(DistanceTest, PointsInShapes) {
  EXPECT_TRUE(Game_PointInRectangle(5, 5, 0, 0, 10, 10));
  EXPECT_TRUE(Game_PointInRectangle(10, 0, 0, 0, 10, 10)) << "edges inside";
  EXPECT_FALSE(Game_PointInRectangle(5, 5, 10, 0, 0, 10)) << "a reversed rectangle holds nothing";
  // 3, 4, 5 puts the point exactly on the circle, which counts as inside; 4.01 below takes it just
  // beyond.
  EXPECT_TRUE(Game_PointInCircle(3, 4, 0, 0, 5));
  EXPECT_FALSE(Game_PointInCircle(3, 4.01f, 0, 0, 5));
  // The first vertex and the two edges from it are inside; the opposite edge
  // and the other vertices are not.
  struct Case {
    float x, y;
    bool inside;
  } tri[] = {{0, 0, true}, {10, 0, false}, {0, 10, false}, {5, 0, true}, {0, 5, true}, {5, 5, false},
             {2, 2, true}, {-1, 1, false}};
  for (const Case& c : tri) EXPECT_EQ(Game_PointInTriangle(c.x, c.y, 0, 0, 10, 0, 0, 10), c.inside) << c.x << "," << c.y;
  EXPECT_FALSE(Game_PointInTriangle(1, 1, 0, 0, 5, 5, 10, 10)) << "degenerate";
}

TEST_F(DistanceTest, RectanglesAgainstShapes) {
  struct Case {
    const char* what;
    std::vector<float> s, d;
    // 0 means no contact, 1 that s lies wholly within d, and 2 any other overlap, including s
    // enclosing d.
    int expected;
  } rects[] = {
      {"itself", {0, 0, 10, 10}, {0, 0, 10, 10}, 1},
      {"inside, corners reversed", {8, 8, 2, 2}, {10, 10, 0, 0}, 1},
      {"sharing an edge", {0, 0, 10, 10}, {10, 0, 20, 10}, 2},
      {"a cross", {4, -5, 6, 15}, {0, 0, 10, 10}, 2},
      {"holding the other", {-5, -5, 15, 15}, {0, 0, 10, 10}, 2},
      {"apart", {0, 0, 10, 10}, {11, 0, 20, 10}, 0},
  };
  for (const Case& c : rects)
    EXPECT_EQ(Game_RectangleInRectangle(c.s[0], c.s[1], c.s[2], c.s[3], c.d[0], c.d[1], c.d[2], c.d[3]), c.expected)
        << c.what;
  EXPECT_EQ(Game_RectangleInCircle(-1, -1, 1, 1, 0, 0, 5), 1);
  EXPECT_EQ(Game_RectangleInCircle(-10, -10, 10, 10, 0, 0, 5), 2) << "holding the whole circle";
  // The nearest corner (4, 4) is about 5.66 from the centre.
  EXPECT_EQ(Game_RectangleInCircle(4, 4, 10, 10, 0, 0, 5), 0) << "its nearest point is further than r";
  EXPECT_EQ(Game_RectangleInCircle(3, 0, 10, 10, 0, 0, 5), 2);
  EXPECT_EQ(Game_RectangleInTriangle(1, 1, 2, 2, 0, 0, 10, 0, 0, 10), 1);
  EXPECT_EQ(Game_RectangleInTriangle(-5, -5, 20, 20, 0, 0, 10, 0, 0, 10), 2) << "holding the triangle";
  // The far edge is x + y = 10: corner (4, 4) sums to 8 and is in, (8, 4) sums to 12 and is out.
  EXPECT_EQ(Game_RectangleInTriangle(4, 4, 8, 8, 0, 0, 10, 0, 0, 10), 2) << "one corner in";
  // Corner (5, 5) lies exactly on the far edge, which is outside, whereas two rectangles sharing
  // an edge give 2.
  EXPECT_EQ(Game_RectangleInTriangle(5, 5, 8, 8, 0, 0, 10, 0, 0, 10), 0) << "touching the far edge from outside";
  EXPECT_EQ(Game_RectangleInTriangle(20, 20, 30, 30, 0, 0, 10, 0, 0, 10), 0);
}

}  // namespace
