// The conversion sweep: every registered built-in is called with, at each
// argument position, a struct whose valueOf and toString destroy, resize,
// replace or clear the resources of every kind (data structures of each
// kind, buffers, surfaces, cameras, paths, sprites, fonts, sounds, files,
// particle systems, types and emitters, sequences, layers, instances,
// physics bodies, timelines, vertex buffers) at the index the call's other
// arguments hold, and answer that index. Whatever a built-in looked up
// before the conversion is then gone or changed; a sanitizer report, a crash,
// a hang (the watchdog names the call) or a leak is a finding. After each
// call a frame runs and the world is made whole again.
//
// The order finder, which calls every built-in with a struct that throws,
// is order_sweep_test.cpp.
//
// The ordinary run: every built-in, every position (three for a built-in of
// any count), every action on every kind at once, at the base index 0 or 1
// (chosen by the built-in's name and position). CORVANTIS_SWEEP_FULL=1 adds
// the other base, each kind alone, and up to six positions of the built-ins
// of any count.
//
// The stored sweep: the same struct stored where built-ins read values
// rather than passed as an argument: in every cell of the grid, the entries
// of the list, stack, queue and priority queue and the map's values under
// the keys built-ins read, at the base index; and as every element of a
// 16-element array and every member of a struct passed at each position;
// then with each kind of script-visible object (sequence_objects.h) and the
// game instance as the first argument, the array after it. Besides a
// sanitizer report, a conversion that ran a struct's own code while the
// built-in held what it read from (value/stored_conversion.h) and an entry
// the built-in left on the track stack are findings. Each shard gives the
// share of its calls that got past the argument checks (no script error)
// and names the built-ins none of whose calls did.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "anim/particle_system.h"
#include "anim/particle_type.h"
#include "anim/track_stack.h"
#include "assets/font.h"
#include "assets/sprite.h"
#include "data/buffer_table.h"
#include "data/ds_manager.h"
#include "gfx/surface.h"
#include "host/quit_signals.h"
#include "support/test_paths.h"
#include "sweep/hostile_world.h"
#include "sweep/sequence_objects.h"
#include "sweep/sweep_game.h"
#include "sweep/sweep_watchdog.h"
#include "value/builtin_args.h"
#include "value/stored_conversion.h"
#include "world/path.h"

namespace {

using namespace sweep;

// 24 shards of built-ins; ctest runs each in a process of its own
// (CMakeLists.txt: gtest's sharding over 24 processes gives each one
// shard's three passes), so that none outlasts its time-out when loaded.
constexpr int kShards = 24;

uint32_t Hash(const std::string& s) { return SweepHash(s); }
int ShardOf(const char* name) { return SweepShardOf(name, kShards); }

// ---- the hostile struct --------------------------------------------------------

struct Conversion {
  HostileWorld* world = nullptr;
  bool acting = false;  // false: the struct only answers
  HostileAction action = HA_DESTROY;
  int base = 0;       // the index the world's resources stand at
  double value = 0;   // what the struct answers and the other arguments hold
  int only = -1;  // every kind
  int64_t count = 0;
};
Conversion g_conversion;

void Act() {
  ++g_conversion.count;
  if (g_conversion.acting && g_conversion.world)
    g_conversion.world->Act(g_conversion.action, g_conversion.base, g_conversion.only);
}
void HostileValueOf(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  Act();
  Builtin_SetReal(result, g_conversion.value);
}
void HostileToString(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  Act();
  RValue_Free(result);
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", g_conversion.value);
  result->InitString(text);
  result->flags = 0;
}

// A struct that converts through HostileValueOf and HostileToString,
// rooted while the sweep holds it.
RValue HostileStruct() { return ConvertingStruct(HostileValueOf, HostileToString, "__conversion_struct"); }

// ---- the game ---------------------------------------------------------------

HostileWorld* g_world = nullptr;

class ConversionSuite : public testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    g_world = HostileWorld_StartSuite();
    g_conversion.world = g_world;
  }
  static void TearDownTestSuite() {
    g_conversion = Conversion{};
    HostileWorld_StopSuite(g_world);
  }
};

// The names of a shard's built-ins that the sweep calls, with their counts.
std::vector<std::pair<std::string, int>> ShardBuiltins(int shard) {
  std::vector<std::pair<std::string, int>> out;
  for (int i = 0; i < g_BuiltinFunctions.count; ++i) {
    const BuiltinFunctionEntry& e = g_BuiltinFunctions.entries[i];
    if (ShardOf(e.name) != shard || SkipReason(e.name) || e.argCount == 0) continue;
    out.push_back({e.name, e.argCount});
  }
  return out;
}

int Positions(int argCount, bool full) {
  if (argCount < 0) return full ? 6 : 3;
  return std::min(argCount, 16);
}

// Calls built-in `name` with `width` values of the base, the struct at
// `position`; false when the name is no longer registered.
bool CallWithStruct(const std::string& name, int width, int position, const RValue& hostile, double* selfId) {
  int id = -1;
  if (!Code_Function_Find(name.c_str(), &id) || id < 0 || id >= g_BuiltinFunctions.count) return false;
  // Counted copies: the call releases its arguments.
  std::vector<RValue> args;
  for (int i = 0; i < width; ++i) {
    RValue a = RValue_Real(g_conversion.value);
    if (i == position) RValue_Copy(&a, &hostile);
    args.push_back(a);
  }
  const BuiltinFunctionEntry entry = g_BuiltinFunctions.entries[id];
  RValue result = g_game->CallEntry(entry, args, g_game->Self(selfId));
  RValue_Free(&result);
  return true;
}

// Calls built-in `name` with `target` at position 1, the struct (or
// array, or struct of members) at `position` when it is 0 or more, and the
// base elsewhere.
bool CallWithTarget(const std::string& name, int width, const RValue& target, int position, const RValue& hostile,
                    double* selfId) {
  int id = -1;
  if (!Code_Function_Find(name.c_str(), &id) || id < 0 || id >= g_BuiltinFunctions.count) return false;
  std::vector<RValue> args;
  for (int i = 0; i < std::max(width, 1); ++i) {
    RValue v = i == 0 ? target : i == position ? hostile : RValue_Real(g_conversion.value);
    RValue c;
    RValue_Copy(&c, &v);
    args.push_back(c);
  }
  const BuiltinFunctionEntry entry = g_BuiltinFunctions.entries[id];
  RValue result = g_game->CallEntry(entry, args, g_game->Self(selfId));
  RValue_Free(&result);
  return true;
}

TEST_P(ConversionSuite, EveryBuiltinTakesStructsThatChangeTheWorldWhileConverting) {
  ASSERT_NE(g_game, nullptr);
  ASSERT_NE(g_world, nullptr);
  const int shard = GetParam();
  const bool full = SweepFull();
  // The calls of a position: one action on every kind at one base; in the
  // full run every action, both bases, every kind at once and each alone.
  const int64_t perPosition = full ? int64_t(HA_COUNT) * 2 * (1 + int64_t(g_world->kinds.size())) : 1;
  const std::vector<std::pair<std::string, int>> builtins = ShardBuiltins(shard);
  int64_t total = 0;
  for (const auto& [name, argCount] : builtins) total += Positions(argCount, full) * perPosition;
  // The shard's calls are numbered in this order: CORVANTIS_SWEEP_FROM and
  // CORVANTIS_SWEEP_TO run a part of them.
  const int64_t from = SweepEnvCount("CORVANTIS_SWEEP_FROM", 0),
                to = std::min(SweepEnvCount("CORVANTIS_SWEEP_TO", total), total);
  std::printf("conversion sweep shard %d/%d: calls %lld to %lld of %lld%s\n", shard, kShards,
              static_cast<long long>(from), static_cast<long long>(to), static_cast<long long>(total),
              full ? " (full)" : "");
  std::fflush(stdout);
  Watchdog watchdog;
  watchdog.Start();
  const auto began = std::chrono::steady_clock::now();
  auto lastReport = began;
  RValue hostile = HostileStruct();
  int64_t calls = 0, index = 0;
  const int64_t errorsBefore = g_game->errors;
  for (const auto& [name, argCount] : builtins) {
    const int positions = Positions(argCount, full);
    if (index + positions * perPosition <= from || index >= to) {
      index += positions * perPosition;
      continue;
    }
    double selfId = g_game->NewSelfId();
    const int width = argCount < 0 ? positions : argCount;
    for (int p = 0; p < positions; ++p) {
      const int chosenBase = int(Hash(name + std::to_string(p)) % 2);
      // The ordinary run takes one action a position, in turn by the
      // built-in's name and the position.
      const int chosenAction = int(Hash(name + "action" + std::to_string(p)) % HA_COUNT);
      for (int base : {chosenBase, 1 - chosenBase}) {
        if (base != chosenBase && !full) continue;
        for (int only = -1; only < (full ? int(g_world->kinds.size()) : 0); ++only) {
          for (int a = 0; a < HA_COUNT; ++a) {
            if (!full && a != chosenAction) continue;
            const int64_t call = index++;
            if (call < from || call >= to) continue;
            g_conversion.base = base;
            g_world->Restore(base);
            g_conversion.value = g_world->BaseFor(name, base);
            g_conversion.acting = true;
            g_conversion.action = HostileAction(a);
            g_conversion.only = only;
            watchdog.Enter(name + " position " + std::to_string(p + 1) + " base " + std::to_string(base) + " " +
                           kHostileActionNames[a] + " " + (only < 0 ? "every kind" : g_world->kinds[size_t(only)].name));
            const bool called = CallWithStruct(name, width, p, hostile, &selfId);
            g_conversion.acting = false;
            if (!called) continue;
            ++calls;
            g_game->Frame();
            SweepEndOnSignal("conversion sweep", shard, call);
            const auto now = std::chrono::steady_clock::now();
            if (now - lastReport >= std::chrono::seconds(60)) {
              lastReport = now;
              std::printf("conversion sweep shard %d: call %lld of %lld (%s)\n", shard, static_cast<long long>(call),
                          static_cast<long long>(total), name.c_str());
              std::fflush(stdout);
            }
          }
        }
      }
    }
    std::vector<RValue> destroy = {RValue_Real(selfId)};
    g_game->Call("instance_destroy", destroy, nullptr);
    g_game->Settle();
  }
  RValue_Free(&hostile);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("conversion sweep shard %d/%d: %zu built-ins, %lld calls, %lld conversions, %lld script errors, %.0f s%s\n",
              shard, kShards, builtins.size(), static_cast<long long>(calls), static_cast<long long>(g_conversion.count),
              static_cast<long long>(g_game->errors - errorsBefore), seconds, full ? " (full)" : "");
  EXPECT_GT(calls, 0);
}

// ---- the stored sweep ----------------------------------------------------------------

TEST_P(ConversionSuite, EveryBuiltinMeetsStoredStructsThatChangeTheWorldWhileConverting) {
  ASSERT_NE(g_game, nullptr);
  ASSERT_NE(g_world, nullptr);
  const int shard = GetParam();
  Watchdog watchdog;
  watchdog.Start();
  RValue hostile = HostileStruct();
  RValue array = ArrayHolding(hostile), members = StructHolding(hostile);
  Root("__stored_sweep_array", &array);
  Root("__stored_sweep_members", &members);
  const int64_t errorsBefore = g_game->errors, conversionsBefore = g_conversion.count;
  int64_t calls = 0, past = 0, builtinsPast = 0, builtinsCalled = 0;
  std::vector<std::string> found, neverPast;
  SequenceObjects objects;
  objects.root = "__stored_sweep_objects";
  for (const auto& [name, argCount] : ShardBuiltins(shard)) {
    double selfId = g_game->NewSelfId();
    const int positions = Positions(argCount, false);
    const int width = argCount < 0 ? positions : argCount;
    // The script-visible objects, one of each kind, and the game instance:
    // targets at position 1 (the forms after the others). Made again when
    // a call destroyed one.
    if (!objects.Whole()) {
      if (!objects.objects.empty()) objects.TearDown();
      objects.Build(true);
    }
    std::vector<std::pair<std::string, RValue>> targets;
    for (const SequenceObjects::Named& n : objects.objects) {
      bool known = false;
      for (const auto& t : targets) known = known || t.first == n.kind;
      if (!known) targets.push_back({n.kind, ObjectValue(n.obj)});
    }
    targets.push_back({"instance", RValue_Real(selfId)});
    const int firstTarget = 2 * positions;
    // The form: -1 the structs stored in the world; then at each position
    // the array, then the struct of members; then each target first, the
    // array after it.
    int64_t builtinCalls = 0, builtinPast = 0;
    for (int form = -1; form < firstTarget + int(targets.size()); ++form) {
      const bool targeted = form >= firstTarget;
      // (a built-in of any count takes the target alone: most of them
      // refuse a count they do not know)
      const int position = form < 0 ? -1 : targeted ? (width > 1 && argCount >= 0 ? 1 : -1) : form / 2;
      const RValue& argument = form < 0 ? hostile : targeted || form % 2 == 0 ? array : members;
      const int base = int(Hash(name + "stored" + std::to_string(form)) % 2);
      g_conversion.base = base;
      g_world->Restore(base);
      g_conversion.value = g_world->BaseFor(name, base);
      if (form < 0) StoreHostile(base, hostile);
      const char* what = form < 0 ? "stored" : targeted ? "array" : form % 2 == 0 ? "array" : "members";
      std::string call = name + " " + what + (position < 0 ? "" : " at position " + std::to_string(position + 1));
      if (targeted) call += ", a " + targets[size_t(form - firstTarget)].first + " at position 1";
      watchdog.Enter(call);
      g_conversion.acting = true;
      g_conversion.action = HostileAction(Hash(name + "action" + std::to_string(form)) % HA_COUNT);
      g_conversion.only = -1;
      const int64_t held = StoredConversion_HeldCount(), errors = g_game->errors;
      const bool called = targeted ? CallWithTarget(name, argCount < 0 ? 1 : width,
                                                    targets[size_t(form - firstTarget)].second, position, argument,
                                                    &selfId)
                                   : CallWithStruct(name, width, position, argument, &selfId);
      g_conversion.acting = false;
      if (!called) break;
      ++calls;
      ++builtinCalls;
      if (g_game->errors == errors) ++builtinPast;
      if (StoredConversion_HeldCount() != held)
        found.push_back(call + ": a stored struct converted while the built-in held what it read it from");
      if (TrackStack_Depth() != 0) found.push_back(call + ": left an entry on the track stack");
      g_game->Frame();
      // The data structures holding the struct go; the next call's
      // Restore makes them again.
      for (size_t k = 0; k < 6 && k < g_world->kinds.size(); ++k) g_world->kinds[k].destroy(base);
      SweepEndOnSignal("stored sweep", shard, calls);
    }
    past += builtinPast;
    if (builtinCalls) ++builtinsCalled;
    if (builtinPast) ++builtinsPast;
    else if (builtinCalls) neverPast.push_back(name);
    std::vector<RValue> destroy = {RValue_Real(selfId)};
    g_game->Call("instance_destroy", destroy, nullptr);
    g_game->Settle();
  }
  if (!objects.objects.empty()) objects.TearDown();
  RValue_Free(&array);
  RValue_Free(&members);
  RValue_Free(&hostile);
  std::printf("stored sweep shard %d/%d: %lld calls, %lld conversions, %lld script errors, %zu found\n", shard, kShards,
              static_cast<long long>(calls), static_cast<long long>(g_conversion.count - conversionsBefore),
              static_cast<long long>(g_game->errors - errorsBefore), found.size());
  // The share of the calls that got past the built-ins' argument checks
  // (raised no script error), and the built-ins none of whose calls did.
  std::printf("stored sweep shard %d/%d: %lld of %lld calls past the argument checks (%.0f%%); %lld of %lld built-ins "
              "had one\n",
              shard, kShards, static_cast<long long>(past), static_cast<long long>(calls),
              calls ? 100.0 * double(past) / double(calls) : 0.0, static_cast<long long>(builtinsPast),
              static_cast<long long>(builtinsCalled));
  std::string never;
  for (const std::string& n : neverPast) never += (never.empty() ? "" : " ") + n;
  std::printf("stored sweep shard %d/%d: no call past the checks: %s\n", shard, kShards, never.c_str());
  for (const std::string& f : found) ADD_FAILURE() << f;
  EXPECT_GT(calls, 0);
}

INSTANTIATE_TEST_SUITE_P(Shard, ConversionSuite, testing::Range(0, kShards));

}  // namespace
