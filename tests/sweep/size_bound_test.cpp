// The size table: every registered built-in is called, in a running game,
// with each of 2^31, 2^32, 2^53 and infinity in place of its number
// arguments (each alone, each two neighbours and all at once; the others
// hold the base, 0 and then 1, where the hostile world keeps a live
// resource of every kind), under an allocation watch. A built-in that
// sizes something from a script refuses such a size or bounds it as the
// loader bounds the same thing, before it allocates: no call and no frame
// after it may make a block of kLargestBlock bytes or more. A script error
// is an answer; a block past the bound (the shard ends naming the call), a
// sanitizer report (an allocation the sanitizer refuses ends the process)
// or a hang (the watchdog names the call) is a finding.
//
// Which arguments are numbers is found from the built-ins themselves: an
// argument that a built-in refuses as "not an array" (or a struct) is given
// one, and every other argument a number (a text argument reads a number
// as its text); a built-in registered with fewer arguments than it reads is
// given the count it answers. Each shard is one ctest entry and one
// process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "support/allocation_watch.h"
#include "support/test_paths.h"
#include "sweep/hostile_world.h"
#include "sweep/sweep_game.h"
#include "sweep/sweep_watchdog.h"

namespace {

using namespace sweep;

// The bound of the table: 1 GB, the most bytes of pictures a sprite may
// hold, the largest bound the runner sets on one thing a script makes. A
// size of 2^31 or more is past every bound the loader sets, so it is
// refused, or bounded well below this.
constexpr size_t kLargestBlock = size_t(1) << 30;

constexpr int kShards = 12;

// The sizes of the table.
const double kHuge[] = {2147483648.0, 4294967296.0, 9007199254740992.0, std::numeric_limits<double>::infinity()};
const char* const kHugeNames[] = {"2^31", "2^32", "2^53", "inf"};

// The kind an argument position is given.
enum ArgKind { A_NUMBER, A_ARRAY, A_STRUCT };

// The most positions a built-in of any count is given, and how many one of
// any count (-1) is given.
constexpr int kMostPositions = 12;
constexpr int kAnyCountPositions = 4;

RValue MakeArg(ArgKind kind, double number) {
  switch (kind) {
    case A_ARRAY: {
      RValue v;
      RValue_SetNewArray(&v);
      EXPECT_TRUE(v.pArray->Resize(3));
      for (int i = 0; i < 3; ++i) v.pArray->m_pArray[i] = RValue_Real(1);
      Root("__size_array", &v);
      return v;
    }
    case A_STRUCT: {
      RValue v;
      v.SetNewObject();
      v.pObj->AddReal("x", 1, 0);
      Root("__size_struct", &v);
      return v;
    }
    default: return RValue_Real(number);
  }
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The call; the script error it raised ("" for none).
std::string CallWith(const BuiltinFunctionEntry& entry, const std::vector<ArgKind>& kinds,
                     const std::vector<double>& numbers, KXObjectBase* self) {
  std::vector<RValue> args;
  args.reserve(kinds.size());
  for (size_t i = 0; i < kinds.size(); ++i) args.push_back(MakeArg(kinds[i], numbers[i]));
  std::string raised;
  const int64_t errors = g_game->errors;
  RValue result = g_game->CallEntry(entry, args, self, &raised);
  RValue_Free(&result);
  if (g_game->errors != errors && raised.empty()) raised = "(error)";
  return raised;
}

// The kinds of a built-in's positions: numbers, but where the built-in's
// own error names an argument it wants as an array or a struct (by its
// position counted from 0 or from 1: both are tried).
std::vector<ArgKind> KindsOf(const BuiltinFunctionEntry& entry, int positions, double base, KXObjectBase* self) {
  // A built-in registered with fewer arguments than it reads (a count it
  // checks itself) is given up to two more, the fewest that it answers
  // without an error.
  std::string raised;
  if (entry.argCount >= 0) {
    for (int more = 0; more <= 2 && positions + more <= kMostPositions; ++more) {
      raised = CallWith(entry, std::vector<ArgKind>(size_t(positions + more), A_NUMBER),
                        std::vector<double>(size_t(positions + more), base), self);
      if (raised.empty()) {
        positions += more;
        break;
      }
    }
  }
  std::vector<ArgKind> kinds(size_t(positions), A_NUMBER);
  const std::vector<double> bases(size_t(positions), base);
  raised = CallWith(entry, kinds, bases, self);
  for (int round = 0; round <= positions && !raised.empty(); ++round) {
    const std::string text = Lower(raised);
    const ArgKind wanted = text.find("array") != std::string::npos ? A_ARRAY
                           : text.find("struct") != std::string::npos ? A_STRUCT
                                                                       : A_NUMBER;
    if (wanted == A_NUMBER) break;
    std::vector<int> candidates;
    const size_t at = text.find("argument ");
    if (at != std::string::npos && std::isdigit(static_cast<unsigned char>(text[at + 9]))) {
      const int n = std::atoi(text.c_str() + at + 9);
      candidates = {n, n - 1};
    } else {
      for (int p = 0; p < positions; ++p) candidates.push_back(p);
    }
    bool moved = false;
    for (int p : candidates) {
      if (p < 0 || p >= positions || kinds[size_t(p)] != A_NUMBER) continue;
      kinds[size_t(p)] = wanted;
      const std::string now = CallWith(entry, kinds, bases, self);
      if (now != raised) {
        raised = now;
        moved = true;
        break;
      }
      kinds[size_t(p)] = A_NUMBER;
    }
    if (!moved) break;
  }
  return kinds;
}

// The vectors of one base and one size: the size at each number position
// alone, at each two neighbouring ones (a width and a height, a count and
// a size), and at all of them.
std::vector<std::vector<int>> HugePositionSets(const std::vector<ArgKind>& kinds) {
  std::vector<int> numbers;
  for (size_t i = 0; i < kinds.size(); ++i)
    if (kinds[i] == A_NUMBER) numbers.push_back(int(i));
  std::vector<std::vector<int>> sets;
  for (int p : numbers) sets.push_back({p});
  for (size_t i = 0; i + 1 < kinds.size(); ++i)
    if (kinds[i] == A_NUMBER && kinds[i + 1] == A_NUMBER && numbers.size() > 2) sets.push_back({int(i), int(i) + 1});
  if (numbers.size() > 1) sets.push_back(numbers);
  return sets;
}

std::string Describe(const char* name, const std::vector<ArgKind>& kinds, const std::vector<double>& numbers,
                     const std::vector<int>& huge, int size) {
  std::string s = std::string(name) + "(";
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (i) s += ", ";
    if (kinds[i] == A_ARRAY) s += "[1, 1, 1]";
    else if (kinds[i] == A_STRUCT) s += "{x: 1}";
    else if (std::find(huge.begin(), huge.end(), int(i)) != huge.end()) s += kHugeNames[size];
    else s += std::to_string(int(numbers[i]));
  }
  return s + ")";
}

HostileWorld* g_world = nullptr;

// A tile map on the world's live layer, for the built-ins that take a tile
// map element (element ids are never given again, as layer ids are not).
double g_tilemap = -1;

void AddTilemapKind() {
  g_world->kinds.push_back(
      {"tile map", [](int) { return Yes(B("layer_tilemap_exists", {g_world->layerId, g_tilemap})); },
       [] { g_tilemap = B("layer_tilemap_create", {g_world->layerId, 0, 0, 0, 4, 3}); },
       [](int) { B("layer_tilemap_destroy", {g_tilemap}); }, nullptr, nullptr});
}

// What a built-in's argument at `position` holds where the table gives
// no size: the world's base for the built-in, but at base 1 a sprite
// built-in's first argument is the world's run-time sprite (a duplicate,
// which holds its frames' pictures: the sprite_add_ forms take no other).
double BaseFor(const std::string& name, int base, size_t position = 1) {
  if (name.rfind("tilemap_", 0) == 0 || name == "draw_tilemap") return g_tilemap;
  if (base == 1 && position == 0 && name.rfind("sprite_", 0) == 0) return g_world->spareSprite;
  return g_world->BaseFor(name, base);
}

class SizeTable : public testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    g_world = HostileWorld_StartSuite();
    if (g_world) AddTilemapKind();
  }
  static void TearDownTestSuite() { HostileWorld_StopSuite(g_world); }
};

// A block past the bound ends the shard at once, naming the call: a
// size that went unbounded may be gigabytes that the call would go on to
// fill.
Watchdog* g_watchdog = nullptr;
void EndAtALargeBlock(size_t size) {
  std::fprintf(stderr, "size table: a block of %zu bytes (the bound is %zu) during %s\n", size, kLargestBlock,
               g_watchdog ? g_watchdog->Current().c_str() : "(no call)");
  std::fflush(stderr);
  _exit(4);
}

TEST_P(SizeTable, NoBuiltinAllocatesPastTheLoadersBoundForAHugeSize) {
  ASSERT_NE(g_world, nullptr);
  if (!AllocationWatch::Available()) GTEST_SKIP() << "the allocation watch needs the sanitizer build";
  const int shard = GetParam();
  Watchdog watchdog;
  watchdog.Start();
  g_watchdog = &watchdog;

  std::vector<std::string> names;
  for (int i = 0; i < g_BuiltinFunctions.count; ++i) {
    const char* name = g_BuiltinFunctions.entries[i].name;
    if (SweepShardOf(name, kShards) == shard && !SkipReason(name) && !WaitsByDesign(name)) names.push_back(name);
  }
  ASSERT_FALSE(names.empty());

  const char* trace = std::getenv("CORVANTIS_SIZE_TRACE");
  AllocationWatch watch(kLargestBlock);
  watch.OnCounted(EndAtALargeBlock);
  int builtins = 0;
  int64_t calls = 0, refused = 0;
  std::string unreached;  // built-ins that refused every call of the table
  for (const std::string& nameText : names) {
    const char* name = nameText.c_str();
    int id = -1;
    if (!Code_Function_Find(name, &id) || id < 0 || id >= g_BuiltinFunctions.count) continue;
    const int argCount = g_BuiltinFunctions.entries[id].argCount;
    const int positions = argCount < 0 ? kAnyCountPositions : std::min(argCount, kMostPositions);
    ++builtins;
    const auto started = std::chrono::steady_clock::now();
    double selfId = g_game->NewSelfId();
    watchdog.Enter(std::string(name) + ": its argument kinds");
    g_world->Restore(0);
    const std::vector<ArgKind> kinds =
        KindsOf(g_BuiltinFunctions.entries[id], positions, BaseFor(nameText, 0), g_game->Self(&selfId));
    const std::vector<std::vector<int>> sets = HugePositionSets(kinds);
    if (sets.empty()) {  // no number to give
      std::vector<RValue> destroy = {RValue_Real(selfId)};
      g_game->Call("instance_destroy", destroy, nullptr);
      continue;
    }
    int64_t answered = 0;
    for (int base : {0, 1}) {
      for (int size = 0; size < int(std::size(kHuge)); ++size) {
        g_world->Restore(base);
        for (const std::vector<int>& huge : sets) {
          std::vector<double> numbers(kinds.size());
          for (size_t i = 0; i < numbers.size(); ++i) numbers[i] = BaseFor(nameText, base, i);
          for (int p : huge) numbers[size_t(p)] = kHuge[size];
          watchdog.Enter(Describe(name, kinds, numbers, huge, size));
          // The entry may have moved: a built-in may add others.
          if (!Code_Function_Find(name, &id) || id < 0 || id >= g_BuiltinFunctions.count) break;
          const std::string raised = CallWith(g_BuiltinFunctions.entries[id], kinds, numbers, g_game->Self(&selfId));
          if (raised.empty())
            ++answered;
          else
            ++refused;
          // CORVANTIS_SIZE_TRACE=NAME prints what the calls of built-in NAME raised.
          if (trace && nameText == trace)
            std::printf("%s: %s\n", watchdog.Current().c_str(), raised.empty() ? "(answered)" : raised.c_str());
          ++calls;
          SweepEndOnSignal("size table", shard, calls);
        }
      }
    }
    if (answered == 0) unreached += std::string(unreached.empty() ? "" : ", ") + name;
    // What the calls stored is used at the next step and draw too.
    watchdog.Enter(std::string("a frame after the calls of ") + name);
    g_game->Frame();
    std::vector<RValue> destroy = {RValue_Real(selfId)};
    g_game->Call("instance_destroy", destroy, nullptr);
    // A system of the most particles (a count of 2^31 makes them) would be
    // stepped and drawn at every later frame.
    for (double system : {0.0, 1.0}) B("part_particles_clear", {system});
    g_game->Settle();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    if (ms.count() >= 1000) std::printf("size table: %s took %lld ms\n", name, static_cast<long long>(ms.count()));
  }
  g_watchdog = nullptr;
  std::printf("size table shard %d/%d: %d built-ins, %lld calls, %lld refused; every call refused by: %s\n", shard,
              kShards, builtins, static_cast<long long>(calls), static_cast<long long>(refused),
              unreached.empty() ? "none" : unreached.c_str());
  EXPECT_EQ(watch.Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Shard, SizeTable, testing::Range(0, kShards));

}  // namespace
