// Collision masks and per-pixel collision: placed frames against each other
// (rotated pairs against a brute-force pixel check), against points,
// rectangles, ellipses and lines; masks built from shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "assets/sprite.h"
#include "assets/draw_test_support.h"
#include "value/instance.h"

namespace {

struct MaskSpec {
  int width, height, xorigin, yorigin;
  std::function<bool(int, int)> solid;  // frame 0's mask
};

// Loads bitmap sprites with one packed mask each from a hand-laid SPRT chunk.
class MaskSprites : public ::testing::Test {
 protected:
  void Load(const std::vector<MaskSpec>& specs) {
    scope_ = std::make_unique<HandImageScope>(false);
    HandImage m(65536);
    m.U32(16, uint32_t(specs.size()));
    size_t at = 1024;
    for (size_t i = 0; i < specs.size(); ++i) {
      const MaskSpec& s = specs[i];
      m.U32(20 + 4 * i, uint32_t(at));
      m.U32(at, 60000);
      m.I32(at + 4, s.width);
      m.I32(at + 8, s.height);
      m.I32(at + 16, s.width - 1);
      m.I32(at + 20, s.height - 1);
      m.U32(at + 28, 1);
      m.I32(at + 44, 1);  // precise
      m.I32(at + 48, s.xorigin);
      m.I32(at + 52, s.yorigin);
      m.I32(at + 56, 1);  // one frame
      m.U32(at + 60, 0);
      m.U32(at + 64, 1);  // one mask
      const int rowBytes = (s.width + 7) / 8;
      std::vector<uint8_t> packed(size_t(rowBytes * s.height), 0);
      for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
          if (s.solid(x, y)) packed[size_t(y * rowBytes + x / 8)] |= uint8_t(0x80 >> (x % 8));
      for (size_t k = 0; k < packed.size(); ++k) m.U8(at + 68 + k, packed[k]);
      at += 68 + packed.size() + 4;
      at = (at + 3) & ~size_t(3);
    }
    m.Text(60000, "s");
    m.Install();
    ASSERT_TRUE(Sprite_Load(m.At(16), uint32_t(4 + 4 * specs.size()), m.At(0)));
  }
  void TearDown() override {
    Sprite_Reset();
    scope_.reset();
  }
  std::unique_ptr<HandImageScope> scope_;
};

InstanceBBox Box(int l, int t, int r, int b) { return InstanceBBox{l, t, r, b}; }

// Whether a room pixel lies on a solid pixel of a placed frame, worked out
// in double precision straight from the placement: 1 solid, 0 clear, -1 too
// close to a pixel edge to call.
int BruteSolid(const MaskSpec& s, int x, int y, double xs, double ys, double angle, int px, int py) {
  const double t = -angle * M_PI / 180.0;
  const double ax = xs < 0 ? x - 1 : x, ay = ys < 0 ? y - 1 : y;
  const double dx = px - ax, dy = py - ay;
  const double col = (dx * std::cos(t) + dy * std::sin(t)) / xs + s.xorigin;
  const double row = (dy * std::cos(t) - dx * std::sin(t)) / ys + s.yorigin;
  const double edge = 1e-3;
  if (std::fabs(col - std::round(col)) < edge || std::fabs(row - std::round(row)) < edge) return -1;
  if (col < 0 || row < 0 || col >= s.width || row >= s.height) return 0;
  return s.solid(int(col), int(row)) ? 1 : 0;
}

TEST_F(MaskSprites, RotatedPairsAgreeWithABruteForcePixelCheck) {
  std::mt19937 random(20261212);
  std::uniform_int_distribution<int> bit(0, 9);
  std::vector<std::vector<bool>> cells(2, std::vector<bool>(14 * 11));
  for (auto& c : cells)
    for (size_t k = 0; k < c.size(); ++k) c[k] = bit(random) < 3;
  const MaskSpec a{14, 11, 5, 4, [&](int x, int y) { return bool(cells[0][size_t(y * 14 + x)]); }};
  const MaskSpec b{12, 9, 2, 7, [&](int x, int y) { return bool(cells[1][size_t(y * 12 + x)]); }};
  Load({a, b});
  CSprite* sa = Sprite_Data(0);
  CSprite* sb = Sprite_Data(1);
  std::uniform_int_distribution<int> place(-12, 12);
  std::uniform_real_distribution<float> turn(1.0f, 359.0f);
  std::uniform_real_distribution<float> scale(0.6f, 2.2f);
  int hits = 0, misses = 0, unclear = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const int xa = 100, ya = 100, xb = 100 + place(random), yb = 100 + place(random);
    const float anA = turn(random), anB = turn(random);
    const float sxA = scale(random), syA = scale(random), sxB = trial % 3 ? scale(random) : -scale(random),
                syB = scale(random);
    // Boxes wide enough for every placement: the scan covers both frames.
    const InstanceBBox boxA = Box(xa - 40, ya - 40, xa + 40, ya + 40), boxB = Box(xb - 40, yb - 40, xb + 40, yb + 40);
    bool sure = false, possible = false;
    for (int i = std::max(boxA.left, boxB.left); i <= std::min(boxA.right, boxB.right); ++i)
      for (int j = std::max(boxA.top, boxB.top); j <= std::min(boxA.bottom, boxB.bottom); ++j) {
        const int pa = BruteSolid(a, xa, ya, sxA, syA, anA, i, j), pb = BruteSolid(b, xb, yb, sxB, syB, anB, i, j);
        if (pa == 1 && pb == 1) sure = true;
        if (pa != 0 && pb != 0) possible = true;
      }
    const bool got = PreciseCollision(sa, 0, boxA, xa, ya, sxA, syA, anA, sb, 0, boxB, xb, yb, sxB, syB, anB);
    if (sure) {
      EXPECT_TRUE(got) << "trial " << trial;
      ++hits;
    } else if (!possible) {
      EXPECT_FALSE(got) << "trial " << trial;
      ++misses;
    } else {
      ++unclear;
    }
  }
  EXPECT_GT(hits, 50);
  EXPECT_GT(misses, 50);
  EXPECT_LT(unclear, 100);
}

TEST_F(MaskSprites, UnrotatedPairsMeetOnlyOnSolidPixels) {
  // Two 4 x 4 frames whose only solid pixel is one corner.
  Load({{4, 4, 0, 0, [](int x, int y) { return x == 3 && y == 3; }},
        {4, 4, 0, 0, [](int x, int y) { return x == 0 && y == 0; }},
        {4, 4, 0, 0, [](int x, int y) { return x == 1 && y == 0; }}});
  CSprite* a = Sprite_Data(0);
  // Boxes that touch only at pixel (13, 13): it is solid in both.
  EXPECT_TRUE(PreciseCollision(a, 0, Box(10, 10, 13, 13), 10, 10, 1, 1, 0, Sprite_Data(1), 0, Box(13, 13, 16, 16), 13,
                               13, 1, 1, 0));
  EXPECT_FALSE(PreciseCollision(a, 0, Box(10, 10, 13, 13), 10, 10, 1, 1, 0, Sprite_Data(2), 0, Box(13, 13, 16, 16),
                                13, 13, 1, 1, 0));
  // A scale of exactly 0 on either side never collides; frames wrap.
  EXPECT_FALSE(PreciseCollision(a, 0, Box(10, 10, 13, 13), 10, 10, 0, 1, 0, Sprite_Data(1), 0, Box(13, 13, 16, 16),
                                13, 13, 1, 1, 0));
  EXPECT_TRUE(PreciseCollision(a, 5, Box(10, 10, 13, 13), 10, 10, 1, 1, 0, Sprite_Data(1), -3, Box(13, 13, 16, 16),
                               13, 13, 1, 1, 0));
  EXPECT_FALSE(PreciseCollision(a, 0, Box(10, 10, 13, 13), 10, 10, 1, 1, 0, nullptr, 0, Box(13, 13, 16, 16), 13, 13,
                                1, 1, 0));
}

TEST_F(MaskSprites, AMirroredFrameMapsRoomColumn99ToImageColumn0) {
  // Only image column 0 is solid.
  Load({{4, 1, 0, 0, [](int x, int) { return x == 0; }}, {1, 1, 0, 0, [](int, int) { return true; }}});
  CSprite* a = Sprite_Data(0);
  CSprite* dot = Sprite_Data(1);
  auto hitsColumn = [&](int column) {
    return PreciseCollision(a, 0, Box(96, 0, 100, 0), 100, 0, -1, 1, 0, dot, 0, Box(column, 0, column, 0), column, 0,
                            1, 1, 0);
  };
  EXPECT_TRUE(hitsColumn(99));
  EXPECT_FALSE(hitsColumn(98));
  EXPECT_FALSE(hitsColumn(100));
}

TEST_F(MaskSprites, ShapeTestsAgainstPointsRectanglesEllipsesAndLines) {
  // An 8 x 8 frame with a solid 2 x 2 block at (3, 3); origin at the corner.
  Load({{8, 8, 0, 0, [](int x, int y) { return x >= 3 && x <= 4 && y >= 3 && y <= 4; }}});
  CSprite* s = Sprite_Data(0);
  const InstanceBBox box = Box(20, 20, 27, 27);
  struct PointCase {
    int px, py;
    bool want;
  };
  for (const PointCase& c : {PointCase{23, 23, true}, PointCase{24, 24, true}, PointCase{22, 23, false},
                             PointCase{25, 24, false}, PointCase{40, 40, false}})
    EXPECT_EQ(s->CollisionPoint(0, box, 20, 20, 1, 1, 0, c.px, c.py), c.want) << c.px << ", " << c.py;
  EXPECT_TRUE(s->CollisionRectangle(0, box, 20, 20, 1, 1, 0, 24, 24, 30, 30));
  EXPECT_FALSE(s->CollisionRectangle(0, box, 20, 20, 1, 1, 0, 25, 20, 30, 30));
  // Scaled by 2 the block covers room pixels 26 to 29.
  EXPECT_TRUE(s->CollisionRectangle(0, Box(20, 20, 35, 35), 20, 20, 2, 2, 0, 29, 29, 35, 35));
  EXPECT_FALSE(s->CollisionRectangle(0, Box(20, 20, 35, 35), 20, 20, 2, 2, 0, 30, 30, 35, 35));
  EXPECT_TRUE(s->CollisionEllipse(0, box, 20, 20, 1, 1, 0, 21, 21, 25, 25));
  EXPECT_FALSE(s->CollisionEllipse(0, box, 20, 20, 1, 1, 0, 25, 25, 27, 27));
  // A horizontal line is a one-row rectangle; a diagonal crosses the block.
  EXPECT_TRUE(s->CollisionLine(0, box, 20, 20, 1, 1, 0, 20, 23, 27, 23));
  EXPECT_FALSE(s->CollisionLine(0, box, 20, 20, 1, 1, 0, 20, 22, 27, 22));
  EXPECT_TRUE(s->CollisionLine(0, box, 20, 20, 1, 1, 0, 20, 20, 27, 27));
  EXPECT_FALSE(s->CollisionLine(0, box, 20, 20, 1, 1, 0, 20, 27, 22, 20));
}

TEST_F(MaskSprites, PlacementsBeyondTheIntegersMapOutsideTheFrame) {
  // Scales of 1e-30 and positions at the ends of int32 map room pixels past
  // the integers: they land outside the frame (the saturating conversion),
  // so nothing is solid there.
  Load({{8, 8, 0, 0, [](int x, int y) { return x >= 3 && x <= 4 && y >= 3 && y <= 4; }},
        {4, 4, 0, 0, [](int x, int y) { return x == 0 && y == 0; }}});
  CSprite* s = Sprite_Data(0);
  const InstanceBBox box = Box(20, 20, 27, 27);
  for (float tiny : {1e-30f, -1e-30f}) {
    SCOPED_TRACE(tiny);
    EXPECT_FALSE(s->CollisionPoint(0, box, 20, 20, tiny, tiny, 0, 23, 23));
    EXPECT_FALSE(s->CollisionRectangle(0, box, 20, 20, tiny, tiny, 0, 21, 21, 26, 26));
    EXPECT_FALSE(s->CollisionEllipse(0, box, 20, 20, tiny, tiny, 0, 21, 21, 26, 26));
    EXPECT_FALSE(s->CollisionLine(0, box, 20, 20, tiny, tiny, 0, 21, 21, 26, 25));
    EXPECT_FALSE(PreciseCollision(s, 0, Box(10, 10, 13, 13), 10, 10, tiny, tiny, 0, Sprite_Data(1), 0,
                                  Box(13, 13, 16, 16), 13, 13, 1, 1, 0));
  }
  // The plain rules (scale 1, no angle) at a position 2^32 pixels away.
  const int far = 2147483000;
  const InstanceBBox farBox = Box(far, 20, far + 10, 27);
  EXPECT_FALSE(s->CollisionRectangle(0, farBox, INT32_MIN, 20, 1, 1, 0, far, 20, far + 10, 27));
  EXPECT_FALSE(s->CollisionEllipse(0, farBox, INT32_MIN, 20, 1, 1, 0, far, 20, far + 10, 27));
}

TEST(SpriteMasks, PreciseWithoutMasksAnswersTrueInTheShapeTests) {
  CSprite s;
  s.m_numFrames = 1;
  s.m_width = s.m_height = 4;
  EXPECT_TRUE(s.CollisionPoint(0, InstanceBBox{0, 0, 3, 3}, 0, 0, 1, 1, 0, 2, 2));
  EXPECT_TRUE(s.CollisionRectangle(0, InstanceBBox{0, 0, 3, 3}, 0, 0, 1, 1, 0, 0, 0, 9, 9));
}

}  // namespace
