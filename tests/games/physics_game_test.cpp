// A whole physics game (tests/games/physics.game) run by the real runner:
// boxes falling onto a static floor and two links on a revolute and a
// distance joint print their positions at chosen frames, which must be
// where the kit alone, given the same world, puts them; the boxes' collision
// events with the floor run.
#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "game_files.h"
#include "gamebuild/game_builder.h"
#include "gamebuild/game_source.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;

constexpr float kScale = 0.1f;
constexpr int kSpeed = 60;

// A box body: top-left corner and size in pixels, density (0 static).
struct Box {
  float x, y, w, h, density;
};
// Floor, two boxes, two links, as the room places them.
const Box kBoxes[] = {{0, 200, 320, 16, 0}, {100, 100, 16, 16, 0.5f}, {200, 150, 16, 16, 0.5f},
                      {450, 100, 16, 16, 0.5f}, {500, 100, 16, 16, 0.5f}};
const int32_t kFirstId = 100001;

void SetPhysics(gamebuild::Object& o, const Box& b) {
  o.usesPhysics = true;
  o.shape = 1;
  o.density = b.density;
  o.restitution = 0.1f;
  o.friction = 0.2f;
  o.linearDamping = 0.1f;
  o.angularDamping = 0.1f;
  o.vertices = {{0, 0}, {b.w, 0}, {b.w, b.h}, {0, b.h}};
}

// Positions in thousandths of a pixel after each number of steps, as the
// game prints them: "[phys] <frame> <id> <x> <y>".
std::map<std::string, std::string> KitRun() {
  b2World world(b2Vec2(0, 10));
  std::vector<b2Body*> bodies;
  for (const Box& k : kBoxes) {
    b2BodyDef bd;
    bd.type = k.density > 0 ? b2_dynamicBody : b2_staticBody;
    bd.position.Set(k.x * kScale, k.y * kScale);
    bd.angle = -0.0f;
    bd.linearDamping = 0.1f;
    bd.angularDamping = 0.1f;
    b2Body* body = world.CreateBody(&bd);
    const b2Vec2 v[4] = {{0, 0}, {k.w * kScale, 0}, {k.w * kScale, k.h * kScale}, {0, k.h * kScale}};
    b2PolygonShape shape;
    shape.Set(v, 4);
    b2FixtureDef fd;
    fd.shape = &shape;
    fd.density = k.density;
    fd.friction = 0.2f;
    fd.restitution = 0.1f;
    body->CreateFixture(&fd);
    bodies.push_back(body);
  }
  b2RevoluteJointDef revolute;
  revolute.Initialize(bodies[0], bodies[3], b2Vec2(450 * kScale, 100 * kScale));
  world.CreateJoint(&revolute);
  b2DistanceJointDef distance;
  distance.Initialize(bodies[3], bodies[4], b2Vec2(458 * kScale, 108 * kScale), b2Vec2(508 * kScale, 108 * kScale));
  world.CreateJoint(&distance);
  std::map<std::string, std::string> lines;
  const float toPixels = 1.0f / kScale;
  for (int step = 1; step <= 90; ++step) {
    world.Step(1.0f / float(kSpeed), 10, 10);
    world.ClearForces();
    if (step != 1 && step != 30 && step != 90) continue;
    for (size_t i = 1; i < bodies.size(); ++i) {
      const b2Vec2 p = bodies[i]->GetPosition();
      const double x = std::floor(double(p.x * toPixels) * 1000), y = std::floor(double(p.y * toPixels) * 1000);
      const std::string key = std::to_string(step + 1) + " " + std::to_string(kFirstId + int32_t(i));
      std::ostringstream value;
      value << int64_t(x) << " " << int64_t(y);
      lines[key] = value.str();
    }
  }
  return lines;
}

TEST(PhysicsGame, BodiesMoveAsTheKitAloneMovesThemAndCollisionsRun) {
  gamebuild::GameBuilder game;
  gamebuild::SourceError error;
  ASSERT_TRUE(ParseGamesSource("physics", game, &error)) << error.line << ": " << error.message;
  SetPhysics(*game.objects[1], kBoxes[0]);
  SetPhysics(*game.objects[2], kBoxes[1]);
  SetPhysics(*game.objects[3], kBoxes[3]);
  gamebuild::Room& room = *game.rooms[0];
  room.physics = true;
  room.gravityX = 0;
  room.gravityY = 10;
  room.pixelsToMetres = kScale;

  const fs::path dir = NewGameFolder("physics");
  const std::string file = (dir / "data.win").string();
  ASSERT_TRUE(gamebuild::WriteFile(file, game.Build()));
  ProgramResult r = RunGameFrames(file, dir);
  fs::remove_all(dir);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;

  std::map<std::string, std::string> printed;
  std::vector<std::string> other;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) {
    if (line.rfind("[phys] ", 0) != 0) continue;
    std::istringstream words(line.substr(7));
    std::string a, b, x, y;
    words >> a >> b >> x >> y;
    if (a == "hit" || a == "joints" || a == "length")
      other.push_back(line);
    else
      printed[a + " " + b] = x + " " + y;
  }
  EXPECT_EQ(printed, KitRun()) << r.out;
  auto has = [&](const std::string& line) { return std::find(other.begin(), other.end(), line) != other.end(); };
  EXPECT_TRUE(has("[phys] joints 1 2")) << r.out;
  EXPECT_TRUE(has("[phys] hit 100002")) << r.out;
  EXPECT_TRUE(has("[phys] hit 100003")) << r.out;
  EXPECT_TRUE(has("[phys] length 50000") || has("[phys] length 49999")) << r.out;
}

}  // namespace
