#include "support/test_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

const std::string& TestPaths_Source() {
  static const std::string path = CORVANTIS_SOURCE_DIR;
  return path;
}

const std::string& TestPaths_Runner() {
  static const std::string path = CORVANTIS_RUNNER_PATH;
  return path;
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
  const bool deathTestChild = !GTEST_FLAG_GET(internal_run_death_test).empty();
  return int(deathTestChild ? ::getppid() : ::getpid());
}
