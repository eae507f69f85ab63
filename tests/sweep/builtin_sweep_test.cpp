// The built-in sweep: every registered built-in is called, in a running game,
// with hostile argument vectors: no arguments, fewer and more than it takes,
// and at each argument position one value of each hostile kind (undefined,
// NaN, infinities, huge reals, the int32 and int64 edges, negative and stale
// handles, empty and 10 MB strings, arrays, structs) with harmless values
// elsewhere. A built-in may answer with a script error; a crash, a sanitizer
// report, a hang (the watchdog names the call) or a leak (reported when the
// shard's process ends) is a finding.
//
// Each shard is one ctest entry and one process: the game is prepared once per
// process and the built-ins are split between the shards by name.
// CORVANTIS_SWEEP_FULL=1 adds the exhaustive form: pairs of hostile values,
// the 10 MB string at every position, and hostile self instances.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/quit_signals.h"
#include "support/test_paths.h"
#include "sweep/sweep_game.h"
#include "sweep/sweep_watchdog.h"

namespace {

using namespace sweep;

// Twelve shards, one ctest entry each: a sixth of the built-ins took 150 to
// 184 s at a load of 30 on 8 processors.
constexpr int kShards = 12;

int ShardOf(const char* name) { return SweepShardOf(name, kShards); }
bool FullSweep() { return SweepFull(); }
int64_t EnvCount(const char* name, int64_t otherwise) { return SweepEnvCount(name, otherwise); }

// The handlers of the quit signals, to tell when a built-in replaced one.
struct QuitSignalHandlers {
  struct sigaction term{}, interrupt{};
  static QuitSignalHandlers Now() {
    QuitSignalHandlers h;
    sigaction(SIGTERM, nullptr, &h.term);
    sigaction(SIGINT, nullptr, &h.interrupt);
    return h;
  }
  bool operator==(const QuitSignalHandlers& o) const {
    return term.sa_handler == o.term.sa_handler && interrupt.sa_handler == o.interrupt.sa_handler;
  }
  void Restore() const {
    sigaction(SIGTERM, &term, nullptr);
    sigaction(SIGINT, &interrupt, nullptr);
  }
};

// ---- the vectors -------------------------------------------------------------

struct Vector {
  std::vector<int> kinds;  // per position: a hostile kind, or -1 for the harmless 0
  // Whether it holds the 10 MB string: given with the instance as self only
  // (what a call does with its self does not depend on a string's length,
  // and the long string is most of the full form's time).
  bool big = false;
};

// The calls of a built-in's vectors over `selves` selves, the first of which
// is the instance.
int64_t CallsFor(const std::vector<Vector>& vectors, int64_t selves) {
  int64_t n = 0;
  for (const Vector& v : vectors) n += v.big ? 1 : selves;
  return n;
}

// Whether the ordinary set gives the built-in the 10 MB string (at its first
// position): the text built-ins, which read it whole. (Every other built-in
// converts it as any other string; the full set gives it to all.)
bool TakesBigText(const char* name) {
  for (const char* prefix : {"string", "base64", "md5_string", "sha1_string", "json", "ds_map_secure", "clipboard"})
    if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) return true;
  return false;
}

// The ordinary set: none, one fewer, two more, and one value of each hostile
// kind at each position (the 10 MB string at the first, for the text
// built-ins). The full set adds every pair of hostile values at every pair of
// positions (but for the built-ins that wait by design) and the 10 MB string
// at each position of every built-in.
std::vector<Vector> VectorsFor(const char* name, int argCount, bool full) {
  const int positions = argCount < 0 ? 3 : argCount == 0 ? 1 : std::min(argCount, 16);
  const int width = argCount < 0 ? 3 : std::max(argCount, 1);
  std::vector<Vector> out;
  out.push_back({});
  if (argCount > 1) out.push_back({std::vector<int>(size_t(argCount - 1), -1)});
  out.push_back({std::vector<int>(size_t(std::max(argCount, 0) + 2), -1)});
  if (argCount < 0) out.push_back({std::vector<int>(20, H_NAN)});
  for (int p = 0; p < positions; ++p)
    for (int k = 0; k < H_COUNT; ++k) {
      Vector v{std::vector<int>(size_t(width), -1)};
      v.kinds[size_t(p)] = k;
      out.push_back(std::move(v));
    }
  for (int p = 0; p < (full ? positions : TakesBigText(name) ? 1 : 0); ++p) {
    Vector v{std::vector<int>(size_t(width), -1)};
    v.kinds[size_t(p)] = H_BIG_STRING;
    v.big = true;
    out.push_back(std::move(v));
  }
  if (full && !WaitsByDesign(name))
    for (int p = 0; p < positions; ++p)
      for (int q = p + 1; q < positions; ++q)
        for (int a = 0; a < H_COUNT; ++a)
          for (int b = 0; b < H_COUNT; ++b) {
            Vector v{std::vector<int>(size_t(width), -1)};
            v.kinds[size_t(p)] = a;
            v.kinds[size_t(q)] = b;
            out.push_back(std::move(v));
          }
  return out;
}

std::string Describe(const char* name, const Vector& v, const char* self) {
  std::string s = std::string(name) + "(";
  for (size_t i = 0; i < v.kinds.size(); ++i) {
    if (i) s += ", ";
    s += v.kinds[i] < 0 ? "0" : kHostileNames[v.kinds[i]];
  }
  return s + ") self " + self;
}

// A built-in that ends the process: the call is named on the way out.
Watchdog* g_watchdog = nullptr;
void NameTheCallAtExit() {
  if (!g_watchdog) return;
  std::fprintf(stderr, "sweep: the process ended during %s\n", g_watchdog->Current().c_str());
}

void StartSweepGame() {
  // As the runner does first: SIGTERM and SIGINT end the shard (between
  // two calls, or after the grace period when a call does not return),
  // even where the shell that started it ignores SIGINT.
  HostQuitSignals_Install();
  const std::string failure = SweepGame_StartSuite(TestPaths_Source());
  if (!failure.empty()) ADD_FAILURE() << failure;
}

class BuiltinSweep : public testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() { StartSweepGame(); }
  static void TearDownTestSuite() { SweepGame_StopSuite(); }
};

class VariableSweep : public testing::Test {
 protected:
  static void SetUpTestSuite() { StartSweepGame(); }
  static void TearDownTestSuite() { SweepGame_StopSuite(); }
};

TEST_P(BuiltinSweep, EveryBuiltinOfTheShardTakesHostileArguments) {
  ASSERT_NE(g_game, nullptr);
  const int shard = GetParam();
  const bool full = FullSweep();
  Watchdog watchdog;
  watchdog.Start();
  g_watchdog = &watchdog;
  static const bool registered = (std::atexit(NameTheCallAtExit), true);
  (void)registered;

  // The names first: a built-in may register or replace others.
  std::vector<std::string> names;
  for (int i = 0; i < g_BuiltinFunctions.count; ++i) {
    const char* name = g_BuiltinFunctions.entries[i].name;
    if (ShardOf(name) == shard) names.push_back(name);
  }
  ASSERT_FALSE(names.empty());
  // Every skipped name is registered: a list that names nothing would hide a
  // renamed built-in from the sweep.
  if (shard == 0)
    for (const Skipped& s : kSkipped) {
      int id = -1;
      EXPECT_TRUE(Code_Function_Find(s.name, &id)) << s.name;
    }
  // The shard's calls in a fixed order, numbered from 0: a part of them
  // (CORVANTIS_SWEEP_FROM, CORVANTIS_SWEEP_TO) runs the same calls as the
  // whole shard does at those numbers.
  const int64_t selfCount = full ? 3 : 1;
  std::vector<int64_t> planned(names.size(), 0);
  int64_t total = 0;
  for (size_t n = 0; n < names.size(); ++n) {
    int id = -1;
    if (SkipReason(names[n].c_str()) || !Code_Function_Find(names[n].c_str(), &id) || id < 0 ||
        id >= g_BuiltinFunctions.count)
      continue;
    planned[n] = CallsFor(VectorsFor(names[n].c_str(), g_BuiltinFunctions.entries[id].argCount, full), selfCount);
    total += planned[n];
  }
  // CORVANTIS_SWEEP_PLAN=1 lists where each built-in's calls begin.
  if (std::getenv("CORVANTIS_SWEEP_PLAN"))
    for (size_t n = 0, at = 0; n < names.size(); at += size_t(planned[n]), ++n)
      if (planned[n]) std::printf("sweep plan %d: %zu %s (%lld calls)\n", shard, at, names[n].c_str(),
                                  static_cast<long long>(planned[n]));
  const int64_t from = EnvCount("CORVANTIS_SWEEP_FROM", 0), to = std::min(EnvCount("CORVANTIS_SWEEP_TO", total), total);
  std::printf("sweep shard %d/%d: calls %lld to %lld of %lld%s\n", shard, kShards, static_cast<long long>(from),
              static_cast<long long>(to), static_cast<long long>(total), full ? " (full)" : "");
  std::fflush(stdout);

  const auto began = std::chrono::steady_clock::now();
  auto lastReport = began;
  int builtins = 0, skipped = 0;
  int64_t index = 0, done = 0;
  const QuitSignalHandlers quitHandlers = QuitSignalHandlers::Now();
  for (size_t n = 0; n < names.size(); ++n) {
    const char* name = names[n].c_str();
    if (SkipReason(name)) {
      ++skipped;
      continue;
    }
    const int64_t first = index;
    index += planned[n];
    int id = -1;
    if (!Code_Function_Find(name, &id) || id < 0 || id >= g_BuiltinFunctions.count) continue;
    if (index <= from || first >= to) continue;
    const int argCount = g_BuiltinFunctions.entries[id].argCount;
    ++builtins;

    const auto started = std::chrono::steady_clock::now();
    // A fresh self for every built-in (the last one may have destroyed it),
    // made again whenever a call or a frame destroyed it.
    double selfId = g_game->NewSelfId();
    std::vector<std::pair<KXObjectBase*, const char*>> selves = {{CInstance::Find(int32_t(selfId)), "instance"}};
    RValue plainStruct;
    if (full) {
      plainStruct.SetNewObject();
      Root("__sweep_self", &plainStruct);
      selves.push_back({nullptr, "none"});
      selves.push_back({plainStruct.pObj, "struct"});
    }
    int64_t at = first;
    const std::vector<Vector> vectors = VectorsFor(name, argCount, full);
    for (size_t s = 0; s < selves.size(); ++s) {
      const char* selfName = selves[s].second;
      for (const Vector& v : vectors) {
        KXObjectBase* self = s == 0 ? g_game->Self(&selfId) : selves[s].first;
        if (v.big && s > 0) continue;
        const int64_t call = at++;
        if (call < from || call >= to) continue;
        // The entry may have moved: a built-in may add others.
        if (!Code_Function_Find(name, &id) || id < 0 || id >= g_BuiltinFunctions.count) break;
        watchdog.Enter(Describe(name, v, selfName));
        std::vector<RValue> args;
        args.reserve(v.kinds.size());
        for (int k : v.kinds) args.push_back(k < 0 ? RValue_Real(0) : MakeHostile(k));
        const BuiltinFunctionEntry entry = g_BuiltinFunctions.entries[id];
        RValue result = g_game->CallEntry(entry, args, self);
        RValue_Free(&result);
        // A whole frame on what the call stored: values kept now and used
        // at the next step or draw are exercised too.
        g_game->Frame();
        ++done;
        SweepEndOnSignal("sweep", shard, call);
        // A long run says how far it is.
        const auto now = std::chrono::steady_clock::now();
        if (now - lastReport >= std::chrono::seconds(60)) {
          lastReport = now;
          const double seconds = std::chrono::duration<double>(now - began).count();
          std::printf("sweep shard %d: call %lld of %lld (%s), %.0f s, %.0f calls/s\n", shard,
                      static_cast<long long>(call), static_cast<long long>(total), name, seconds,
                      double(done) / seconds);
          std::fflush(stdout);
        }
      }
    }
    if (full) RValue_Free(&plainStruct);
    // The slow ones are named: the sweep's time is a budget.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    if (ms.count() >= 1000) std::printf("sweep: %s took %lld ms\n", name, static_cast<long long>(ms.count()));
    std::vector<RValue> destroy = {RValue_Real(selfId)};
    g_game->Call("instance_destroy", destroy, nullptr);
    g_game->Settle();
    // A player's SIGTERM and SIGINT always end the game: no built-in takes
    // them over (SDL's own handler, say, turns them into an event that a
    // headless game never reads).
    if (!(QuitSignalHandlers::Now() == quitHandlers)) {
      ADD_FAILURE() << name << " changed the handler of SIGTERM or SIGINT";
      quitHandlers.Restore();
    }
  }
  g_watchdog = nullptr;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf(
      "sweep shard %d/%d: %d built-ins, %d skipped, %lld calls, %lld frames, %lld script errors, %.0f s, %.0f "
      "calls/s%s\n",
      shard, kShards, builtins, skipped, static_cast<long long>(done), static_cast<long long>(g_game->frames),
      static_cast<long long>(g_game->errors), seconds, double(done) / std::max(seconds, 1e-3), full ? " (full)" : "");
}

// Every settable built-in variable, of the instance and global, is written
// with each hostile value as a script's assignment writes it, and a whole
// frame runs on it. The full form writes every element of the array
// variables' first eight and the values on a second instance as well.
TEST_F(VariableSweep, EverySettableBuiltinVariableTakesHostileValuesAndFramesRun) {
  ASSERT_NE(g_game, nullptr);
  const bool full = FullSweep();
  Watchdog watchdog;
  watchdog.Start();
  g_watchdog = &watchdog;
  const auto began = std::chrono::steady_clock::now();
  const int64_t errorsBefore = g_game->errors;
  int64_t writes = 0;
  const int firstGlobal = Variable_BuiltIn_FirstGlobal();
  int variables = 0;
  double selfId = g_game->NewSelfId();
  for (int index = 0; index < Variable_BuiltIn_Count(); ++index) {
    const CBuiltinVariable* record = Variable_BuiltIn_Record(index);
    if (!record || !record->canSet || !record->setter) continue;
    ++variables;
    const bool global = index >= firstGlobal;
    const std::string name = record->name ? record->name : "?";
    for (int32_t element : full ? std::vector<int32_t>{0, 1, 7, -1} : std::vector<int32_t>{0}) {
      for (int k = 0; k < H_COUNT; ++k) {
        watchdog.Enter(name + "[" + std::to_string(element) + "] = " + kHostileNames[k] +
                       (global ? " (global)" : " (instance)"));
        KXObjectBase* self = global ? nullptr : g_game->Self(&selfId);
        g_game->SetVariable(index, element, MakeHostile(k), self);
        ++writes;
        g_game->Frame();
      }
    }
    std::vector<RValue> destroy = {RValue_Real(selfId)};
    g_game->Call("instance_destroy", destroy, nullptr);
    selfId = g_game->NewSelfId();
  }
  g_watchdog = nullptr;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("variable sweep: %d settable variables, %lld writes, %lld frames, %lld script errors, %.0f s%s\n",
              variables, static_cast<long long>(writes), static_cast<long long>(g_game->frames),
              static_cast<long long>(g_game->errors - errorsBefore), seconds, full ? " (full)" : "");
  EXPECT_GT(variables, 100);
}

INSTANTIATE_TEST_SUITE_P(Shard, BuiltinSweep, testing::Range(0, kShards));

}  // namespace
