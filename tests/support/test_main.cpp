// Shared main of every test program: no window system, no sound card, and the
// same wiring between floors as the runner's.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>

#include "shell/startup.h"

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  // Mesa's software driver keeps blocks reachable only from its own globals
  // and is unloaded when a GL window closes, after which the leak checker
  // would report them. Held resident, they stay reachable. (Absent: no-op.)
  dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
  Runner_InstallHooks();
  // A death test's child runs this program afresh up to its statement rather
  // than being forked from the running tests: a fork copies only the forking
  // thread, and a lock that another thread held then (the sound device's,
  // say, which earlier tests leave open) is never released in the child,
  // which waits for it for ever. The command line may still choose.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
