// docs/builtins.md, the reference of every built-in function a script can
// call: its name from the runner's own registry, the numbers of arguments it
// takes as the game builder checks calls (the registry's count, or what the
// built-in is known to take), and the kind of value it gives, asked of the
// built-in itself: each is called once, in the sweep's running game (which
// holds one of each resource at index 0), with 0 for every argument its
// registry entry counts. The test fails when the file in the tree is not
// what the runner gives now.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "gamebuild/runner_names.h"
#include "support/reference_file.h"
#include "support/test_paths.h"
#include "sweep/sweep_game.h"

namespace {

using namespace sweep;

const char* KindName(const RValue& v) {
  switch (v.Kind()) {
    case KIND_REAL: return "real";
    case KIND_STRING: return "string";
    case KIND_ARRAY: return "array";
    case KIND_PTR: return "pointer";
    case KIND_UNDEFINED: return "undefined";
    case KIND_OBJECT: return "struct";
    case KIND_INT32: return "int32";
    case KIND_INT64: return "int64";
    case KIND_NULL: return "null";
    case KIND_BOOL: return "bool";
    default: return "other";
  }
}

class BuiltinsReference : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string failure = SweepGame_StartSuite(TestPaths_Source());
    if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
  }
  static void TearDownTestSuite() { SweepGame_StopSuite(); }
};

TEST_F(BuiltinsReference, TheDocumentIsCurrent) {
  ASSERT_NE(g_game, nullptr);
  struct Row {
    std::string name;
    int argc;
    std::string returns;
  };
  std::vector<Row> rows;
  std::set<std::string> seen;
  double selfId = 0;  // the instance the calls run on (made anew when a call destroys it)
  // (by index: a call may register nothing, but the table is read afresh each time)
  for (int32_t id = 0; id < g_BuiltinFunctions.count; ++id) {
    const BuiltinFunctionEntry entry = g_BuiltinFunctions.entries[id];
    if (!seen.insert(entry.name).second) continue;  // a second registration is never found by name
    Row row{entry.name, entry.argCount, ""};
    if (SkipReason(entry.name)) {
      row.returns = "(not called here)";
    } else {
      std::vector<RValue> args(size_t(std::max(entry.argCount, 0)), RValue_Real(0));
      const int64_t errorsBefore = g_game->errors;
      RValue result = g_game->CallEntry(entry, args, g_game->Self(&selfId));
      row.returns = g_game->errors != errorsBefore ? "(raises with these)" : KindName(result);
      RValue_Free(&result);
      g_game->Settle();
    }
    rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
  std::string out =
      "# Built-in functions\n\n"
      "Every built-in function a game's code can call (`call.i NAME imm=N`), from the runner's\n"
      "own registry (tests/sweep/builtins_reference_test.cpp checks that it is current; regenerate\n"
      "it with `CORVANTIS_WRITE_REFERENCE=1 build-asan/bin/test_sweep --gtest_filter=BuiltinsReference.*`).\n\n"
      "- **arguments**: how many the built-in takes (\"2 or 3\": a last one it reads when it is\n"
      "  passed); \"any\" takes any number. A call passes `imm=` values (each a `.v` value on the\n"
      "  stack); the game builder warns of a call of a built-in that passes another number than\n"
      "  it takes, and builds it: a built-in reads undefined for the arguments not passed.\n"
      "- **gives**: the kind of the value the call leaves on the stack when the built-in is\n"
      "  called with 0 for each argument its registry entry counts, in a game that holds one sprite, background,\n"
      "  font, sound, path, script, object and room (each index 0) and a running instance:\n"
      "  `real`, `string`, `bool`, `array`, `struct`, `int32`, `int64`, `pointer`, `undefined`.\n"
      "  \"(raises with these)\" means such arguments make it raise a script error (it needs\n"
      "  others, such as an existing handle); \"(not called here)\" marks the few that start\n"
      "  programs, reach the network or wait. Every call leaves exactly one value: discard it\n"
      "  with `popz.v` when it is not used.\n\n"
      "The table holds the built-ins of a game of header version 17 with the newer runtime\n"
      "(`runtime 2`); older games lack a few and have a few of their own.\n\n"
      "| built-in | arguments | gives |\n|---|---|---|\n";
  for (const Row& r : rows) {
    std::string name = r.name;
    // (a name holding "|" or "`" would break the table; none does, but keep it whole)
    out += "| `" + name + "` | " +
           (r.argc < 0 ? std::string("any") : gamebuild::RunnerArgumentsRead(r.name, r.argc).Describe()) + " | " +
           r.returns + " |\n";
  }
  const std::string why = ReferenceFile_Check(
      "docs/builtins.md", out,
      "CORVANTIS_WRITE_REFERENCE=1 build-asan/bin/test_sweep --gtest_filter=BuiltinsReference.*");
  EXPECT_TRUE(why.empty()) << why;
}

}  // namespace
