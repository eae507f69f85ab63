// What the run-program support checks of every program a test starts (the
// runner, a tool, a script that starts the runner): a program that ends with
// a block nothing frees fails the test that started it, whatever else that
// test expects of the run.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/run_program.h"

namespace {

constexpr char kLeakOnPurpose[] = "CORVANTIS_TEST_LEAK_ON_PURPOSE";

void* volatile g_lost;

// Takes a block and drops its only pointer: nothing can free it any more.
__attribute__((noinline)) void LoseABlock() {
  g_lost = std::malloc(48);
  g_lost = nullptr;
}

// The child is this test program running this test alone, which, started
// so, loses a block and otherwise passes (its tests' code is 0).
TEST(RunProgramChecks, AChildThatEndsWithALeakFailsTheTestThatStartedIt) {
  if (std::getenv(kLeakOnPurpose)) {
    LoseABlock();
    return;
  }
  setenv(kLeakOnPurpose, "1", 1);
  ProgramResult r;
  EXPECT_NONFATAL_FAILURE(
      r = RunProgram({"/proc/self/exe", "--gtest_filter=RunProgramChecks.AChildThatEndsWithALeakFailsTheTestThatStartedIt"},
                     "", 120),
      "the leak check found blocks nothing frees");
  unsetenv(kLeakOnPurpose);
  EXPECT_FALSE(r.timedOut);
  // The report names where the lost block was taken.
  EXPECT_NE(r.err.find("LoseABlock"), std::string::npos) << r.err;
}

}  // namespace
