// A script that calls itself without end stops at the value stacks' budget
// with "stack overflow", and the report gives the thousands of equal
// call-stack lines as one line with their count.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "gamebuild/game_builder.h"
#include "gamebuild/game_source.h"
#include "support/run_program.h"
#include "support/test_paths.h"
#include "vm/vm_exec.h"

namespace {

namespace fs = std::filesystem;

// `recurse` calls itself with `argc` arguments; the create event calls it.
std::string Source(int argc) {
  std::string pushes;
  for (int i = 0; i < argc; ++i) pushes += "  push.i " + std::to_string(i) + "\n  conv.i.v\n";
  const std::string call = pushes + "  call.i recurse imm=" + std::to_string(argc) + "\n  popz.v\n";
  return R"(
header
  name "Runaway"
  room_order 0
end

code recurse args )" + std::to_string(argc) + R"(
)" + call + R"(end

script recurse recurse

code create
  push.s "before"
  conv.s.v
  call.i show_debug_message imm=1
  popz.v
)" + call + R"(end

object obj_main
  event create create
end

room rm_main
  instance obj_main 0 0
end
)";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(RunawayRecursion, StopsAtTheBudgetWithOneErrorAndAShortReport) {
  const fs::path dir = fs::temp_directory_path() / ("runaway_recursion_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (int argc : {0, 4}) {
    SCOPED_TRACE("arguments " + std::to_string(argc));
    gamebuild::GameBuilder game;
    gamebuild::SourceError error;
    ASSERT_TRUE(gamebuild::ParseGameSource(Source(argc), dir.string(), game, &error))
        << error.line << ": " << error.message;
    const std::string file = (dir / "data.win").string();
    ASSERT_TRUE(gamebuild::WriteFile(file, game.Build()));
    const ProgramResult r = RunProgram({TestPaths_Runner(), "-game", file, "-headless"}, dir.string(), 300);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::vector<std::string> lines = Lines(r.out + r.err);
    int errors = 0;
    for (const std::string& line : lines) errors += line == "stack overflow";
    EXPECT_EQ(errors, 1) << r.out;
    EXPECT_LT(lines.size(), 40u) << r.out;

    // The recursion's call-stack lines, one a call, come as one line.
    static const std::regex kCollapsed(R"(^recurse.* \((\d+) times\)$)");
    long depth = 0;
    for (const std::string& line : lines) {
      std::smatch m;
      if (std::regex_match(line, m, kCollapsed)) depth = std::stol(m[1]);
    }
    // Each call takes its frame, its band and its arguments on the stack:
    // the budget bounds the depth, and the depth reaches near the budget.
    const long perCall = long(sizeof(VMCallFrame)) + VM_STACK_BAND + 16 * argc;
    EXPECT_LE(depth * perCall, VM_STACK_BUDGET) << r.out;
    EXPECT_GE(depth * perCall, VM_STACK_BUDGET * 9 / 10) << r.out;
  }
  fs::remove_all(dir);
}

}  // namespace
