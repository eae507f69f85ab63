// Shared main of every test program: no window system, no sound card, and the
// same wiring between floors as the runner's.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/startup.h"
#include "support/test_paths.h"

namespace {

// Mesa's software driver and the OpenGL dispatch libraries keep blocks
// reachable only from their own globals: unloaded before the process ends,
// they would leave those blocks to the leak checker as lost. They load only
// into the processes whose tests open a GL window (loaded up front, they cost
// every test process a quarter of a second of processor time), and whoever
// closes them (SDL with its last GL window or its video, the dispatch library
// its driver) closes them through the program's dlclose below, which keeps
// them resident instead.
bool IsGLLibrary(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  static constexpr const char* kPrefixes[] = {"libEGL", "libGL", "libOpenGL", "libglapi", "libgallium"};
  for (const char* prefix : kPrefixes) {
    if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) return true;
  }
  const size_t length = std::strlen(name);
  return length >= 7 && std::strcmp(name + length - 7, "_dri.so") == 0;
}

}  // namespace

// Every library of the process closes through here: a GL library keeps the
// reference it would drop (and with it what it loaded itself), every other
// closes as it would.
extern "C" __attribute__((visibility("default"))) int dlclose(void* handle) {
  using Close = int (*)(void*);
  static const Close next = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "dlclose"));
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && IsGLLibrary(map->l_name)) return 0;
  return next(handle);
}

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  // Every program the tests start (the runner, a tool, a script that starts
  // the runner) checks for leaks at its end, with the suppressions of
  // tests/support/lsan.supp: each names a library that keeps blocks of its
  // own to the end of the process, and why. A leak report fails the test
  // (support/run_program.h).
  std::string leaks = "suppressions=" + TestPaths_Source() + "/tests/support/lsan.supp";
  if (const char* given = getenv("LSAN_OPTIONS"); given && *given) leaks = std::string(given) + ":" + leaks;
  setenv("LSAN_OPTIONS", leaks.c_str(), 1);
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
