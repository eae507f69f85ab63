// Removing a long chain from a room's physics world. A chain bound to an
// instance (the way physics_fixture_bind binds it: two kit fixtures of n - 1
// segments each, one per side) is removed again in the frame it was bound,
// before any world step, through physics_remove_fixture's path and through
// the instance's end (the whole body), and, for comparison, after one step.
//
// Lines "chain_removal points=... boxes=0" time a chain alone. Lines with
// boxes lay that many boxes on the chain (in the same frame, before it is
// bound; their objects collide with the chain's and with each other, so the
// kit pairs them), and "kit_ms" is the same removal made through the kit
// alone (its fixtures destroyed one after the other). "moved_kit_ms" and
// "moved_ms" remove it after a step that gave the kit its contacts with the
// boxes, in a frame that moved every box by hand: through the kit alone and
// through physics_remove_fixture's path. Each figure is the median of three
// runs, in milliseconds.
#include <box2d/box2d.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "base/console.h"
#include "physics/physics_fixture.h"
#include "physics/physics_hooks.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "value/gc.h"
#include "value/instance.h"
#include "world/object.h"
#include "world/room.h"

namespace {

constexpr int kRuns = 3;
constexpr int32_t kChainObject = 0, kBoxObject = 1;
// Spacing of the chain's points and the boxes' half size, metres.
constexpr float kStep = 0.05f, kHalfBox = 0.8f;

enum class Removal { Kit, Fixture, Body };

// The boxes' object collides with the chain's and with its own.
const int32_t kPairs[2][2] = {{kBoxObject, kChainObject}, {kBoxObject, kBoxObject}};

struct Scene {
  CRoom* room;
  CPhysicsFixture* chain;
  CPhysicsFixture* box;
  int32_t points, boxes;
};

// Before the removal: nothing, one step, or one step and every box moved
// by hand (so that the kit lists them again while the chain holds their
// contacts).
enum class Before { Nothing, Step, StepAndMove };

// One run: the milliseconds the removal took.
double RemoveChain(const Scene& s, Removal removal, Before before) {
  s.room->m_pPhysicsWorld = new CPhysicsWorld(0.1f, 60);
  CPhysicsWorld* world = s.room->m_pPhysicsWorld;
  // The boxes lie side by side on the chain, each across its points.
  const float length = float(s.points - 1) * kStep;
  for (int32_t i = 0; i < s.boxes; ++i) {
    const float x = (float(i) + 0.5f) * length / float(s.boxes);
    CInstance* box = s.room->AddInstance(x / 0.1f, -kHalfBox / 0.1f, kBoxObject);
    world->BindFixture(s.box, box, 0, 0);
  }
  CInstance* holder = s.room->AddInstance(0, 0, kChainObject);
  const int32_t id = world->BindFixture(s.chain, holder, 0, 0);
  if (id < 0) std::fprintf(stderr, "bench_chain_removal: the chain did not bind\n");
  if (before != Before::Nothing) world->Update(60, false);
  if (before == Before::StepAndMove)
    for (CInstance* inst = s.room->m_active.head; inst; inst = inst->m_pNextDepth)
      if (inst != holder) inst->m_pPhysicsObject->SetPosition(inst->i_x * 0.1f + 0.3f, inst->i_y * 0.1f);
  CPhysicsObject* object = holder->m_pPhysicsObject;
  const auto started = std::chrono::steady_clock::now();
  switch (removal) {
    case Removal::Kit:
      while (b2Fixture* f = object->GetBody()->GetFixtureList()) object->GetBody()->DestroyFixture(f);
      object->m_fixtures.Clear(1);
      break;
    case Removal::Fixture: object->RemoveFixture(id); break;
    case Removal::Body:
      holder->m_pPhysicsObject = nullptr;
      delete object;
      break;
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  s.room->m_pPhysicsWorld = nullptr;
  delete world;
  s.room->ClearActiveInstances();
  return ms;
}

double Median(const Scene& s, Removal removal, Before before = Before::Nothing) {
  double v[kRuns];
  for (double& ms : v) ms = RemoveChain(s, removal, before);
  std::sort(v, v + kRuns);
  return v[kRuns / 2];
}

}  // namespace

int main() {
  // A box across many segments meets one fixture pair in many of the kit's
  // contacts: the step's manifold warnings are not the benchmark's.
  static DummyConsole quiet;
  ErrorConsole = &quiet;
  GC_CreateGlobals(0);
  Object_Add(new CObject(kChainObject));
  Object_Add(new CObject(kBoxObject));
  PhysicsHooks hooks;
  hooks.collisionPairCount = [] { return int32_t(2); };
  hooks.collisionPair = [](int32_t i, int32_t* a, int32_t* b) {
    *a = kPairs[i][0];
    *b = kPairs[i][1];
  };
  hooks.objectParent = [](int32_t) { return int32_t(-1); };
  Physics_InstallHooks(hooks);
  auto* room = new CRoom();
  Room_SetCurrent(room);
  CPhysicsFixture* box = PhysicsFixture_Create();
  box->SetBoxShape(kHalfBox, kHalfBox);
  box->m_density = 0.5f;
  const struct {
    int32_t points, boxes;
  } rows[] = {{10000, 0}, {30000, 0}, {100000, 0}, {2000, 40}, {10000, 400}, {30000, 1000}};
  for (const auto& row : rows) {
    CPhysicsFixture* chain = PhysicsFixture_Create();
    chain->SetChainShape(false);
    // A wave, so that neighbouring segments are not on one line.
    for (int32_t i = 0; i < row.points; ++i)
      (void)chain->AddPoint(float(i) * kStep, float(i % 2) * 0.02f);  // (a chain takes every point)
    const Scene scene{room, chain, box, row.points, row.boxes};
    std::printf("chain_removal points=%d boxes=%d", row.points, row.boxes);
    // The kit alone walks its whole move buffer for each proxy: a chain
    // without boxes of 100,000 points would take a minute.
    if (row.boxes > 0) std::printf(" kit_ms=%.1f", Median(scene, Removal::Kit));
    std::printf(" fixture_ms=%.1f body_ms=%.1f after_step_ms=%.1f", Median(scene, Removal::Fixture),
                Median(scene, Removal::Body), Median(scene, Removal::Fixture, Before::Step));
    if (row.boxes > 0)
      std::printf(" moved_kit_ms=%.1f moved_ms=%.1f", Median(scene, Removal::Kit, Before::StepAndMove),
                  Median(scene, Removal::Fixture, Before::StepAndMove));
    std::printf("\n");
    std::fflush(stdout);
    PhysicsFixture_Delete(chain->m_id);
  }
  PhysicsFixture_Delete(box->m_id);
  Room_SetCurrent(nullptr);
  delete room;
  Object_FreeAll();
  return 0;
}
