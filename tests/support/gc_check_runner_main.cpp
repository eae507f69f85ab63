// The entry of runner_gc_check: the runner with the collector's reference
// check (gc_reference_check.h) at every collection of every game it runs.
// The whole-game tests run it in place of the runner when CORVANTIS_GC_CHECK
// is 1 (TestPaths_Runner). Each finding is written to standard error as it
// is made; a run with findings ends with exit code 86 whatever the game's.
#include <cstdio>

#include "shell/runner.h"
#include "support/gc_reference_check.h"

int main(int argc, char** argv) {
  GCReferenceCheck check(1000);
  const int exitCode = WinMain(argc, argv);
  if (check.Findings().empty()) return exitCode;
  std::fprintf(stderr, "GC reference check: %zu findings in %lld collections\n", check.Findings().size(),
               check.Collections());
  return 86;
}
