// This program opens OpenGL contexts. Mesa keeps allocations and driver
// threads of its own until the process ends, and the leak checker, run at exit
// while llvmpipe's threads still exist, reports or trips over them. Leak
// checking is therefore off for this program only; every other test program
// keeps it (the GL-free graphics tests live in test_gfx).
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
