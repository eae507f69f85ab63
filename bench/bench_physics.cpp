// Steps per second of the physics world (CPhysicsWorld::Update: the kit's
// step with our contact filter and contact listener, the runaway check, the
// particle pass and the frame's write-back and dispatch; the scene's bodies
// belong to no instance, so no contact records are made) on a scene of 500
// boxes falling onto a floor between two walls and settling, beside the same
// scene stepped by LÖVE 11.4's love.physics (bench/physics_love, run with
// `love` when it is installed). Each side builds the scene and steps it 600
// times, again and again, for at least 2 seconds of stepping; the two take
// five turns each, alternating, and the line "physics ours= love= ratio="
// gives the medians of the five (the ratio is the median of the five
// side-by-side ratios ours / love).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "love_twin.h"
#include "physics/physics_kit.h"
#include "physics/physics_world.h"

namespace {

constexpr int kSteps = 600;
// Each side's stepping time per turn, at least, and the turns of each.
constexpr double kSeconds = 2.0;
constexpr int kTurns = 5;

void AddBox(b2Body* body, float halfWidth, float halfHeight, b2Vec2 centre, float density) {
  b2PolygonShape shape;
  shape.SetAsBox(halfWidth, halfHeight, centre, 0.0f);
  b2FixtureDef fd;
  fd.shape = &shape;
  fd.density = density;
  fd.friction = 0.2f;
  PhysicsKit_SetFilter(body->CreateFixture(&fd), 1, 1, 0);
}

// Our figure: the twin's scene in a world of scale 1 at update speed 60,
// one frame (one step of 1/60 s) at a time.
double RunScene() {
  CPhysicsWorld world(1.0f, 60);
  world.SetGravity(0.0f, 10.0f);
  b2World* kit = world.Kit();
  b2BodyDef ground;
  b2Body* g = kit->CreateBody(&ground);
  AddBox(g, 30.0f, 0.5f, b2Vec2(25, 60), 0.0f);
  AddBox(g, 0.5f, 30.0f, b2Vec2(-5, 30), 0.0f);
  AddBox(g, 0.5f, 30.0f, b2Vec2(55, 30), 0.0f);
  for (int column = 0; column < 20; ++column)
    for (int row = 0; row < 25; ++row) {
      b2BodyDef bd;
      bd.type = b2_dynamicBody;
      bd.position.Set(2.0f + float(column) * 2.2f, 58.0f - float(row) * 1.1f - 0.5f);
      AddBox(kit->CreateBody(&bd), 0.5f, 0.5f, b2Vec2(0, 0), 1.0f);
    }
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < kSteps; ++i) world.Update(60, false);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// Scenes one after another until 2 s of stepping: steps per second.
double RunOurs() {
  double stepping = 0;
  int64_t steps = 0;
  while (stepping < kSeconds) {
    stepping += RunScene();
    steps += kSteps;
  }
  return double(steps) / stepping;
}

double Median(double* v, int n) {
  std::sort(v, v + n);
  return v[n / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "bench";
  double ours[kTurns], love[kTurns], ratio[kTurns];
  bool haveLove = true;
  for (int i = 0; i < kTurns; ++i) {
    ours[i] = RunOurs();
    love[i] = LoveTwin_Run(dir, "physics_love", "love_physics_steps_per_second");
    haveLove = haveLove && love[i] > 0;
    ratio[i] = love[i] > 0 ? ours[i] / love[i] : -1;
  }
  const double oursMedian = Median(ours, kTurns);
  if (!haveLove) {
    std::printf("physics ours=%.0f love=- ratio=- (love 11.4 is not installed or printed nothing)\n", oursMedian);
    return 0;
  }
  std::printf("physics ours=%.0f love=%.0f ratio=%.2f\n", oursMedian, Median(love, kTurns), Median(ratio, kTurns));
  return 0;
}
