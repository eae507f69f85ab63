// The game builder's word on a call's argument count follows what each
// built-in takes, in both directions: every built-in is called in the
// sweep's running game with 0 for each argument, at every count from none to
// two past the most the builder lets a call pass. A count the runner refuses
// (it raises at that count where it takes another count of the same zeros)
// is one the builder warns of; a count the builder takes without a word is
// one the runner does not refuse so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "gamebuild/runner_names.h"
#include "support/test_paths.h"
#include "sweep/sweep_game.h"

namespace {

using namespace sweep;

// Built-ins whose answer to zeros turns on the count for another reason than
// the count itself: the zero passed in an optional place is a value they
// refuse there.
struct Exempt {
  const char* name;
  const char* reason;
};
constexpr Exempt kExempt[] = {
    {"matrix_stack_push", "its one optional argument is a matrix, which 0 is not"},
    // (an asset named by its name takes the shorter form; by its index, as
    // 0 names it, the asset type follows)
    {"asset_get_tags", "0 is an index, which needs the type after it"},
    {"asset_add_tags", "0 is an index, which needs the type after it"},
    {"asset_remove_tags", "0 is an index, which needs the type after it"},
    {"asset_has_tags", "0 is an index, which needs the type after it"},
    {"asset_has_any_tag", "0 is an index, which needs the type after it"},
    {"asset_clear_tags", "0 is an index, which needs the type after it"},
};

const char* ExemptReason(const char* name) {
  for (const Exempt& e : kExempt)
    if (std::strcmp(e.name, name) == 0) return e.reason;
  return nullptr;
}

class BuiltinArgumentCounts : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string failure = SweepGame_StartSuite(TestPaths_Source());
    if (!failure.empty()) ADD_FAILURE() << failure;
  }
  static void TearDownTestSuite() { SweepGame_StopSuite(); }
};

TEST_F(BuiltinArgumentCounts, TheBuildersWarningFollowsWhatEachBuiltinTakes) {
  ASSERT_NE(g_game, nullptr);
  std::set<std::string> seen;
  double selfId = 0;
  int builtins = 0;
  std::vector<std::string> wrong;
  for (int32_t id = 0; id < g_BuiltinFunctions.count; ++id) {
    const BuiltinFunctionEntry entry = g_BuiltinFunctions.entries[id];
    if (!seen.insert(entry.name).second || entry.argCount < 0 || SkipReason(entry.name)) continue;
    if (std::strncmp(entry.name, "@@", 2) == 0) continue;  // the compiler's helpers take forms of their own
    const gamebuild::ArgumentsRead takes = gamebuild::RunnerArgumentsRead(entry.name, entry.argCount);
    const int last = std::min(std::max(takes.counts.back(), entry.argCount) + 2, 18);
    std::vector<std::string> raised(size_t(last) + 1);
    std::vector<bool> failed(size_t(last) + 1);
    for (int k = 0; k <= last; ++k) {
      std::vector<RValue> args(size_t(k), RValue_Real(0));
      const int64_t before = g_game->errors;
      RValue result = g_game->CallEntry(entry, args, g_game->Self(&selfId), &raised[size_t(k)]);
      RValue_Free(&result);
      failed[size_t(k)] = g_game->errors != before;
      g_game->Settle();
    }
    ++builtins;
    if (ExemptReason(entry.name)) continue;
    const bool takesSome = std::find(failed.begin(), failed.end(), false) != failed.end();
    std::string line;
    for (int k = 0; k <= last; ++k) {
      const bool builderTakes = takes.Takes(k);
      const bool refused = failed[size_t(k)] && takesSome;
      // The builder warns of a call that passes fewer than a built-in reads
      // (it reads undefined for them), so a count below it that the runner
      // takes is no fault of the table.
      if (builderTakes && refused) line += " takes " + std::to_string(k) + " (runner: " + raised[size_t(k)] + ")";
    }
    bool anyTaken = false;
    for (int k : takes.counts) anyTaken = anyTaken || (k <= last && !failed[size_t(k)]);
    if (!anyTaken && takesSome) {
      line += " warns of every count the runner takes:";
      for (int k = 0; k <= last; ++k)
        if (!failed[size_t(k)]) line += " " + std::to_string(k);
    }
    if (!line.empty())
      wrong.push_back(std::string(entry.name) + " (registered " + std::to_string(entry.argCount) + ", builder " +
                      takes.Describe() + "):" + line);
  }
  EXPECT_GT(builtins, 1000);
  std::string all;
  for (const std::string& w : wrong) all += w + "\n";
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " built-ins:\n" << all;
}

}  // namespace
