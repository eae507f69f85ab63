// Steps per second of the physics world (CPhysicsWorld::Update: the kit's
// step with our contact filter, contact listener and contact records, the
// particle pass and the frame's write-back and dispatch) on a scene of 500
// boxes falling onto a floor between two walls and settling, beside the same
// scene stepped by LÖVE 11.4's love.physics (bench/physics_love, run with
// `love` when it is installed). The two run by turns, three times each;
// prints the medians as "physics ours= love= ratio=" (steps per second; the
// ratio is the median of the three side-by-side ratios ours / love).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "love_twin.h"
#include "median.h"
#include "physics/physics_kit.h"
#include "physics/physics_world.h"

namespace {

constexpr int kSteps = 600;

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
double RunOurs() {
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
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return kSteps / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  return LoveTwin_Compare("physics", RunOurs, argc > 1 ? argv[1] : "bench", "physics_love",
                          "love_physics_steps_per_second");
}
