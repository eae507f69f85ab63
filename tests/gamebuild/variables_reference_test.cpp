// docs/variables.md, the built-in variables a game's code reads and writes
// by name, generated from the runner's own registry; the test fails when
// the file in the tree is not what the registry gives now.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib/builtin_variable_tables.h"
#include "support/reference_file.h"
#include "value/builtin_variables.h"

namespace {

// Turns the runner's live registry of built-in variables into a Markdown page: fixed prose, then
// one table row for each named record, sorted by name. The test passes that text, the page's path
// and the regenerating command to ReferenceFile_Check, and an empty string back means success. The
// prose is part of the compared text, so changing it here also calls for regenerating the page.
std::string VariablesReference() {
  BuiltinVariableTables_InstallHook();
  // Filled only while empty, so a registry already set up earlier in this process is not
  // initialised twice.
  if (Variable_BuiltIn_Count() == 0) Variable_BuiltIn_Init();
  struct Row {
    std::string name;
    bool global, writable;
  };
  std::vector<Row> rows;
  for (int i = 0; i < Variable_BuiltIn_Count(); ++i) {
    const CBuiltinVariable* r = Variable_BuiltIn_Record(i);
    // The kind comes from the record's position alone: if the first global were 3, index 2 would
    // be an instance variable and 3 a global one. It is stored now because sorting loses the
    // index.
    if (r && r->name) rows.push_back({r->name, i >= Variable_BuiltIn_FirstGlobal(), r->canSet != 0});
  }
  // Ordering by name keeps the page independent of registration order within each kind.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
  std::string out =
      "# Built-in variables\n\n"
      "Every variable the runner itself keeps, from its own registry\n"
      "(tests/gamebuild/variables_reference_test.cpp checks that it is current; regenerate it with\n"
      "`CORVANTIS_WRITE_REFERENCE=1 build-asan/bin/test_gamebuild --gtest_filter=VariablesReference.*`).\n\n"
      "Code reads and writes them by name as it does its own variables (`push.v $x$ imm=-1`,\n"
      "`pop.v.v $score$ imm=-1`). A name here read or written through an instance (self, other,\n"
      "an object or an instance id) is always the built-in: a game cannot have a variable of its\n"
      "own by that name there, so `score`, `health`, `lives`, `x` or `speed` used as a game's own\n"
      "variable read and change the runner's. Locals (`imm=-7`) and globals (`imm=-5`) of these\n"
      "names are the game's own.\n\n"
      "- **kind**: `instance`, one for each instance (`x`, `image_index`, `alarm`...), or\n"
      "  `global`, one for the whole game (`room`, `score`, `mouse_x`...), read the same way from\n"
      "  any instance.\n"
      "- **written**: `yes` when code may store into it; a store into a `no` raises a script error.\n\n"
      "| variable | kind | written |\n|---|---|---|\n";
  // A writable global named score gives "| `score` | global | yes |".
  for (const Row& r : rows)
    out += "| `" + r.name + "` | " + (r.global ? "global" : "instance") + " | " + (r.writable ? "yes" : "no") + " |\n";
  return out;
}

TEST(VariablesReference, TheDocumentIsCurrent) {
  const std::string why = ReferenceFile_Check(
      "docs/variables.md", VariablesReference(),
      "CORVANTIS_WRITE_REFERENCE=1 build-asan/bin/test_gamebuild --gtest_filter=VariablesReference.*");
  EXPECT_TRUE(why.empty()) << why;
}

}  // namespace
