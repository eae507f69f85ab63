// The physics built-ins swept in a room that has a physics world. The
// built-in sweep calls them too, but in a room without one, where each
// answers its "no physics world" error before it reads a value. Here every
// registered built-in whose name begins with "physics_" (so a physics
// built-in added later is swept as well) is called with a world, a floor,
// two dynamic boxes (the first is self), a revolute and a prismatic joint
// between them, a spare fixture (a polygon of three points), a particle
// group and a particle standing, built anew for every call. After the call
// the spare fixture is bound and a particle group ended, so that what the
// call stored in them reaches the world; then two frames run.
//
// The values: the sweep's hostile kinds and extreme finite reals (1e-40,
// 1e-30, 1e18, 1e38, -1e38), one position at a time. The other positions
// hold a base the built-in accepts: the first of a few forms (distinct
// reals, all 1, all 0, the spare fixture then values, the two boxes then
// values, a joint, ...) that raises no script error, so that the value at
// the swept position reaches the world rather than stopping at a refused
// handle. CORVANTIS_SWEEP_FULL=1 sweeps every form the built-in takes. A crash, a sanitizer
// report, an assertion of the physics kit (which ends the process), a hang
// or an instance or a particle at a place (or a particle at a velocity)
// that is no number is a finding.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/quit_signals.h"
#include "physics/physics_hooks.h"
#include "physics/physics_particle_system.h"
#include "physics/physics_world.h"
#include "support/test_paths.h"
#include "sweep/sweep_game.h"
#include "sweep/sweep_watchdog.h"

namespace {

using namespace sweep;

// The built-ins are split between shards by a hash of their names, one
// process each, so that ctest runs them side by side.
// Eight shards, one ctest entry each: a third of the built-ins took up to
// 345 s at a load of 30 on 8 processors.
constexpr int kShards = 8;
int ShardOf(const std::string& name) { return SweepShardOf(name, kShards); }

constexpr double kExtremes[] = {1e-40, 1e-30, 1e18, 1e38, -1e38};
constexpr int kValueCount = H_COUNT + int(std::size(kExtremes));

// What stands in the world while a call runs; ids and handles as a script
// holds them.
struct Scene {
  double floor = 0, a = 0, b = 0;
  double floorFixture = -1, boxFixture = -1, spare = -1;
  double revolute = -1, prismatic = -1;
};

// The base forms, one letter a position and the last repeated: A and B the
// boxes, F the spare fixture, J and P the joints, L a list of points, U a
// buffer, i eight times the position (distinct points), 0 and 1 themselves.
constexpr const char* kForms[] = {"i", "1", "0", "F1", "Fi", "FA0", "A0", "AB0", "ABi", "J0", "J1", "ABJP1", "L", "U1", "0U1"};

class PhysicsSweep : public testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    HostQuitSignals_Install();
    const std::string failure = SweepGame_StartSuite(TestPaths_Source());
    if (!failure.empty()) ADD_FAILURE() << failure;
  }
  static void TearDownTestSuite() { SweepGame_StopSuite(); }

  // A built-in called from the game's code with self, the values released.
  static double Call(const char* name, const std::vector<double>& values, KXObjectBase* self = nullptr) {
    std::vector<RValue> args;
    for (double v : values) args.push_back(RValue_Real(v));
    return g_game->Call(name, args, self);
  }
  static CInstance* Place(float x, float y) { return Command_InstanceCreateDepth(0, x, y, 0, nullptr); }

  Scene Build() {
    Scene s;
    Call("physics_world_create", {0.1});
    CInstance* floor = Place(160, 200);
    CInstance* a = Place(100, 150);
    CInstance* b = Place(140, 150);
    if (!floor || !a || !b) return s;
    s.floor = floor->i_id, s.a = a->i_id, s.b = b->i_id;
    s.floorFixture = Call("physics_fixture_create", {});
    Call("physics_fixture_set_box_shape", {s.floorFixture, 80, 8});
    Call("physics_fixture_bind", {s.floorFixture, s.floor}, floor);
    s.boxFixture = Call("physics_fixture_create", {});
    Call("physics_fixture_set_box_shape", {s.boxFixture, 8, 8});
    Call("physics_fixture_set_density", {s.boxFixture, 0.5});
    Call("physics_fixture_bind", {s.boxFixture, s.a}, a);
    Call("physics_fixture_bind", {s.boxFixture, s.b}, b);
    s.revolute = Call("physics_joint_revolute_create", {s.a, s.b, 120, 150, -45, 45, 1, 10, 1, 1, 0}, a);
    s.prismatic = Call("physics_joint_prismatic_create", {s.a, s.b, 120, 150, 1, 0, -10, 10, 1, 10, 1, 1, 0}, a);
    Call("physics_particle_set_radius", {4}, a);
    Call("physics_particle_group_begin", {0, 0, 110, 100, 0, 0, 0, 0, 255, 1, 1, 0}, a);
    Call("physics_particle_group_circle", {10}, a);
    Call("physics_particle_group_end", {}, a);
    Call("physics_particle_create", {0, 110, 80, 1, 1, 255, 1, 0}, a);
    // A polygon of three points, which takes more points and binds.
    s.spare = Call("physics_fixture_create", {});
    Call("physics_fixture_set_polygon_shape", {s.spare});
    for (double x : {0, 16}) Call("physics_fixture_add_point", {s.spare, x, 0});
    Call("physics_fixture_add_point", {s.spare, 16, 16});
    return s;
  }

  // The world goes with the bodies and joints in it, then the instances and
  // the fixture descriptions.
  void TearDown(const Scene& s) {
    if (CPhysicsWorld** slot = Physics_CurrentWorldSlot()) {
      delete *slot;
      *slot = nullptr;
    }
    for (double id : {s.floor, s.a, s.b}) Call("instance_destroy", {id});
    for (double f : {s.floorFixture, s.boxFixture, s.spare}) Call("physics_fixture_delete", {f});
    g_game->Settle();
  }

  // The arguments of a form over `count` positions.
  std::vector<RValue> Base(const char* form, int count, const Scene& s) const {
    std::vector<RValue> args;
    const size_t letters = std::strlen(form);
    for (int p = 0; p < count; ++p) {
      const char c = form[std::min(size_t(p), letters - 1)];
      double v = 0;
      switch (c) {
        case 'A': v = s.a; break;
        case 'B': v = s.b; break;
        case 'F': v = s.spare; break;
        case 'J': v = s.revolute; break;
        case 'P': v = s.prismatic; break;
        case 'L': v = list; break;
        case 'U': v = buffer; break;
        case 'i': v = 8.0 * (p + 1); break;
        case '1': v = 1; break;
        default: v = 0; break;
      }
      args.push_back(RValue_Real(v));
    }
    return args;
  }

  // What carries a value stored by the call into the world: the spare
  // fixture bound to the second box, and the particle group begun (with the
  // scene's circle, or the call's shape) ended.
  static void FollowUp(const Scene& s) {
    KXObjectBase* self = CInstance::Find(int32_t(s.a));
    Call("physics_fixture_bind", {s.spare, s.b}, self);
    Call("physics_particle_group_end", {}, self);
  }

  // Every particle, and the boxes while they stand, at finite places and
  // velocities.
  static void ExpectFinite(const std::string& call, const Scene& s) {
    if (const CPhysicsWorld* world = Physics_CurrentWorld()) {
      const CPhysicsParticleSystem& particles = *world->Particles();
      for (size_t i = 0; i < particles.m_positions.size(); ++i) {
        const b2Vec2 p = particles.m_positions[i], v = particles.m_velocities[i];
        if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(v.x) && std::isfinite(v.y))) {
          ADD_FAILURE() << call << ": particle " << i << " at " << p.x << ", " << p.y << " moving " << v.x << ", " << v.y;
          break;
        }
      }
    }
    for (double id : {s.a, s.b}) {
      const CInstance* inst = CInstance::Find(int32_t(id));
      if (inst && !(inst->m_instFlags & INSTFLAG_DESTROYED)) {
        EXPECT_TRUE(std::isfinite(inst->i_x) && std::isfinite(inst->i_y))
            << call << ": " << inst->i_x << ", " << inst->i_y;
      }
    }
  }

  double list = -1, buffer = -1;
};

TEST_P(PhysicsSweep, EveryPhysicsBuiltinOfTheShardTakesHostileAndExtremeValuesInAWorld) {
  ASSERT_NE(g_game, nullptr);
  ASSERT_NE(Physics_CurrentWorldSlot(), nullptr) << "the sweep's game has a room";
  Watchdog watchdog;
  watchdog.Start();
  list = Call("ds_list_create", {});
  for (double v : {100, 100, 120, 100, 110, 120}) Call("ds_list_add", {list, v});
  buffer = Call("buffer_create", {64, 1, 1});

  std::vector<std::string> names;
  int physics = 0;
  for (int i = 0; i < g_BuiltinFunctions.count; ++i) {
    const char* name = g_BuiltinFunctions.entries[i].name;
    if (std::strncmp(name, "physics_", 8) != 0 || SkipReason(name)) continue;
    ++physics;
    if (ShardOf(name) == GetParam()) names.push_back(name);
  }
  ASSERT_GT(physics, 90) << "the physics built-ins are registered";
  const char* fullEnv = std::getenv("CORVANTIS_SWEEP_FULL");
  const bool full = fullEnv && std::strcmp(fullEnv, "1") == 0;
  const auto began = std::chrono::steady_clock::now();
  int64_t calls = 0, errors = 0;
  std::string unsettled;
  for (const std::string& name : names) {
    int id = -1;
    if (!Code_Function_Find(name.c_str(), &id) || id < 0 || id >= g_BuiltinFunctions.count) continue;
    const int argCount = g_BuiltinFunctions.entries[id].argCount;
    const int width = argCount < 0 ? 3 : argCount;
    // The forms the built-in takes without a script error: the first, or
    // in the full form every one.
    std::vector<const char*> bases;
    for (const char* form : kForms) {
      const Scene s = Build();
      std::vector<RValue> args = Base(form, width, s);
      watchdog.Enter(name + " base " + form);
      const int64_t before = g_game->errors;
      Code_Function_Find(name.c_str(), &id);
      RValue result = g_game->CallEntry(g_BuiltinFunctions.entries[id], args, CInstance::Find(int32_t(s.a)));
      RValue_Free(&result);
      const bool taken = g_game->errors == before;
      TearDown(s);
      if (taken) bases.push_back(form);
      if (taken && !full) break;
    }
    if (bases.empty()) {
      unsettled += " " + name;
      bases.push_back(kForms[0]);
    }
    for (const char* base : bases)
      for (int position = 0; position < std::max(width, 1); ++position)
        for (int k = 0; k < kValueCount && (width > 0 || k == 0); ++k) {
          const Scene s = Build();
          std::vector<RValue> args = Base(base, width, s);
          std::string shown = "(none)";
          if (width > 0) {
            RValue_Free(&args[size_t(position)]);
            if (k < H_COUNT) {
              args[size_t(position)] = MakeHostile(k);
              shown = kHostileNames[k];
            } else {
              char real[32];
              std::snprintf(real, sizeof real, "%g", kExtremes[k - H_COUNT]);
              args[size_t(position)] = RValue_Real(kExtremes[k - H_COUNT]);
              shown = real;
            }
          }
          const std::string call = name + " base " + base + ", position " + std::to_string(position) + " = " + shown;
          watchdog.Enter(call);
          const int64_t before = g_game->errors;
          Code_Function_Find(name.c_str(), &id);
          RValue result = g_game->CallEntry(g_BuiltinFunctions.entries[id], args, CInstance::Find(int32_t(s.a)));
          RValue_Free(&result);
          errors += g_game->errors - before;
          ++calls;
          FollowUp(s);
          for (int frame = 0; frame < 2; ++frame) g_game->Frame();
          ExpectFinite(call, s);
          TearDown(s);
        }
  }
  Call("ds_list_destroy", {list});
  Call("buffer_delete", {buffer});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("physics sweep shard %d/%d: %zu built-ins, %lld calls, %lld script errors, %.0f s%s; no base taken:%s\n",
              GetParam(), kShards, names.size(), static_cast<long long>(calls), static_cast<long long>(errors), seconds,
              full ? " (full)" : "", unsettled.empty() ? " none" : unsettled.c_str());
}

INSTANTIATE_TEST_SUITE_P(Shard, PhysicsSweep, testing::Range(0, kShards));

}  // namespace
