/*
 * Hands out paths fixed at build time by macros, held in function statics so that the returned
 * references stay valid.
 */
#include "support/test_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

const std::string& TestPaths_Source() {
  static const std::string path = CORVANTIS_SOURCE_DIR;
  return path;
}

const std::string& TestPaths_Runner() {
  // Chosen once, at the first call: a later change of CORVANTIS_GC_CHECK alters TestPaths_GCCheck
  // but not this path.
  static const std::string path = TestPaths_GCCheck() ? CORVANTIS_GC_CHECK_RUNNER_PATH : CORVANTIS_RUNNER_PATH;
  return path;
}

bool TestPaths_GCCheck() {
  const char* check = std::getenv("CORVANTIS_GC_CHECK");
  return check && std::strcmp(check, "1") == 0;
}

const std::string& TestPaths_TestExtension() {
  static const std::string path = CORVANTIS_TEST_EXTENSION;
  return path;
}

const std::string& TestPaths_SteamStandin() {
  static const std::string path = CORVANTIS_STEAM_STANDIN_DIR;
  return path;
}

int TestPaths_ProcessId() {
  // InitGoogleTest fills this flag; before it runs, a child gets its own id.
  const bool deathTestChild = !GTEST_FLAG_GET(internal_run_death_test).empty();
  return int(deathTestChild ? ::getppid() : ::getpid());
}
