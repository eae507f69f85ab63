// The linear and potential-field planners: steps toward a goal around what
// blocks them, and the paths those steps would follow.
#include "world/motion_planners.h"

#include <cmath>

#include "lib/game_functions.h"
#include "world/path.h"
#include "world_fixture.h"

namespace {

enum : int32_t { kWall = 0, kWalker = 1, kMarker = 2 };

class PlannerTest : public WorldTest {
 protected:
  CRoom* room_ = nullptr;
  CInstance* walker_ = nullptr;
  void SetUp() override {
    WorldTest::SetUp();
    Motion_PotentialSettings(30, 10, 3, true);
    const int square = MakeSprite(0, 0, 9, 9, 5, 5);
    MakeObject(kWall, square, OBJECT_SOLID);
    MakeObject(kWalker, square);
    MakeObject(kMarker, square);
    room_ = MakeRoom();
    walker_ = room_->AddInstance(100, 100, kWalker);
  }
  void TearDown() override {
    Path_FreeAll();
    WorldTest::TearDown();
  }
  std::vector<float> Position() const { return {walker_->i_x, walker_->i_y}; }
};

TEST_F(PlannerTest, LinearStepsTowardTheGoal) {
  EXPECT_FALSE(Motion_LinearStep(walker_, 200, 100, 10, -3, false));
  EXPECT_EQ(Position(), (std::vector<float>{110, 100}));
  EXPECT_EQ(walker_->i_direction, 0);
  EXPECT_TRUE(Motion_LinearStep(walker_, 115, 100, 10, -3, false)) << "within one step";
  EXPECT_EQ(Position(), (std::vector<float>{115, 100}));
  EXPECT_TRUE(Motion_LinearStep(walker_, 115, 100, 10, -3, false)) << "at the goal";
  // A goal within one step but blocked: true, and no move.
  room_->AddInstance(122, 100, kWall);
  EXPECT_TRUE(Motion_LinearStep(walker_, 122, 100, 10, -3, false));
  EXPECT_EQ(Position(), (std::vector<float>{115, 100}));
  // An object target blocks only with its own instances: the wall does not
  // count, a marker does.
  EXPECT_TRUE(Motion_LinearStep(walker_, 122, 100, 10, kMarker, true));
  EXPECT_EQ(Position(), (std::vector<float>{122, 100}));
}

// A goal that is no place (NaN or an infinity), or a walker that stands at
// none, is never reached: steps do not move the walker, and paths fail at
// once, empty, instead of filling with NaN points up to their bound.
TEST_F(PlannerTest, GoalsThatAreNoPlaceAreNeverReached) {
  const float nan = std::nanf(""), inf = INFINITY;
  CPath* path = Path_Find(Path_Add());
  struct Goal {
    float x, y;
  };
  for (const Goal& g : {Goal{nan, 100}, Goal{200, nan}, Goal{inf, 100}, Goal{100, -inf}}) {
    for (auto step : {Motion_LinearStep, Motion_PotentialStep}) {
      EXPECT_FALSE(step(walker_, g.x, g.y, 10, -3, false)) << g.x << ", " << g.y;
      EXPECT_EQ(Position(), (std::vector<float>{100, 100}));
    }
    EXPECT_FALSE(Motion_LinearPath(walker_, path, g.x, g.y, 10, kWall, true));
    EXPECT_EQ(path->GetPointCount(), 0);
    EXPECT_FALSE(Motion_PotentialPath(walker_, path, g.x, g.y, 10, 4, -3, false));
    EXPECT_EQ(path->GetPointCount(), 0);
    EXPECT_EQ(Position(), (std::vector<float>{100, 100}));
  }
  walker_->SetPosition(nan, 100);
  EXPECT_FALSE(Motion_LinearPath(walker_, path, 200, 100, 10, -3, false));
  EXPECT_EQ(path->GetPointCount(), 0);
}

TEST_F(PlannerTest, LinearPathsEndWhereTheyStarted) {
  CPath* path = Path_Find(Path_Add());
  walker_->SetDirection(77);
  ASSERT_TRUE(Motion_LinearPath(walker_, path, 130, 140, 20, -3, false));
  EXPECT_EQ(Position(), (std::vector<float>{100, 100}));
  EXPECT_FLOAT_EQ(walker_->i_direction, 77);
  // (100, 100), then 20 along the way to (130, 140) twice, then the goal.
  ASSERT_EQ(path->GetPointCount(), 4);
  EXPECT_EQ(path->GetPoint(1).x, 112);
  EXPECT_EQ(path->GetPoint(1).y, 116);
  EXPECT_EQ(path->GetPoint(3).x, 130);
  EXPECT_FALSE(path->GetClosed());
  // A wall on the way: the path stops before it and fails.
  room_->AddInstance(160, 100, kWall);
  EXPECT_FALSE(Motion_LinearPath(walker_, path, 300, 100, 10, -3, false));
  EXPECT_EQ(path->GetPointCount(), 6) << "100 .. 150, the last free place";
  EXPECT_EQ(Position(), (std::vector<float>{100, 100}));
  // A step of 0 fails at once and leaves the path.
  EXPECT_FALSE(Motion_LinearPath(walker_, path, 300, 100, 0, -3, false));
  EXPECT_EQ(path->GetPointCount(), 6);
}

TEST_F(PlannerTest, PotentialStepsTurnAroundObstacles) {
  // A wall ahead and a little below, within the look-ahead: the step tries
  // 0, then -10 (down, still blocked), then +10, which is free.
  room_->AddInstance(115, 108, kWall);
  walker_->SetDirection(0);
  EXPECT_FALSE(Motion_PotentialStep(walker_, 300, 100, 5, -3, false));
  EXPECT_FLOAT_EQ(walker_->i_direction, 10);
  EXPECT_NEAR(walker_->i_x, 100 + 5 * std::cos(10 * 3.1415927 / 180), 1e-4);
  EXPECT_LT(walker_->i_y, 100) << "up the screen";
}

TEST_F(PlannerTest, BoxedInTheWalkerTurnsOnTheSpotOrNot) {
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy)
      if (dx || dy) room_->AddInstance(100.0f + 10 * dx, 100.0f + 10 * dy, kWall);
  walker_->SetDirection(0);
  EXPECT_FALSE(Motion_PotentialStep(walker_, 300, 100, 5, -3, false));
  EXPECT_FLOAT_EQ(walker_->i_direction, 30);
  EXPECT_EQ(Position(), (std::vector<float>{100, 100}));
  Motion_PotentialSettings(30, 10, 3, false);
  EXPECT_FALSE(Motion_PotentialStep(walker_, 300, 100, 5, -3, false));
  EXPECT_FLOAT_EQ(walker_->i_direction, 30);
  // A path that cannot get longer fails after 101 steps of the same length.
  CPath* path = Path_Find(Path_Add());
  EXPECT_FALSE(Motion_PotentialPath(walker_, path, 300, 100, 5, 4, -3, false));
  EXPECT_EQ(path->GetPointCount(), 1 + 101);
  EXPECT_EQ(Position(), (std::vector<float>{100, 100}));
}

TEST_F(PlannerTest, PotentialPathsAndSettings) {
  CPath* path = Path_Find(Path_Add());
  ASSERT_TRUE(Motion_PotentialPath(walker_, path, 150, 100, 10, 2, -3, false));
  EXPECT_EQ(path->GetPoint(path->GetPointCount() - 1).x, 150);
  EXPECT_EQ(Position(), (std::vector<float>{100, 100}));
  path->AddPoint(1, 1, 1);
  const int points = path->GetPointCount();
  EXPECT_FALSE(Motion_PotentialPath(walker_, path, 150, 100, 10, 0.5f, -3, false)) << "a factor below 1";
  EXPECT_EQ(path->GetPointCount(), points);
  Motion_PotentialSettings(0, 0, 0, false);
  const MotionPotentialSettings& s = Motion_GetPotentialSettings();
  EXPECT_EQ((std::vector<float>{s.maxRotation, s.rotationStep, s.lookAhead}), (std::vector<float>{1, 1, 1}));
  EXPECT_FALSE(s.rotateOnSpot);
}

TEST_F(PlannerTest, BuiltinsCheckTheirPathFirst) {
  InitGameFunctions();
  const std::vector<std::pair<const char*, int>> paths = {{"mp_linear_path", 5},
                                                          {"mp_linear_path_object", 5},
                                                          {"mp_potential_path", 6},
                                                          {"mp_potential_path_object", 6}};
  for (const auto& [name, count] : paths) {
    std::vector<RValue> args(size_t(count), RValue_Real(1));
    args[0] = RValue_Real(42);
    CallBuiltin(name, walker_, std::move(args));
    EXPECT_EQ(builtinError, "Trying to assign to a non-existing path.") << name;
  }
  const int path = Path_Add();
  EXPECT_EQ(CallBuiltin("mp_linear_path", walker_,
                        {RValue_Real(path), RValue_Real(140), RValue_Real(100), RValue_Real(10), RValue_Real(0)}),
            1);
  EXPECT_EQ(CallBuiltin("mp_linear_step", walker_,
                        {RValue_Real(140), RValue_Real(100), RValue_Real(10), RValue_Real(0)}),
            0);
  EXPECT_EQ(Position(), (std::vector<float>{110, 100}));
}

}  // namespace
