// Rotated-rectangle overlap tests of instances against instances,
// rectangles, ellipses, segments and points.
#include "assets/sprite.h"
#include "world/instance_world.h"
#include "world/rotated_box.h"
#include "value/value_test_env.h"

namespace {

// A 10 x 10 sprite with its origin in the middle: an instance at
// (50.5, 50.5) covers the square 45..55 (the box is shifted half a pixel).
class RotatedBoxTest : public ValueTest {
 protected:
  void SetUp() override {
    ValueTest::SetUp();
    square_.m_width = square_.m_height = 10;
    square_.m_bboxRight = square_.m_bboxBottom = 9;
    square_.m_xOrigin = square_.m_yOrigin = 5;
    sprite_ = Sprite_AddInMemory(&square_);
  }
  void TearDown() override {
    Sprite_ClearInMemory();
    ValueTest::TearDown();
  }
  CInstance* Square(float cx, float cy, float angle) {
    CInstance* inst = static_cast<CInstance*>(Root(CInstance_New(cx + 0.5f, cy + 0.5f, 100001, -1, false)));
    inst->SetSpriteIndex(sprite_);
    inst->SetImageAngle(angle);
    return inst;
  }
  CSprite square_;
  int sprite_ = -1;
};

struct ShapeCase {
  const char* name;
  float angle;
  float x1, y1, x2, y2;
  bool want;
};

TEST_F(RotatedBoxTest, BoxCorners) {
  RotatedBox box;
  Square(50, 50, 0)->GetRotatedBox(&box);
  const double want[4][2] = {{45, 45}, {55, 45}, {55, 55}, {45, 55}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(box.x[i], want[i][0], 1e-9);
    EXPECT_NEAR(box.y[i], want[i][1], 1e-9);
  }
  // Scales stretch the box about the origin; 90 degrees turns it.
  CInstance* wide = Square(50, 50, 90);
  wide->SetImageScaleX(2);
  wide->GetRotatedBox(&box);
  EXPECT_NEAR(box.x[0], 45, 1e-5);
  EXPECT_NEAR(box.y[0], 60, 1e-5);
  EXPECT_NEAR(box.x[2], 55, 1e-5);
  EXPECT_NEAR(box.y[2], 40, 1e-5);
}

TEST_F(RotatedBoxTest, AgainstInstances) {
  const struct {
    const char* name;
    float angleA, bx, angleB;
    bool want;
  } cases[] = {
      {"sharing only an edge", 0, 60, 0, false},
      {"overlapping by a pixel", 0, 59, 0, true},
      {"rotated corner reaches in", 45, 61, 0, true},
      {"rotated corner stays short", 45, 63, 0, false},
      {"both rotated, corners meet", 45, 64, 45, true},
      {"both rotated, apart", 45, 65, 45, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CInstance* a = Square(50, 50, c.angleA);
    CInstance* b = Square(c.bx, 50, c.angleB);
    EXPECT_EQ(a->OverlapInstanceRotated(b), c.want);
    EXPECT_EQ(b->OverlapInstanceRotated(a), c.want);
  }
  // An instance without a sprite has no box and meets nothing.
  CInstance* bare = static_cast<CInstance*>(Root(CInstance_New(50, 50, 100002, -1, false)));
  EXPECT_FALSE(bare->OverlapInstanceRotated(Square(50, 50, 0)));
  EXPECT_FALSE(bare->ContainsPointRotated(50, 50));
  EXPECT_FALSE(bare->OverlapRectangleRotated(40, 40, 60, 60));
  // Two boxes without width cross when their segments do, and not when
  // they only touch end to end.
  const RotatedBox vertical = {{50, 50, 50, 50}, {40, 40, 60, 60}};
  const RotatedBox horizontal = {{40, 60, 60, 40}, {50, 50, 50, 50}};
  const RotatedBox above = {{50, 50, 50, 50}, {20, 20, 40, 40}};
  EXPECT_TRUE(Box_OverlapBox(vertical, horizontal));
  EXPECT_FALSE(Box_OverlapBox(vertical, above));
  const RotatedBox point = {{50, 50, 50, 50}, {50, 50, 50, 50}};
  EXPECT_FALSE(Box_OverlapBox(point, point));
}

TEST_F(RotatedBoxTest, AgainstRectangles) {
  // The 45-degree square has corners 7.07 from its centre: (57.07, 50), (50, 57.07) ...
  const ShapeCase cases[] = {
      {"touching edge", 0, 55, 40, 70, 60, false},
      {"overlapping", 0, 54, 40, 70, 60, true},
      {"corner reaches into the rectangle", 45, 56, 45, 70, 55, true},
      {"corner stops short", 45, 58, 45, 70, 55, false},
      {"inside the bounding box but outside the diagonal edge", 45, 54, 54, 56, 60, false},
      {"across the diagonal edge", 45, 53, 53, 56, 56, true},
      {"corners given in any order", 0, 70, 60, 54, 40, true},
      // Rectangles without width or height are tested on the axes they have.
      {"no width, through a rotated square", 45, 50, 30, 50, 70, true},
      {"no width, crossing a rotated corner", 45, 56, 40, 56, 60, true},
      {"no width, beyond a rotated corner", 45, 58, 40, 58, 60, false},
      {"no width, beside an unrotated square", 0, 56, 40, 56, 60, false},
      {"no width, along an unrotated edge", 0, 55, 40, 55, 60, false},
      {"no height, through a rotated square", 45, 30, 50, 70, 50, true},
      {"no height, short of it", 45, 30, 50, 42, 50, false},
      {"a point inside", 45, 50, 50, 50, 50, true},
      {"a point outside", 45, 56, 56, 56, 56, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Square(50, 50, c.angle)->OverlapRectangleRotated(c.x1, c.y1, c.x2, c.y2), c.want);
  }
}

TEST_F(RotatedBoxTest, AgainstEllipses) {
  const ShapeCase cases[] = {
      {"tall ellipse beside, apart", 0, 56, 40, 66, 60, false},
      {"tall ellipse overlapping", 0, 54, 40, 64, 60, true},
      // The corner (55, 55) is 4.24 from the circle's centre (58, 58), radius
      // 4: outside, but inside both of the box's slabs, so it counts.
      {"corner outside the circle within both slabs", 0, 54, 54, 62, 62, true},
      {"circle beyond a rotated corner", 45, 59, 46, 67, 54, false},
      {"circle at a rotated corner", 45, 56.5f, 46, 64.5f, 54, true},
      {"ellipse without width", 0, 50, 40, 50, 60, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Square(50, 50, c.angle)->OverlapEllipseRotated(c.x1, c.y1, c.x2, c.y2), c.want);
  }
}

TEST_F(RotatedBoxTest, AgainstSegments) {
  const ShapeCase cases[] = {
      {"diagonal through", 0, 40, 40, 60, 60, true},
      {"beside", 0, 40, 60, 44, 70, false},
      // Within both of the box's slabs but past its corner: only the
      // segment's own normal separates them.
      {"past the corner", 0, 54, 60, 60, 54, false},
      {"ending inside", 0, 30, 50, 50, 50, true},
      {"reaching a rotated corner", 45, 56, 50, 60, 50, true},
      {"short of a rotated corner", 45, 58, 50, 60, 50, false},
      {"a point inside", 0, 50, 50, 50, 50, true},
      {"a point outside", 0, 60, 50, 60, 50, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Square(50, 50, c.angle)->OverlapLineRotated(c.x1, c.y1, c.x2, c.y2), c.want);
  }
}

TEST_F(RotatedBoxTest, ContainsPoints) {
  const struct {
    const char* name;
    float angle, x, y;
    bool want;
  } cases[] = {
      {"on the border", 0, 45, 50, false},
      {"just inside", 0, 45.1f, 50, true},
      {"centre", 30, 50, 50, true},
      {"inside a rotated corner", 45, 57, 50, true},
      {"beyond a rotated corner", 45, 57.2f, 50, false},
      {"inside the bounding box, outside the edge", 45, 53.6f, 53.6f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Square(50, 50, c.angle)->ContainsPointRotated(c.x, c.y), c.want);
  }
}

TEST(EllipseContainsPoint, InscribedInIntegerRectangles) {
  const struct {
    int l, t, r, b, x, y;
    bool want;
  } cases[] = {
      {0, 0, 10, 10, 5, 5, true},   {0, 0, 10, 10, 5, 0, true},  {0, 0, 10, 10, 0, 5, true},
      {0, 0, 10, 10, 9, 9, false},  {0, 0, 10, 10, 11, 5, false}, {0, 0, 20, 10, 18, 5, true},
      {0, 0, 20, 10, 18, 9, false}, {0, 0, 1, 10, 0, 5, false},
      // Rectangles and points at the ends of the integers do not wrap.
      {-2147483646, -2147483646, 2147483646, 2147483646, 0, 0, true},
      {-2147483646, -2147483646, 2147483646, 2147483646, 2147483647, 2147483647, false},
      {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN + 1, 0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Ellipse_ContainsPoint(c.l, c.t, c.r, c.b, c.x, c.y), c.want)
        << c.l << "," << c.t << "," << c.r << "," << c.b << " @ " << c.x << "," << c.y;
  }
}

}  // namespace
