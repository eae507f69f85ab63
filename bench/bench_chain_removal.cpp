// Removing a long chain from a room's physics world: a chain of 10,000,
// 30,000 and 100,000 points bound to an instance (the way physics_fixture_bind binds it: two
// kit fixtures of 99,999 segments each, one per side) and removed again,
// through physics_remove_fixture's path and through the instance's end (the
// whole body), both in the frame it was bound, before any world step, and,
// for comparison, after one step. Each line "chain_removal points= ..."
// gives the milliseconds of each removal (the median of three runs).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "physics/physics_fixture.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "value/gc.h"
#include "value/instance.h"
#include "world/object.h"
#include "world/room.h"

namespace {

constexpr int kRuns = 3;

enum class Removal { Fixture, Body };

// One run: the milliseconds the removal took.
double RemoveChain(CRoom* room, CPhysicsFixture* chain, Removal removal, bool stepFirst) {
  room->m_pPhysicsWorld = new CPhysicsWorld(0.1f, 60);
  CPhysicsWorld* world = room->m_pPhysicsWorld;
  CInstance* inst = room->AddInstance(0, 0, 0);
  const int32_t id = world->BindFixture(chain, inst, 0, 0);
  if (id < 0) std::fprintf(stderr, "bench_chain_removal: the chain did not bind\n");
  if (stepFirst) world->Update(60, false);
  const auto started = std::chrono::steady_clock::now();
  CPhysicsObject* object = inst->m_pPhysicsObject;
  if (removal == Removal::Fixture) {
    object->RemoveFixture(id);
  } else {
    inst->m_pPhysicsObject = nullptr;
    delete object;
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  room->m_pPhysicsWorld = nullptr;
  delete world;
  return ms;
}

double Median(CRoom* room, CPhysicsFixture* chain, Removal removal, bool stepFirst) {
  double v[kRuns];
  for (double& ms : v) ms = RemoveChain(room, chain, removal, stepFirst);
  std::sort(v, v + kRuns);
  return v[kRuns / 2];
}

}  // namespace

int main() {
  GC_CreateGlobals(0);
  Object_Add(new CObject(0));
  auto* room = new CRoom();
  Room_SetCurrent(room);
  for (int32_t points : {10000, 30000, 100000}) {
    CPhysicsFixture* chain = PhysicsFixture_Create();
    chain->SetChainShape(false);
    // A wave, so that neighbouring segments are not on one line.
    for (int32_t i = 0; i < points; ++i) chain->AddPoint(float(i) * 0.5f, float(i % 2) * 0.25f);
    const double fixture = Median(room, chain, Removal::Fixture, false);
    const double body = Median(room, chain, Removal::Body, false);
    const double afterStep = Median(room, chain, Removal::Fixture, true);
    std::printf("chain_removal points=%d fixture_ms=%.1f body_ms=%.1f after_step_ms=%.1f\n", points, fixture, body,
                afterStep);
    PhysicsFixture_Delete(chain->m_id);
  }
  Room_SetCurrent(nullptr);
  delete room;
  Object_FreeAll();
  return 0;
}
