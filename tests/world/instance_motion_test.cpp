// Instance motion over steps: friction, gravity, added motion vectors and
// path following with every end action.
#include <cmath>

#include "world/instance_world.h"
#include "value/value_test_env.h"
#include "world/path.h"

namespace {

// Gives each test fresh instances and clears the path table afterwards. The tests set motion or
// path fields on an instance, call ApplyFrictionGravity or AdvancePath once per simulated step and
// then read the fields back. Angles are in degrees counter-clockwise while y grows downwards, so
// direction 90 goes with a negative vspeed and 270 with a positive one.
class MotionTest : public ValueTest {
 protected:
  // Paths are added to a table outside the fixture, so without this call they would outlive the
  // test and their indices would still resolve in the next one.
  void TearDown() override {
    Path_FreeAll();
    ValueTest::TearDown();
  }
  CInstance* NewInstance(float x = 0, float y = 0) { return static_cast<CInstance*>(Root(CInstance_New(x, y, 100001, -1, false))); }
};

// One starting motion and the state expected after the given number of steps; the components and
// the speed/direction pair are both listed because both must agree.
struct FrictionGravityCase {
  const char* name;
  float speed, direction, friction, gravity, gravityDir;
  int steps;
  float hspeed, vspeed, wantSpeed, wantDirection;
};

TEST_F(MotionTest, FrictionAndGravityOverSteps) {
  // Friction works on the size of the speed and stops at 0: 0.3 less 0.5 gives 0 with direction 45
  // kept, and -1 with friction 0.4 gives -0.6, then -0.2. In the last row speed 3 upwards drops to
  // 2 (vspeed -2), then gravity 1 downwards leaves vspeed -1, so speed 1 at direction 90.
  const FrictionGravityCase cases[] = {
      {"friction larger than speed stops", 0.3f, 45, 0.5f, 0, 270, 1, 0, 0, 0, 45},
      {"friction slows by its amount each step", 2, 0, 0.5f, 0, 270, 3, 0.5f, 0, 0.5f, 0},
      {"friction never crosses zero", 2, 0, 0.5f, 0, 270, 6, 0, 0, 0, 0},
      {"negative speed moves toward zero", -1, 0, 0.4f, 0, 270, 2, -0.2f, 0, -0.2f, 0},
      {"gravity down from rest", 0, 0, 0, 1, 270, 1, 0, 1, 1, 270},
      {"gravity accumulates", 0, 0, 0, 1, 270, 3, 0, 3, 3, 270},
      {"gravity to the right", 0, 0, 0, 0.5f, 0, 4, 2, 0, 2, 0},
      {"friction then gravity in one step", 3, 90, 1, 1, 270, 1, 0, -1, 1, 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CInstance* inst = NewInstance();
    inst->SetDirection(c.direction);
    inst->SetSpeed(c.speed);
    inst->i_friction = c.friction;
    inst->i_gravity = c.gravity;
    inst->i_gravitydir = c.gravityDir;
    for (int i = 0; i < c.steps; ++i) inst->ApplyFrictionGravity();
    EXPECT_NEAR(inst->i_hspeed, c.hspeed, 1e-5);
    EXPECT_NEAR(inst->i_vspeed, c.vspeed, 1e-5);
    EXPECT_NEAR(inst->i_speed, c.wantSpeed, 1e-5);
    EXPECT_NEAR(inst->i_direction, c.wantDirection, 1e-4);
  }
}

TEST_F(MotionTest, AddedMotionAndSnapping) {
  CInstance* inst = NewInstance();
  // 3 to the right and 4 up form a 3-4-5 triangle: speed 5 at atan(4/3), about 53.13 degrees.
  inst->AddMotion(0, 3);
  inst->AddMotion(90, 4);
  EXPECT_NEAR(inst->i_hspeed, 3, 1e-5);
  EXPECT_NEAR(inst->i_vspeed, -4, 1e-5);
  EXPECT_FLOAT_EQ(inst->i_speed, 5);
  EXPECT_NEAR(inst->i_direction, 53.130102, 1e-4);
  // Opposite vectors cancel exactly: direction 0, speed 0.
  inst->AddMotion(233.130102f, 5);
  // Compared exactly, unlike the components above: no rounding residue may remain after the
  // vectors cancel.
  EXPECT_EQ(inst->i_speed, 0.0f);
  // Values within 0.0001 of an integer snap to it.
  inst->SetDirection(0);
  inst->SetSpeed(0.99995f);
  EXPECT_EQ(inst->i_hspeed, 1.0f);
  // Clearing hspeed first leaves vspeed as the only component, so speed and direction below depend
  // on it alone.
  inst->SetHSpeed(0);
  inst->SetVSpeed(0.99995f);
  EXPECT_EQ(inst->i_speed, 1.0f);
  EXPECT_EQ(inst->i_direction, 270.0f);
  EXPECT_TRUE(inst->m_instFlags & INSTFLAG_BBOX_STALE);
}

struct PathCase {
  const char* name;
  int endAction;
  int steps;
  bool reachedOnLast;
  float position, speed, x;
  int pathIndex;  // -1 when the path stopped, else the path
};

TEST_F(MotionTest, FollowsAPathWithEachEndAction) {
  // A straight path of length 100; speed 25 with scale 1 moves a quarter of
  // it per step, from the start offset (50, 50).
  const int path = Path_Add();
  // A closed path would also run back from the last point to the first, making the length 200 and
  // halving each position step.
  Path_Find(path)->SetClosed(false);
  Path_Find(path)->AddPoint(0, 0, 100);
  Path_Find(path)->AddPoint(100, 0, 100);
  // With the path open, x is the start offset plus 100 times the position. Continue moves the
  // offset from 50 to 150 at step 4 and resets the position, so two more steps give 150 + 50 =
  // 200. Reverse keeps position 1 but negates the speed, reaches 0 at step 8 and turns positive
  // again.
  const PathCase cases[] = {
      {"midway", 0, 2, false, 0.5f, 25, 100, path},
      {"stop at the end", 0, 4, true, 1, 25, 150, -1},
      {"stopped path no longer moves", 0, 6, false, 1, 25, 150, -1},
      {"restart jumps to the start", 1, 4, true, 0, 25, 50, path},
      {"restart runs again", 1, 5, false, 0.25f, 25, 75, path},
      {"continue shifts the offsets", 2, 4, true, 0, 25, 150, path},
      {"continue goes on from there", 2, 6, false, 0.5f, 25, 200, path},
      {"reverse turns at the end", 3, 4, true, 1, -25, 150, path},
      {"reverse moves back", 3, 5, false, 0.75f, -25, 125, path},
      {"reverse turns at the start", 3, 8, true, 0, 25, 50, path},
      {"unknown action stops at the end", 7, 4, true, 1, 25, 150, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CInstance* inst = NewInstance(50, 50);
    inst->SetPathIndex(path);
    inst->SetPathSpeed(25);
    inst->SetPathScale(1);
    inst->PathTimeline()->pathEndAction = c.endAction;
    inst->SetPathXStart(50);
    inst->SetPathYStart(50);
    bool reached = false;
    // Each call overwrites the result, so only the last step counts: "restart runs again" expects
    // false although its fourth step reached the end.
    for (int i = 0; i < c.steps; ++i) reached = inst->AdvancePath();
    const CPathTimelineState* p = inst->m_pPathAndTimeline;
    EXPECT_EQ(reached, c.reachedOnLast);
    EXPECT_FLOAT_EQ(p->pathPosition, c.position);
    EXPECT_FLOAT_EQ(p->pathSpeed, c.speed);
    // Stopping clears the index to -1 but keeps position and speed, which is why the six-step case
    // still reads 1 and 25.
    EXPECT_EQ(p->pathIndex, c.pathIndex);
    EXPECT_NEAR(inst->i_x, c.x, 1e-4);
    EXPECT_NEAR(inst->i_y, 50, 1e-4);
    // The instance's own speeds end at 0 so the movement pass leaves it there.
    EXPECT_EQ(inst->i_speed, 0.0f);
    EXPECT_EQ(inst->i_hspeed, 0.0f);
  }
}

TEST_F(MotionTest, PathOrientationScaleAndPointSpeed) {
  const int path = Path_Add();
  CPath* p = Path_Find(path);
  p->SetClosed(false);
  p->AddPoint(0, 0, 100);
  p->AddPoint(100, 0, 100);
  // Turned by 90 degrees (up the screen) and doubled: half the position per step.
  CInstance* inst = NewInstance(50, 50);
  inst->SetPathIndex(path);
  inst->SetPathSpeed(25);
  inst->SetPathScale(2);
  inst->SetPathOrientation(90);
  inst->SetPathXStart(50);
  inst->SetPathYStart(50);
  inst->AdvancePath();
  inst->AdvancePath();
  // Scale 2 makes the path 200 long, so 25 per step is 0.125 and two steps give 0.25. That is 25
  // along the unscaled path, doubled to 50 and turned upwards: y goes from 50 to 0 while x stays.
  EXPECT_FLOAT_EQ(inst->m_pPathAndTimeline->pathPosition, 0.25f);
  EXPECT_NEAR(inst->i_x, 50, 1e-4);
  EXPECT_NEAR(inst->i_y, 0, 1e-4);
  EXPECT_NEAR(inst->i_direction, 90, 1e-3);

  // A point speed factor of 50 halves the step.
  const int slow = Path_Add();
  Path_Find(slow)->SetClosed(false);
  Path_Find(slow)->AddPoint(0, 0, 50);
  Path_Find(slow)->AddPoint(100, 0, 50);
  CInstance* walker = NewInstance(0, 0);
  walker->SetPathIndex(slow);
  walker->SetPathSpeed(10);
  walker->SetPathScale(1);
  walker->AdvancePath();
  // Speed 10 at a factor of 50 percent moves 5 of the 100 units, hence position 0.05 and x 5.
  EXPECT_FLOAT_EQ(walker->m_pPathAndTimeline->pathPosition, 0.05f);
  EXPECT_NEAR(walker->i_x, 5, 1e-4);
}

TEST_F(MotionTest, PathStepsThatDoNothing) {
  CInstance* inst = NewInstance(10, 10);
  EXPECT_FALSE(inst->AdvancePath());  // no record
  // No path has been added in this test yet, so index 5 resolves to nothing; setting it still
  // creates the path record.
  inst->SetPathIndex(5);
  EXPECT_FALSE(inst->AdvancePath());  // no such path
  const int empty = Path_Add();
  inst->SetPathIndex(empty);
  EXPECT_FALSE(inst->AdvancePath());  // length 0
  // Scale 0 and speed 0 keep a finite position instead of NaN.
  const int path = Path_Add();
  Path_Find(path)->SetClosed(false);
  Path_Find(path)->AddPoint(0, 0, 100);
  Path_Find(path)->AddPoint(10, 0, 100);
  inst->SetPathIndex(path);
  inst->SetPathPosition(0.5f);
  // The step is a speed divided by the scaled length, here 0 by 0, which in floating point would
  // be NaN and spread into the position and x.
  inst->SetPathSpeed(0);
  inst->SetPathScale(0);
  EXPECT_FALSE(inst->AdvancePath());
  EXPECT_FLOAT_EQ(inst->m_pPathAndTimeline->pathPosition, 0.5f);
  EXPECT_TRUE(std::isfinite(inst->i_x));
}

}  // namespace
