// Movement commands through their built-ins: contact and outside, bounces,
// snapping, random places, wrapping, heading for a point and motion vectors.
#include <cmath>
#include <array>
#include <random>

#include "base/random.h"
#include "data/ds_manager.h"
#include "lib/game_functions.h"
#include "world/collision_queries.h"
#include "world/instance_geometry.h"
#include "world/movement_commands.h"
#include "vm/vm_profiler.h"
#include "world/path.h"
#include "world_fixture.h"

namespace {

enum : int32_t { kWall = 0, kBall = 1, kBlock = 2 };

class MovementTest : public WorldTest {
 protected:
  CRoom* room_ = nullptr;
  CInstance* ball_ = nullptr;
  int square_ = -1;
  void SetUp() override {
    WorldTest::SetUp();
    InitGameFunctions();
    square_ = MakeSprite(0, 0, 15, 15);
    MakeObject(kWall, square_, OBJECT_SOLID);
    MakeObject(kBall, square_);
    MakeObject(kBlock, MakeSprite(0, 0, 199, 199));  // a large block, not solid
    room_ = MakeRoom(640, 480);
    ball_ = room_->AddInstance(100, 100, kBall);
  }
  double Call(const char* name, std::vector<double> args) {
    std::vector<RValue> values;
    for (double d : args) values.push_back(RValue_Real(d));
    return CallBuiltin(name, ball_, std::move(values));
  }
  std::vector<float> Position() const { return {ball_->i_x, ball_->i_y}; }
  std::vector<float> Speeds() const { return {ball_->i_hspeed, ball_->i_vspeed}; }
};

TEST_F(MovementTest, ContactStopsBeforeAndOutsideStopsPast) {
  room_->AddInstance(200, 100, kWall);  // x 200..215
  Call("move_contact_solid", {0, 0});
  EXPECT_EQ(Position(), (std::vector<float>{184, 100})) << "the last free place before the wall";
  Call("move_contact_solid", {0, 50});
  EXPECT_EQ(Position(), (std::vector<float>{184, 100})) << "already in contact";
  ball_->SetPosition(195, 100);  // overlapping: nothing
  Call("move_contact_solid", {0, 0});
  EXPECT_EQ(Position(), (std::vector<float>{195, 100}));
  Call("move_outside_solid", {180, 4});
  EXPECT_EQ(Position(), (std::vector<float>{191, 100})) << "at most 4 steps, still overlapping";
  Call("move_outside_solid", {180, 0});
  EXPECT_EQ(Position(), (std::vector<float>{184, 100})) << "the first free place";
  Call("move_outside_solid", {180, 0});
  EXPECT_EQ(Position(), (std::vector<float>{184, 100})) << "free already: no move";
  // The all forms count instances that are not solid.
  room_->AddInstance(300, 300, kBlock);
  ball_->SetPosition(290, 350);
  Call("move_contact_solid", {0, 30});
  EXPECT_EQ(Position(), (std::vector<float>{320, 350}));
  ball_->SetPosition(250, 350);
  Call("move_contact_all", {0, 100});
  EXPECT_EQ(Position(), (std::vector<float>{284, 350}));
}

// A distance of infinity or 1e300 is a move until contact: the wall stops it,
// and with nothing ahead it ends where the reals stop changing, at once
// instead of after two thousand million probes.
TEST_F(MovementTest, ContactOverHugeDistancesEndsAtTheWallOrWhereStepsStopMoving) {
  room_->AddInstance(200, 100, kWall);  // x 200..215
  for (double far : {double(INFINITY), 1e300, 2147483647.0}) {
    SCOPED_TRACE(far);
    ball_->SetPosition(100, 100);
    Call("move_contact_solid", {0, far});
    EXPECT_EQ(Position(), (std::vector<float>{184, 100}));
    ball_->SetPosition(100, 100);
    Call("move_contact_all", {180, far});  // away from the wall, nothing ahead
    EXPECT_LE(ball_->i_x, -16777216.0f) << "moved until a step no longer changes x";
    EXPECT_EQ(ball_->i_y, 100);
  }
}

// The walk's leaps land where the single additions would, binade runs,
// ties to even, the subnormals and crossings of zero included.
TEST(AdvanceSteps, LandsWhereSingleAdditionsWould) {
  auto single = [](float x, float d, int64_t steps) {
    for (int64_t i = 0; i < steps; ++i) {
      const float next = x + d;
      if (next == x) break;
      x = next;
    }
    return x;
  };
  struct Case {
    float x, d;
    int64_t steps;
  } cases[] = {
      {0, 1, 300000},           {100.25f, -1, 250000},      {16777000, 1, 1000},  // stops at 2^24
      {8388000.5f, 1, 2000},    {0, 3, 6000000},            // ties: 3 on a spacing of 2
      {-33554000, 3, 1000},     {0.1f, 0.70710677f, 200000}, {5, -4.371139e-08f, 10},
      {1e-40f, 1e-40f, 100000}, {-3e-39f, 7e-45f, 2000000}, {-5, 0.75f, 100}, {1e30f, 1, 5},
      {0, -0.0f, 7},            {1, 1e-7f, 1000000},        {-1, 0.6f, 1000000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Command_AdvanceSteps(c.x, c.d, c.steps), single(c.x, c.d, c.steps))
        << c.x << " + " << c.d << " x " << c.steps;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> angle(0, 360), scale(-8, 24);
  for (int i = 0; i < 300; ++i) {
    const float a = angle(rng) * 3.1415927f / 180.0f;
    const float d = i % 2 ? float(std::cos(double(a))) : -float(std::sin(double(a)));
    const float x = (i % 3 ? 1.0f : -1.0f) * std::exp2(scale(rng)) + float(i % 5) * 0.37f;
    const int64_t steps = int64_t(rng() % 200000);
    ASSERT_EQ(Command_AdvanceSteps(x, d, steps), single(x, d, steps)) << x << " + " << d << " x " << steps;
  }
  EXPECT_TRUE(std::isnan(Command_AdvanceSteps(NAN, 1, 10)));
  EXPECT_EQ(Command_AdvanceSteps(INFINITY, -1, 10), INFINITY);
}

// The leaps change no result: a walk of single probed steps ends in the same
// place, among walls, blocks that only the all form counts, rotated and
// scaled boxes, from fractional places, in every direction.
TEST_F(MovementTest, ContactEndsWhereSingleProbedStepsEnd) {
  Random_SetSeed(11);
  std::mt19937 rng(5);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  for (int i = 0; i < 14; ++i) {
    CInstance* w = room_->AddInstance(uniform(0, 640), uniform(0, 480), i % 4 == 3 ? kBlock : kWall);
    if (i % 3 == 0) w->SetImageAngle(uniform(0, 360));
    if (i % 5 == 0) w->SetImageScaleX(uniform(-3, 3));
  }
  auto single = [&](float direction, float max, bool all) {
    const float a = direction * 3.1415927f / 180.0f;
    const float dx = float(std::cos(double(a))), dy = -float(std::sin(double(a)));
    if (!Command_PositionFree(ball_, ball_->i_x, ball_->i_y, all)) return;
    const int64_t n = max > 0 ? int64_t(std::nearbyint(max)) : 1000;
    for (int64_t i = 0; i < n; ++i) {
      const float x = ball_->i_x + dx, y = ball_->i_y + dy;
      if (x == ball_->i_x && y == ball_->i_y) return;
      if (!Command_PositionFree(ball_, x, y, all)) return;
      ball_->SetPosition(x, y);
    }
  };
  int moved = 0, stopped = 0;
  for (int i = 0; i < 300; ++i) {
    const float x = uniform(-100, 740), y = uniform(-100, 580), direction = uniform(-360, 720);
    const float max = std::array<float, 5>{0, 37, 600, 2000, 3.5f}[i % 5];
    const bool all = i % 2;
    ball_->SetImageAngle(i % 7 == 0 ? uniform(0, 360) : 0);
    ball_->SetPosition(x, y);
    single(direction, max, all);
    const std::vector<float> expected = Position();
    ball_->SetPosition(x, y);
    Call(all ? "move_contact_all" : "move_contact_solid", {direction, max});
    ASSERT_EQ(Position(), expected) << "from " << x << ", " << y << " direction " << direction << " max " << max;
    if (expected[0] != x || expected[1] != y) ++moved;
    if (std::hypot(expected[0] - x, expected[1] - y) + 1 < (max > 0 ? max : 1000)) ++stopped;
  }
  // Both walks that ran their distance and walks that met something.
  EXPECT_GT(moved, 100);
  EXPECT_GT(stopped, 50);
}

// A huge distance with an instance far along the way (or beyond where the
// steps stop moving) takes a number of probes that follows the room and the
// instances, not the distance.
TEST_F(MovementTest, ContactPastFarInstancesProbesLittle) {
  static int64_t probes = 0;
  const VMProfiler saved = g_VMProfiler;
  VM_Profiler_Install([](int kind, int) { probes += kind == 6; }, [] {}, [](bool) {});
  g_VMProfiler.running = true;
  struct Case {
    float wallX, wallY, direction;
    std::vector<float> expected;
  } cases[] = {
      {100000, 100, 0, {99984, 100}},                 // met far along the way
      {100000, 100.5f, 0, {99984, 100}},
      {3e9f, 100, 0, {16777216, 100}},                // beyond where steps stop moving
      {-2147483648.0f, 100, 180, {-16777216, 100}},
      {100, -1e30f, 90, {100, -16777216}},
      {40000, 40000, 315, {}},                        // diagonal: read below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wallX);
    CInstance* wall = room_->AddInstance(c.wallX, c.wallY, kWall);
    CInstance* near = room_->AddInstance(100, 300, kWall);  // beside the way
    ball_->SetPosition(100, 100);
    probes = 0;
    Call("move_contact_solid", {c.direction, 1e300});
    EXPECT_GT(probes, 0) << "the probes are counted";
    EXPECT_LT(probes, 3000);
    if (!c.expected.empty()) { EXPECT_EQ(Position(), c.expected); }
    else {
      const float step = float(std::cos(double(315 * 3.1415927f / 180.0f)));
      EXPECT_GT(ball_->i_x, 39000);
      EXPECT_FALSE(Command_PlaceFree(ball_, ball_->i_x + step, ball_->i_y + step)) << "in contact";
    }
    room_->RemoveInstance(wall, true);
    room_->RemoveInstance(near, true);
  }
  g_VMProfiler = saved;
}

TEST_F(MovementTest, BouncesReverseWhatIsBlocked) {
  struct Case {
    const char* what;
    std::vector<std::vector<float>> walls;
    float hspeed, vspeed;
    std::vector<float> expected;
  } cases[] = {
      {"a vertical wall", {{120, 60}, {120, 100}, {120, 140}}, 8, 4, {-8, 4}},
      {"a floor", {{60, 120}, {100, 120}, {140, 120}}, 4, 8, {4, -8}},
      {"a corner", {{120, 60}, {120, 100}, {120, 140}, {60, 120}, {100, 120}}, 8, 8, {-8, -8}},
      {"a corner point met diagonally", {{120, 120}}, 8, 8, {-8, -8}},
      {"nothing", {}, 8, 8, {8, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CInstance*> made;
    for (const auto& w : c.walls) made.push_back(room_->AddInstance(w[0], w[1], kWall));
    ball_->SetPosition(100, 100);
    ball_->SetHSpeed(c.hspeed);
    ball_->SetVSpeed(c.vspeed);
    Call("move_bounce_solid", {0});
    EXPECT_EQ(Speeds(), c.expected);
    for (CInstance* w : made) room_->RemoveInstance(w, true);
  }
}

TEST_F(MovementTest, PreciseBounceProbesFromTheDirectionRoundedToTens) {
  // Speed 0 inside a wall: every probe fails, both searches run out
  // symmetrically, and the stuck instance turns round m + 180.
  room_->AddInstance(100, 100, kWall);
  struct Case {
    float direction, expected;
  } cases[] = {{45, 220}, {55, 240}, {0, 180}, {350, 170}};
  for (const Case& c : cases) {
    ball_->SetPosition(100, 100);
    ball_->i_xprevious = 100;
    ball_->i_yprevious = 100;
    ball_->SetSpeed(0);
    ball_->SetDirection(c.direction);
    Call("move_bounce", {1});
    EXPECT_FLOAT_EQ(ball_->i_direction, c.expected) << c.direction;
  }
  // In the open, no probe fails and the direction stays.
  ball_->SetPosition(400, 400);
  ball_->SetDirection(33);
  ball_->SetSpeed(5);
  Call("move_bounce_all", {1});
  EXPECT_FLOAT_EQ(ball_->i_direction, 33);
}

TEST_F(MovementTest, SnapWrapAndHeadings) {
  ball_->SetPosition(24, 8);
  Call("move_snap", {16, 16});
  EXPECT_EQ(Position(), (std::vector<float>{32, 0})) << "halves go to the even multiple";
  ball_->SetPosition(24, 9);
  Call("move_snap", {0, 16});
  EXPECT_EQ(Position(), (std::vector<float>{24, 16}));
  ball_->SetPosition(-1, 481);
  Call("move_wrap", {1, 1, 0});
  EXPECT_EQ(Position(), (std::vector<float>{639, 1}));
  ball_->SetPosition(641, 200);
  Call("move_wrap", {1, 0, 0});
  EXPECT_EQ(Position(), (std::vector<float>{1, 200}));
  ball_->SetPosition(-10, 200);
  Call("move_wrap", {1, 1, 20});
  EXPECT_EQ(Position(), (std::vector<float>{-10, 200})) << "within the margin";
  // action_wrap: by the sprite's width, only in the direction of motion.
  ball_->SetPosition(-4, 200);
  ball_->SetHSpeed(-2);
  Command_MoveWrap(ball_, true, true);
  EXPECT_EQ(Position(), (std::vector<float>{652, 200}));
  Call("move_towards_point", {652 + 30, 240, 5});
  EXPECT_FLOAT_EQ(ball_->i_speed, 5);
  EXPECT_NEAR(ball_->i_direction, 306.8699, 1e-3);
  Call("motion_set", {90, 2});
  EXPECT_EQ(Speeds(), (std::vector<float>{0, -2}));
  Call("motion_add", {0, 2});
  EXPECT_EQ(Speeds(), (std::vector<float>{2, -2}));
  EXPECT_FLOAT_EQ(ball_->i_direction, 45);
}

TEST_F(MovementTest, RandomPlacesAreFreeAndKeepTheBoxInTheRoom) {
  Random_SetSeed(3);
  for (int i = 0; i < 20; ++i) room_->AddInstance(float(i * 32), 200, kWall);
  for (int i = 0; i < 200; ++i) {
    Call("move_random", {4, 0});
    Compute_BoundingBox(ball_, true);
    EXPECT_TRUE(Command_PlaceFree(ball_, ball_->i_x, ball_->i_y));
    EXPECT_GE(ball_->i_bbox.left, 0);
    EXPECT_LT(ball_->i_bbox.right, 640);
    EXPECT_EQ(std::fmod(ball_->i_x, 4.0f), 0.0f);
  }
  // A box exactly as wide as the room has one place across: its low end
  // (a range of 0 never reaches Random_Int(0) undefined).
  ball_->SetImageScaleX(40);  // 640 wide
  ball_->SetPosition(7, 7);
  Call("move_random", {0, 0});
  EXPECT_EQ(ball_->i_x, 0);
  // An origin to the right of the box: negative x, box still inside.
  ball_->SetImageScaleX(1);
  ball_->SetMaskIndex(MakeSprite(0, 0, 15, 15, 20, 0));
  for (int i = 0; i < 50; ++i) {
    Call("move_random", {0, 0});
    Compute_BoundingBox(ball_, true);
    EXPECT_GE(ball_->i_bbox.left, 0);
  }
}

TEST_F(MovementTest, PathsStartAndEnd) {
  const int path = Path_Add();
  Path_Find(path)->SetClosed(false);
  Path_Find(path)->AddPoint(10, 10, 100);
  Path_Find(path)->AddPoint(110, 10, 100);
  Call("path_start", {double(path), -4, 0, 1});
  EXPECT_EQ(Position(), (std::vector<float>{110, 10})) << "absolute and backwards: at the end";
  EXPECT_EQ(ball_->m_pPathAndTimeline->pathPosition, 1);
  ball_->AdvancePath();
  EXPECT_EQ(Position(), (std::vector<float>{106, 10}));
  Call("path_end", {});
  EXPECT_EQ(ball_->m_pPathAndTimeline->pathIndex, -1);
  Path_FreeAll();
}

}  // namespace
